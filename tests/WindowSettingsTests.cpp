/*
 * Checks how the monitor's window geometry is kept between runs: four numbers in an XML file are
 * opened, read with defaults filled in, written back when changed, and fitted to the displays.
 * Tests that need a file on disk give it a TemporaryFolder, mostly seed it through makeSettings,
 * and pass it to WindowSettings::open. What was saved is then checked either with readEntries,
 * which parses the file apart from the code under test, or by opening the file afresh, so that
 * nothing still in memory can hide a missing save. The placing rules are tested as plain functions
 * on rectangles, and the last two tests drive a MainComponent with no MIDI ports behind it.
 */
#include "MainComponent.h"
#include "TestHelpers.h"
#include "WindowSettings.h"

#include <gtest/gtest.h>

#if ! JUCE_WINDOWS
 #include <csignal>
 #include <sys/resource.h>
#endif

namespace
{
    // Builds the document through XmlElement rather than by hand, so values are escaped and the
    // text starts with an XML declaration. The VALUE elements follow the order in which the pairs
    // were set, which the tests comparing entries in order rely on.
    juce::String makeSettings (const juce::StringPairArray& values)
    {
        juce::XmlElement root ("PROPERTIES");

        for (auto& key : values.getAllKeys())
        {
            auto* e = root.createNewChildElement ("VALUE");
            e->setAttribute ("name", key);
            e->setAttribute ("val", values[key]);
        }

        return root.toString();
    }

    // A StringPairArray made this way ignores case in its keys, so "XPOS" and "xpos" in one list
    // would end as a single entry; a test needing both has to let the code under test add the
    // second.
    juce::StringPairArray pairs (std::initializer_list<std::pair<const char*, const char*>> list)
    {
        juce::StringPairArray result;

        for (auto& [key, value] : list)
            result.set (key, value);

        return result;
    }

    // The entries of a saved file, in their order.
    std::vector<std::pair<juce::String, juce::String>> readEntries (const juce::File& file)
    {
        // A vector of pairs keeps order, case and duplicates, which a map would hide. A file that
        // is missing or does not parse gives an empty list, so a failed save shows up as a
        // mismatch.
        std::vector<std::pair<juce::String, juce::String>> entries;

        if (auto xml = juce::parseXML (file))
            for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
                entries.emplace_back (e->getStringAttribute ("name"), e->getStringAttribute ("val"));

        return entries;
    }

    using Entries = std::vector<std::pair<juce::String, juce::String>>;

    // Stands in for the MIDI system with no devices, so that a MainComponent can be built the same
    // way on any machine, whatever is plugged in.
    struct NoPorts final : MidiInputPorts
    {
        juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override    { return {}; }
        std::unique_ptr<MidiInputPort> openDevice (const juce::MidiDeviceInfo&, juce::MidiInputCallback&) override { return nullptr; }
    };
}

TEST (WindowSettings, TheFileLiesInTheUsersApplicationDataFolder)
{
    const auto expected = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                              .getChildFile ("Application Support").getChildFile ("Tallowmere")
                              .getChildFile ("Cindra").getChildFile ("settings.xml");

    EXPECT_EQ (WindowSettings::getDefaultFile(), expected);
}

TEST (WindowSettings, FirstRunGivesTheDefaultsAndWritesThemInOrder)
{
    TemporaryFolder home;
    // Of this path only the temporary folder itself exists yet, so the save has to create the
    // folders in between as well.
    const auto file = home.getChildFile ("Application Support/Tallowmere/Cindra/settings.xml");
    auto settings = WindowSettings::open (file);

    const auto bounds = WindowSettings::readBounds (*settings);
    EXPECT_EQ (bounds, juce::Rectangle<int> (500, 500, 500, 300));

    // These bounds equal what was just read, yet they must be written: the defaults came from
    // absent entries, so storing them does change the file.
    WindowSettings::writeBounds (*settings, bounds);
    EXPECT_EQ (readEntries (file), (Entries { { "xpos", "500" }, { "ypos", "500" }, { "width", "500" }, { "height", "300" } }));
    EXPECT_TRUE (file.loadFileAsString().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
}

TEST (WindowSettings, ChangedGeometryIsWrittenAndReadBack)
{
    TemporaryFolder home;
    const auto file = home.getChildFile ("settings.xml");

    // The settings object lives only until the end of this statement. The next one opens the file
    // again, so the values compared have been through the disk.
    WindowSettings::writeBounds (*WindowSettings::open (file), { 40, 60, 800, 450 });

    EXPECT_EQ (WindowSettings::readBounds (*WindowSettings::open (file)), juce::Rectangle<int> (40, 60, 800, 450));
}

TEST (WindowSettings, UnchangedGeometryLeavesTheFileUntouched)
{
    TemporaryFolder home;
    const auto file = home.getChildFile ("settings.xml");
    const auto content = makeSettings (pairs ({ { "xpos", "40" }, { "ypos", "60" }, { "width", "800" }, { "height", "450" } }));
    file.replaceWithText (content);
    // Months count from 0 here, so this is 1 January 2020. A date far in the past makes even a
    // rewrite with identical content visible in the modification time.
    const auto longAgo = juce::Time (2020, 0, 1, 12, 0);
    file.setLastModificationTime (longAgo);

    auto settings = WindowSettings::open (file);
    WindowSettings::writeBounds (*settings, WindowSettings::readBounds (*settings));
    // Destroyed before the checks, so that a save made on destruction would be noticed too.
    settings.reset();

    EXPECT_EQ (file.loadFileAsString(), content);
    EXPECT_EQ (file.getLastModificationTime(), longAgo);
}

TEST (WindowSettings, ValuesAreReadAsTheirLeadingNumber)
{
    struct Case { const char* x; const char* width; juce::Rectangle<int> expected; };

    // The sizes have a rule of their own: a result of 0 or less gives the default, while a
    // position is taken as it comes. So "abc" reads as 0 for both, but x stays 0 and the width
    // becomes 500; "-40" is a valid x, "-3" no valid width.
    const Case cases[] =
    {
        { "0120", "12px", { 120, 500, 12, 300 } },
        { "abc", "abc",   { 0, 500, 500, 300 } },   // a width of 0 takes the default
        { "-40", "-3",    { -40, 500, 500, 300 } },
        { " 7", "1",      { 7, 500, 1, 300 } }      // tiny but not zero: kept
    };

    for (const auto& c : cases)
    {
        TemporaryFolder home;
        const auto file = home.getChildFile ("settings.xml");
        // With ypos and height left out, the 500 and 300 in the expected rectangles are their
        // defaults.
        file.replaceWithText (makeSettings (pairs ({ { "xpos", c.x }, { "width", c.width } })));

        EXPECT_EQ (WindowSettings::readBounds (*WindowSettings::open (file)), c.expected) << c.x << " " << c.width;
    }
}

TEST (WindowSettings, ZeroOrNegativeSizesTakeTheDefaults)
{
    TemporaryFolder home;
    const auto file = home.getChildFile ("settings.xml");
    // Each size falls back by itself and leaves the position alone: 10 and 20 are kept, 0 becomes
    // 500 and -5 becomes 300.
    file.replaceWithText (makeSettings (pairs ({ { "xpos", "10" }, { "ypos", "20" }, { "width", "0" }, { "height", "-5" } })));

    EXPECT_EQ (WindowSettings::readBounds (*WindowSettings::open (file)), juce::Rectangle<int> (10, 20, 500, 300));
}

TEST (WindowSettings, RewritesANumberStoredInAnotherForm)
{
    TemporaryFolder home;
    const auto file = home.getChildFile ("settings.xml");
    file.replaceWithText (makeSettings (pairs ({ { "xpos", "0120" }, { "ypos", "60" }, { "width", "800" }, { "height", "450" } })));

    auto settings = WindowSettings::open (file);
    // "0120" reads as 120, so by number nothing has changed. The file must still end up with
    // "120", which means a change is judged by the stored text. The entry also keeps its place at
    // the front.
    WindowSettings::writeBounds (*settings, WindowSettings::readBounds (*settings));

    EXPECT_EQ (readEntries (file), (Entries { { "xpos", "120" }, { "ypos", "60" }, { "width", "800" }, { "height", "450" } }));
}

TEST (WindowSettings, KeysAreCaseSensitiveAndOtherEntriesSurvive)
{
    TemporaryFolder home;
    const auto file = home.getChildFile ("settings.xml");
    file.replaceWithText (makeSettings (pairs ({ { "XPOS", "40" }, { "theme", "dark" } })));

    auto settings = WindowSettings::open (file);
    // "XPOS" does not count as xpos, so all four values are defaults. The write below then adds
    // four new entries after the two existing ones instead of replacing "XPOS".
    EXPECT_EQ (WindowSettings::readBounds (*settings), juce::Rectangle<int> (500, 500, 500, 300));

    WindowSettings::writeBounds (*settings, { 1, 2, 3, 4 });
    EXPECT_EQ (readEntries (file), (Entries { { "XPOS", "40" }, { "theme", "dark" },
                                              { "xpos", "1" }, { "ypos", "2" }, { "width", "3" }, { "height", "4" } }));
}

// Forms that JUCE's own reader takes: the program must read them too, and keep what
// else they hold.
TEST (WindowSettings, ReadsAFileWithAByteOrderMarkOrBlankSpaceFirst)
{
    // The theme entry shows whether the file was really understood: code that gave up and started
    // from an empty set would lose it on the next save.
    const auto document = makeSettings (pairs ({ { "xpos", "40" }, { "ypos", "60" }, { "width", "800" }, { "height", "450" }, { "theme", "dark" } }));

    struct Case { const char* what; juce::MemoryBlock data; };
    // The byte count excludes the terminating null, so the file holds the text alone.
    const auto utf8 = [] (const juce::String& text) { return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()); };

    juce::MemoryBlock utf16;
    {
        // The stream trims the block to the length written when it is destroyed, hence the inner
        // scope: utf16 must not be copied into the cases before that. The text still declares
        // UTF-8 in its first line, so the byte-order mark has to decide the encoding.
        juce::MemoryOutputStream out (utf16, false);
        out.writeText (document, true, true, nullptr);
    }

    const Case cases[] =
    {
        { "a UTF-8 byte-order mark",   utf8 (juce::String::fromUTF8 ("\xef\xbb\xbf") + document) },
        { "blank lines and spaces",    utf8 ("\n\n   \t" + document) },
        { "a mark, then blank lines",  utf8 (juce::String::fromUTF8 ("\xef\xbb\xbf") + "\r\n " + document) },
        { "UTF-16 with its mark",      utf16 }
    };

    for (const auto& c : cases)
    {
        TemporaryFolder home;
        const auto file = home.getChildFile ("settings.xml");
        file.replaceWithData (c.data.getData(), c.data.getSize());

        auto settings = WindowSettings::open (file);
        EXPECT_EQ (WindowSettings::readBounds (*settings), juce::Rectangle<int> (40, 60, 800, 450)) << c.what;

        // Only x differs, 41 for 40, which is enough to force a save of the whole set, theme
        // included.
        WindowSettings::writeBounds (*settings, { 41, 60, 800, 450 });
        EXPECT_EQ (readEntries (file), (Entries { { "xpos", "41" }, { "ypos", "60" }, { "width", "800" },
                                                  { "height", "450" }, { "theme", "dark" } })) << c.what;
    }
}

TEST (WindowSettings, AFileThatIsNotSettingsGivesTheDefaultsAndIsReplaced)
{
    // Several of these hold an xpos of 3 that could be picked out. Expecting 500 shows that the
    // file is refused as a whole, be it for the wrong root element or for damage after the entry.
    const char* const contents[] =
    {
        "",
        "not xml at all",
        "<other><VALUE name=\"xpos\" val=\"3\"/></other>",
        "<PROPERTIES><VALUE",
        // Text that is not UTF-8, which JUCE's XML reader would read beyond.
        "<PROPERTIES>\n  <VALUE name=\"xpos\" val=\"3\"/>\n</PROPERTIES>\xf4",
        // A stray processing instruction, on which JUCE's XML reader would never return.
        "<PROPERTIES>\n  <VALUE name=\"xpos\" val=\"3\"/>\n  <?x?>text\n</PROPERTIES>"
    };

    for (auto* content : contents)
    {
        TemporaryFolder home;
        const auto file = home.getChildFile ("settings.xml");
        // Written as raw bytes, since a conversion to text could alter the lone \xf4, which opens
        // a four-byte UTF-8 sequence that never follows.
        file.replaceWithData (content, strlen (content));

        auto settings = WindowSettings::open (file);
        EXPECT_EQ (WindowSettings::readBounds (*settings), juce::Rectangle<int> (500, 500, 500, 300)) << content;

        // The exact list of four entries also shows that nothing of the refused content is carried
        // into the new file.
        WindowSettings::writeBounds (*settings, { 40, 60, 800, 450 });
        EXPECT_EQ (readEntries (file), (Entries { { "xpos", "40" }, { "ypos", "60" }, { "width", "800" }, { "height", "450" } })) << content;
    }
}

TEST (WindowSettings, ASaveThatCannotBeMadeIsIgnored)
{
    TemporaryFolder home;
    home.getChildFile ("blocked").replaceWithText ("a file where a folder should be");

    const juce::File unwritable[] =
    {
        home.getChildFile ("folder.xml"),                    // the path is a folder
        home.getChildFile ("blocked/Cindra/settings.xml")    // its folder cannot be created
    };

    home.getChildFile ("folder.xml").createDirectory();

    // Neither opening, writing nor destroying the settings may fail the caller. existsAsFile is
    // false for a folder, so the final check suits both paths.
    for (const auto& file : unwritable)
    {
        auto settings = WindowSettings::open (file);
        EXPECT_EQ (WindowSettings::readBounds (*settings), juce::Rectangle<int> (500, 500, 500, 300));

        WindowSettings::writeBounds (*settings, { 40, 60, 800, 450 });
        settings.reset();

        EXPECT_FALSE (file.existsAsFile());
    }
}

// The file is written beside the old one and renamed over it only once complete, so a
// write that fails halfway leaves the old file whole.
TEST (WindowSettings, ASaveThatFailsHalfwayLeavesThePreviousFile)
{
   #if JUCE_WINDOWS
    GTEST_SKIP() << "a full disk is simulated with setrlimit and SIGXFSZ, which Windows does not have";
   #else
    TemporaryFolder home;
    const auto file = home.getChildFile ("settings.xml");
    const auto previous = makeSettings (pairs ({ { "xpos", "40" }, { "ypos", "60" }, { "width", "800" }, { "height", "450" },
                                                 { "theme", "a long enough value to need more than the first block" } }));
    // The content is well beyond the 64 bytes allowed below, so a new version of it cannot be
    // completed under the limit.
    file.replaceWithText (previous);
    auto settings = WindowSettings::open (file);

    // Let this process write no file longer than 64 bytes while it saves.
    rlimit original {};
    getrlimit (RLIMIT_FSIZE, &original);
    // Only the soft limit is lowered. The hard one stays as it was, because an ordinary process
    // could not raise it again afterwards.
    const rlimit small { 64, original.rlim_max };
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error instead,
    // so this must come before the limit is set.
    const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    setrlimit (RLIMIT_FSIZE, &small);

    WindowSettings::writeBounds (*settings, { 1, 2, 3, 4 });

    // The limit holds for the whole process, so it is lifted before any check: a failure message
    // going to a log file would run into it too.
    setrlimit (RLIMIT_FSIZE, &original);
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_EQ (file.loadFileAsString(), previous);
    // A count of 1 means the half-written file beside the old one has been removed.
    EXPECT_EQ (home.folder.getNumberOfChildFiles (juce::File::findFiles), 1);

    // The change is still pending, and a save once writing works again stores it.
    EXPECT_TRUE (settings->writeIfChanged());
    // The four geometry entries and the theme.
    EXPECT_EQ (readEntries (file).size(), 5u);
    EXPECT_EQ (WindowSettings::readBounds (*WindowSettings::open (file)), juce::Rectangle<int> (1, 2, 3, 4));
   #endif
}

TEST (WindowSettings, FitsTheWindowOnTheDisplayItOverlapsMost)
{
    // The main display, and a smaller one to its right.
    const juce::Array<juce::Rectangle<int>> displays { juce::Rectangle<int> (0, 0, 1920, 1080), juce::Rectangle<int> (1920, 0, 1280, 800) };
    // The order is top, left, bottom, right: a title bar 24 high and no other edges. The
    // rectangles below are the content without its frame, so the main display has room for 1920 by
    // 1080 - 24 = 1056, starting at y = 24.
    const juce::BorderSize<int> titleBar (24, 0, 0, 0), noFrame;

    struct Case { const char* what; juce::Rectangle<int> saved; juce::BorderSize<int> frame; juce::Rectangle<int> expected; };

    // Each direction is judged by itself, and by size rather than position: what fits is kept even
    // where it hangs over an edge. A width of 2000 is cut to 1920 and x goes to the display's left
    // edge, while y stays at 200. A height of 1070 would fit without the title bar, but 1094 with
    // it does not, so it becomes 1056 at y = 24. A window on no display is moved just inside the
    // main one: x = 1920 - 500 = 1420 and y = 1080 - 300 = 780.
    const Case cases[] =
    {
        { "fits",                        { 500, 500, 500, 300 },       titleBar, { 500, 500, 500, 300 } },
        { "fits, hangs over an edge",    { 1700, -10, 500, 300 },      titleBar, { 1700, -10, 500, 300 } },
        { "fits on the second display",  { 2500, 100, 500, 300 },      titleBar, { 2500, 100, 500, 300 } },
        { "too wide",                    { 100, 200, 2000, 300 },      titleBar, { 0, 200, 1920, 300 } },
        { "too tall",                    { 100, 200, 500, 1900 },      titleBar, { 100, 24, 500, 1056 } },
        { "too wide and too tall",       { 10, 40, 2000, 1200 },       titleBar, { 0, 24, 1920, 1056 } },
        { "both, title bar included",    { 10, 40, 1900, 1070 },       titleBar, { 10, 24, 1900, 1056 } },
        { "huge",                        { 10, 40, 100000, 100000 },   titleBar, { 0, 24, 1920, 1056 } },
        { "huge, frame not yet known",   { 10, 40, 33000, 33000 },     noFrame,  { 0, 0, 1920, 1080 } },
        { "too large for the second",    { 2000, 100, 1900, 1000 },    titleBar, { 1920, 24, 1280, 776 } },
        { "on no display",               { 5000, 3000, 500, 300 },     titleBar, { 1420, 780, 500, 300 } },
        { "left of every display",       { -900, 40, 500, 300 },       titleBar, { 0, 40, 500, 300 } },
        { "title bar above the top",     { 100, 10, 500, 300 },        titleBar, { 100, 10, 500, 300 } },
        { "on no display, too large",    { -5000, -5000, 2500, 1500 }, titleBar, { 0, 24, 1920, 1056 } }
    };

    for (const auto& c : cases)
        EXPECT_EQ (WindowSettings::fitOnDisplays (c.saved, displays, c.frame), c.expected) << c.what;

    EXPECT_EQ (WindowSettings::fitOnDisplays ({ 5000, 3000, 500, 300 }, {}, titleBar), juce::Rectangle<int> (5000, 3000, 500, 300))
        << "without displays to check against, bounds are kept";
}

TEST (WindowSettings, OnlyLateReportsOfRequestedPlacesAreTakenForThem)
{
    // Asked first for 500, 500 before the frame was known, then for 1, 20 after fitting.
    const juce::Array<juce::Rectangle<int>> requested { juce::Rectangle<int> (500, 500, 500, 300), juce::Rectangle<int> (1, 20, 1598, 1175) };
    // Top 20, left 1: a place asked for the content may be reported that much further down and to
    // the right, as 500, 500 becomes 501, 520.
    const juce::BorderSize<int> frame (20, 1, 1, 1);

    struct Case { const char* what; juce::Rectangle<int> reported; bool late; };

    // A report counts as late if it equals any requested rectangle, not just the latest, either
    // exactly or shifted by the frame's left and top. The size must match in both forms, and a
    // shift the other way, 499, 480, is not accepted. Whatever remains is a change made by the
    // user.
    const Case cases[] =
    {
        { "the first place",                         { 500, 500, 500, 300 },  true },
        { "its frame where its content was asked",   { 501, 520, 500, 300 },  true },
        { "the latest place",                        { 1, 20, 1598, 1175 },   true },
        { "moved by the user",                       { 101, 120, 500, 300 },  false },
        { "resized by the user",                     { 500, 500, 700, 400 },  false },
        { "shifted the other way",                   { 499, 480, 500, 300 },  false },
        { "the frame's place, another size",         { 501, 520, 640, 360 },  false }
    };

    for (const auto& c : cases)
        EXPECT_EQ (WindowSettings::isLateReport (c.reported, requested, frame), c.late) << c.what;

    EXPECT_FALSE (WindowSettings::isLateReport ({ 500, 500, 500, 300 }, {}, frame)) << "nothing requested";
}

TEST (WindowSettings, TheMonitorTakesTheSavedSizeAndSavesItsGeometryAtTheEnd)
{
    TemporaryFolder home;
    const auto file = home.getChildFile ("settings.xml");
    file.replaceWithText (makeSettings (pairs ({ { "xpos", "40" }, { "ypos", "60" }, { "width", "800" }, { "height", "450" } })));

    {
        // The file is passed in, so the test works on its own copy and not on the user's settings.
        MainComponent component (std::make_unique<NoPorts>(), file);
        EXPECT_EQ (component.getWidth(), 800);
        EXPECT_EQ (component.getHeight(), 450);

        // Without a window, the component is its own top level.
        component.setSize (640, 360);
    }

    // The component is gone by now, so a save made in its destructor is included. Only the size is
    // checked here, not the position.
    EXPECT_EQ (WindowSettings::readBounds (*WindowSettings::open (file)).getWidth(), 640);
    EXPECT_EQ (WindowSettings::readBounds (*WindowSettings::open (file)).getHeight(), 360);
}

TEST (WindowSettings, AChangedParentChainPutsTheWindowBackAtTheSavedPlace)
{
    TemporaryFolder home;
    const auto file = home.getChildFile ("settings.xml");
    file.replaceWithText (makeSettings (pairs ({ { "xpos", "40" }, { "ypos", "60" }, { "width", "800" }, { "height", "450" } })));

    MainComponent component (std::make_unique<NoPorts>(), file);
    // Plain components serve as windows: whatever is the top level above the component gets
    // placed, with no need of a real desktop window.
    juce::Component window, otherWindow;

    window.addAndMakeVisible (component);
    // Nothing but the adding has touched the window, so its bounds come from the component
    // reacting to its new parent.
    EXPECT_EQ (window.getBounds(), juce::Rectangle<int> (40, 60, 800, 450));

    // Moved and resized during the run, then given to another parent.
    window.setBounds (300, 200, 800, 450);
    component.setSize (640, 360);
    otherWindow.setBounds (0, 0, 100, 100);
    // Adding it here also takes it out of the first window, as a component has one parent at most.
    otherWindow.addAndMakeVisible (component);

    // The position is the saved 40, 60, not the 300, 200 the first window was moved to, while the
    // size is the component's current 640 by 360 and not the saved 800 by 450.
    EXPECT_EQ (otherWindow.getBounds(), juce::Rectangle<int> (40, 60, 640, 360));
    // The windows were declared after the component and are destroyed before it, so it is detached
    // while both are still whole.
    otherWindow.removeChildComponent (&component);
}
