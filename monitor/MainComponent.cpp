#include "MainComponent.h"
#include "MonitorView.h"
#include "WindowSettings.h"

#include <BinaryData.h>

namespace
{
    // The main display comes first.
    juce::Array<juce::Rectangle<int>> getDisplayAreas()
    {
        juce::Array<juce::Rectangle<int>> areas;
        const auto& displays = juce::Desktop::getInstance().getDisplays();

        if (auto* main = displays.getPrimaryDisplay())
            areas.add (main->userArea);

        for (const auto& display : displays.displays)
            if (! display.isMain)
                areas.add (display.userArea);

        return areas;
    }
}

MainComponent::MainComponent()
    : MainComponent (std::make_unique<SystemMidiInputs>(), WindowSettings::getDefaultFile())
{
}

MainComponent::MainComponent (std::unique_ptr<MidiInputPorts> ports, const juce::File& settingsFile)
{
    logoImage = juce::ImageCache::getFromMemory (BinaryData::logo_png, BinaryData::logo_pngSize);

    properties = WindowSettings::open (settingsFile);

    const auto bounds = WindowSettings::keepOnDisplays (WindowSettings::readBounds (*properties),
                                                        getDisplayAreas());
    restoreX = bounds.getX();
    restoreY = bounds.getY();
    getTopLevelComponent()->setBounds (bounds);

    openMidiInputs (*ports);

    // Messages that arrive before the first tick wait in the queue.
    startTimer (timerPeriodMs);
}

MainComponent::~MainComponent()
{
    stopWatchingWindowFrame();

    for (auto* input : midiInputs)
        input->stop();

    WindowSettings::writeBounds (*properties, getTopLevelComponent()->getBounds());

    // Stopping an input need not wait for a delivery that is already running, but
    // deleting it does, so the inputs go before the queue they deliver into.
    midiInputs.clear();
}

void MainComponent::openMidiInputs (MidiInputPorts& ports)
{
    for (const auto& device : ports.getAvailableDevices())
    {
        if (auto input = ports.openDevice (device, *this))
            midiInputs.add (input.release())->start();
    }
}

void MainComponent::paint (juce::Graphics& g)
{
    paintMonitor (g, getWidth(), getHeight(), lastMsc, flashCountdown, messageSeen, logoImage);
}

void MainComponent::resized()
{
}

void MainComponent::parentHierarchyChanged()
{
    auto& window = *getTopLevelComponent();
    placeWindow (window);
    watchForWindowFrame (window);
}

void MainComponent::placeWindow (juce::Component& window)
{
    window.setBounds (restoreX, restoreY, getWidth(), getHeight());
}

// The saved position is that of the window's content. Where the window manager draws
// the title bar, as on X11, JUCE can place the content exactly only once it knows the
// frame's size, and it learns that only after the window is shown: until then it puts
// the frame at the saved point. So the window is placed again once the frame is known.
void MainComponent::watchForWindowFrame (juce::Component& window)
{
    stopWatchingWindowFrame();

    if (auto* peer = window.getPeer())
    {
        if (! peer->getFrameSizeIfPresent())
        {
            windowAwaitingFrame = &window;
            window.addComponentListener (this);
        }
    }
}

void MainComponent::stopWatchingWindowFrame()
{
    if (windowAwaitingFrame != nullptr)
        windowAwaitingFrame->removeComponentListener (this);

    windowAwaitingFrame = nullptr;
}

void MainComponent::componentMovedOrResized (juce::Component& window, bool, bool)
{
    auto* peer = window.getPeer();

    if (peer == nullptr || ! peer->getFrameSizeIfPresent())
        return;

    stopWatchingWindowFrame();

    if (window.getPosition() != juce::Point<int> (restoreX, restoreY))
        placeWindow (window);
}

void MainComponent::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    midiQueue.push (message);
}

void MainComponent::timerCallback()
{
    while (midiQueue.getNumReady() > 0)
        decode (midiQueue.pop());

    if (flashCountdown > 0)
    {
        --flashCountdown;
        repaint();
    }
}

void MainComponent::decode (const juce::MidiMessage& message)
{
    if (auto msc = decodeMsc (message.getRawData(), message.getRawDataSize()))
    {
        flashCountdown = flashTicks;
        messageSeen = true;
        lastMsc = std::move (*msc);
        repaint();
    }
}
