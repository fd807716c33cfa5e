#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>

/** Lines waiting to be written, bounded in lines and in bytes, and what could not wait.

    Whole lines only, in the order given. When a line does not fit, it is dropped and
    counted, and so is every line after it until the waiting ones are taken: what is
    taken is then the lines before the gap and how many were lost in it, never a line
    from after the gap in front of one from before.

    A line that may come many times a second (packets lost, an invitation refused) is
    given with its cause, the text around its count: the first is queued at once, and
    the others of the same cause within the next interval only add to a count that is
    queued as one line when the interval ends.

    No thread and no clock of its own: the time is an argument, and its owner locks.
*/
class LineQueue
{
public:
    using Clock = std::chrono::steady_clock;

    struct Limits
    {
        std::size_t maxLines = 1024;
        std::size_t maxBytes = 256 * 1024;

        /** A cause is said at most once in this time. */
        Clock::duration repeatInterval = std::chrono::seconds (1);

        /** Causes kept at once, and the bytes of their texts. */
        std::size_t maxCauses = 256;
        std::size_t maxCauseBytes = 64 * 1024;
    };

    explicit LineQueue (Limits limits);

    /** Queues one line (without its line end). Returns false where it was dropped. */
    bool add (std::string line);

    /** Whether a line of this size would be queued now. An empty queue takes any line. */
    bool hasRoomFor (std::size_t lineSize) const noexcept;

    /** Says "BEFORE COUNT AFTER" at most once an interval for the same before and after:
        "network MIDI: 37 packet(s) lost from Desk (10.0.0.2) in the last 1.0 s". */
    void addCounted (const std::string& before, long long count, const std::string& after, Clock::time_point now);

    /** A line that is said at most once an interval: the others of the same text within
        it are counted, "LINE (3 more time(s) in the last 1.0 s)". */
    void addRepeated (const std::string& line, Clock::time_point now);

    struct Taken
    {
        std::string text;               // the lines, each ending in '\n'
        std::size_t numLines = 0;
        long long numDropped = 0;       // lost after these lines
    };

    /** Takes every waiting line, after queueing the counts whose interval has ended (or
        every count, where all is set: at the end, nothing is kept back). */
    Taken take (Clock::time_point now, bool all = false);

    /** When the next count is due, if one waits. */
    std::optional<Clock::time_point> getNextDue() const;

    bool isEmpty() const noexcept               { return numLines == 0 && numDropped == 0; }
    std::size_t getNumLines() const noexcept    { return numLines; }
    std::size_t getNumBytes() const noexcept    { return text.size(); }
    long long getNumDropped() const noexcept    { return numDropped; }

private:
    struct Cause
    {
        std::string before, after;
        bool showsCount = true;
        long long unsaid = 0;
        Clock::time_point lastSaid, windowEnd;
    };

    void addCause (const std::string& before, long long count, const std::string& after, bool showsCount, Clock::time_point now);
    void queueDue (Clock::time_point now, bool all);
    void forget (std::map<std::string, Cause>::iterator);

    const Limits limits;
    std::string text;
    std::size_t numLines = 0;
    long long numDropped = 0;
    std::map<std::string, Cause> causes;
    std::size_t causeBytes = 0;
};
