#pragma once

#include "CueChecks.h"
#include "InputWatch.h"
#include "StepChecks.h"

/** Every check of the alerts, fed the messages shown and the time: the cue checks
    against a reference (where there is one), the sources of each department, and the
    inputs. Used on one thread; it has no clock of its own, so a test gives it times.
*/
class AlertChecks
{
public:
    /** reference may be null or empty: then only the sources and inputs are checked. */
    AlertChecks (std::shared_ptr<const ReferenceShow> reference, AlertNames names);

    /** Advances to the message's arrival, then takes it. Returns what became true, oldest first. */
    std::vector<Alert> take (const ShownMessage& message);

    /** What became true by now. */
    std::vector<Alert> advance (juce::Time now);

    /** When the next deadline passes, where one is awaited. */
    std::optional<juce::Time> getNextDeadline() const;

    InputWatch& getInputs() noexcept        { return inputs; }

    /** From now on, the cues are checked against this reference (read late, where the
        log's folder did not answer at the start); the sources and inputs go on as they were. */
    void compareWith (std::shared_ptr<const ReferenceShow> reference);

private:
    static void sort (std::vector<Alert>& alerts);

    const AlertNames names;
    std::unique_ptr<CueChecks> cues;
    StepChecks steps;
    InputWatch inputs;
};
