// cindravox-stdin: the Cindravox monitor, whose only MIDI input is standard input,
// one message per line in hex. For trying the monitor, and testing it, without MIDI
// hardware: printf 'F0 7F 01 02 01 01 31 F7\n' | cindravox-stdin

#include "../app/Application.h"
#include "StdinMidiInputs.h"
#include "WindowSettings.h"

#include <iostream>

class StdinApplication final : public ORBALINEApplication
{
protected:
    std::unique_ptr<MainComponent> createMainComponent() override
    {
        return std::make_unique<MainComponent> (std::make_unique<StdinMidiInputs> (std::cin),
                                                WindowSettings::getDefaultFile());
    }
};

START_JUCE_APPLICATION (StdinApplication)
