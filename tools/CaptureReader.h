#pragma once

#include "CaptureLine.h"
#include "MidiFramer.h"

/** Reads a capture as it arrives, in pieces of any size, and hands on each complete
    MIDI message as soon as its last byte is read.

    A capture is binary MIDI bytes (a .syx file or a raw stream) when its first byte
    that is not white space is 80 or above, and text otherwise (a UTF-8 byte-order
    mark first makes it text): lines of hex bytes or of
    the ALSA tools' dumps (see parseCaptureLine), read as each line ends. A message may
    run over several lines. A line that cannot be read is reported and skipped.
*/
class CaptureReader
{
public:
    static constexpr size_t maxLineLength = 1 << 20;

    struct Error
    {
        int line, column;
        std::string reason;
    };

    CaptureReader (std::function<void (const juce::uint8* data, int size)> messageReceived,
                   std::function<void (const Error&)> lineNotRead);

    void push (const char* data, size_t size);

    /** The end of the input: a last line without its line end is read now. */
    void finish();

    const MidiFramer& getFramer() const noexcept    { return framer; }

private:
    void endLine();

    enum class Form { unknown, binary, text };

    MidiFramer framer;
    std::function<void (const Error&)> onError;
    Form form = Form::unknown;
    int numMarkBytes = 0;
    std::string line;
    bool lineTooLong = false;
    std::vector<juce::uint8> bytes;
    int lineNumber = 1;
};
