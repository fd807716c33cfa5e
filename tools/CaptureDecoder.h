#pragma once

#include "MscInfo.h"

#include <functional>
#include <iosfwd>

/** Splits a MIDI byte stream into System Exclusive messages, as a MIDI 1.0 receiver does.

    A message starts at F0 and ends at F7. Real-time bytes (F8 to FF) inside it are
    dropped from it; any other status byte ends it unfinished and is then taken as
    itself. Data outside a message is ignored. A message longer than maxMessageSize is
    not kept, only counted, so memory stays bounded whatever the input.
*/
class SysexFramer
{
public:
    static constexpr size_t maxMessageSize = 65536;

    explicit SysexFramer (std::function<void (const juce::uint8* data, int size)> messageReceived);

    void push (juce::uint8 byte);

    /** The end of the input: a message still open is unfinished. */
    void finish();

    int getNumUnfinished() const noexcept   { return numUnfinished; }
    int getNumTooLong() const noexcept      { return numTooLong; }

private:
    void endUnfinished();

    std::function<void (const juce::uint8*, int)> onMessage;
    std::vector<juce::uint8> message;
    bool inMessage = false, tooLong = false;
    int numUnfinished = 0, numTooLong = 0;
};

/** Reads text that holds hexadecimal byte pairs, each with an optional 0x, separated by
    blanks, commas or line ends, with '#' comments to the end of a line. */
class HexTextParser
{
public:
    explicit HexTextParser (std::function<void (juce::uint8 byte)> byteReceived);

    /** Returns false at a character that makes the text not hex; getLineNumber() tells where. */
    bool push (char c);

    /** The end of the input; false when it ends inside a token that is not a byte. */
    bool finish();

    int getLineNumber() const noexcept      { return lineNumber; }

private:
    bool endToken();

    std::function<void (juce::uint8)> onByte;
    std::string token;
    bool inComment = false;
    int lineNumber = 1;
};

enum class CaptureFormat
{
    text,
    json
};

/** What the monitor would show for one MSC message, as one line of output. */
std::string formatMsc (const MscInfo& msc, CaptureFormat format);

/** Decodes every MSC message of one input, binary MIDI bytes or hex text (binary when
    its first byte that is not white space is 0x80 or above), printing one line per
    message to out. Problems go to err, one line each, naming the input. Returns 0
    when the whole input was read, 2 when its text is not hex. */
int decodeCapture (std::istream& in, const std::string& name, CaptureFormat format,
                   std::ostream& out, std::ostream& err);
