#pragma once

#include "TimecodeAssembler.h"

#include <memory>
#include <mutex>
#include <vector>

/** Every input's MIDI Time Code, each its own, and the one that the crew sees: the one
    that runs, or else the one that last ran.

    An input's thread feeds its Source directly, as each quarter frame arrives: a lock of
    the source's own, held while a few numbers change, so that timecode never takes a
    place in a queue, and nothing per frame goes further. Readers on any thread ask for
    the time at a given moment. At most maxSources are kept: a new one takes the place
    of the one heard from longest ago.

    Times are milliseconds of juce::Time::getMillisecondCounterHiRes(), which stamps
    the MIDI inputs' messages too.
*/
class TimecodeBoard
{
public:
    static constexpr int maxSources = 64;

    class Source
    {
    public:
        explicit Source (juce::String nameToUse) : name (std::move (nameToUse)) {}

        /** Called on the input's thread, with a quarter frame or a full frame. */
        void receive (const juce::uint8* data, int size, double arrivalMs);

        TimecodeAssembler::Reading read (double nowMs) const;
        std::optional<double> getLastArrival() const;

        const juce::String name;

    private:
        mutable std::mutex lock;
        TimecodeAssembler assembler;    // guarded by lock

        JUCE_DECLARE_NON_COPYABLE (Source)
    };

    /** Any thread: the input's source, made where it is new. The name is cut as the
        history cuts sources' names. */
    std::shared_ptr<Source> getSource (const juce::String& name);

    struct Shown
    {
        juce::String source;
        TimecodeAssembler::Reading reading;
    };

    /** Every source's reading now, in the order they were first heard. */
    std::vector<Shown> readAll (double nowMs) const;

    /** The one running (the one heard last, where several run), or else the one that
        last ran; one that only ever sent full frames comes last. Nothing before any
        timecode arrived. */
    std::optional<Shown> getShown (double nowMs) const;

    /** The time at atMs of the one shown, where it was running then; empty else. */
    juce::String getStamp (double atMs) const;

    /** What is shown at nowMs as a JSON object (null where there is nothing): time, rate,
        dropFrame, kind, state, source, reverse, and read: the instant at which time was
        read, to the millisecond, with now the time of day at nowMs. */
    std::string getShownJson (double nowMs, juce::Time now) const;

    static std::string toJson (const Shown& shown, double nowMs, juce::Time now);

    /** The clock of the times. */
    static double getNowMs()     { return juce::Time::getMillisecondCounterHiRes(); }

private:
    mutable std::mutex lock;
    std::vector<std::shared_ptr<Source>> sources;   // guarded by lock
};

/** What changed in one input's timecode since it was last looked at, as the decode tool
    tells it: never a line per frame, only the changes of state, a jump and a new rate. */
class TimecodeWatch
{
public:
    enum class Change
    {
        none,
        running,
        stopped,
        lost,
        jumped,
        fullFramesOnly,
        rate
    };

    Change update (const TimecodeAssembler::Reading& reading);

    /** The line for a change: "timecode 01:00:10:05 25 fps running (Desk)". */
    static std::string describe (Change change, const TimecodeBoard::Shown& shown);

    /** The change's name in JSON: running, stopped, lost, jumped, full frames only, rate. */
    static const char* getName (Change change) noexcept;

private:
    TimecodeAssembler::State state = TimecodeAssembler::State::none;
    Timecode::Rate rate = Timecode::Rate::fps25;
    bool reverse = false;
    int numJumps = 0;
};
