#pragma once

#include "WindowFrameWatch.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Puts a desktop window's content where the program asks, and keeps it there while the
    window manager takes the window on, but never against the user.

    On X11 the window manager may place a new window as it likes, and until it has drawn
    its frame, a requested position is taken for the frame's, not the content's; its
    reports of those places can arrive late on a loaded machine. So once the frame is
    known, the window is placed again, kept on the screen title bar included, and put
    back wherever it is reported until it has stayed where it was asked to be for a
    while. After that, only late reports of earlier requests are corrected: any other
    place or size is the user's, and ends the watch.
*/
class WindowPlacement final
{
public:
    WindowPlacement();
    ~WindowPlacement();

    /** The user areas of the displays, the main one first. */
    static juce::Array<juce::Rectangle<int>> getDisplayAreas();

    /** Gives the window these bounds, and remembers them as requested. */
    void request (juce::Component& window, juce::Rectangle<int> bounds);

    /** The bounds requested last; empty before the first request. */
    juce::Rectangle<int> getLastRequest() const;

    /** Watches window, if it is on the desktop, until it is in place. */
    void watch (juce::Component& window);

    void stop();

private:
    void fit (juce::Component& window, juce::BorderSize<int> frame);

    // The window manager's own placing is taken as over once the window has been where
    // it was asked to be for this many of the frame watch's checks in a row.
    static constexpr int placedChecks = 50;
    // A window manager that keeps its own place is left to it after this many.
    static constexpr int maxCorrections = 10;

    juce::Array<juce::Rectangle<int>> requested;    // the latest last
    int checksInPlace = 0;
    bool placed = false;
    int correctionsLeft = 0;
    WindowFrameWatch frameWatch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WindowPlacement)
};
