#pragma once

#include "AlertWatch.h"
#include "MonitorInputs.h"
#include "MscInfo.h"
#include "TickBatch.h"
#include "ScaledLogo.h"
#include "SettingsFile.h"
#include "WindowPlacement.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** What the monitor takes in beside the MIDI inputs present at its start. */
struct MonitorSources
{
    /** Open the inputs that appear while it runs, and close those that go away. */
    bool followInputs = false;

    /** MSC over Ethernet arriving on this socket; none where it is null. */
    std::unique_ptr<UdpReceiver> udp;

    /** A network MIDI session, opened and not yet started; none where it is null. What
        happens to its participants goes to sessionNews, on its threads. */
    std::unique_ptr<RtpMidiSession> session;
    MonitorInputs::SessionNews sessionNews;

    /** Where the messages that an input dropped are told, on the message thread:
        "3 message(s) from UDP port 6004 dropped". */
    MonitorInputs::Say sayDrops;

    /** Where each message shown goes next: the show log and the crew view's web page;
        nowhere where it is null. */
    std::unique_ptr<Publisher> publisher;

    /** Where each input's MIDI Time Code goes; the publisher's show's where it is null
        and there is a publisher. */
    std::shared_ptr<TimecodeBoard> timecode;

    /** What did not happen: the watch is told of the MIDI inputs that go and come back,
        and each input stamps its Active Sensing on sensing; stopped before the publisher
        goes. None where null. */
    std::shared_ptr<AlertWatch> alerts;
    std::shared_ptr<ActiveSensingBoard> sensing;
};

/** How the monitor's window shows what it shows. */
struct MonitorDisplay
{
    /** Fill the screen with no frame, leaving the saved geometry to the framed window. */
    bool fullScreen = false;

    /** Listed under the waiting line until the first message: where to reach the
        monitor and what went wrong at its start. */
    juce::StringArray notes;
};

/** The monitor: the window's content and the decoding timer.

    Its inputs (MonitorInputs) hand what they receive on their own threads to the
    message thread; everything else, from decoding to painting and the settings file,
    happens on the message thread.
*/
class MainComponent final : public juce::Component,
                            public juce::Timer
{
public:
    static constexpr int timerPeriodMs = 50;
    static constexpr int flashTicks = 25;

    /** Opens every MIDI input of the machine and the user's settings file. */
    explicit MainComponent (MonitorSources sources = {}, MonitorDisplay display = {});

    /** Opens the inputs that ports offers, and keeps the window geometry in settingsFile. */
    MainComponent (std::unique_ptr<MidiInputPorts> ports, const juce::File& settingsFile,
                   MonitorSources sources = {}, MonitorDisplay display = {});

    ~MainComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void parentHierarchyChanged() override;
    void mouseMove (const juce::MouseEvent&) override;

    void timerCallback() override;

    const MscInfo& getLastMsc() const noexcept                      { return lastMsc; }
    int getFlashCountdown() const noexcept                          { return flashCountdown; }
    bool hasSeenMessage() const noexcept                            { return messageSeen; }
    bool isFullScreen() const noexcept                              { return fullScreen; }
    juce::StringArray getMidiInputNames() const                     { return inputs.getMidiInputNames(); }

private:
    bool decode (const MessageQueue::Arrival& arrival);
    void paintRequestedAreasNow();
    void placeWindow (juce::Component& window);
    void hideRestingPointer();

    std::unique_ptr<MidiInputPorts> midiPorts;

    // Told of the inputs as they are followed, so made before them.
    const std::shared_ptr<AlertWatch> alerts;
    MonitorInputs inputs;

    TickBatch toPublish;

    // Written and read on the message thread only.
    MscInfo lastMsc;
    int flashCountdown = 0;
    bool messageSeen = false;

    const bool fullScreen;
    const juce::StringArray notes;

    // In full screen, the mouse pointer is hidden once it has rested this many ticks.
    static constexpr int pointerRestTicks = 40;
    int ticksToHidePointer = 0;

    std::unique_ptr<SettingsFile> properties;
    juce::Rectangle<int> fullScreenArea;    // empty unless full screen

    juce::Image logoImage;
    ScaledLogo scaledLogo;

    // The saved position is that of the window's content.
    WindowPlacement placement;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
