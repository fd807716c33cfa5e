/*
 * Holds a window at the bounds last asked for while the frame watch keeps checking it. Each check
 * ends in fit(), which compares the reported bounds with the last request as fitted to the
 * displays, and asks again where they differ. Corrections go through request() too, so a late
 * report of one is recognised like any other.
 */
#include "WindowPlacement.h"

#include "WindowSettings.h"

WindowPlacement::WindowPlacement()
    : frameWatch ([this] (juce::Component& window, juce::BorderSize<int> frame)
                  {
                      fit (window, frame);
                  })
{
}

WindowPlacement::~WindowPlacement()
{
    stop();
}

juce::Array<juce::Rectangle<int>> WindowPlacement::getDisplayAreas()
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

void WindowPlacement::request (juce::Component& window, juce::Rectangle<int> bounds)
{
    requested.removeFirstMatchingValue (bounds);
    requested.add (bounds);
    window.setBounds (bounds);
}

juce::Rectangle<int> WindowPlacement::getLastRequest() const
{
    return requested.isEmpty() ? juce::Rectangle<int>() : requested.getLast();
}

void WindowPlacement::watch (juce::Component& window)
{
    stop();

    // The counters are reset before the frame watch starts, because it may call fit() at once.
    checksInPlace = 0;
    placed = false;
    correctionsLeft = maxCorrections;
    frameWatch.watch (window);
}

void WindowPlacement::stop()
{
    frameWatch.stop();
}

void WindowPlacement::fit (juce::Component& window, juce::BorderSize<int> frame)
{
    const auto reported = window.getBounds();
    const auto fitted = WindowSettings::fitOnDisplays (getLastRequest(), getDisplayAreas(), frame);

    if (reported == fitted)
    {
        placed = placed || ++checksInPlace >= placedChecks;
        return;
    }

    checksInPlace = 0;

    // The count drops only when a correction is due: ten are made, and the eleventh mismatch ends
    // the watch.
    if ((placed && ! WindowSettings::isLateReport (reported, requested, frame)) || correctionsLeft-- <= 0)
    {
        stop();
        return;
    }

    request (window, fitted);
}
