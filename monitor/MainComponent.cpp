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
    : frameWatch ([this] (juce::Component& window, juce::BorderSize<int> frame)
                  {
                      // Only now can the title bar be kept on the screen too.
                      fitWindow (window, frame);
                  })
{
    // Every paint covers every pixel, so nothing behind the monitor needs painting first.
    setOpaque (true);

    logoImage = juce::ImageCache::getFromMemory (BinaryData::logo_png, BinaryData::logo_pngSize);

    properties = WindowSettings::open (settingsFile);

    // The frame is not known yet; it is taken into account once it is.
    const auto bounds = WindowSettings::fitOnDisplays (WindowSettings::readBounds (*properties),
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
    frameWatch.stop();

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
    const auto& logo = scaledLogo.get (logoImage, MonitorLayout (getWidth(), getHeight()).logoBox,
                                            g.getInternalContext().getPhysicalPixelScaleFactor());
    paintMonitor (g, getWidth(), getHeight(), lastMsc, flashCountdown, messageSeen, logo);
}

void MainComponent::resized()
{
}

void MainComponent::parentHierarchyChanged()
{
    auto& window = *getTopLevelComponent();
    placeWindow (window);
    frameWatch.watch (window);
}

void MainComponent::placeWindow (juce::Component& window)
{
    window.setBounds (restoreX, restoreY, getWidth(), getHeight());
}

void MainComponent::fitWindow (juce::Component& window, juce::BorderSize<int> frame)
{
    const auto fitted = WindowSettings::fitOnDisplays ({ restoreX, restoreY, getWidth(), getHeight() },
                                                       getDisplayAreas(), frame);
    restoreX = fitted.getX();
    restoreY = fitted.getY();

    if (window.getBounds() != fitted)
        window.setBounds (fitted);
}

void MainComponent::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    midiQueue.push (message);
}

void MainComponent::timerCallback()
{
    auto changed = false;

    while (midiQueue.getNumReady() > 0)
        changed = decode (midiQueue.pop()) || changed;

    if (flashCountdown > 0)
    {
        --flashCountdown;
        repaint();
        changed = true;
    }

    if (changed)
        paintRequestedAreasNow();
}

bool MainComponent::decode (const juce::MidiMessage& message)
{
    if (auto msc = decodeMsc (message.getRawData(), message.getRawDataSize()))
    {
        flashCountdown = flashTicks;
        messageSeen = true;
        lastMsc = std::move (*msc);
        repaint();
        return true;
    }

    return false;
}

void MainComponent::paintRequestedAreasNow()
{
    // On Windows, JUCE hands repaints to the window only on the display's vertical blank,
    // which never comes while a display is off or detached, in a remote session being
    // switched, or under Wine. Painting what this tick asked for here keeps the picture
    // current without it; the blank then finds nothing left to paint, so every request
    // is still painted once.
    if (auto* peer = getPeer())
        peer->performAnyPendingRepaintsNow();
}
