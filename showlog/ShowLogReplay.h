#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

/** What a show log writer that died in the middle of an append had written of it, so
    that the append is finished and no line is there twice or missing.

    An append is one write at the file's end: what reached the file is a run of its
    first bytes, after whatever the file held before (others' lines too, where another
    program writes the same file). Each line holds the message's own Id and time, so a
    line found there is the line written.
*/
namespace ShowLogReplay
{
    /** Where, in bytes that were to be appended (blob), writing goes on, given what the
        file holds past the end it had before (tail). pieceEnds are where each of the
        blob's pieces ends, in order, the last at its size: what goes before the lines
        (a header, a line end) where there is such, then each line.

        A run cut off at the very end of the file is finished from where it was cut, so
        that the cut line reads whole; one that another writer followed is left as it is,
        and the lines from the cut one on are written again. Nothing found: 0. */
    std::size_t findResumePoint (std::string_view tail, std::string_view blob, const std::vector<std::size_t>& pieceEnds);
}
