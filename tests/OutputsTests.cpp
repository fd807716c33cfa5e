/*
 * Exercises what carries a show's cues to outside receivers: OSC bytes, variable names, address
 * texts, HTTP requests, the store of waiting values, the crew's names and the show's state. The
 * tests before the last call the code directly and compare results, often row by row from a table.
 * The last one sends real UDP datagrams over the loopback, and its callback shares a list of lines
 * with the test under a mutex. Where a test follows one object through several steps, each step
 * builds on the state the one before it left, so their order matters.
 */
#include "CompanionHttpTarget.h"
#include "CrewNames.h"
#include "LatestValues.h"
#include "OscMessage.h"
#include "OscTarget.h"
#include "OutputNames.h"
#include "ShowState.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/udp.hpp>

#include <condition_variable>
#include <thread>

namespace
{
    // Copies by range and not as a C string, so the zeros inside an expected message are kept and
    // compared.
    std::vector<std::uint8_t> bytesOf (const std::string& text)
    {
        return { text.begin(), text.end() };
    }
}

TEST (OscMessage, StringsEndInZerosUpToAMultipleOfFourBytes)
{
    using namespace std::string_literals;

    // The s suffix keeps the literals whole: without it, std::string would stop at the first zero.
    // In the fourth row "\0001.5" is one zero followed by "1.5", as an octal escape takes at most
    // three digits. That message is 16 bytes: four each for "/a", ",ss", "1.5" and "Go" with their
    // zeros.
    const struct
    {
        std::string address;
        std::vector<std::string> arguments;
        std::string expected;
    } cases[] = {
        // A string of three bytes takes one zero; of four, four.
        { "/abc", {}, "/abc\0\0\0\0,\0\0\0"s },
        { "/ab", { "x" }, "/ab\0,s\0\0x\0\0\0"s },
        // An empty string is four zeros.
        { "/cindravox/last", { "" }, "/cindravox/last\0,s\0\0\0\0\0\0"s },
        { "/a", { "1.5", "Go" }, "/a\0\0,ss\0001.5\0Go\0\0"s },
        // UTF-8 counts in bytes: "Bühne" is six.
        { "/b", { "B\xc3\xbchne" }, "/b\0\0,s\0\0B\xc3\xbchne\0\0"s },
    };

    for (const auto& each : cases)
    {
        // The encoder writes the type tags itself, a comma and one s for each argument, so no
        // arguments still give ",\0\0\0".
        const auto bytes = encodeOscMessage (each.address, each.arguments);
        EXPECT_EQ (bytes, bytesOf (each.expected)) << each.address;
        EXPECT_EQ (bytes.size() % 4, 0u) << each.address;
    }
}

TEST (OutputNames, VariablesAreLowerCaseWithEachOtherCharacterAsOneUnderscore)
{
    const struct
    {
        const char* name;
        const char* expected;
    } cases[] = {
        { "lighting.1.2", "cindravox_lighting_1_2" },
        { "LX", "cindravox_lx" },
        { "B\xc3\xbchne", "cindravox_b_hne" },                  // one character, two bytes: one _
        { "Fly Rail", "cindravox_fly_rail" },
        { "process-control.3.1.5", "cindravox_process_control_3_1_5" },
        { "\xe2\x9c\xa8 FX 2", "cindravox___fx_2" },            // three bytes, one _
    };

    // The names are decoded from UTF-8 first, so that a character of several bytes counts once. In
    // the last row the prefix ends in an underscore, the symbol gives one and the space another:
    // three in a row.
    for (const auto& each : cases)
        EXPECT_EQ (OutputNames::companionVariable (juce::String::fromUTF8 (each.name)), each.expected) << each.name;

    EXPECT_EQ (OutputNames::oscAddressPart ("lighting.1.2"), "lighting.1.2");
    // An address part keeps its case and its dots, unlike a variable. The space becomes one
    // underscore, and "/" and "#" one each, which gives the two together; a "/" left in would
    // split the OSC address.
    EXPECT_EQ (OutputNames::oscAddressPart (juce::String::fromUTF8 ("sound.1.Act 1/#2")), "sound.1.Act_1__2");
}

TEST (OutputNames, TheLastLineIsTheDecodeToolsWithItsSource)
{
    ShownMessage message;
    // A GO for lighting, device 1, with cue 1.5, a zero as separator and list 2. The length 12 is
    // written by hand and must follow any change to the bytes.
    message.msc = *decodeMsc (std::vector<juce::uint8> { 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01, '1', '.', '5', 0x00, '2', 0xf7 }.data(), 12);
    message.source = "Desk A";
    EXPECT_EQ (OutputNames::lastLine (message), "[Desk A] Id: 1 | Lighting | Go | List:2 | 1.5");
}

TEST (CrewNames, NamesAreCheckedAndMayNotBeShared)
{
    const struct
    {
        // The texts of a row are read together in one call, because some rules, such as the last
        // one winning and no name being shared, only show between two entries.
        std::vector<std::string> texts;
        const char* problem;    // empty: none
    } cases[] = {
        { { "lighting.1.2=LX", "sound.1 = SQ" }, "" },
        { { "lighting.1.2=LX", "lighting.1.2=Lights" }, "" },          // the last wins
        { { "process-control.3.1.5=Fly Rail" }, "" },
        { { "lighting.1.2" }, "not KEY=NAME" },
        { { "Lighting=LX" }, "not a department's key" },
        { { "lighting.200=LX" }, "not a department's key" },
        { { "lighting.1.=LX" }, "not a department's key" },
        { { "lighting.1.2=" }, "no name for lighting.1.2" },
        { { "lighting.1.2=LX", "sound.1=lx" }, "given to both" },
        { { "lighting.1.2=" + std::string (65, 'x') }, "more than 64" },
    };

    for (const auto& each : cases)
    {
        std::string reason;
        const auto names = CrewNames::read (each.texts, reason);
        // The first check ties success to an empty problem. The second looks for a part of the
        // reason; an empty part is found in any text, so rows that succeed pass it whatever the
        // reason holds.
        EXPECT_EQ (names.has_value(), std::string (each.problem).empty()) << each.texts.front();
        EXPECT_NE (reason.find (each.problem), std::string::npos) << reason;
    }

    std::string reason;
    const auto names = *CrewNames::read ({ "lighting.1.2=Lights", "lighting.1.2=LX", "process-control.3.1.5=Fly Rail" }, reason);
    EXPECT_EQ (names.byKey.at ("lighting.1.2"), "LX");
    // A name is looked up without regard to case, as "fly rail" shows. A text that is no crew
    // name, such as "sound.1", comes back as it is, so callers can pass either a name or a key.
    EXPECT_EQ (names.findKey ("LX"), "lighting.1.2");
    EXPECT_EQ (names.findKey ("fly rail"), "process-control.3.1.5");
    EXPECT_EQ (names.findKey ("sound.1"), "sound.1");
}

TEST (OutputAddress, HostsAndPortsAreRead)
{
    // A port in the text wins over the default, and a default of 0 means that one must be given.
    // "::1" has several colons and no brackets, so it is all host; with a port, an IPv6 address
    // needs the brackets. 65536 is one above the highest port.
    const struct
    {
        const char* text;
        int defaultPort;
        const char* host;   // null: none
        int port;
    } cases[] = {
        { "127.0.0.1", 8000, "127.0.0.1", 8000 },
        { "companion.local:8888", 8000, "companion.local", 8888 },
        { "[::1]:9000", 8000, "::1", 9000 },
        { "::1", 12321, "::1", 12321 },
        { "tablet", 0, nullptr, 0 },        // --osc needs a port
        { "host:", 8000, nullptr, 0 },
        { "host:0", 8000, nullptr, 0 },
        { "host:65536", 8000, nullptr, 0 },
        { "host:80x", 8000, nullptr, 0 },
        { ":8000", 8000, nullptr, 0 },
    };

    for (const auto& each : cases)
    {
        const auto address = OutputAddress::parse (each.text, each.defaultPort);
        // ASSERT ends the test at the first row that differs.
        ASSERT_EQ (address.has_value(), each.host != nullptr) << each.text;

        if (address.has_value())
        {
            EXPECT_EQ (address->host, each.host);
            EXPECT_EQ (address->port, each.port);
        }
    }
}

TEST (CompanionHttpTarget, AnEmptyValueIsSentAsAnEmptyQuery)
{
    // The two forms differ in where the value travels: an empty one in the query with an empty
    // body, any other in the body with no query.
    const auto request = CompanionHttpTarget::makeRequest ("cindravox_lx", "");
    EXPECT_EQ (request.target(), "/api/custom-variable/cindravox_lx/value?value=");
    EXPECT_EQ (request.body(), "");

    const auto withValue = CompanionHttpTarget::makeRequest ("cindravox_lx", "1.5");
    EXPECT_EQ (withValue.target(), "/api/custom-variable/cindravox_lx/value");
    EXPECT_EQ (withValue.body(), "1.5");
    EXPECT_EQ (withValue[boost::beast::http::field::content_type], "text/plain; charset=utf-8");
    EXPECT_TRUE (withValue.keep_alive());
}

TEST (LatestValues, OnlyTheNewestOfEachWaitsAndNoOlderValueFollowsANewer)
{
    LatestValues values;

    // A hundred puts under two names leave two values waiting, since a newer value replaces the
    // one that waits. With "sq" below that makes three.
    for (int cue = 1; cue <= 50; ++cue)
    {
        values.put ("lx", std::to_string (cue), "");
        values.put ("last", "GO " + std::to_string (cue), "");
    }

    values.put ("sq", "12", "");
    EXPECT_EQ (values.getNumWaiting(), 3u);

    // In the order they came to wait; each with its newest value.
    auto lx = *values.takeNext();
    EXPECT_EQ (lx.name, "lx");
    EXPECT_EQ (lx.value, "50");

    // A newer value while the older is on its way: the older, failing, does not come back.
    values.put ("lx", "51", "");
    // By now "lx" waits again with 51, behind "last" and "sq", as taking it gave up its place.
    // Putting back 50 must neither replace 51 nor add an entry, so the rest come out as GO 50, 12,
    // 51.
    values.putBack (lx);
    EXPECT_EQ (values.takeNext()->value, "GO 50");
    EXPECT_EQ (values.takeNext()->value, "12");
    EXPECT_EQ (values.takeNext()->value, "51");
    EXPECT_FALSE (values.takeNext().has_value());

    // One that failed with nothing newer waits again; all wait again for a target back.
    values.put ("lx", "52", "");
    const auto failed = *values.takeNext();
    values.putBack (failed);
    EXPECT_EQ (values.takeNext()->value, "52");
    // Values that were already taken are remembered, which is how all three names can wait again
    // though none was put since.
    values.sendAllAgain();
    EXPECT_EQ (values.getNumWaiting(), 3u);
}

TEST (LatestValues, MissingVariablesWaitForTheirRetryAndMemoryIsBounded)
{
    LatestValues values;
    values.put ("video", "7", "the cue of video.1.1");
    auto taken = *values.takeNext();
    // While a variable is missing, a put still updates its value but does not make it wait. The
    // retry then sends 8, and the 7 that found no variable is never sent again.
    values.setMissing (taken.name);
    values.put ("video", "8", "");
    EXPECT_FALSE (values.takeNext().has_value());
    values.retryMissing();
    EXPECT_EQ (values.takeNext()->value, "8");

    // A long value is cut at a character's start.
    values.put ("long", std::string (LatestValues::maxValueBytes - 1, 'x') + "\xc3\xbc", "");
    EXPECT_EQ (values.takeNext()->value, std::string (LatestValues::maxValueBytes - 1, 'x'));

    // A hundred names more than the limit, on top of the two already stored: the count stops at
    // the limit.
    for (std::size_t i = 0; i < LatestValues::maxVariables + 100; ++i)
        values.put ("v" + std::to_string (i), "1", "");

    EXPECT_EQ (values.getNumVariables(), LatestValues::maxVariables);
}

TEST (ShowState, ListenersHearCrewNamesAndARestoreTakesOnlyWhatThisRunHasNotSeen)
{
    // Writes each department down as key=name:cue. A null message marks news that comes from a
    // restore and not from a message of this run, and adds "(kept)".
    struct Heard : ShowState::Listener
    {
        void showChanged (const std::vector<ShowState::Department>& departments, const ShownMessage* message) override
        {
            for (const auto& department : departments)
                lines.push_back ((department.key + "=" + department.crewName + ":" + department.cueNumber).toStdString()
                                 + (message == nullptr ? " (kept)" : ""));
        }

        std::vector<std::string> lines;
    };

    std::string reason;
    ShowState show (*CrewNames::read ({ "lighting.1.2=LX" }, reason));
    auto heard = std::make_shared<Heard>();
    show.addListener (heard);

    // The id orders messages between runs: this run's has 10, the restored ones 1 and 2.
    const auto go = [] (std::vector<juce::uint8> bytes, std::uint64_t id)
    {
        ShownMessage message;
        message.msc = *decodeMsc (bytes.data(), (int) bytes.size());
        message.bytes = bytes;
        message.id = id;
        return message;
    };

    const auto changes = show.apply ({ go ({ 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01, '5', 0x00, '2', 0xf7 }, 10) });
    ASSERT_EQ (changes.size(), 1u);
    // The JSON fields come with their quotes, ready to be put into a larger text.
    EXPECT_EQ (changes[0].keyJson, "\"lighting.1.2\"");
    EXPECT_EQ (changes[0].changed.at (0).nameJson, "\"LX\"");

    // The earlier run's lighting is older than this run's; its sound is news.
    show.restore ({ go ({ 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01, '3', 0x00, '2', 0xf7 }, 1),
                    go ({ 0xf0, 0x7f, 0x01, 0x02, 0x10, 0x01, '9', 0xf7 }, 2) });

    // The restored lighting cue 3 makes no line, because this run already has cue 5 for that key.
    // Sound had no message yet, so it is told; it has no crew name, hence nothing between "=" and
    // ":", and no cue list, hence the key "sound.1".
    EXPECT_EQ (heard->lines, (std::vector<std::string> { "lighting.1.2=LX:5", "sound.1=:9 (kept)" }));
    EXPECT_EQ (show.findCue ("LX"), juce::String ("5"));
    EXPECT_EQ (show.findCue ("lighting.1.2"), juce::String ("5"));
    EXPECT_EQ (show.findCue ("sound.1"), juce::String ("9"));
    EXPECT_FALSE (show.findJson ("video.1").has_value());
    EXPECT_NE (show.findJson ("lx")->find ("\"name\":\"LX\""), std::string::npos);

    // The board reads as if the earlier run's messages came first: the cue before
    // this run's 5 is the earlier 3.
    EXPECT_NE (show.findJson ("lx")->find ("\"previousCueNumber\":\"3\""), std::string::npos);
}

TEST (OscTarget, APortThatNothingListensOnIsSaidOnceAndAnswersOnlyOnceSomethingListens)
{
    namespace net = boost::asio;
    using udp = net::ip::udp;
    using namespace std::chrono_literals;

    // A port of the loopback that nothing listens on: one taken and let go.
    net::io_context io;
    // Binding to port 0 lets the system choose. The socket is a temporary that closes at the end
    // of this statement, which leaves a number that was free a moment ago.
    auto port = udp::socket (io, udp::endpoint (net::ip::address_v4::loopback(), 0)).local_endpoint().port();

    // The callback uses these by reference, so they are declared before the target and outlive it.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> said;
    const auto description = "OSC 127.0.0.1:" + std::to_string (port);
    OscTarget target (description, { "127.0.0.1", port }, [&] (const std::string& line)
    {
        const std::lock_guard<std::mutex> guard (lock);
        said.push_back (line);
        changed.notify_all();
    });

    // The count is checked under the lock before the first wait and after each wake, so a line
    // said before the call is not missed.
    const auto saidWithin = [&] (std::size_t count, std::chrono::seconds patience)
    {
        std::unique_lock<std::mutex> guard (lock);
        return changed.wait_for (guard, patience, [&] { return said.size() >= count; });
    };

    // A cue each tenth of a second, for several of the target's tries (one a second): each
    // is refused by the system, and none is taken for an answer.
    int cue = 0;
    target.put ({ { "/lx", std::to_string (++cue), "" } });
    ASSERT_TRUE (saidWithin (1, 10s));
    // Long enough for two rounds of a retry and its quiet period, so a target that took silence
    // for an answer would have said so by then.
    const auto watchedUntil = std::chrono::steady_clock::now() + 2 * (OutputTarget::retryInterval + OscTarget::quietPeriod);

    while (std::chrono::steady_clock::now() < watchedUntil)
    {
        target.put ({ { "/lx", std::to_string (++cue), "" } });
        std::this_thread::sleep_for (100ms);
    }

    {
        const std::lock_guard<std::mutex> guard (lock);
        EXPECT_EQ (said, (std::vector<std::string> { description + ": cannot reach it (Connection refused); the newest values wait, and are sent when it answers" }));
    }

    // Something listens: it is said once, and the newest cue comes.
    udp::socket listener (io, udp::endpoint (net::ip::address_v4::loopback(), port));
    ASSERT_TRUE (saidWithin (2, 10s));

    {
        const std::lock_guard<std::mutex> guard (lock);
        EXPECT_EQ (said.at (1), description + ": answers again; every variable is sent again");
    }

    // Nothing is put after the loop above, so this last cue can only come from what the target
    // kept.
    const auto newest = encodeOscMessage ("/lx", { std::to_string (cue) });
    auto heardNewest = false;

    for (auto deadline = std::chrono::steady_clock::now() + 10s; ! heardNewest && std::chrono::steady_clock::now() < deadline;)
    {
        std::vector<std::uint8_t> datagram (256);
        boost::system::error_code ec;

        // Receive would block on an empty socket and the deadline would never be looked at, so it
        // is called only when bytes are there.
        if (listener.available (ec) == 0)
        {
            std::this_thread::sleep_for (10ms);
            continue;
        }

        // Cut to the received length, as the comparison takes in the size. Other datagrams may
        // come first; they are passed over until the newest turns up.
        datagram.resize (listener.receive (net::buffer (datagram), 0, ec));
        heardNewest = ! ec && datagram == newest;
    }

    EXPECT_TRUE (heardNewest);
    // Declared last, so it lets go of the lock before the target is destroyed.
    const std::lock_guard<std::mutex> guard (lock);
    EXPECT_EQ (said.size(), 2u);
}
