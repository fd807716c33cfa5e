/*
 * Feeds a capture to the MIDI framer, straight through when binary and line by line when text.
 * push settles the form from the first bytes and keeps a text line across calls until its line
 * end; endLine parses it and passes its bytes on. finish must follow the last push, for a last
 * line without a line end and for the framer's own ending.
 */
#include "CaptureReader.h"

namespace
{
    bool isWhitespace (char c)
    {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
    }
}

CaptureReader::CaptureReader (std::function<void (const juce::uint8*, int)> messageReceived,
                              std::function<void (const Error&)> lineNotRead)
    : framer (std::move (messageReceived)),
      onError (std::move (lineNotRead))
{
}

void CaptureReader::push (const char* data, size_t size)
{
    // A text file may start with a UTF-8 byte-order mark, as Windows editors write it.
    // No MIDI stream starts so (BB is no data byte), so it makes the input text.
    static constexpr unsigned char byteOrderMark[] = { 0xef, 0xbb, 0xbf };

    for (size_t i = 0; i < size; ++i)
    {
        const auto c = data[i];

        if (form == Form::unknown && numMarkBytes < 3 && (unsigned char) c == byteOrderMark[numMarkBytes])
        {
            if (++numMarkBytes == 3)
                form = Form::text;

            continue;
        }

        // With EF 01, EF was held back; 01 breaks the match, so EF goes to the framer here and 01
        // follows below.
        if (form == Form::unknown && numMarkBytes > 0)
        {
            // Not a mark after all: its bytes so far were MIDI.
            form = Form::binary;

            for (int b = 0; b < numMarkBytes; ++b)
                framer.push (byteOrderMark[b]);
        }

        if (form == Form::unknown && ! isWhitespace (c))
            form = (unsigned char) c >= 0x80 ? Form::binary : Form::text;

        if (form == Form::binary)
            framer.push ((juce::uint8) c);
        else if (c == '\n')
            endLine();
        else if (line.size() < maxLineLength)
            line += c;
        else
            lineTooLong = true;
    }
}

void CaptureReader::finish()
{
    if (! line.empty() || lineTooLong)
        endLine();

    // Comes last, so that the framer has the final line's bytes before it ends.
    framer.finish();
}

void CaptureReader::endLine()
{
    bytes.clear();

    if (lineTooLong)
    {
        onError ({ lineNumber, (int) maxLineLength + 1, "line longer than " + std::to_string (maxLineLength) + " characters" });
    }
    else if (const auto failed = parseCaptureLine (line, bytes))
    {
        const auto shown = failed->token.size() > 32 ? failed->token.substr (0, 32) + "..." : failed->token;
        onError ({ lineNumber, failed->column, "'" + shown + "' is not a hexadecimal byte" });
    }
    else
    {
        // Reached only when the whole line was read. The framer is not reset between lines, which
        // lets a message run on into the next.
        for (auto byte : bytes)
            framer.push (byte);
    }

    line.clear();
    lineTooLong = false;
    ++lineNumber;
}
