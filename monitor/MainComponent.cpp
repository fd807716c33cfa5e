#include "MainComponent.h"
#include "MonitorView.h"
#include "WindowSettings.h"

#include <BinaryData.h>

MainComponent::MainComponent (MonitorSources sources, MonitorDisplay display)
    : MainComponent (std::make_unique<SystemMidiInputs>(), WindowSettings::getDefaultFile(), std::move (sources), std::move (display))
{
}

MainComponent::MainComponent (std::unique_ptr<MidiInputPorts> ports, const juce::File& settingsFile,
                              MonitorSources sources, MonitorDisplay display)
    : midiPorts (std::move (ports)),
      alerts (std::move (sources.alerts)),
      inputs (*midiPorts, sources.followInputs, std::move (sources.udp), std::move (sources.session), std::move (sources.sessionNews),
              std::move (sources.sayDrops),
              sources.timecode != nullptr || sources.publisher == nullptr ? sources.timecode : sources.publisher->getShow().getTimecode(),
              std::move (sources.sensing),
              [watch = alerts] (const juce::StringArray& closed, const juce::StringArray& opened)
              {
                  if (watch == nullptr)
                      return;

                  for (const auto& name : closed)
                      watch->inputGone (name, "unplugged");

                  for (const auto& name : opened)
                      watch->inputBack (name);
              }),
      toPublish (std::move (sources.publisher)),
      fullScreen (display.fullScreen),
      notes (std::move (display.notes))
{
    // Every paint covers every pixel, so nothing behind the monitor needs painting first.
    setOpaque (true);

    logoImage = juce::ImageCache::getFromMemory (BinaryData::logo_png, BinaryData::logo_pngSize);

    properties = WindowSettings::open (settingsFile);

    // The frame is not known yet; it is taken into account once it is.
    const auto bounds = WindowSettings::fitOnDisplays (WindowSettings::readBounds (*properties),
                                                       WindowPlacement::getDisplayAreas());
    placement.request (*this, bounds);

    // Full screen fills the whole of the display that the framed window is on.
    if (fullScreen)
        if (auto* screen = juce::Desktop::getInstance().getDisplays().getDisplayForRect (bounds))
            setBounds (fullScreenArea = screen->totalArea);

    inputs.open();

    if (fullScreen)
        setMouseCursor (juce::MouseCursor::NoCursor);

    // Messages that arrive before the first tick wait in the queue.
    startTimer (timerPeriodMs);
}

MainComponent::~MainComponent()
{
    placement.stop();

    inputs.close();

    // What arrived before the inputs closed (a session hands on what it had received) is
    // still logged, and sent to the crew view's viewers, though no tick will show it.
    inputs.takeArrivals ([this] (const MessageQueue::Arrival& arrival) { decode (arrival); });
    toPublish.handOver();

    // The watch says its alerts to the crew view, which goes with the publisher.
    if (alerts != nullptr)
        alerts->stop();

    // The saved geometry is the framed window's, for the next start without full screen.
    if (! fullScreen)
        WindowSettings::writeBounds (*properties, getTopLevelComponent()->getBounds());
}

void MainComponent::paint (juce::Graphics& g)
{
    const auto& logo = scaledLogo.get (logoImage, MonitorLayout (getWidth(), getHeight()).logoBox,
                                            g.getInternalContext().getPhysicalPixelScaleFactor());
    paintMonitor (g, getWidth(), getHeight(), lastMsc, flashCountdown, messageSeen, logo, notes);
}

void MainComponent::resized()
{
}

void MainComponent::parentHierarchyChanged()
{
    auto& window = *getTopLevelComponent();
    placeWindow (window);

    if (! fullScreen)
        placement.watch (window);
}

void MainComponent::placeWindow (juce::Component& window)
{
    if (fullScreenArea.isEmpty())
        placement.request (window, placement.getLastRequest().withSize (getWidth(), getHeight()));
    else
        window.setBounds (fullScreenArea);
}

void MainComponent::mouseMove (const juce::MouseEvent&)
{
    if (fullScreen)
    {
        setMouseCursor (juce::MouseCursor::NormalCursor);
        ticksToHidePointer = pointerRestTicks;
    }
}

void MainComponent::hideRestingPointer()
{
    if (ticksToHidePointer > 0 && --ticksToHidePointer == 0)
        setMouseCursor (juce::MouseCursor::NoCursor);
}

void MainComponent::timerCallback()
{
    auto changed = false;
    inputs.takeArrivals ([this, &changed] (const MessageQueue::Arrival& arrival)
                         {
                             changed = decode (arrival) || changed;
                         });

    // What a tick brings goes on in one hand-over: one write to the log, and one to
    // each of the page's viewers.
    toPublish.handOver();

    hideRestingPointer();
    inputs.tick();

    if (flashCountdown > 0)
    {
        --flashCountdown;
        repaint();
        changed = true;
    }

    if (changed)
        paintRequestedAreasNow();
}

bool MainComponent::decode (const MessageQueue::Arrival& arrival)
{
    const auto& message = arrival.message;

    if (auto msc = decodeMsc (message.getRawData(), message.getRawDataSize()))
    {
        toPublish.add (*msc, message, arrival.source);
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
