#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Calls back once the size of a desktop window's frame is known, and again on each
    check for a short while after.

    Where the window manager draws the title bar, as on X11, JUCE learns the frame's
    size only after the window is shown, and tells nobody when it does; until then it
    places the frame, not the content, at a requested position. This asks the window's
    peer every few milliseconds until the size is there, for at most half a minute.
    The window's real place may reach JUCE only after its frame, so the callback is
    repeated for at least ten seconds more; it should do nothing where nothing is left to
    do, and may stop the watch.
*/
class WindowFrameWatch final : private juce::Timer
{
public:
    explicit WindowFrameWatch (std::function<void (juce::Component& window, juce::BorderSize<int> frame)> frameKnown);

    /** Watches window, if it is on the desktop; calls back at once if its frame is known already. */
    void watch (juce::Component& window);

    void stop();

private:
    void timerCallback() override;
    void callBackIfFrameKnown (juce::Component& window);

    std::function<void (juce::Component&, juce::BorderSize<int>)> onFrameKnown;
    juce::Component::SafePointer<juce::Component> watched;
    int checksLeft = 0;
    bool frameKnown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WindowFrameWatch)
};
