#pragma once

#include "MidiInputPorts.h"

#include <istream>
#include <string>

/** One stand-in MIDI input that reads its messages from a text stream.

    Each line holds one message as hexadecimal byte pairs separated by blanks
    ("F0 7F 01 02 01 01 31 F7"). Blank lines and lines starting with '#' are skipped;
    any other line that is not hex byte pairs is skipped with a note on stderr. The
    messages are delivered from the port's own thread, as a MIDI layer delivers them.
    The end of the stream ends the deliveries, nothing else.
*/
class StdinMidiInputs final : public MidiInputPorts
{
public:
    /** The stream must outlive the program: reading it may block, so the reading
        thread is never joined. */
    explicit StdinMidiInputs (std::istream& input);

    juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override;
    std::unique_ptr<MidiInputPort> openDevice (const juce::MidiDeviceInfo& device,
                                               juce::MidiInputCallback& callback) override;

private:
    std::istream& input;
};

/** Parses one line of hex byte pairs. Returns false for a line that is anything else;
    a blank line or a comment gives true and no bytes. */
bool parseHexLine (const std::string& line, juce::MemoryBlock& bytes);
