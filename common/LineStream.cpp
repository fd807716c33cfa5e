/*
 * Cuts printed text into lines: xsputn() collects it in pending and calls the receiver at each
 * '\n', on the printing thread, and overflow() sends single characters the same way.
 */
#include "LineStream.h"

#include <algorithm>

LineStream::LineStream (Receiver receiver)
    : std::ostream (nullptr), buffer (std::move (receiver))
{
    // The stream base is built before buffer, so it starts with null; rdbuf() also clears the bad
    // state that null set.
    rdbuf (&buffer);
}

LineStream::~LineStream()
{
    buffer.finish();
}

void LineStream::Buffer::finish()
{
    if (! pending.empty())
        receiver (std::move (pending));

    pending.clear();
}

LineStream::Buffer::int_type LineStream::Buffer::overflow (int_type c)
{
    if (traits_type::eq_int_type (c, traits_type::eof()))
        return traits_type::not_eof (c);

    const auto character = traits_type::to_char_type (c);
    xsputn (&character, 1);
    return c;
}

std::streamsize LineStream::Buffer::xsputn (const char* text, std::streamsize size)
{
    const auto* end = text + size;

    for (const auto* start = text; start < end;)
    {
        const auto* lineEnd = std::find (start, end, '\n');
        pending.append (start, lineEnd);

        if (lineEnd == end)
            break;

        receiver (std::move (pending));
        // A moved-from string may hold anything, so it is emptied for the next line.
        pending.clear();
        start = lineEnd + 1;
    }

    return size;
}
