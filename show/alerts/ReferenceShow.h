#pragma once

#include "CueGo.h"

#include <map>
#include <vector>

/** What a good performance taught: each department's cues in the order they first ran,
    and the links between departments.

    A link is cue y of one department that came within linkWindow after cue x of another
    every time x ran (each GO of x, repeats included, is a run), with the longest delay
    seen. A y that followed only some runs of x is no link: a stage manager could not
    count on it.
*/
class ReferenceShow
{
public:
    static constexpr juce::int64 linkWindowMs = 2000;

    /** The longest the cue texts of one reference may be, in bytes, and the most GOs
        it learns from: a day of a busy show is far below; a log far beyond is not a
        performance. */
    static constexpr std::size_t maxGos = 200000;

    ReferenceShow() = default;

    /** Learns from the rows of the reference performance, oldest first. */
    explicit ReferenceShow (const std::vector<ShownMessage>& rows);

    struct Link
    {
        MscDepartment department;   // y: the cue that follows
        juce::String key, cue;
        juce::int64 delayMs = 0;    // the longest seen
    };

    bool isEmpty() const noexcept                   { return orders.empty(); }

    /** Where a cue stands in its department's order; nothing where the reference
        never had it (or the department). */
    std::optional<int> findPosition (const juce::String& key, const juce::String& cue) const;

    /** A department's cues in order; empty where it has none. */
    const std::vector<juce::String>& getOrder (const juce::String& key) const;

    bool hasDepartment (const juce::String& key) const     { return orders.count (key) != 0; }

    /** The cues that follow cue x of a department. */
    const std::vector<Link>& getLinks (const juce::String& key, const juce::String& cue) const;

    std::size_t getNumLinks() const noexcept;

private:
    struct Order
    {
        std::vector<juce::String> cues;
        std::map<juce::String, int> positions;
    };

    std::map<juce::String, Order> orders;
    std::map<std::pair<juce::String, juce::String>, std::vector<Link>> links;
};
