// Boost.Asio before anything that may bring in <windows.h>.
#include "WebClient.h"

#include "CrewView.h"
#include "DepartmentBoard.h"
#include "EventHistory.h"
#include "HeldShowLogReader.h"
#include "LogPages.h"
#include "MscJson.h"
#include "Publisher.h"
#include "ShowLogCsv.h"
#include "ShowLogFolder.h"
#include "TestHelpers.h"
#include "TimecodeBoard.h"

#include <gtest/gtest.h>

#include <regex>

namespace
{
    // Port 0 lets the system pick a free port, so a test asks getPort() for it and needs no fixed
    // number. The check is an EXPECT because gtest's ASSERT macros return without a value and so
    // can't stand in a function that returns a pointer.
    std::unique_ptr<CrewView> openOnLoopback (WebTimeouts timeouts = {})
    {
        std::string reason;
        auto view = CrewView::open (0, "127.0.0.1", reason, timeouts);
        EXPECT_NE (view, nullptr) << reason;
        return view;
    }

    // Device 1, command format 1 and cue list 2 put each of these in the department
    // "lighting.1.2". shownGo() further down sets no cue list, so its messages land in
    // "lighting.1" instead.
    MscInfo go (const juce::String& cueNumber)
    {
        MscInfo msc;
        msc.deviceId = 1;
        msc.commandFormat = 1;
        msc.command = MscCommand::go;
        msc.cueNumber = cueNumber;
        msc.cueList = "2";
        return msc;
    }

    // Searching with rfind at position 0 tests only the start of the answer. "HTTP/1." is seven
    // characters, then come the minor version and a space, so the code starts at offset 9:
    // "HTTP/1.1 404 Not Found" gives 404, as atoi stops at the next space. An empty or foreign
    // answer gives 0, which matches no status expected here.
    int statusOf (const std::string& answer)
    {
        return answer.rfind ("HTTP/1.", 0) == 0 ? std::atoi (answer.c_str() + 9) : 0;
    }

    // The pattern needs a line end on both sides of the field, so the head is cut 2 characters
    // past the start of the blank line, keeping the last field's own line end. With no blank line,
    // npos + 2 wraps round to 1, the head is a single character and the result is "(none)".
    std::string headerOf (const std::string& answer, const std::string& name)
    {
        const std::regex field ("\r\n" + name + ": ([^\r]*)\r\n", std::regex::icase);
        std::smatch match;
        const auto head = answer.substr (0, answer.find ("\r\n\r\n") + 2);
        return std::regex_search (head, match, field) ? match[1].str() : std::string ("(none)");
    }

    // The first blank line ends the head, so later ones stay in the body. An answer without a
    // blank line gives an empty string, the same as an empty body does.
    std::string bodyOf (const std::string& answer)
    {
        const auto end = answer.find ("\r\n\r\n");
        return end == std::string::npos ? std::string() : answer.substr (end + 4);
    }

    // The cue numbers of the message events in a feed, in the order they came.
    std::vector<std::string> cuesOf (const std::string& feed)
    {
        std::vector<std::string> cues;
        // The data line must follow an id line directly, which leaves out events such as "lost",
        // "board" and "notice". The lazy match takes the first cueNumber in the object, the
        // message's own, before those repeated under "departments".
        const std::regex cue ("\nid: [0-9]+\ndata: \\{[^\n]*?\"cueNumber\":\"([^\"]*)\"");

        // Each search goes on from the end of the last match, inside a data line. A second
        // cueNumber on that line isn't counted, as it has no id line of its own before it.
        for (std::sregex_iterator it (feed.begin(), feed.end(), cue), end; it != end; ++it)
            cues.push_back ((*it)[1].str());

        return cues;
    }

    // Both ends are included: numbered (3, 6) gives "3", "4", "5", "6". If from is greater than
    // to, the list is empty.
    std::vector<std::string> numbered (int from, int to)
    {
        std::vector<std::string> cues;

        for (int i = from; i <= to; ++i)
            cues.push_back (std::to_string (i));

        return cues;
    }

    // With no id the Last-Event-ID field is left out altogether, as a browser does on its first
    // connection; on a reconnect it sends the id of the last event it got.
    std::string eventsRequest (const std::string& lastEventId = {})
    {
        return "GET /events HTTP/1.1\r\nHost: x\r\n"
             + (lastEventId.empty() ? std::string() : "Last-Event-ID: " + lastEventId + "\r\n") + "\r\n";
    }

    // A viewer that has read everything the feed had for it when it joined.
    std::unique_ptr<WebClient> joinFeed (int port, const std::string& lastEventId = {})
    {
        // A line that starts with a colon is a comment in an event stream, which browsers ignore.
        // Here it marks the end of the catch-up, so a test can check what is missing from received
        // as well as what is there, without waiting for a timeout.
        auto viewer = std::make_unique<WebClient> (port);
        viewer->send (eventsRequest (lastEventId));
        viewer->readUntilContains (": live\n\n");
        return viewer;
    }

    // publish() hands over and returns: this waits until the server has taken the message.
    // True once the server has taken the message in (and so has queued it for every
    // viewer). Tens of thousands of messages can take it minutes on a loaded machine under
    // a sanitizer: a test that went on before then saw a server still taking them in.
    bool waitUntilServed (int port, const std::string& cueNumber)
    {
        // The steady clock is used because a change to the time of day must not shorten or stretch
        // the wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes (3);
        // The closing quote is part of the search, so waiting for "5" isn't satisfied by "50". The
        // cue must still be among the kept messages when asked for, so after a burst wait for the
        // last one published, not an early one.
        const auto served = [&] { return get (port, "/messages").find ("\"cueNumber\":\"" + cueNumber + "\"") != std::string::npos; };

        while (! served())
        {
            // The deadline is looked at only after a failed query, so at least one query is made
            // however slow the machine is.
            if (std::chrono::steady_clock::now() >= deadline)
                return false;

            // The pause keeps the polling from loading the server it is waiting for.
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }

        return true;
    }

    // One row of the route table. The request is the bare request line: the test adds the line
    // end, the other fields and the blank line.
    struct RouteCase
    {
        const char* request;
        int status;
        const char* contentType;
    };
}

// Each row goes over a connection of its own, so no answer can depend on the request before it.
// The header checks apply to the refusals as much as to the pages.
TEST (CrewView, AnswersItsRoutesAndNothingElse)
{
    const auto view = openOnLoopback();
    const auto port = view->getPort();

    // Paths must match exactly once the query is cut off: "/?from=phone" is the page, while
    // "//crew.js" and the paths with dots, plain or encoded, are 404 and not tidied into a route.
    // "OPTIONS *" names no path and still gets 405, so an unsupported method outweighs an unknown
    // path.
    const RouteCase cases[] =
    {
        { "GET / HTTP/1.1",                    200, "text/html; charset=utf-8" },
        { "GET /?from=phone HTTP/1.1",         200, "text/html; charset=utf-8" },
        { "GET /crew.css HTTP/1.1",            200, "text/css; charset=utf-8" },
        { "GET /crew.js HTTP/1.1",             200, "text/javascript; charset=utf-8" },
        { "GET /logo.png HTTP/1.1",            200, "image/png" },
        { "GET /messages HTTP/1.1",            200, "application/json" },
        { "GET /state.json HTTP/1.1",          200, "application/json" },
        { "GET /messages HTTP/1.0",            200, "application/json" },
        { "GET /index.html HTTP/1.1",          404, "text/plain; charset=utf-8" },
        { "GET /../../etc/passwd HTTP/1.1",    404, "text/plain; charset=utf-8" },
        { "GET /%2e%2e/CMakeLists.txt HTTP/1.1", 404, "text/plain; charset=utf-8" },
        { "GET //crew.js HTTP/1.1",            404, "text/plain; charset=utf-8" },
        { "GET http://evil/ HTTP/1.1",         404, "text/plain; charset=utf-8" },
        { "POST / HTTP/1.1",                   405, "text/plain; charset=utf-8" },
        { "PUT /messages HTTP/1.1",            405, "text/plain; charset=utf-8" },
        { "DELETE /events HTTP/1.1",           405, "text/plain; charset=utf-8" },
        { "OPTIONS * HTTP/1.1",                405, "text/plain; charset=utf-8" },
        { "BREW / HTTP/1.1",                   405, "text/plain; charset=utf-8" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.request);
        // "Connection: close" makes the server end the connection after its answer, so the body is
        // whatever came before the close and can be measured against Content-Length.
        const auto answer = fetch (port, std::string (c.request) + "\r\nHost: anything\r\nConnection: close\r\n\r\n");

        EXPECT_EQ (statusOf (answer), c.status);
        EXPECT_EQ (headerOf (answer, "Content-Type"), c.contentType);
        EXPECT_EQ (headerOf (answer, "Content-Security-Policy"), "default-src 'self'");
        EXPECT_EQ (headerOf (answer, "X-Content-Type-Options"), "nosniff");
        // Comparing the declared length with the bytes that came catches both a body cut short and
        // one that runs past its length.
        EXPECT_EQ (std::to_string (bodyOf (answer).size()), headerOf (answer, "Content-Length"));

        if (c.status == 405)
        {
            // HTTP requires a 405 answer to list the methods the resource does take.
            EXPECT_EQ (headerOf (answer, "Allow"), "GET, HEAD");
        }
    }
}

// The policy header "default-src 'self'" makes a browser refuse inline scripts, inline styles and
// files from elsewhere. Anything of that kind added to the page would silently not work, so this
// test looks for it in the markup.
TEST (CrewView, ThePageLoadsOnlyItsOwnFilesAndRunsNothingInline)
{
    const auto view = openOnLoopback();
    const auto page = bodyOf (get (view->getPort(), "/"));

    EXPECT_NE (page.find ("<link rel=\"stylesheet\" href=\"/crew.css\">"), std::string::npos);
    EXPECT_NE (page.find ("<script src=\"/crew.js\" defer></script>"), std::string::npos);
    EXPECT_NE (page.find ("Waiting for midi messages"), std::string::npos);
    EXPECT_EQ (page.find ("<style"), std::string::npos);
    EXPECT_EQ (page.find ("style="), std::string::npos);
    // No "http" anywhere means no absolute link, so the page also works on a network without
    // internet access.
    EXPECT_EQ (page.find ("http"), std::string::npos);
    // The pattern finds a script tag without attributes, which would hold inline code, and event
    // attributes such as onclick= after a space.
    EXPECT_EQ (std::regex_search (page, std::regex ("<script>|\\son[a-z]+=")), false);

    const auto logo = bodyOf (get (view->getPort(), "/logo.png"));
    // These eight bytes are the signature that starts a PNG file, so the logo arrived as binary
    // data with its line ends and high bytes untouched.
    EXPECT_EQ (logo.substr (0, 8), "\x89PNG\r\n\x1a\n");
}

// A HEAD answer must state the length the GET would have, although no body follows. Each length is
// therefore compared with that of a real GET for the same target.
TEST (CrewView, HeadAnswersAsGetWouldWithoutTheBody)
{
    const auto view = openOnLoopback();

    for (const auto* target : { "/", "/crew.js", "/messages" })
    {
        SCOPED_TRACE (target);
        const auto full = get (view->getPort(), target);
        const auto head = get (view->getPort(), target, "HEAD");

        EXPECT_EQ (statusOf (head), 200);
        EXPECT_EQ (headerOf (head, "Content-Length"), headerOf (full, "Content-Length"));
        EXPECT_EQ (bodyOf (head), "");
    }

    // The feed's answer starts as it would, and ends at once.
    const auto events = get (view->getPort(), "/events", "HEAD");
    // The feed has no end, so a HEAD that was handled like a GET would stay open. Getting here at
    // all shows that the connection was closed.
    EXPECT_EQ (statusOf (events), 200);
    EXPECT_EQ (headerOf (events, "Content-Type"), "text/event-stream; charset=utf-8");
    EXPECT_EQ (bodyOf (events), "");
}

// The viewer joins before anything is published, so both messages reach it live and not as
// catch-up. The object is compared as whole text, which fixes the order of the keys as well as
// their values.
TEST (CrewView, TheFeedSendsEachMessageWithItsIdTimeAndSource)
{
    const auto view = openOnLoopback();
    const auto viewer = joinFeed (view->getPort());

    EXPECT_EQ (statusOf (viewer->received), 200);
    EXPECT_EQ (headerOf (viewer->received, "Content-Type"), "text/event-stream; charset=utf-8");
    EXPECT_EQ (headerOf (viewer->received, "Cache-Control"), "no-store");
    EXPECT_EQ (headerOf (viewer->received, "X-Content-Type-Options"), "nosniff");

    // JUCE counts months from 0, so 11 is December, and the last argument makes it local time. The
    // milliseconds are there to show that they survive into the feed.
    const auto arrival = juce::Time (2026, 11, 16, 21, 43, 7, 512, true);
    auto quoted = go ("1.5");
    // A quote in the cue path, and a pair of them in the source below, check that text is escaped
    // before it goes into the JSON.
    quoted.cuePath = "a\"b";
    view->publish (quoted, arrival, "Port \"A\"");
    view->publish (go ("2"), arrival + juce::RelativeTime::milliseconds (1), "192.168.1.20");

    // Reading goes on until both messages are in. match then holds iterators into feed, so nothing
    // may read from this viewer again before the last use of match.
    const auto& feed = viewer->readUntil ([] (const std::string& s) { return cuesOf (s).size() == 2; });
    std::smatch match;
    ASSERT_TRUE (std::regex_search (feed, match, std::regex ("\nid: ([0-9]+)\ndata: (\\{[^\n]*\\})\n\n")));

    const auto id = match[1].str();
    const auto time = formatIsoTime (arrival).toStdString();
    // previousCueNumber is empty because this is the first cue its department has had. The
    // department key is made of the format, the device id and the cue list, and \xc2\xb7 is the
    // middle dot in UTF-8.
    EXPECT_EQ (match[2].str(),
               "{\"id\":" + id + ",\"deviceId\":1,\"commandFormat\":1,\"commandFormatName\":\"Lighting\",\"command\":1,"
               "\"commandName\":\"Go\",\"cueNumber\":\"1.5\",\"cueList\":\"2\",\"cuePath\":\"a\\\"b\","
               "\"time\":\"" + time + "\",\"source\":\"Port \\\"A\\\"\",\"timecode\":\"\","
               "\"department\":\"lighting.1.2\",\"departments\":[{\"department\":\"lighting.1.2\","
               "\"name\":\"Lighting \xc2\xb7 id 1 \xc2\xb7 list 2\",\"cueList\":\"2\","
               "\"cueNumber\":\"1.5\",\"cuePath\":\"a\\\"b\",\"previousCueNumber\":\"\"}]}");
    // The first 23 characters are the date and time to the millisecond. What follows is the offset
    // from UTC, which depends on the machine's time zone and is left out.
    EXPECT_EQ (time.substr (0, 23), "2026-12-16T21:43:07.512");

    // The next one's id is one more.
    EXPECT_NE (feed.find ("\nid: " + std::to_string (std::stoull (id) + 1) + "\n"), std::string::npos);
    EXPECT_NE (feed.find ("\"source\":\"192.168.1.20\""), std::string::npos);

    // /messages holds the same objects, oldest first.
    const auto messages = bodyOf (get (view->getPort(), "/messages"));
    // The 2 makes room for the opening bracket and for the comma after the first object, so the
    // check also shows that a second object follows.
    EXPECT_EQ (messages.substr (0, 2 + match[2].length()), "[" + match[2].str() + ",");
    EXPECT_EQ (headerOf (get (view->getPort(), "/messages"), "Cache-Control"), "no-store");
}

// Timecode is put into the view's board directly, with made-up arrival times in the past. Inputs
// that ran or stopped seconds ago can so be tested without waiting, and the result is read back
// over HTTP.
TEST (CrewView, StateJsonCarriesTheTimecodeShownWithItsSourceAndTheInstantItWasRead)
{
    using Rate = Timecode::Rate;

    // What an input sent, msBefore the request: quarter-frame trains from start (each
    // two frames on), or a full frame.
    struct Sent
    {
        juce::String source;
        Timecode time;
        // True sends five quarter-frame trains that start at time; false sends time once, as a
        // full frame.
        bool quarterFrames;
        // For trains this is the age of the last piece, not of the first.
        double msBefore;
    };

    // What the inputs sent, followed by what /state.json must then say about them.
    struct Case
    {
        const char* what;
        std::vector<Sent> sent;
        const char* time;
        double rate;
        bool dropFrame;
        const char* kind;
        const char* state;
        juce::String source;
        // The age of the reading that should be shown. In each row it equals msBefore of the full
        // frame that the shown time came from.
        double readMsBefore;
    };

    // In the second row the desk's full frame is the newest, 1000 ms old against 2500 ms, yet the
    // playback stays on show because it sent quarter frames. Its kind stays "quarter frames"
    // although its last time came as a full frame. In the third row the name is 40 times 6, or
    // 240, characters long.
    const Case cases[] =
    {
        { "a desk that sends only full frames, in drop-frame",
          { { "Port \"A\"", { 1, 0, 10, 5, Rate::fps2997Drop }, false, 3000.0 } },
          "01:00:10;05", 29.97, true, "full frames only", "full frames only", "Port \"A\"", 3000.0 },
        { "a playback that ran and stopped with a locate, before a desk's full frames heard later",
          { { "Playback", { 1, 0, 10, 0, Rate::fps25 }, true, 4000.0 }, { "Playback", { 1, 0, 20, 0, Rate::fps25 }, false, 2500.0 },
            { "Desk", { 2, 0, 0, 0, Rate::fps30 }, false, 1000.0 } },
          "01:00:20:00", 25.0, false, "quarter frames", "stopped", "Playback", 2500.0 },
        { "a name longer than the history keeps is cut as the history cuts it",
          { { juce::String::repeatedString ("Input ", 40), { 0, 59, 59, 23, Rate::fps24 }, false, 2000.0 } },
          "00:59:59:23", 24.0, false, "full frames only", "full frames only", DepartmentBoard::limitSource (juce::String::repeatedString ("Input ", 40)),
          2000.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A fresh view for each case, or the timecode of the case before would still be on the
        // board.
        const auto view = openOnLoopback();
        const auto timecode = view->getShow()->getTimecode();
        const auto nowMs = TimecodeBoard::getNowMs();
        // The board's clock and the time of day are read side by side, before anything is sent. An
        // age measured on the first can then be taken off the second to get the expected "read"
        // time.
        const auto wallNow = juce::Time::getCurrentTime();

        for (const auto& sent : c.sent)
        {
            auto source = timecode->getSource (sent.source);
            const auto& t = sent.time;

            if (sent.quarterFrames)
            {
                // Five trains at the rate, ending msBefore the request.
                const auto quarterMs = 1000.0 / Timecode::getFrameRate (t.rate) / 4.0;
                // Five trains of eight pieces are 40 quarter frames. At 25 fps a quarter lasts 10
                // ms, so for an age of 4000 ms the trains start 4400 ms back. The last piece has
                // offset 4 * 8 + 7 + 1 = 40 and so falls exactly msBefore ago.
                const auto startMs = nowMs - sent.msBefore - 40 * quarterMs;

                for (int train = 0; train < 5; ++train)
                {
                    // Eight quarter frames last two whole frames, so each train carries a time two
                    // frames after the one before: from 01:00:10:00 the frames go 0, 2, 4, 6, 8.
                    // Going through the frame count carries over into the seconds where needed.
                    const auto frame = Timecode::fromFrameCount (t.toFrameCount() + 2 * train, t.rate);
                    // MIDI timecode sends each field as two halves, the low one first. The last
                    // piece holds the high bit of the hours with the rate code above it: 01 hours
                    // at 25 fps, code 1, gives 2. The cast relies on the Rate values being those
                    // codes.
                    const int nibbles[8] { frame.frames & 15, frame.frames >> 4, frame.seconds & 15, frame.seconds >> 4,
                                           frame.minutes & 15, frame.minutes >> 4, frame.hours & 15, (frame.hours >> 4) | (int) frame.rate << 1 };

                    for (int piece = 0; piece < 8; ++piece)
                    {
                        // The piece number goes in the upper half of the data byte and its value
                        // in the lower. Piece 2 of a time at 10 seconds is 0x2a.
                        const juce::uint8 bytes[] { 0xf1, (juce::uint8) (piece << 4 | nibbles[piece]) };
                        source->receive (bytes, 2, startMs + (train * 8 + piece + 1) * quarterMs);
                    }
                }
            }
            else
            {
                // A full-frame message carries the whole time at once, with the rate code above
                // the hours in the same byte. 01 hours in drop-frame, code 2, gives 0x41.
                const juce::uint8 full[] { 0xf0, 0x7f, 0x7f, 0x01, 0x01, (juce::uint8) ((int) t.rate << 5 | t.hours), (juce::uint8) t.minutes,
                                           (juce::uint8) t.seconds, (juce::uint8) t.frames, 0xf7 };
                source->receive (full, (int) sizeof (full), nowMs - sent.msBefore);
            }
        }

        const auto answer = get (view->getPort(), "/state.json");
        ASSERT_EQ (statusOf (answer), 200);
        const auto state = juce::JSON::parse (juce::String::fromUTF8 (bodyOf (answer).c_str()));
        const auto shown = state["timecode"];
        // With no timecode to show the value would be null, and each check below would fail
        // without saying why, so the test stops here and prints the answer.
        ASSERT_TRUE (shown.isObject()) << bodyOf (answer);

        EXPECT_EQ (shown["time"].toString(), c.time);
        // The rate is sent as 29.97 and not as the exact 30000/1001: EXPECT_DOUBLE_EQ allows only
        // a few units in the last place, and the two differ by far more.
        EXPECT_DOUBLE_EQ ((double) shown["rate"], c.rate);
        EXPECT_EQ ((bool) shown["dropFrame"], c.dropFrame);
        EXPECT_EQ (shown["kind"].toString(), c.kind);
        EXPECT_EQ (shown["state"].toString(), c.state);
        EXPECT_EQ (shown["source"].toString(), c.source);

        // The instant the time was read: the full frame's arrival, on the time of day, to
        // the millisecond. The two clocks are read a moment apart on each side.
        const auto read = shown["read"].toString();
        EXPECT_TRUE (std::regex_match (read.toStdString(), std::regex ("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}([+-]\\d\\d:\\d\\d|Z)"))) << read;
        // The cast to a 64-bit integer picks one of the overloads, as RelativeTime::milliseconds
        // takes whole numbers and a double would be ambiguous.
        const auto expectedRead = wallNow - juce::RelativeTime::milliseconds ((juce::int64) c.readMsBefore);
        // 500 ms leaves room for a slow machine and still tells the readings apart: in the row
        // with several, their ages are at least 1500 ms from each other.
        EXPECT_NEAR ((double) (juce::Time::fromISO8601 (read) - expectedRead).inMilliseconds(), 0.0, 500.0) << read;
    }

    // Before any timecode came, there is none to show.
    const auto view = openOnLoopback();
    // The key is still there with the value null, so the page can tell "none yet" from a malformed
    // answer.
    EXPECT_NE (bodyOf (get (view->getPort(), "/state.json")).find ("\"timecode\":null"), std::string::npos);
}

// A browser reconnects with the id of the last event it got. The viewer here stands in for one
// that left after cue 2 while the show went on.
TEST (CrewView, AViewerThatComesBackGetsExactlyWhatItMissed)
{
    const auto view = openOnLoopback();
    const auto first = joinFeed (view->getPort());

    for (int i = 1; i <= 3; ++i)
        view->publish (go (juce::String (i)), juce::Time::getCurrentTime(), "A");

    first->readUntil ([] (const std::string& s) { return cuesOf (s).size() == 3; });
    std::smatch match;
    // The id is taken from the feed and not worked out, because a run's first number isn't fixed.
    // Only the line of cue 2 has this cueNumber.
    ASSERT_TRUE (std::regex_search (first->received, match, std::regex ("\nid: ([0-9]+)\ndata: [^\n]*\"cueNumber\":\"2\"")));

    for (int i = 4; i <= 5; ++i)
        view->publish (go (juce::String (i)), juce::Time::getCurrentTime(), "A");

    // Without this wait, 4 and 5 could arrive after the viewer is back, as live messages, and the
    // catch-up wouldn't be tested.
    ASSERT_TRUE (waitUntilServed (view->getPort(), "5"));

    // Back after cue 2: 3, 4 and 5, then whatever comes next, each once.
    const auto back = joinFeed (view->getPort(), match[1].str());
    view->publish (go ("6"), juce::Time::getCurrentTime(), "A");
    back->readUntil ([] (const std::string& s) { return cuesOf (s).size() >= 4; });
    // Comparing the whole list shows that nothing is missing, doubled or out of order where the
    // catch-up meets the live message.
    EXPECT_EQ (cuesOf (back->received), numbered (3, 6));
    EXPECT_EQ (back->received.find ("event: lost"), std::string::npos);

    // A new viewer, and one whose id is not a number, get everything kept.
    ASSERT_TRUE (waitUntilServed (view->getPort(), "6"));
    EXPECT_EQ (cuesOf (joinFeed (view->getPort())->received), numbered (1, 6));
    // An id that can't be read must not be taken for a position, so this viewer is treated like a
    // new one.
    EXPECT_EQ (cuesOf (joinFeed (view->getPort(), "yesterday")->received), numbered (1, 6));
}

// The history keeps a fixed number of messages. A viewer whose last one is older than that must
// learn how large the gap is, not just get what remains.
TEST (CrewView, AViewerThatMissedMoreThanIsKeptIsToldHowMany)
{
    const auto view = openOnLoopback();
    const auto before = joinFeed (view->getPort());
    view->publish (go ("0"), juce::Time::getCurrentTime(), "A");
    before->readUntil ([] (const std::string& s) { return cuesOf (s).size() == 1; });
    std::smatch match;
    ASSERT_TRUE (std::regex_search (before->received, match, std::regex ("\nid: ([0-9]+)\n")));

    // Ten more than the history holds, so cues 1 to 10 have dropped out by the end, and 0 as well.
    // The viewer had already seen 0, so the number lost is 10 and not 11, and the catch-up starts
    // at 11.
    const int numMissed = (int) EventHistory::defaultCapacity + 10;

    for (int i = 1; i <= numMissed; ++i)
        view->publish (go (juce::String (i)), juce::Time::getCurrentTime(), "A");

    // publish() returns before the server has the message. The last cue must be in before the
    // viewer comes back, or the count of lost ones could come out lower.
    ASSERT_TRUE (waitUntilServed (view->getPort(), std::to_string (numMissed)));
    const auto back = joinFeed (view->getPort(), match[1].str());
    EXPECT_NE (back->received.find ("event: lost\ndata: {\"lost\":10}\n\n"), std::string::npos);
    EXPECT_EQ (cuesOf (back->received), numbered (11, numMissed));
}

// A browser left open over a restart asks the new run with an id from the old one. If numbers were
// used twice, it would miss messages that it wrongly seemed to have.
TEST (CrewView, NumbersNeverRepeatAcrossRuns)
{
    // Declared outside the block below, whose end closes the first view before the second opens.
    std::string lastOfFirstRun;

    {
        const auto view = openOnLoopback();
        const auto viewer = joinFeed (view->getPort());

        for (int i = 0; i < 50; ++i)
            view->publish (go (juce::String (i)), juce::Time::getCurrentTime(), "A");

        viewer->readUntil ([] (const std::string& s) { return cuesOf (s).size() == 50; });
        const auto lastId = viewer->received.rfind ("\nid: ");
        // "\nid: " is five characters long, so the number starts at lastId + 5. The search for its
        // end starts at lastId + 1 to step over the line break that belongs to the match. With
        // lastId 100 and the next break at 121, the number is the 16 characters from 105.
        lastOfFirstRun = viewer->received.substr (lastId + 5, viewer->received.find ('\n', lastId + 1) - lastId - 5);
    }

    // The next run, asked for what came after the first run's last message, sends all
    // of its own, which are numbered after it.
    const auto view = openOnLoopback();
    view->publish (go ("new"), juce::Time::getCurrentTime(), "A");
    ASSERT_TRUE (waitUntilServed (view->getPort(), "new"));
    const auto viewer = joinFeed (view->getPort(), lastOfFirstRun);
    EXPECT_EQ (cuesOf (viewer->received), std::vector<std::string> { "new" });

    std::smatch match;
    ASSERT_TRUE (std::regex_search (viewer->received, match, std::regex ("\nid: ([0-9]+)\n")));
    // Compared as numbers, since as text "9" would come after "10".
    EXPECT_GT (std::stoull (match[1].str()), std::stoull (lastOfFirstRun));
}

// Two idle connections stay open while the malformed requests are sent, so the test also shows
// that neither holds up the others.
TEST (CrewView, BadRequestsGetA4xxAndTheOthersAreServedMeanwhile)
{
    WebTimeouts timeouts;
    // Short enough to see the idle connections closed within the test. The waits of 10 seconds at
    // the end leave a wide margin.
    timeouts.request = std::chrono::seconds (2);
    const auto view = openOnLoopback (timeouts);
    const auto port = view->getPort();

    // Sends nothing: closed once the time for a request is up.
    WebClient silent (port);
    WebClient halfRequest (port);
    // The blank line that ends a request is missing, so the server goes on waiting for the rest
    // until the time is up.
    halfRequest.send ("GET / HTTP/1.1\r\nHost: x\r\n");

    EXPECT_EQ (statusOf (fetch (port, "garbage\r\n\r\n")), 400);
    EXPECT_EQ (statusOf (fetch (port, "GET / HTTP/9.9\r\n\r\n")), 400);
    EXPECT_EQ (statusOf (fetch (port, "GET / HTTP/1.1\r\nBad Header\r\n\r\n")), 400);
    // 431 means that the request's head is too large. The next line gets the same answer for a
    // long target, so the limit isn't only on the fields.
    EXPECT_EQ (statusOf (fetch (port, "GET / HTTP/1.1\r\nX: " + std::string (9000, 'a') + "\r\n\r\n")), 431);
    EXPECT_EQ (statusOf (fetch (port, "GET /" + std::string (9000, 'a') + " HTTP/1.1\r\n\r\n")), 431);
    // No body is sent at all: the announced length alone is enough for the refusal, and the server
    // doesn't wait for the data.
    EXPECT_EQ (statusOf (fetch (port, "GET / HTTP/1.1\r\nContent-Length: 100000\r\n\r\n")), 413);
    // A chunk starts with its size in hexadecimal, which "zz" is not.
    EXPECT_EQ (statusOf (fetch (port, "GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n")), 400);
    // The length is given because the text holds a zero byte, at which a plain C string would end.
    // The request line is 16 bytes, "X: " makes 19, the zero 20 and the two line ends 24.
    EXPECT_EQ (statusOf (fetch (port, std::string ("GET / HTTP/1.1\r\nX: \0\r\n\r\n", 24))), 400);

    // Nothing of it hindered an honest request, nor changed what is served.
    EXPECT_EQ (statusOf (get (port, "/")), 200);
    EXPECT_EQ (bodyOf (get (port, "/messages")), "[]");

    // Keep-alive: two requests on one connection.
    WebClient twice (port);
    // Both requests go out in one piece, so the second is already waiting when the first is
    // answered. Only the second asks for the close that ends the read.
    twice.send ("GET /crew.css HTTP/1.1\r\nHost: x\r\n\r\nGET /logo.png HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    twice.readUntilClosed();
    EXPECT_NE (twice.received.find ("text/css"), std::string::npos);
    EXPECT_NE (twice.received.find ("image/png"), std::string::npos);

    silent.readUntilClosed (std::chrono::seconds (10));
    halfRequest.readUntilClosed (std::chrono::seconds (10));

    EXPECT_TRUE (silent.closed);
    EXPECT_TRUE (halfRequest.closed);
    // A request that never became complete gets no error page, just the end of the connection.
    EXPECT_EQ (halfRequest.received, "");
}

// The time limits are for requests and for writes that don't get through. A feed that is merely
// quiet must outlive both.
TEST (CrewView, AViewerThatReadsStaysForAsLongAsItLikesAndHearsFromTheFeedMeanwhile)
{
    WebTimeouts timeouts;
    timeouts.request = std::chrono::milliseconds (500);
    timeouts.write = std::chrono::milliseconds (500);
    // Shorter than the other two limits, so that several signs of life fall within the two seconds
    // of silence, which are four times each limit.
    timeouts.keepAlive = std::chrono::milliseconds (200);
    const auto view = openOnLoopback (timeouts);
    const auto viewer = joinFeed (view->getPort());

    // Well past every timeout, with nothing to send but signs of life.
    std::this_thread::sleep_for (std::chrono::seconds (2));
    view->publish (go ("late"), juce::Time::getCurrentTime(), "A");
    viewer->readUntilContains ("\"cueNumber\":\"late\"", std::chrono::seconds (5));

    EXPECT_FALSE (viewer->closed);
    EXPECT_EQ (cuesOf (viewer->received), std::vector<std::string> { "late" });
    EXPECT_GE (std::count (viewer->received.begin(), viewer->received.end(), ':'), 5);
    // Two in a row, with nothing between them, show that the signs repeat and weren't a single one
    // after the start.
    EXPECT_NE (viewer->received.find ("\n\n: keep-alive\n\n: keep-alive\n\n"), std::string::npos);
}

// Messages wait at the server for a viewer that doesn't read. The test checks both that this has
// an end and that a viewer who does read loses nothing meanwhile.
TEST (CrewView, AStalledViewerIsDisconnectedAndDelaysNoOne)
{
    const auto view = openOnLoopback();

    // Asks for the feed, then reads nothing.
    WebClient stalled (view->getPort(), 4096);
    // The small size given above lets the connection fill up early, so that what is sent to this
    // viewer soon piles up at the server.
    stalled.send (eventsRequest());
    stalled.readUntilContains (": live\n\n");

    // Reads as a browser does, while the messages arrive.
    const auto reader = joinFeed (view->getPort());
    constexpr int burst = 5000;
    // Reading happens on a thread of its own, so that the reader keeps pace with the publishing
    // below. Until join() the reader belongs to that thread and must not be touched here.
    std::thread reading ([&reader]
    {
        // The cue number is written out and must be changed together with burst, or the read would
        // run into its 60 seconds.
        reader->readUntil ([] (const std::string& s) { return s.find ("\"cueNumber\":\"5000\"") != std::string::npos; },
                           std::chrono::seconds (60));
    });

    for (int i = 1; i <= burst; ++i)
        view->publish (go (juce::String (i)), juce::Time::getCurrentTime(), "A");

    reading.join();
    EXPECT_EQ (cuesOf (reader->received), numbered (1, burst));
    EXPECT_FALSE (reader->closed);

    // However much the system took in for it, the stalled viewer is let go once it is
    // far enough behind.
    for (int i = 1; i <= 40000; ++i)
        view->publish (go ("more"), juce::Time::getCurrentTime(), "A");

    // A cue number of its own, because the 40000 before it share "more" and couldn't show that the
    // last one was taken in.
    view->publish (go ("last"), juce::Time::getCurrentTime(), "A");
    ASSERT_TRUE (waitUntilServed (view->getPort(), "last"));

    // (Sooner than a write would time out.)
    stalled.readUntilClosed (std::chrono::seconds (20));
    EXPECT_TRUE (stalled.closed);
    // 5000, then 40000, then "last" make 45001 messages in total. Fewer than that shows the
    // connection ended with messages unsent, not after the viewer had caught up.
    EXPECT_LT (cuesOf (stalled.received).size(), (size_t) burst + 40001);
}

// A viewer's catch-up has to fit what may wait for it, however much happened before it joined. If
// the server queued every changed state, this viewer would go over its allowance and be let go
// before the live GO.
TEST (CrewView, AViewerOnASlowLinkGetsTheLiveGoAfterTenAllCalls)
{
   #if CINDRAVOX_EMULATED || JUCE_WINDOWS
    // Under an emulator 14 times slower, or Wine's sockets over the host's, the loopback's
    // pace and buffers are not those of a slow link to a real system.
    GTEST_SKIP() << "left out under an emulator and Wine";
   #endif

    // Every all-call to every device and format changes each of 500 departments; a
    // viewer may have 128 KB waiting, far less than the states those changed would take.
    CrewView::Setup setup;
    setup.viewerAllowance = 128 * 1024;
    std::string reason;
    const auto view = CrewView::open (0, "127.0.0.1", reason, {}, std::move (setup));
    ASSERT_NE (view, nullptr) << reason;
    const auto port = view->getPort();

    // Each cue list is a department of its own, so this makes 500 of them under one device.
    for (int list = 1; list <= 500; ++list)
        view->publish (makeMsc (1, 0x01, MscCommand::go, "1", std::to_string (list).c_str()), juce::Time::getCurrentTime(), "Desk");

    // 0x7f stands for all devices and, as the format, for all types. Ten such calls to 500
    // departments make 5000 changed states.
    for (int i = 0; i < 10; ++i)
        view->publish (makeMsc (0x7f, 0x7f, MscCommand::allOff), juce::Time::getCurrentTime(), "Desk");

    view->publish (go ("ready"), juce::Time::getCurrentTime(), "Desk");
    // The calls must have been taken in before the slow viewer joins, so that they are part of its
    // catch-up and not live messages.
    ASSERT_TRUE (waitUntilServed (port, "ready"));

    // A small window, and nothing read beyond the start until the GO has been sent: what
    // it was sent to catch up waits at the server all along.
    WebClient slow (port, 4096);
    slow.send (eventsRequest());
    // "retry: " comes near the start of the feed. Stopping there proves that the viewer was let in
    // while most of its catch-up is still unread.
    slow.readUntilContains ("retry: ");
    view->publish (go ("live"), juce::Time::getCurrentTime(), "Desk");

    const auto& received = slow.readUntil ([] (const std::string& soFar) { return soFar.find ("\"cueNumber\":\"live\"") != std::string::npos; },
                                           std::chrono::seconds (30));
    EXPECT_FALSE (slow.closed) << "disconnected after " << received.size() << " bytes";
    ASSERT_NE (received.find ("\"cueNumber\":\"live\""), std::string::npos);
    // find() gives npos for a missing marker, which isn't less than any position, so this also
    // fails if the marker never came.
    EXPECT_LT (received.find (": live\n\n"), received.find ("\"cueNumber\":\"live\"")) << "after its catch-up, as a live message";
    EXPECT_NE (received.find ("\"cueNumber\":\"ready\""), std::string::npos) << "the newest it missed are among its catch-up";
    EXPECT_NE (received.find ("event: board\n"), std::string::npos);
}

// The limit is 256 viewers at a time. 300 attempts leave 44 to be turned away with 503, a proper
// answer and not a dropped connection.
TEST (CrewView, TurnsAwayViewersBeyondTheLimitAndServesTheRest)
{
    const auto view = openOnLoopback();
    // Holding the clients here keeps their connections open. If they were closed, their places
    // would go to later ones and none would be refused.
    std::vector<std::unique_ptr<WebClient>> viewers;
    int numServed = 0, numTurnedAway = 0;

    for (int i = 0; i < 300; ++i)
    {
        viewers.push_back (std::make_unique<WebClient> (view->getPort()));
        auto& viewer = *viewers.back();
        viewer.send (eventsRequest());
        // The end of the head is enough to read the status from, and a viewer turned away gets no
        // ": live" to wait for.
        viewer.readUntil ([] (const std::string& s) { return s.find (": live\n\n") != std::string::npos || s.find ("\r\n\r\n") != std::string::npos; });

        const auto status = statusOf (viewer.received);
        numServed += status == 200 ? 1 : 0;
        numTurnedAway += status == 503 ? 1 : 0;
    }

    EXPECT_EQ (numServed, 256);
    EXPECT_EQ (numTurnedAway, 44);

    // Every viewer that was let in gets the next message.
    view->publish (go ("7"), juce::Time::getCurrentTime(), "A");
    int numReached = 0;

    // Only those let in are read from. The comparison with exactly one cue also catches a message
    // sent twice to the same viewer.
    for (auto& viewer : viewers)
        if (statusOf (viewer->received) == 200)
            numReached += cuesOf (viewer->readUntilContains ("\"cueNumber\":\"7\"")) == std::vector<std::string> { "7" } ? 1 : 0;

    EXPECT_EQ (numReached, 256);
}

// Opening must fail with a null pointer and a text for the user, since both mistakes come from the
// settings and are theirs to correct.
TEST (CrewView, APortInUseOrAnAddressNotOfThisMachineIsRefusedWithTheReason)
{
    const auto view = openOnLoopback();
    std::string reason;

    EXPECT_EQ (CrewView::open (view->getPort(), "127.0.0.1", reason), nullptr);
    EXPECT_FALSE (reason.empty());

    // Emptied first, or the reason left from the port in use would satisfy the next check.
    reason.clear();
    // The address is from a block reserved for documentation, which no machine should have as its
    // own.
    EXPECT_EQ (CrewView::open (0, "192.0.2.123", reason), nullptr);
    EXPECT_FALSE (reason.empty());

    EXPECT_EQ (CrewView::describe (8080, ""), "web port 8080");
    EXPECT_EQ (CrewView::describe (8080, "10.0.0.2"), "web port 8080 on 10.0.0.2");
    // The link names the port that the system chose, not the 0 that was asked for.
    EXPECT_EQ (view->getUrls(), std::vector<std::string> { "http://127.0.0.1:" + std::to_string (view->getPort()) + "/" });
}

namespace
{
    // The message is built as raw bytes and then decoded, so the decoded fields and the bytes
    // stored beside them agree, as they must for a line of the show log. The result of decodeMsc()
    // is used unchecked: pass only cue numbers that it accepts, such as "42".
    ShownMessage shownGo (const juce::String& cueNumber, std::uint64_t id)
    {
        // The start of a MIDI Show Control message: universal real-time, device 1, show control,
        // lighting, Go. The cue number follows as plain characters, with no cue list.
        std::vector<juce::uint8> bytes { 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01 };

        for (auto c : cueNumber)
            bytes.push_back ((juce::uint8) c);

        bytes.push_back (0xf7);
        return { *decodeMsc (bytes.data(), (int) bytes.size()), juce::Time::getCurrentTime(), "Desk", bytes, id };
    }

    // Opens a view that serves the given log folder. The defaults leave the history empty and the
    // choice of the first number to the view.
    std::unique_ptr<CrewView> openWithLog (const juce::File& logFolder, std::vector<ShownMessage> kept = {},
                                           std::optional<EventHistory::Id> firstId = {})
    {
        std::string reason;
        CrewView::Setup setup;
        setup.kept = std::move (kept);
        setup.firstId = firstId;
        setup.logReader = ShowLogReader::open (logFolder);
        auto view = CrewView::open (0, "127.0.0.1", reason, {}, std::move (setup));
        EXPECT_NE (view, nullptr) << reason;
        return view;
    }
}

// The file names come from the request, so only the exact name of a day may lead to a file. Files
// are put inside and beside the folder to show that both the name and the place count.
TEST (CrewView, ServesTheShowLogsDaysAndNothingElseUnderLog)
{
    TemporaryFolder parent;
    const auto folder = parent.getChildFile ("show-log");
    folder.createDirectory();
    folder.getChildFile ("2026-12-15.csv").replaceWithText ("Time,Source\r\nyesterday\r\n");
    folder.getChildFile ("2026-12-16.csv").replaceWithText ("Time,Source\r\ntoday\r\n");
    folder.getChildFile ("notes.txt").replaceWithText ("private");
    parent.getChildFile ("secret.csv").replaceWithText ("secret");
    // This one has the name of a proper day, so only its place outside the folder keeps it from
    // being served.
    parent.getChildFile ("2026-12-14.csv").replaceWithText ("outside");

    const auto view = openWithLog (folder);
    const auto port = view->getPort();

    const auto day = get (port, "/log/2026-12-16.csv");
    EXPECT_EQ (statusOf (day), 200);
    EXPECT_EQ (headerOf (day, "Content-Type"), "text/csv; charset=utf-8");
    // "attachment" makes the browser save the file under this name and not show it.
    EXPECT_EQ (headerOf (day, "Content-Disposition"), "attachment; filename=\"2026-12-16.csv\"");
    EXPECT_EQ (bodyOf (day), "Time,Source\r\ntoday\r\n");

    const auto list = get (port, "/log/");
    EXPECT_EQ (statusOf (list), 200);
    EXPECT_EQ (headerOf (list, "Content-Type"), "text/html; charset=utf-8");
    const auto body = bodyOf (list);
    EXPECT_LT (body.find ("href=\"/log/2026-12-16.csv\""), body.find ("href=\"/log/2026-12-15.csv\"")) << "newest first";
    EXPECT_EQ (body.find ("notes.txt"), std::string::npos);
    EXPECT_EQ (body.find ("2026-12-14"), std::string::npos);

    // Besides a day without a file, these are other ways to write a path: dots plain and encoded,
    // a backslash, a doubled or trailing slash, an encoded zero byte, capitals in the ending. None
    // is tidied up into a name that would match.
    for (const auto* target : { "/log", "/log/2026-12-17.csv", "/log/notes.txt", "/log/../secret.csv", "/log/..%2fsecret.csv",
                                "/log/%2e%2e/2026-12-14.csv", "/log/..\\2026-12-14.csv", "/log/2026-12-16.csv/", "/log//2026-12-16.csv",
                                "/log/2026-12-16.csv%00", "/log/./2026-12-16.csv", "/log/2026-12-16.CSV", "/log/today.csv" })
    {
        const auto answer = get (port, target);
        EXPECT_EQ (statusOf (answer), 404) << target;
        // The status alone wouldn't show that the answer has nothing of the other files in it.
        EXPECT_EQ (answer.find ("secret"), std::string::npos) << target;
        EXPECT_EQ (answer.find ("outside"), std::string::npos) << target;
    }

    // The page links to today's file and to the list.
    const auto page = bodyOf (get (port, "/"));
    EXPECT_NE (page.find ("href=\"/log/" + ShowLogFolder::getFileName (juce::Time::getCurrentTime()).toStdString() + "\" download>Download today's log</a>"),
               std::string::npos);
    EXPECT_NE (page.find ("href=\"/log/\""), std::string::npos);

    // Before the day's first message, today's link gives the header alone, never 404.
    const auto todayName = ShowLogFolder::getFileName (juce::Time::getCurrentTime()).toStdString();
    // The checks below mean something only while there is no file for today.
    ASSERT_FALSE (folder.getChildFile (todayName).exists());
    const auto today = get (port, "/log/" + todayName);
    EXPECT_EQ (statusOf (today), 200);
    EXPECT_EQ (headerOf (today, "Content-Type"), "text/csv; charset=utf-8");
    EXPECT_EQ (headerOf (today, "Content-Disposition"), "attachment; filename=\"" + todayName + "\"");
    // The link on the page therefore works from the start of the day, and a spreadsheet opens the
    // file with its column names and no rows.
    EXPECT_EQ (bodyOf (today), ShowLogCsv::getHeader());
}

// The file is larger than what the connection takes at once, so the server has to send it piece by
// piece as the client makes room, and must go on serving the feed in between.
TEST (CrewView, ALongDayIsSentInPiecesToASlowClientWhileViewersGoOn)
{
    TemporaryFolder parent;
    const auto folder = parent.getChildFile ("show-log");
    folder.createDirectory();
    const auto file = folder.getChildFile ("2026-12-16.csv");
    std::string content = "Time,Source\r\n";

    // Each line carries the length of the text before it, so no two lines are the same. A piece
    // lost, repeated or out of order would show in the comparison at the end.
    while (content.size() < 4 * 1024 * 1024)
        content += "2026-12-16T21:43:07.512+01:00,\"Desk\",1,\"Lighting\",\"Go\",\"" + std::to_string (content.size()) + "\",\"\",\"\",F0 F7,1\r\n";

    file.replaceWithData (content.data(), content.size());

    // A request's deadline far shorter than the download: it holds for each piece only.
    WebTimeouts timeouts;
    timeouts.request = std::chrono::milliseconds (300);
    std::string reason;
    CrewView::Setup setup;
    setup.logReader = ShowLogReader::open (folder);
    const auto view = CrewView::open (0, "127.0.0.1", reason, timeouts, std::move (setup));
    ASSERT_NE (view, nullptr) << reason;
    const auto port = view->getPort();

    const auto head = get (port, "/log/2026-12-16.csv", "HEAD");
    EXPECT_EQ (headerOf (head, "Content-Length"), std::to_string (content.size()));
    EXPECT_EQ (bodyOf (head), "");

    WebClient viewer (port);
    viewer.send ("GET /events HTTP/1.1\r\nHost: stage\r\n\r\n");
    ASSERT_NE (viewer.readUntilContains (": live").find (": live"), std::string::npos);

    // About 3 MB a second, with a small window: the server waits on the client all along.
    WebClient slow (port, 8192);
    slow.send ("GET /log/2026-12-16.csv HTTP/1.1\r\nHost: stage\r\nConnection: close\r\n\r\n");
    const auto start = std::chrono::steady_clock::now();
    auto published = false;

    // The 30 seconds keep a download that hangs from hanging the test: the loop ends and the
    // checks after it fail.
    while (! slow.closed && std::chrono::steady_clock::now() - start < std::chrono::seconds (30))
    {
        const auto before = slow.received.size();
        // A round takes in some 32 KB and then pauses for 10 ms. 4 MB are about 128 rounds, so the
        // pauses alone add up to roughly 1.3 seconds, well past the 300 ms for a request.
        slow.readUntil ([before] (const std::string& soFar) { return soFar.size() >= before + 32768; }, std::chrono::milliseconds (100));
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

        // Half-way, a message: the viewer has it while the download goes on.
        if (! published && slow.received.size() > content.size() / 2)
        {
            published = true;
            view->publish ({ shownGo ("42", 1) });
            // The slow client reads nothing meanwhile, so its download cannot end first.
            EXPECT_NE (viewer.readUntilContains ("\"cueNumber\":\"42\"", std::chrono::seconds (10)).find ("\"cueNumber\":\"42\""),
                       std::string::npos);
            EXPECT_FALSE (slow.closed) << "the download was still going on";
        }
    }

    // Without this check, a download that was done too soon would pass and prove nothing about the
    // deadline.
    EXPECT_GT (std::chrono::steady_clock::now() - start, timeouts.request) << "the download outlasted the request's deadline";
    EXPECT_TRUE (published);
    EXPECT_EQ (statusOf (slow.received), 200);
    EXPECT_EQ (bodyOf (slow.received), content);
}

// A folder on a network drive can stop answering. Requests for the log may then fail, but they
// must not block the thread that serves the page and the feed.
TEST (CrewView, AFolderThatDoesNotAnswerGets503WhileEveryGoReachesTheViewers)
{
    TemporaryFolder folder;
    folder.getChildFile ("2026-12-16.csv").replaceWithText ("Time,Source\r\ntoday\r\n");
    // Shared between the test and the view, so the test can wait for requests to be held and
    // release them while the view is using the reader.
    const auto reader = std::make_shared<HeldShowLogReader> (folder.folder);
    WebTimeouts timeouts;
    timeouts.folder = std::chrono::milliseconds (1500);
    std::string reason;
    CrewView::Setup setup;
    setup.logReader = reader;
    const auto view = CrewView::open (0, "127.0.0.1", reason, timeouts, std::move (setup));
    ASSERT_NE (view, nullptr) << reason;
    const auto port = view->getPort();
    const auto viewer = joinFeed (port);

    // The list and a day, both waiting for the folder; meanwhile a GO, the page and the feed.
    std::vector<std::unique_ptr<WebClient>> askers;

    for (const auto* target : { "/log/", "/log/2026-12-16.csv" })
    {
        askers.push_back (std::make_unique<WebClient> (port));
        askers.back()->send (std::string ("GET ") + target + " HTTP/1.1\r\nHost: stage\r\nConnection: close\r\n\r\n");
    }

    // Both requests must really be waiting on the folder before the GO is published, or it could
    // go through before anything was held.
    ASSERT_TRUE (reader->waitUntilHeld (2));
    const auto start = std::chrono::steady_clock::now();
    // From here to the loop the two requests are unanswered, so the live message, the page and a
    // new viewer's catch-up are all served beside them.
    view->publish ({ shownGo ("42", 1) });
    viewer->readUntilContains ("\"cueNumber\":\"42\"");
    EXPECT_EQ (cuesOf (viewer->received), (std::vector<std::string> { "42" }));
    EXPECT_EQ (statusOf (get (port, "/")), 200);
    EXPECT_NE (joinFeed (port)->received.find ("\"cueNumber\":\"42\""), std::string::npos);

    for (auto& asker : askers)
    {
        // The answer comes from the 1500 ms limit for the folder, as nothing has been released
        // yet.
        const auto& answer = asker->readUntilClosed (std::chrono::seconds (30));
        EXPECT_EQ (statusOf (answer), 503) << answer;
        EXPECT_EQ (bodyOf (answer), LogPages::notAnswering);
    }

    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (30));

    // Once the folder answers, so does /log/.
    reader->release();
    EXPECT_EQ (bodyOf (get (port, "/log/2026-12-16.csv")), "Time,Source\r\ntoday\r\n");
    EXPECT_EQ (statusOf (get (port, "/log/")), 200);
}

// By the time the folder stops, the head has been sent with status 200 and the full length. The
// one way left to tell the client is to close the connection before that length is reached.
TEST (CrewView, ADownloadEndsWhenTheFolderStopsAnsweringAndTheViewersGoOn)
{
    TemporaryFolder folder;
    std::string content;

    while (content.size() < 2 * 1024 * 1024)
        content += "2026-12-16T21:43:07.512+01:00,\"Desk\",1,\"Lighting\",\"Go\",\"" + std::to_string (content.size()) + "\",\"\",\"\",F0 F7,1\r\n";

    folder.getChildFile ("2026-12-16.csv").replaceWithData (content.data(), content.size());

    // The first two pieces come; the folder stops answering after.
    const auto reader = std::make_shared<HeldShowLogReader> (folder.folder, 2);
    WebTimeouts timeouts;
    timeouts.folder = std::chrono::milliseconds (300);
    std::string reason;
    CrewView::Setup setup;
    setup.logReader = reader;
    const auto view = CrewView::open (0, "127.0.0.1", reason, timeouts, std::move (setup));
    ASSERT_NE (view, nullptr) << reason;
    const auto viewer = joinFeed (view->getPort());

    const auto answer = get (view->getPort(), "/log/2026-12-16.csv");
    EXPECT_EQ (statusOf (answer), 200);
    EXPECT_EQ (headerOf (answer, "Content-Length"), std::to_string (content.size()));
    const auto body = bodyOf (answer);
    EXPECT_GT (body.size(), 0u);
    EXPECT_LT (body.size(), content.size()) << "the download ended short of its length";
    // What did arrive is the start of the file as it is, with no error text mixed into the log.
    EXPECT_EQ (body, content.substr (0, body.size()));

    view->publish ({ shownGo ("7", 1) });
    viewer->readUntilContains ("\"cueNumber\":\"7\"");
    EXPECT_EQ (cuesOf (viewer->received), (std::vector<std::string> { "7" }));
}

// The order of steps matters: the run gets its first number while the folder is held, a message of
// its own comes next, and only then are the older ones read and put before it.
TEST (CrewView, StartsWhileTheFolderDoesNotAnswerAndFillsTheHistoryInWhenItDoes)
{
    TemporaryFolder folder;
    const std::vector<ShownMessage> kept { shownGo ("1", 10), shownGo ("2", 11) };
    folder.getChildFile ("2026-12-16.csv").replaceWithText (ShowLogCsv::getHeader() + ShowLogCsv::formatLine (kept[0])
                                                            + ShowLogCsv::formatLine (kept[1]));
    const auto reader = std::make_shared<HeldShowLogReader> (folder.folder);

    // The start waits only its patience, and numbers the run from the time.
    const auto before = EventHistory::chooseFirstId (std::nullopt);
    // With the reader held, this gives up after 200 ms. The number must come from the clock then,
    // so it can't be lower than the one taken just before.
    const auto start = PublisherStart::read (reader, std::chrono::milliseconds (200));
    EXPECT_NE (start.note.find ("not answering"), std::string::npos) << start.note;
    EXPECT_GE (start.firstId, before);

    WebTimeouts timeouts;
    timeouts.folder = std::chrono::milliseconds (200);
    std::string reason;
    CrewView::Setup setup;
    setup.firstId = start.firstId;
    setup.logReader = reader;
    // Tells the view to read the kept messages itself once the folder answers, since the start had
    // to go on without them.
    setup.restoreKept = true;
    const auto view = CrewView::open (0, "127.0.0.1", reason, timeouts, std::move (setup));
    ASSERT_NE (view, nullptr) << reason;
    const auto port = view->getPort();

    EXPECT_EQ (statusOf (get (port, "/")), 200);
    const auto viewer = joinFeed (port);
    view->publish ({ shownGo ("3", start.firstId) });
    viewer->readUntilContains ("\"cueNumber\":\"3\"");
    EXPECT_EQ (cuesOf (viewer->received), (std::vector<std::string> { "3" }));
    // The first held request was that of PublisherStart::read(); the second is the view's own.
    ASSERT_TRUE (reader->waitUntilHeld (2)) << "the kept messages were asked for again";

    // The folder answers: the kept messages go before this run's, and the board is made
    // of them all, in order, and sent to the viewer.
    reader->release();
    // "1" exists only in the log file, so seeing it served means that the kept messages have been
    // put in.
    ASSERT_TRUE (waitUntilServed (port, "1"));
    EXPECT_EQ (cuesOf (joinFeed (port)->received), (std::vector<std::string> { "1", "2", "3" }));
    // Marks how much had been read before the new board, so that the search below passes over
    // earlier events.
    const auto restored = viewer->received.size();
    const auto sent = viewer->readUntil ([restored] (const std::string& soFar)
                                         {
                                             const auto at = soFar.find ("event: board", restored);
                                             // The blank line ends an event. Without waiting for
                                             // it, the data line could be cut off in the middle.
                                             return at != std::string::npos && soFar.find ("\n\n", at) != std::string::npos;
                                         }).substr (restored);
    std::smatch board;
    ASSERT_TRUE (std::regex_search (sent, board, std::regex ("event: board\ndata: ([^\n]*)\n"))) << sent;
    // Cue 3 was published before 2 was read from the folder, yet 2 is its previous cue. The board
    // is thus made again in the order of the messages, not in that of their arrival.
    EXPECT_NE (board[1].str().find ("\"cueNumber\":\"3\",\"cuePath\":\"\",\"previousCueNumber\":\"2\""), std::string::npos) << board[1];

    // A viewer of the earlier run gets what followed its last one.
    EXPECT_EQ (cuesOf (joinFeed (port, "10")->received), (std::vector<std::string> { "2", "3" }));
}

TEST (CrewView, AStartWhoseFolderAnswersNumbersPastTheNewestItKept)
{
    // The newest kept number ahead of the clock, as after the clock was set back: the run
    // still numbers past it.
    TemporaryFolder folder;
    // The ull on the first factor makes the whole product 64 bits wide; 3600 * 1000 * 1000 is 3.6
    // billion, too much for a 32-bit int.
    const auto ahead = EventHistory::chooseFirstId (std::nullopt) + 3600ull * 1000 * 1000;
    folder.getChildFile ("2026-12-16.csv").replaceWithText (ShowLogCsv::getHeader() + ShowLogCsv::formatLine (shownGo ("1", ahead)));
    // The folder answers, so the 60 seconds are only a ceiling. They keep a slow machine from
    // taking the path that numbers from the clock.
    const auto start = PublisherStart::read (ShowLogReader::open (folder.folder), std::chrono::seconds (60));
    EXPECT_EQ (start.note, "");
    // One past the newest, because ahead itself belongs to the kept message.
    EXPECT_EQ (start.firstId, ahead + 1);
}

// No log reader is set, so the list, today's file and the links on the page must all be absent
// together, or the page would offer a link that leads to 404.
TEST (CrewView, WithoutALogThereIsNoLogToServeOrLinkTo)
{
    const auto view = openOnLoopback();
    EXPECT_EQ (statusOf (get (view->getPort(), "/log/")), 404);
    EXPECT_EQ (statusOf (get (view->getPort(), "/log/" + ShowLogFolder::getFileName (juce::Time::getCurrentTime()).toStdString())), 404);
    EXPECT_EQ (bodyOf (get (view->getPort(), "/")).find ("/log/"), std::string::npos);
}

TEST (CrewView, StartsWithWhatTheLogKeptAndGoesOnFromIt)
{
    // Given when it opens, or read from the log's folder once it serves: the same for a
    // viewer that joins after.
    for (const auto readFromTheLog : { false, true })
    {
        SCOPED_TRACE (readFromTheLog ? "read from the log's folder" : "given");
        TemporaryFolder folder;
        const std::vector<ShownMessage> kept { shownGo ("1", 10), shownGo ("2", 11) };
        folder.getChildFile ("2026-12-16.csv").replaceWithText (ShowLogCsv::getHeader() + ShowLogCsv::formatLine (kept[0])
                                                                + ShowLogCsv::formatLine (kept[1]));
        std::string reason;
        CrewView::Setup setup;
        // In the second round the list stays empty, so the log file is the only place the kept
        // messages can come from.
        setup.kept = readFromTheLog ? std::vector<ShownMessage>() : kept;
        // A fixed number above the kept 10 and 11, so that the message published below can carry
        // it and the gap between the runs is known.
        setup.firstId = 500;
        setup.logReader = ShowLogReader::open (folder.folder);
        setup.restoreKept = readFromTheLog;
        const auto view = CrewView::open (0, "127.0.0.1", reason, {}, std::move (setup));
        ASSERT_NE (view, nullptr) << reason;

        if (readFromTheLog)
        {
            // Restoring runs beside the serving. A viewer that joined too early would get the kept
            // messages later, which is a different case from the one tested here.
            ASSERT_TRUE (waitUntilServed (view->getPort(), "2"));
        }

        const auto early = joinFeed (view->getPort());
        view->publish ({ shownGo ("3", 500) });
        ASSERT_TRUE (waitUntilServed (view->getPort(), "3"));

        // A viewer that was there at the start was sent the kept ones once, then the new one.
        early->readUntil ([] (const std::string& s) { return cuesOf (s).size() >= 3; }, std::chrono::milliseconds (500));
        EXPECT_EQ (cuesOf (early->received), (std::vector<std::string> { "1", "2", "3" }));
        // And the board, made of the kept messages.
        std::smatch board;
        ASSERT_TRUE (std::regex_search (early->received, board, std::regex ("event: board\ndata: ([^\n]*)\n")));
        EXPECT_NE (board[1].str().find ("\"department\":\"lighting.1\""), std::string::npos) << board[1];
        // The first board was sent when the viewer joined, before cue 3, so it still shows 2 with
        // 1 before it.
        EXPECT_NE (board[1].str().find ("\"cueNumber\":\"2\",\"cuePath\":\"\",\"previousCueNumber\":\"1\""), std::string::npos) << board[1];

        const auto messages = bodyOf (get (view->getPort(), "/messages"));
        // The kept message has its number from the earlier run. Renumbering it would make the ids
        // that viewers remember useless.
        EXPECT_NE (messages.find ("{\"id\":10,\"deviceId\":1"), std::string::npos) << messages;
        EXPECT_NE (messages.find ("\"source\":\"Desk\""), std::string::npos) << messages;

        // A viewer of the earlier run gets exactly what it missed, across the restart.
        const auto viewer = joinFeed (view->getPort(), "10");
        EXPECT_EQ (cuesOf (viewer->received), (std::vector<std::string> { "2", "3" }));
        // The numbers jump from 11 to 500 between the runs. That gap isn't made of messages and
        // must not be reported as lost ones.
        EXPECT_EQ (viewer->received.find ("event: lost"), std::string::npos);
    }
}

// A notice is about a state that lasts, such as a full disk, so a viewer that joins later has to
// be told too. It stays out of /messages because it isn't part of the show.
TEST (CrewView, ANoticeReachesEveryViewerNowAndLaterWithoutBeingAMessage)
{
    const auto view = openOnLoopback();
    const auto early = joinFeed (view->getPort());
    view->notify ("show log /x/2026-12-16.csv: No space left on device");
    early->readUntilContains ("event: notice\ndata: {\"text\":\"show log /x/2026-12-16.csv: No space left on device\"}\n\n");
    EXPECT_NE (early->received.find ("event: notice"), std::string::npos);

    const auto late = joinFeed (view->getPort());
    EXPECT_NE (late->received.find ("event: notice\ndata: {\"text\":\"show log /x/2026-12-16.csv: No space left on device\"}\n\n"), std::string::npos);
    EXPECT_EQ (bodyOf (get (view->getPort(), "/messages")), "[]");
}

// A note is about one moment, so unlike a notice it isn't repeated to a viewer that joins
// afterwards.
TEST (CrewView, ANoteGoesToTheViewersOfNowAndIsNotKept)
{
    const auto view = openOnLoopback();
    const auto viewer = joinFeed (view->getPort());
    const auto time = juce::Time (2026, 11, 16, 21, 43, 7, 512, true);
    view->note (time, "Mac (10.0.0.30)", "3 packet(s) lost");
    // This is the end of the event, so the whole of it has been read when the text is compared.
    viewer->readUntilContains ("lost\"}\n\n");
    EXPECT_NE (viewer->received.find ("event: note\ndata: {\"time\":\"" + formatIsoTime (time).toStdString()
                                      + "\",\"source\":\"Mac (10.0.0.30)\",\"text\":\"3 packet(s) lost\"}\n\n"), std::string::npos)
        << viewer->received;

    EXPECT_EQ (bodyOf (get (view->getPort(), "/messages")), "[]");
    EXPECT_EQ (joinFeed (view->getPort())->received.find ("event: note"), std::string::npos);
}
