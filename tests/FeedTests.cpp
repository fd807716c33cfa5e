// Boost.Asio before anything that may bring in <windows.h>.
#include "EventStream.h"

#include "Feed.h"
#include "MscJson.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
    // What a viewer may have waiting, as given to the feed. A catch-up is held to half of it: 2
    // MiB here, and 32 KiB for the feed of 64 KiB further down.
    constexpr std::size_t allowance = 4 * 1024 * 1024;

    // A cue text far past the limit, of control characters, which JSON escapes at six
    // bytes each: the costliest text a sender can make.
    std::vector<juce::uint8> hugeText (const std::string& start, std::size_t length)
    {
        // start stays at the front, so texts that differ there still differ when their ends are
        // cut. 3000 bytes of filler come to about 18000 in JSON.
        std::vector<juce::uint8> text (start.begin(), start.end());
        text.resize (length, 0x01);
        return text;
    }

    // Builds a message that arrived id milliseconds after a fixed time, so that a higher id also
    // means a later arrival.
    ShownMessage shown (std::vector<juce::uint8> bytes, std::uint64_t id, const juce::String& source = "Desk")
    {
        ShownMessage message;
        message.bytes = std::move (bytes);
        // Decoded from the message's own bytes, since the parameter has been moved from. Bytes
        // that don't decode leave a default MscInfo.
        message.msc = decodeMsc (message.bytes.data(), (int) message.bytes.size()).value_or (MscInfo {});
        message.arrival = juce::Time (2026, 11, 16, 21, 0, 0, 0, true) + juce::RelativeTime::milliseconds ((juce::int64) id);
        message.source = source;
        message.id = id;
        return message;
    }

    // Lays out a GO: six leading bytes, the number, a 0, the list and the closing 0xf7. Cue 5 of
    // list 3 for device 1 in format 1 is f0 7f 01 02 01 01 35 00 33 f7. The command sits at index
    // 5, where a caller can replace it.
    std::vector<juce::uint8> goBytes (int deviceId, int format, const std::vector<juce::uint8>& number,
                                      const std::vector<juce::uint8>& list, const std::vector<juce::uint8>& path = {})
    {
        std::vector<juce::uint8> bytes;
        bytes.reserve (number.size() + list.size() + path.size() + 10);
        bytes.push_back (0xf0);
        bytes.push_back (0x7f);
        bytes.push_back ((juce::uint8) deviceId);
        bytes.push_back (0x02);
        bytes.push_back ((juce::uint8) format);
        bytes.push_back (0x01);
        bytes.insert (bytes.end(), number.begin(), number.end());
        bytes.push_back (0);
        bytes.insert (bytes.end(), list.begin(), list.end());

        // The second separator goes in only with a path, so that a cue without one ends straight
        // after its list.
        if (! path.empty())
        {
            bytes.push_back (0);
            bytes.insert (bytes.end(), path.begin(), path.end());
        }

        bytes.push_back (0xf7);
        return bytes;
    }

    // The characters alone, with no closing zero: goBytes puts in the zeros between the parts.
    std::vector<juce::uint8> text (const std::string& t)
    {
        return { t.begin(), t.end() };
    }

    // A command that names no cue. 0x7f as deviceId or format addresses them all; another value
    // narrows that side, as device 2 with every format does.
    std::vector<juce::uint8> allCall (int deviceId, int format, int command)
    {
        return { 0xf0, 0x7f, (juce::uint8) deviceId, 0x02, (juce::uint8) format, (juce::uint8) command, 0xf7 };
    }

    std::size_t sizeOf (const Feed::CatchUp& pieces)
    {
        std::size_t size = 0;

        for (const auto& piece : pieces)
            size += piece->size();

        return size;
    }

    // The publisher's part: the show's state first, then the crew view's feed.
    void keepIn (Feed& feed, const ShownMessage& message)
    {
        // apply() takes a list of messages, so a list of one goes in and its one change is taken
        // from the front.
        feed.keep (message, feed.show->apply ({ message }).front());
    }

    // The newest event's JSON.
    juce::var lastEvent (const Feed& feed)
    {
        // The newest event is the last one. At least one must have been kept, as back() on an
        // empty list is undefined.
        const auto resume = feed.getHistory().since (std::nullopt);
        return juce::JSON::parse (juce::String (std::string (resume.events.back().getJson())));
    }
}

// Drives a feed with 1830 messages, three rounds of 600 cues and 10 all-calls, and checks the
// history's bytes after each. The board and the catch-ups are measured on the full feed, then a
// second feed shows what a small allowance leaves out.
TEST (Feed, EveryEventTheHistoryAndTheCatchUpStayWithinTheirBytesUnderAllCallsAndHugeTexts)
{
    Feed feed (1000, {}, {}, std::make_shared<ShowState>(), allowance);
    const juce::String hugeSource = juce::String::repeatedString ("\x01", 5000);
    std::uint64_t id = 1000;
    std::size_t largestEvent = 0;

    const auto add = [&] (std::vector<juce::uint8> bytes)
    {
        keepIn (feed, shown (std::move (bytes), id++, hugeSource));
        // id is already one past this message, so since (id - 2) gives just the newest event:
        // after message 1000, id is 1001 and 999 counts as last seen.
        largestEvent = std::max (largestEvent, feed.getHistory().since (id - 2).events.back().frame->size());
        EXPECT_LE (feed.getHistory().getNumBytes(), EventHistory::defaultMaxBytes);
    };

    // A board of made-up lists, each as costly as can be, and more than it keeps; with
    // an all-call to every device and format between, again and again.
    for (int round = 0; round < 3; ++round)
    {
        // The number in front makes each list a new department, 1800 over the three rounds, so the
        // board has to drop some.
        for (int i = 0; i < 600; ++i)
            add (goBytes (1 + i % 3, 1 + i % 2, hugeText ("", 3000), hugeText (std::to_string (round * 1000 + i) + ".", 3000),
                          hugeText ("", 3000)));

        // Each round ends on all-calls, so the newest event after the loops is one of them.
        for (int i = 0; i < 10; ++i)
            add (allCall (0x7f, 0x7f, MscCommand::allOff + i % 3));
    }

    // The lower bound gives the upper one its worth: with cheap texts the upper one would hold
    // whatever the limits did.
    EXPECT_LE (largestEvent, Feed::maxEventBytes);
    EXPECT_GT (largestEvent, Feed::maxEventBytes / 4) << "the texts were as costly as the limits allow";

    // An all-call is carried once, whatever it changed: here all 512 departments.
    const auto event = lastEvent (feed);
    EXPECT_EQ (event["departments"].size(), 0);
    ASSERT_TRUE (event["allCall"].isObject());
    // A missing property reads as void too, so hasProperty is what tells a null from nothing at
    // all.
    EXPECT_TRUE (event["allCall"].getDynamicObject()->hasProperty ("deviceId"));
    EXPECT_TRUE (event["allCall"]["deviceId"].isVoid()) << "null: every device";
    EXPECT_TRUE (event["allCall"]["commandFormat"].isVoid()) << "null: every format";
    // The source's 5000 control characters alone would take 30000 bytes in JSON, so this holds
    // only if the source is cut.
    EXPECT_LT (feed.getHistory().since (id - 2).events.back().frame->size(), 2048u) << "its longest source and no state";

    const auto board = juce::JSON::parse (juce::String (feed.formatBoard()));
    ASSERT_EQ (board["departments"].size(), (int) DepartmentBoard::maxDepartments);
    EXPECT_LE (feed.formatBoard().size(), DepartmentBoard::maxDepartments * DepartmentBoard::maxStateJsonBytes + 100);

    // Whatever a viewer has seen, it is sent at most half of what it may have waiting,
    // the board whole among it.
    for (const auto lastSeen : { std::optional<EventHistory::Id>(), std::optional<EventHistory::Id> (999),
                                 std::optional<EventHistory::Id> (id - 500), std::optional<EventHistory::Id> (id - 1) })
    {
        const auto catchUp = feed.makeCatchUp (lastSeen);
        EXPECT_LE (sizeOf (catchUp), allowance / 2);
        // With id - 1 nothing was missed, yet the board still comes as the last three pieces. This
        // has to be an ASSERT: size() is unsigned, so with fewer pieces the indices below would
        // wrap.
        ASSERT_GE (catchUp.size(), 3u);
        const auto boardFrame = *catchUp[catchUp.size() - 3] + *catchUp[catchUp.size() - 2] + *catchUp.back();
        // The prefix has 19 characters, 12 for the event line, one line break and 6 for the data
        // label, so substr (19) starts at the JSON.
        ASSERT_EQ (boardFrame.rfind ("event: board\ndata: ", 0), 0u);
        EXPECT_EQ (juce::JSON::parse (juce::String (boardFrame.substr (19))) ["departments"].size(), (int) DepartmentBoard::maxDepartments)
            << "the board goes whole";
    }

    // A small allowance leaves out the oldest missed messages, and a viewer that comes
    // back is told how many.
    Feed small (1000, {}, {}, std::make_shared<ShowState>(), 64 * 1024);

    // Ids 1000 to 1299 carry cues 0 to 299, so a viewer that last saw 1000 has missed 299
    // messages.
    for (std::uint64_t i = 0; i < 300; ++i)
        keepIn (small, shown (goBytes (1, 1, text (std::to_string (i)), text ("1")), 1000 + i));

    const auto catchUp = small.makeCatchUp (1000);
    EXPECT_LE (sizeOf (catchUp), 32u * 1024);
    const auto lost = juce::JSON::parse (juce::String (catchUp.front()->substr (catchUp.front()->find ("data: ") + 6)));
    // The messages take indices 1 to numSent and the timecode the one after. If 100 were sent, the
    // lost frame would have to say 199, and index 100 would hold cue 299.
    const auto numSent = (int) catchUp.size() - 5;   // the lost frame, the timecode and the board's three pieces
    EXPECT_EQ (catchUp[(size_t) numSent + 1]->rfind ("event: timecode\ndata: null\n\n", 0), 0u);
    EXPECT_EQ ((int) lost["lost"], 299 - numSent);
    EXPECT_NE (catchUp[(size_t) numSent]->find ("\"cueNumber\":\"299\""), std::string::npos) << "the newest are sent";
}

// Sends the same costly cue under four commands other than GO, then a plain GO, to tell apart
// which fields carry the cue. The performance gap is then read from the board both ways a viewer
// can get it.
TEST (Feed, AStopsEventNamesItsCueBesideTheWindowsFieldsWithinItsBytesAndTheBoardSaysThePerformanceGap)
{
    Feed feed (1000, {}, {}, std::make_shared<ShowState>(), allowance);
    feed.performanceGapMs = 20 * 60000;

    for (const auto command : { MscCommand::stop, MscCommand::resume, MscCommand::load, MscCommand::goOff })
    {
        auto bytes = goBytes (1, 1, hugeText ("5.", 3000), hugeText ("2.", 3000), hugeText ("", 3000));
        bytes[5] = (juce::uint8) command;
        // A command fits in one byte, so these ids stay below 1256 and the GO's 2000 comes after
        // them.
        keepIn (feed, shown (std::move (bytes), 1000 + (std::uint64_t) command));

        const auto event = lastEvent (feed);
        // A missing cueNumber reads as an empty string too, so this holds whether the event leaves
        // it out or sends it blank.
        EXPECT_EQ (event["cueNumber"].toString(), "") << "the picture keeps to a GO's cue";
        ASSERT_TRUE (event["namedCue"].isObject()) << command;
        EXPECT_TRUE (event["namedCue"]["number"].toString().startsWith ("5.")) << command;
        EXPECT_EQ (event["namedCue"]["number"].toString().length(), maxCueTextLength) << "cut as a GO's is";
        EXPECT_TRUE (event["namedCue"]["list"].toString().startsWith ("2.")) << command;
        EXPECT_EQ (event["namedCue"]["path"].toString().length(), maxCueTextLength);
        EXPECT_LE (feed.getHistory().since (std::nullopt).events.back().frame->size(), Feed::maxEventBytes);
    }

    keepIn (feed, shown (goBytes (1, 1, text ("7"), text ("2")), 2000));
    EXPECT_FALSE (lastEvent (feed).getDynamicObject()->hasProperty ("namedCue")) << "a GO's cue is said once";

    // Set in milliseconds but sent in seconds: 20 * 60000 is 1200000 ms, which is 1200.
    EXPECT_EQ ((double) juce::JSON::parse (juce::String (feed.formatBoard())) ["performanceGap"], 1200.0);
    const auto catchUp = feed.makeCatchUp (std::nullopt);
    const auto boardFrame = *catchUp[catchUp.size() - 3] + *catchUp[catchUp.size() - 2] + *catchUp.back();
    EXPECT_EQ ((double) juce::JSON::parse (juce::String (boardFrame.substr (19))) ["performanceGap"], 1200.0);
}

// Builds a map from the events alone and compares it at the end with the board that the feed
// formats, so a change that an event fails to carry shows up as a difference.
TEST (Feed, AReaderThatAppliesEachEventKeepsTheBoardAsTheServerDoes)
{
    // The page's rules: an all-call changes every department it knows that matches, the
    // departments carried are changed or made, the forgotten are dropped.
    struct Known { int deviceId = 0, commandFormat = 0; juce::String command, cueNumber, previousCueNumber; juce::int64 id = 0; };
    std::map<juce::String, Known> reader;

    const auto read = [&reader] (const juce::var& msc)
    {
        // Dropping goes first, so that a name both forgotten and carried by one event would stay
        // known. erase() gives 0 for a name the reader never had, which fails the check.
        for (const auto& key : *msc["forgotten"].getArray())
            EXPECT_EQ (reader.erase (key.toString()), 1u) << "forgot a department it knew: " << key.toString();

        // A void side matches everything, a set one must be equal. Only the command and id change
        // here; the cues stay as they were.
        if (const auto& every = msc["allCall"]; every.isObject())
            for (auto& [key, known] : reader)
                if ((every["deviceId"].isVoid() || (int) every["deviceId"] == known.deviceId)
                    && (every["commandFormat"].isVoid() || (int) every["commandFormat"] == known.commandFormat))
                {
                    known.command = msc["commandName"].toString();
                    known.id = msc["id"];
                }

        for (const auto& change : *msc["departments"].getArray())
        {
            // try_emplace leaves a known entry as it is. Device and format are filled in once,
            // when the department is new, and later all-calls are matched against them.
            auto [it, isNew] = reader.try_emplace (change["department"].toString());

            if (isNew)
            {
                it->second.deviceId = msc["deviceId"];
                it->second.commandFormat = msc["commandFormat"];
            }

            it->second.command = msc["commandName"].toString();
            it->second.cueNumber = change["cueNumber"].toString();
            it->second.previousCueNumber = change["previousCueNumber"].toString();
            it->second.id = msc["id"];
        }
    };

    Feed feed (1, {}, {}, std::make_shared<ShowState>(), allowance);
    std::uint64_t id = 1;
    std::size_t numForgotten = 0;

    const auto add = [&] (std::vector<juce::uint8> bytes)
    {
        keepIn (feed, shown (std::move (bytes), id++));
        const auto event = lastEvent (feed);

        // Where there is none, the empty array stands in, so that the reader reads one rule.
        auto msc = event;

        // getArray() gives null for a missing list, and read() dereferences it. Copying a var
        // shares its object, so this changes the freshly parsed event, not what the feed keeps.
        if (! msc["forgotten"].isArray())
            msc.getDynamicObject()->setProperty ("forgotten", juce::Array<juce::var>());

        numForgotten += (size_t) msc["forgotten"].size();
        read (msc);
    };

    // Forty different lists make forty departments on devices 1 to 4: the 14 whose number divides
    // by three in format 0x10, the other 26 in 0x01.
    for (int i = 0; i < 40; ++i)
        add (goBytes (1 + i % 4, i % 3 == 0 ? 0x10 : 0x01, text (std::to_string (i)), text (std::to_string (i))));

    add (allCall (0x7f, 0x7f, MscCommand::allOff));     // every department
    add (allCall (2, 0x7f, MscCommand::restore));       // device 2, every format
    add (allCall (0x7f, 0x10, MscCommand::reset));      // sound, every device
    add (allCall (9, 0x01, MscCommand::reset));         // none yet: makes lighting.9
    add (goBytes (1, 0x01, text ("5"), text ("3")));    // a cue after an all-call: the one before stays

    // Made-up lists past what the board keeps: the quietest go, and the reader is told.
    for (int i = 0; i < 600; ++i)
        add (goBytes (5, 0x01, text ("1"), text ("x" + std::to_string (i))));

    // Sent after the dropping, so that the all-call rule is also tried on a reader that has had to
    // forget departments.
    add (allCall (0x7f, 0x01, MscCommand::allOff));

    // The 2 are lighting.9 and list 3 of device 1. That makes 642 departments, of which 130 are
    // forgotten when the board keeps 512.
    EXPECT_EQ (numForgotten, 40u + 2 + 600 - DepartmentBoard::maxDepartments);

    const auto board = juce::JSON::parse (juce::String (feed.formatBoard()))["departments"];
    // Equal sizes, together with the lookup of each board key below, show that the reader holds no
    // department that the board has dropped.
    ASSERT_EQ ((size_t) board.size(), reader.size());

    for (const auto& state : *board.getArray())
    {
        const auto key = state["department"].toString();
        ASSERT_EQ (reader.count (key), 1u) << key;
        // operator[] would make an entry for an unknown key, so the count has to be asserted
        // first.
        const auto& known = reader[key];
        EXPECT_EQ (known.command, state["commandName"].toString()) << key;
        EXPECT_EQ (known.cueNumber, state["cueNumber"].toString()) << key;
        EXPECT_EQ (known.previousCueNumber, state["previousCueNumber"].toString()) << key;
        EXPECT_EQ (known.id, (juce::int64) state["id"]) << key;
    }
}
