#pragma once

#include "MessageQueue.h"
#include "MidiInputPorts.h"
#include "MscInfo.h"
#include "ScaledLogo.h"
#include "SettingsFile.h"
#include "WindowFrameWatch.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The monitor: the window's content, the callback of every MIDI input and the decoding timer.

    MIDI arrives on the MIDI thread and goes into midiQueue; everything else, from
    decoding to painting and the settings file, happens on the message thread.
*/
class MainComponent final : public juce::Component,
                            public juce::MidiInputCallback,
                            public juce::Timer
{
public:
    static constexpr int timerPeriodMs = 50;
    static constexpr int flashTicks = 25;

    /** Opens every MIDI input of the machine and the user's settings file. */
    MainComponent();

    /** Opens the inputs that ports offers, and keeps the window geometry in settingsFile. */
    MainComponent (std::unique_ptr<MidiInputPorts> ports, const juce::File& settingsFile);

    ~MainComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void parentHierarchyChanged() override;

    // Called on the MIDI thread.
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

    void timerCallback() override;

    const MscInfo& getLastMsc() const noexcept                      { return lastMsc; }
    int getFlashCountdown() const noexcept                          { return flashCountdown; }
    bool hasSeenMessage() const noexcept                            { return messageSeen; }
    const juce::OwnedArray<MidiInputPort>& getMidiInputs() const    { return midiInputs; }

private:
    void openMidiInputs (MidiInputPorts& ports);
    bool decode (const juce::MidiMessage& message);
    void paintRequestedAreasNow();
    void placeWindow (juce::Component& window);
    void fitWindow (juce::Component& window, juce::BorderSize<int> frame);

    juce::OwnedArray<MidiInputPort> midiInputs;
    MessageQueue midiQueue;

    // Written and read on the message thread only.
    MscInfo lastMsc;
    int flashCountdown = 0;
    bool messageSeen = false;

    std::unique_ptr<SettingsFile> properties;
    int restoreX = 0;
    int restoreY = 0;

    juce::Image logoImage;
    ScaledLogo scaledLogo;

    // The saved position is that of the window's content. Until the window manager's
    // frame is known, the window can only be placed approximately, so it is placed,
    // and kept on the screen title bar included, again once it is.
    WindowFrameWatch frameWatch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
