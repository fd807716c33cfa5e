#include "ShowLogReplay.h"

#include <algorithm>

std::size_t ShowLogReplay::findResumePoint (std::string_view tail, std::string_view blob, const std::vector<std::size_t>& pieceEnds)
{
    if (blob.empty() || pieceEnds.empty())
        return blob.size();

    // What the write starts with: its first line, with what goes before it, so that a
    // line end of someone else's is not taken for the start of this one.
    const auto anchor = blob.substr (0, pieceEnds[std::min<std::size_t> (1, pieceEnds.size() - 1)]);
    std::size_t numFound = 0;
    auto atEnd = false;

    if (const auto at = tail.find (anchor); at != std::string_view::npos)
    {
        const auto rest = tail.substr (at);
        numFound = (std::size_t) (std::mismatch (rest.begin(), rest.end(), blob.begin(), blob.end()).first - rest.begin());
        atEnd = at + numFound == tail.size();
    }
    else
    {
        // Cut off before its first line was whole: only where nothing came after.
        for (auto length = std::min (tail.size(), anchor.size() - 1); length > 0 && numFound == 0; --length)
            if (tail.substr (tail.size() - length) == blob.substr (0, length))
                numFound = length;

        atEnd = numFound > 0;
    }

    if (numFound == blob.size() || atEnd)
        return numFound;

    // Another writer's lines follow a cut line: the lines from the cut one on go again.
    std::size_t wholeEnd = 0;

    for (auto end : pieceEnds)
        if (end <= numFound)
            wholeEnd = end;

    return wholeEnd;
}
