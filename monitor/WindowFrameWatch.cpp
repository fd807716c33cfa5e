#include "WindowFrameWatch.h"

namespace
{
    constexpr int checkIntervalMs = 10;
    constexpr int maxChecks = 500;

    bool isFrameKnown (juce::Component& window)
    {
        auto* peer = window.getPeer();
        return peer != nullptr && static_cast<bool> (peer->getFrameSizeIfPresent());
    }
}

WindowFrameWatch::WindowFrameWatch (std::function<void (juce::Component&, juce::BorderSize<int>)> frameKnown)
    : onFrameKnown (std::move (frameKnown))
{
}

void WindowFrameWatch::watch (juce::Component& window)
{
    stop();

    if (window.getPeer() == nullptr)
        return;

    if (isFrameKnown (window))
    {
        onFrameKnown (window, *window.getPeer()->getFrameSizeIfPresent());
        return;
    }

    watched = &window;
    checksLeft = maxChecks;
    startTimer (checkIntervalMs);
}

void WindowFrameWatch::stop()
{
    stopTimer();
    watched = nullptr;
}

void WindowFrameWatch::timerCallback()
{
    if (watched == nullptr || --checksLeft <= 0)
    {
        stop();
        return;
    }

    if (isFrameKnown (*watched))
    {
        auto& window = *watched;
        const auto frame = *window.getPeer()->getFrameSizeIfPresent();
        stop();
        onFrameKnown (window, frame);
    }
    else
    {
        // JUCE's X11 event pump can leave the events that report the frame queued
        // inside Xlib until more arrive; drawing one pixel makes some arrive.
        watched->repaint (0, 0, 1, 1);
    }
}

