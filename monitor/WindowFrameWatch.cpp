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

WindowFrameWatch::WindowFrameWatch (std::function<void (juce::Component&)> frameKnown)
    : onFrameKnown (std::move (frameKnown))
{
}

void WindowFrameWatch::watch (juce::Component& window)
{
    stop();

    if (window.getPeer() == nullptr || isFrameKnown (window))
        return;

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
        stop();
        onFrameKnown (window);
    }
}
