#pragma once

#include "CaptureDecoder.h"
#include "TimecodeBoard.h"

#include <iosfwd>
#include <map>

/** The decode tool's lines about timecode: each source's changes of state (running,
    stopped, lost, jumped, full frames only, a new rate) as lines of their own, in text
    or as JSON lines with a "timecode" member; never a line per frame.

    Looked at by the thread that prints, as often as it prints: the board's inputs feed
    it on threads of their own, and reading it holds their locks only for a copy.
*/
class TimecodeLines
{
public:
    /** Prints what changed since the last look, of every source on the board. */
    void tell (const TimecodeBoard& board, const OutputOptions& options, std::ostream& out);

private:
    // Only the board's sources are watched: it has a bound, so this has one too.
    std::map<juce::String, TimecodeWatch> watches;
};
