/*
 * Feeds hand-written MIDI Show Control messages to a board that remembers, per department, the
 * last command and cue, and checks what it then holds. Hex text becomes bytes, the bytes are
 * decoded into fields, and both travel together in one message to the board's apply, whose result
 * is compared with the states read back from the board. The first tests check the cue and
 * department readers alone, and the later ones check the board's order, its memory of the previous
 * cue and its limits on count and size. Each test builds its own board, so steps depend on one
 * another only within a test.
 */
#include "DepartmentBoard.h"
#include "MscJson.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    // Characters that are not hex digits are skipped and digits pair up across the gaps, so spaces
    // in the tables are only for reading. "31003 12E35" gives 31 00 31 2E 35, which is list "1.5"
    // after the separator.
    std::vector<juce::uint8> fromHex (const char* hex)
    {
        juce::MemoryBlock block;
        block.loadFromHexString (hex);
        return { block.begin(), block.end() };
    }

    // Everything but the bytes follows from the id: id 114 arrives 114 seconds after 21:00:00, at
    // 21:01:54, from "Desk 114". A test can therefore work out the expected time and source from
    // an id alone.
    ShownMessage shown (const char* hex, std::uint64_t id)
    {
        ShownMessage message;
        message.bytes = fromHex (hex);
        // Bytes that do not decode give default fields instead of an empty optional, so such a
        // message can still be handed to the board.
        message.msc = decodeMsc (message.bytes.data(), (int) message.bytes.size()).value_or (MscInfo {});
        // JUCE counts months from 0, so 11 is December. The last argument asks for local time.
        message.arrival = juce::Time (2026, 11, 16, 21, 0, 0, 0, true) + juce::RelativeTime::seconds ((double) id);
        message.source = "Desk " + juce::String (id);
        message.id = id;
        return message;
    }

    // Keeps the order in which apply lists the states, so comparing the joined text checks the
    // order as well as the content.
    std::string keysOf (const DepartmentBoard::Applied& applied)
    {
        juce::StringArray keys;

        for (const auto* state : applied.changed)
            keys.add (state->department.getKey());

        return keys.joinIntoString (" ").toStdString();
    }

    // What the board holds as changed by the message of an id, in the board's order.
    std::string keysChangedBy (const DepartmentBoard& board, std::uint64_t id)
    {
        juce::StringArray keys;

        // A state remembers only the last message that changed it, so this must be called before
        // another message is applied, and each message needs an id of its own.
        for (const auto* state : board.getStates())
            if (state->messageId == id)
                keys.add (state->department.getKey());

        return keys.joinIntoString (" ").toStdString();
    }
}

TEST (MscDepartment, CommandsThatNameACueAreSplitFromWhereTheirCueBegins)
{
    struct Case { const char* hex; bool named; const char* number; const char* list; const char* path; };

    // In F0 7F 01 02 01 01 31 2E 35 00 32 F7 the device is 01, the format 01 and the command 01;
    // the cue "1.5" follows, then 00 as separator and the list "2". For TIMED_GO the five time
    // bytes have to be stepped over first, because a 00 among them would otherwise pass for a
    // separator.
    const Case cases[] =
    {
        { "F07F01020101312E350032F7",       true,  "1.5", "2", "" },    // GO
        { "F07F0102010200320033F7",         true,  "",    "2", "3" },   // STOP of list 2, no number
        { "F07F01020102F7",                 true,  "",    "",  "" },    // STOP of everything
        { "F07F01020103 37 F7",             true,  "7",   "",  "" },    // RESUME
        { "F07F010201040100050A00 38 0039 F7", true, "8", "9", "" },    // TIMED_GO: five bytes of time first
        { "F07F010201040100050A00F7",       true,  "",    "",  "" },    // TIMED_GO without a cue
        { "F07F0102010401F7",               true,  "",    "",  "" },    // TIMED_GO cut short
        { "F07F0102010531003200 33 F7",     true,  "1",   "2", "3" },   // LOAD
        { "F07F0102010B 34 F7",             true,  "4",   "",  "" },    // GO_OFF
        { "F07F01020110 35 00 36 F7",       true,  "5",   "6", "" },    // GO/JAM_CLOCK
        { "F07F01020106 01 00 7F 00 F7",    false, "",    "",  "" },    // SET: a control, not a cue
        { "F07F01020107 05 F7",             false, "",    "",  "" },    // FIRE: a macro
        { "F07F01020108F7",                 false, "",    "",  "" },    // ALL_OFF
        { "F07E0102010131F7",               false, "",    "",  "" },    // not MSC
    };

    for (const auto& c : cases)
    {
        const auto bytes = fromHex (c.hex);
        const auto cue = readNamedCue (bytes.data(), (int) bytes.size());
        // A present value with three empty texts is not the same as no value: a bare STOP
        // addresses everything, while FIRE names no cue at all. Stopping here on a mismatch names
        // the failing bytes.
        ASSERT_EQ (cue.has_value(), c.named) << c.hex;

        if (cue.has_value())
        {
            EXPECT_EQ (cue->number, c.number) << c.hex;
            EXPECT_EQ (cue->list, c.list) << c.hex;
            EXPECT_EQ (cue->path, c.path) << c.hex;
        }
    }
}

TEST (MscDepartment, KeysAndNames)
{
    struct Case { const char* hex; const char* key; const char* name; };

    // A key is format, device and, where the message names one, list, joined by dots. Device 7F
    // appears as 127, and a format without a name of its own is written in hex. The bytes after
    // SET are not read as a cue, so its key ends at the device.
    const Case cases[] =
    {
        { "F07F0102010131003200F7",     "lighting.1.2",            "Lighting \xc2\xb7 id 1 \xc2\xb7 list 2" },
        { "F07F7F02100131F7",           "sound.127",               "Sound \xc2\xb7 id 127" },
        { "F07F0302500131003 12E35 F7", "process-control.3.1.5",   "Process Control \xc2\xb7 id 3 \xc2\xb7 list 1.5" },
        { "F07F01020501310032F7",       "format-0x05.1.2",         "Format 0x05 \xc2\xb7 id 1 \xc2\xb7 list 2" },
        { "F07F0102010631F7",           "lighting.1",              "Lighting \xc2\xb7 id 1" },    // SET names no list
        { "F07F01020102003200F7",       "lighting.1.2",            "Lighting \xc2\xb7 id 1 \xc2\xb7 list 2" },
    };

    for (const auto& c : cases)
    {
        const auto bytes = fromHex (c.hex);
        const auto department = MscDepartment::of (bytes.data(), (int) bytes.size());
        ASSERT_TRUE (department.has_value()) << c.hex;
        EXPECT_EQ (department->getKey(), c.key) << c.hex;
        // The expected name contains a middle dot in UTF-8, so it has to be read as UTF-8; a plain
        // char pointer is meant for ASCII text.
        EXPECT_EQ (department->getName(), juce::String (juce::CharPointer_UTF8 (c.name))) << c.hex;
    }

    // The fourth byte is 01 where MIDI Show Control has 02, so no department can be read from it.
    const auto notMsc = fromHex ("F07F01010101F7");
    EXPECT_FALSE (MscDepartment::of (notMsc.data(), (int) notMsc.size()).has_value());
}

TEST (DepartmentBoard, EachMessageChangesItsDepartmentsAndTheBoardKeepsThemInOrder)
{
    // What each message changed, and what it carries for its readers: an all-call is
    // carried once, whatever it changed, and only the department it made, if any.
    struct Step { const char* hex; const char* changed; const char* carried; bool isAllCall; };
    constexpr const char* same = nullptr;    // carried as changed

    // The steps build on one another and get the ids 100 to 115 in turn, so inserting one shifts
    // the ids expected further down. The board sorts lists as numbers, 2 before 10, with the
    // department that has no list ahead of those that do. An all-call reaches departments that
    // already exist: RESET of sound for every id changes sound.1 and makes no sound.127.
    const Step steps[] =
    {
        { "F07F01020101 31 00 32 F7",            "lighting.1.2",   same, false },
        { "F07F01020101 3130 00 31 F7",          "lighting.1.1",   same, false },
        { "F07F01021001 35 F7",                  "sound.1",        same, false },
        { "F07F02020101 37 F7",                  "lighting.2",     same, false },
        { "F07F01020101 32 00 32 F7",            "lighting.1.2",   same, false },   // cue 2 after 1
        { "F07F01020102 00 32 F7",               "lighting.1.2",   same, false },   // STOP of list 2: the cue stays
        { "F07F01020102F7",                      "lighting.1",     same, false },   // STOP of the device
        { "F07F01023004 0000050000 33 00 39 F7", "video.1.9",      same, false },   // TIMED_GO
        { "F07F01020101 3130 00 3130 F7",        "lighting.1.10",  same, false },
        { "F07F01020108F7",                      "lighting.1 lighting.1.1 lighting.1.2 lighting.1.10", "", true },   // ALL_OFF of lighting, id 1
        { "F07F7F02100AF7",                      "sound.1",        "",   true },    // RESET of sound, every id
        { "F07F0102100601007F00F7",              "sound.1",        same, false },   // SET
        { "F07F0102010CF7",                      "",               same, false },   // a command without a department
        { "F07F03022009F7",                      "machinery.3",    same, true },    // RESTORE where there is none yet
        { "F07F7F027F0AF7",                      "lighting.1 lighting.1.1 lighting.1.2 lighting.1.10 lighting.2 "
                                                 "sound.1 machinery.3 video.1.9", "", true },   // RESET of all
        { "F07F01020101 32 00 32 F7",            "lighting.1.2",   same, false },   // the same cue again
    };

    DepartmentBoard board;
    std::uint64_t id = 100;

    for (const auto& step : steps)
    {
        const auto applied = board.apply (shown (step.hex, id));
        // What changed is read from the board itself, because an all-call changes departments that
        // its result does not carry.
        EXPECT_EQ (keysChangedBy (board, id), step.changed) << step.hex;
        // A null pointer means the same keys as changed, while an empty text means that nothing is
        // carried, so the two must not be mixed up.
        EXPECT_EQ (keysOf (applied), step.carried != nullptr ? step.carried : step.changed) << step.hex;
        EXPECT_EQ (applied.isAllCall, step.isAllCall) << step.hex;
        EXPECT_TRUE (applied.forgottenKeysJson.empty()) << step.hex;
        ++id;
    }

    struct Expected { const char* key; const char* command; const char* cue; const char* previous; std::uint64_t id; };

    // Lighting.1.2 shows how cues are remembered. It gets cue 1, then cue 2, which makes 1 the
    // previous one; the STOP without a number, ALL_OFF and RESET leave both in place, and the
    // second GO of cue 2 does not push 2 into previous. The others show Reset from message 114 but
    // keep their last cue.
    const Expected expected[] =
    {
        { "lighting.1",    "Reset",    "",  "",  114 },
        { "lighting.1.1",  "Reset",    "10", "", 114 },
        { "lighting.1.2",  "Go",       "2", "1", 115 },   // a cue repeated is not the one before
        { "lighting.1.10", "Reset",    "10", "", 114 },
        { "lighting.2",    "Reset",    "7", "",  114 },
        { "sound.1",       "Reset",    "5", "",  114 },
        { "machinery.3",   "Reset",    "",  "",  114 },
        { "video.1.9",     "Reset",    "3", "",  114 },
    };

    const auto parsed = juce::JSON::parse (board.toJsonArray());
    ASSERT_TRUE (parsed.isArray());
    // This has to stop the test on a mismatch, since the loop uses the same index for the expected
    // table and would run past its end.
    ASSERT_EQ (parsed.size(), (int) std::size (expected));

    for (int i = 0; i < parsed.size(); ++i)
    {
        const auto& state = parsed[i];
        const auto& e = expected[i];
        EXPECT_EQ (state["department"].toString(), e.key);
        EXPECT_EQ (state["commandName"].toString(), e.command) << e.key;
        EXPECT_EQ (state["cueNumber"].toString(), e.cue) << e.key;
        EXPECT_EQ (state["previousCueNumber"].toString(), e.previous) << e.key;
        EXPECT_EQ ((std::uint64_t) (juce::int64) state["id"], e.id) << e.key;
        EXPECT_EQ (state["source"].toString(), "Desk " + juce::String (e.id)) << e.key;
        // The bytes given here do not matter, because the arrival time depends on the id alone.
        EXPECT_EQ (state["time"].toString(), formatIsoTime (shown ("F07F01020101F7", e.id).arrival)) << e.key;
    }

    EXPECT_EQ (parsed[2]["cuePath"].toString(), "");
    EXPECT_EQ (parsed[2]["name"].toString(), juce::String (juce::CharPointer_UTF8 ("Lighting \xc2\xb7 id 1 \xc2\xb7 list 2")));
}

TEST (DepartmentBoard, AMessageKnownOnlyByItsFieldsCountsAsFarAsTheyGo)
{
    DepartmentBoard board;
    ShownMessage message;
    message.msc = makeMsc (4, 0x10, MscCommand::go, "12", "3");
    // Format 0x10, device 4 and list "3" are enough for the key sound.4.3, with no bytes in the
    // message.
    EXPECT_EQ (keysOf (board.apply (message)), "sound.4.3");

    // Without its bytes, a STOP's cue is not known.
    message.msc = makeMsc (4, 0x10, MscCommand::stop);
    // With no way to tell whether it means one list or the whole device, the STOP changes no
    // department, and the cue 12 set before it stays.
    EXPECT_EQ (keysOf (board.apply (message)), "");
    EXPECT_EQ (board.getStates().front()->cueNumber, "12");
}

TEST (DepartmentBoard, ASenderThatMakesUpListsCannotGrowTheBoardWithoutEnd)
{
    DepartmentBoard board;
    ShownMessage message;
    message.msc = makeMsc (1, 0x01, MscCommand::go, "1", "0");
    message.id = 1;
    board.apply (message);
    juce::StringArray forgotten;

    // The first department is changed again late, so that it is not the one forgotten.
    for (std::uint64_t list = 1; list <= DepartmentBoard::maxDepartments + 10; ++list)
    {
        message.msc = makeMsc (1, 0x01, MscCommand::go, "1", juce::String (list).toRawUTF8());
        message.id = list + 1;

        for (const auto& key : board.apply (message).forgottenKeysJson)
            forgotten.add (juce::String (key));

        // At this point the board is not yet full, so list 0 is refreshed before anything is
        // forgotten. Without this it would have the oldest change and be the first to go.
        if (list == DepartmentBoard::maxDepartments - 5)
        {
            message.msc = makeMsc (1, 0x01, MscCommand::go, "2", "0");
            // Kept well apart from the ids the loop gives out, which are list + 1.
            message.id = 100000 + list;
            board.apply (message);
        }
    }

    const auto states = board.getStates();
    ASSERT_EQ (states.size(), DepartmentBoard::maxDepartments);
    // The board is sorted by list and not by time of change, so the refreshed list 0 still comes
    // first.
    EXPECT_EQ (states.front()->department.cueList, "0");
    EXPECT_EQ (states.front()->cueNumber, "2");
    EXPECT_EQ (states[1]->department.cueList, "12");    // lists 1 to 11 went first
    // The forgotten keys arrive as JSON strings with their quotes, in the order they were dropped,
    // which is the order of their last change.
    EXPECT_EQ (forgotten.joinIntoString (" "), "\"lighting.1.1\" \"lighting.1.2\" \"lighting.1.3\" \"lighting.1.4\" \"lighting.1.5\" "
                                               "\"lighting.1.6\" \"lighting.1.7\" \"lighting.1.8\" \"lighting.1.9\" \"lighting.1.10\" \"lighting.1.11\"")
        << "each message that made a department says which it forgot";
    EXPECT_EQ (states.back()->department.cueList, juce::String (DepartmentBoard::maxDepartments + 10));
}

TEST (DepartmentBoard, ItsBytesAreBoundedHoweverLongTheTextsThatComeIn)
{
    // Every text far past its limit, of control characters, which JSON escapes at six
    // bytes each; by their bytes and by their fields alone.
    DepartmentBoard board;
    const auto huge = juce::String::repeatedString ("\x01", 4000);

    for (std::uint64_t i = 0; i < DepartmentBoard::maxDepartments + 20; ++i)
    {
        ShownMessage message;
        message.id = i + 1;
        message.source = huge;

        // Even turns go through the raw bytes and odd turns through the fields, so the limits have
        // to hold on both ways in.
        if (i % 2 == 0)
        {
            std::vector<juce::uint8> bytes { 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01 };
            bytes.insert (bytes.end(), 3000, 0x01);
            bytes.push_back (0);
            // The number in front keeps the lists apart even after they are cut. Without it the
            // even turns would all fall into one department and the board would never fill.
            const auto list = std::to_string (i) + ".";
            bytes.insert (bytes.end(), list.begin(), list.end());
            bytes.insert (bytes.end(), 3000, 0x01);
            bytes.push_back (0);
            bytes.insert (bytes.end(), 3000, 0x01);
            bytes.push_back (0xf7);
            message.bytes = bytes;
            message.msc = decodeMsc (bytes.data(), (int) bytes.size()).value();
        }
        else
        {
            message.msc = makeMsc (2, 0x10, MscCommand::go, huge.toRawUTF8(), (juce::String (i) + "." + huge).toRawUTF8(), huge.toRawUTF8());
        }

        board.apply (message);
        board.apply (message);    // again, so that the cue before is as long
    }

    const auto states = board.getStates();
    ASSERT_EQ (states.size(), DepartmentBoard::maxDepartments);
    std::size_t largest = 0;

    for (const auto* state : states)
    {
        largest = std::max (largest, state->toJson().size());
        // The closing ellipsis counts towards the limit, so a cut text has exactly the maximum
        // length. Length is in characters, not bytes.
        EXPECT_EQ (state->cueNumber.length(), maxCueTextLength);
        EXPECT_TRUE (state->cueNumber.endsWith (juce::String::charToString ((juce::juce_wchar) 0x2026))) << "cut, and seen to be";
        EXPECT_EQ (state->source.length(), DepartmentBoard::maxSourceLength);
    }

    EXPECT_LE (largest, DepartmentBoard::maxStateJsonBytes);
    // Keeps the constant honest from the other side: a limit raised far beyond what a state can
    // reach would pass the check above but fail here.
    EXPECT_GT (largest, DepartmentBoard::maxStateJsonBytes / 2) << "as costly as the limits allow";
    // The brackets and the commas between states have to fit into this product too, not only the
    // states themselves.
    EXPECT_LE (board.toJsonArray().size(), DepartmentBoard::maxDepartments * DepartmentBoard::maxStateJsonBytes);
}
