#include "WindowFrameWatch.h"

namespace
{
    constexpr int checkIntervalMs = 10;
    // Counted in checks, not in time, so that a loaded machine, whose timer calls come
    // late, waits longer rather than less.
    constexpr int maxChecks = 3000;
    // Once the frame is known, the window manager's report of an earlier place of the new
    // window can still arrive late on a slow or loaded machine (seen under emulation and
    // beside heavy builds): left uncorrected, the window would stay where its frame, not
    // its client area, was asked to be.
    constexpr int settleChecks = 1000;
}

WindowFrameWatch::WindowFrameWatch (std::function<void (juce::Component&, juce::BorderSize<int>)> frameKnownCallback)
    : onFrameKnown (std::move (frameKnownCallback))
{
}

void WindowFrameWatch::watch (juce::Component& window)
{
    stop();

    if (window.getPeer() == nullptr)
        return;

    watched = &window;
    frameKnown = false;
    checksLeft = maxChecks;

    callBackIfFrameKnown (window);
    startTimer (checkIntervalMs);
}

void WindowFrameWatch::stop()
{
    stopTimer();
    watched = nullptr;
}

void WindowFrameWatch::callBackIfFrameKnown (juce::Component& window)
{
    auto* peer = window.getPeer();

    if (peer == nullptr)
        return;

    const auto frame = peer->getFrameSizeIfPresent();

    if (! frame)
        return;

    if (! frameKnown)
        checksLeft = settleChecks;

    frameKnown = true;
    onFrameKnown (window, *frame);
}

void WindowFrameWatch::timerCallback()
{
    if (watched == nullptr || --checksLeft <= 0)
    {
        stop();
        return;
    }

    // The callback may stop or restart the watch.
    const juce::Component::SafePointer<juce::Component> window (watched);
    callBackIfFrameKnown (*window);

    if (window != nullptr && watched == window)
    {
        // JUCE's X11 event pump can leave the events that report the frame and the
        // window's place queued inside Xlib until more arrive; drawing one pixel makes
        // some arrive.
        window->repaint (0, 0, 1, 1);
    }
}
