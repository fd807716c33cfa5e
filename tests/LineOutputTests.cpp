/*
 * Follows lines of text from whoever says them to the sink that writes them: LineQueue bounds them
 * and adds up repeated ones, LineOutput passes them to a LineSink from a writer of its own, and
 * LineStream cuts streamed text into lines. The queue's tests hand in their own times and never
 * sleep. Those of LineOutput run on the real clock, against a sink held by a Gate or a real pipe.
 * The pipe tests are left out on Windows and skipped where helper processes cannot be started.
 */
#include "LineOutput.h"
#include "OwnProcess.h"
#include "LineStream.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <regex>
#include <sstream>

#if ! JUCE_WINDOWS
 #include <csignal>
 #include <dirent.h>
 #include <fstream>
 #include <unistd.h>
#endif

using namespace std::chrono_literals;

namespace
{
    using Clock = LineQueue::Clock;

    //==============================================================================
    struct QueueStep
    {
        // take leaves a count waiting while its second still runs; takeAll passes true to
        // LineQueue::take, which brings such counts out early.
        enum Kind { add, counted, repeated, take, takeAll };

        // Counted from the start of the case and added to one reading of the clock, so a step "at
        // 1000 ms" runs at once. An add step does not use it, as LineQueue::add takes no time.
        int atMs;
        Kind kind;
        std::string text;       // add, repeated: the line; counted: "BEFORE#AFTER"; take: what is taken
        // Left at 0, a take step also checks that nothing was dropped.
        long long count = 0;    // counted: the count; take: the lines dropped
    };

    struct QueueCase
    {
        const char* name;
        // The bound in bytes includes each line's newline. With 10, "12345" uses 6 and "1234"
        // would need 5 more, 11 in all, so it is dropped.
        std::size_t maxLines, maxBytes, maxCauses;
        std::vector<QueueStep> steps;
    };

    LineQueue::Limits limitsOf (const QueueCase& test)
    {
        LineQueue::Limits limits;
        limits.maxLines = test.maxLines;
        limits.maxBytes = test.maxBytes;
        limits.maxCauses = test.maxCauses;
        return limits;
    }

    //==============================================================================
    // A sink that takes nothing until its gate opens, as a disk that stops answering.
    struct Gate
    {
        // Guards the three fields below, which the writer changes while a test looks at them.
        std::mutex lock;
        std::condition_variable changed;
        bool open = false;
        // Writes begun, not finished: a write that is still held at the gate is counted already.
        int numWrites = 0;
        std::string written;

        void setOpen()
        {
            {
                const std::lock_guard<std::mutex> guard (lock);
                open = true;
            }

            changed.notify_all();
        }

        std::string getWritten()
        {
            const std::lock_guard<std::mutex> guard (lock);
            return written;
        }

        int getNumWrites()
        {
            const std::lock_guard<std::mutex> guard (lock);
            return numWrites;
        }
    };

    // Writes into a Gate instead of a file. Each write blocks in the caller's thread until the
    // gate opens; once open, the gate stays open and later writes pass straight through.
    class GatedSink : public LineSink
    {
    public:
        explicit GatedSink (std::shared_ptr<Gate> g) : gate (std::move (g)) {}

        // It does not look at stopping: a write held by the system does not either.
        std::string write (const std::string& bytes, const std::atomic<bool>&) override
        {
            std::unique_lock<std::mutex> guard (gate->lock);
            // Raised before the wait, so that a test can tell that the writer has arrived and is
            // stuck here.
            ++gate->numWrites;
            gate->changed.notify_all();
            // The wait gives up the lock while it sleeps; otherwise setOpen() and getNumWrites()
            // would block behind the held write.
            gate->changed.wait (guard, [this] { return gate->open; });
            gate->written += bytes;
            return {};
        }

    private:
        // Shared, because LineOutput owns the sink while the test still has to open the gate and
        // read what was written, in one test even after the output is gone.
        std::shared_ptr<Gate> gate;
    };

    // Both names turn up in the notes that the tests compare word for word, as in "test: 900
    // line(s) could not be written to standard error in time".
    LineOutput::Settings testSettings (std::size_t maxLines = 100, const char* name = "standard error")
    {
        LineOutput::Settings settings;
        settings.limits.maxLines = maxLines;
        settings.name = name;
        settings.programName = "test";
        return settings;
    }

    // Runs what may wait in a thread of its own: a wait is then a failure, not a hang.
    bool returnsSoon (std::function<void()> work)
    {
        auto done = std::async (std::launch::async, std::move (work));
        return done.wait_for (60s) == std::future_status::ready;
    }

   #if ! JUCE_WINDOWS
    // The number shows a line's place and the padding gives it bulk: 20000 such lines with their
    // newlines come to about 1.8 MB, so a pipe that nobody reads and a queue of 1000 lines
    // overflow.
    std::string numbered (int i)
    {
        return "line " + std::to_string (i) + " " + std::string (80, 'x');
    }

    // Reads a pipe on a thread of its own until it ends.
    struct PipeReader
    {
        explicit PipeReader (int fdToRead)
            : fd (fdToRead), thread ([this] { run(); })
        {
        }

        ~PipeReader()
        {
            // The thread is joined before the descriptor is closed, as run() may still be reading
            // from it.
            finish();
            ::close (fd);
        }

        // Once the pipe has ended.
        std::string finish()
        {
            // A test may have called this before the destructor does so again; only the first call
            // has a thread to join.
            if (thread.joinable())
                thread.join();

            return getText();
        }

        void run()
        {
            char buffer[65536];

            for (;;)
            {
                // Read without the lock, since this blocks as long as the pipe is silent and
                // getText() must still get in.
                const auto numRead = ::read (fd, buffer, sizeof (buffer));

                // A read gives 0 once every copy of the write end is closed, the helper's as well
                // as the test's own.
                if (numRead <= 0)
                    return;

                const std::lock_guard<std::mutex> guard (lock);
                text.append (buffer, (std::size_t) numRead);
            }
        }

        bool has (const std::string& part)
        {
            // The lock is taken anew for each look, which lets run() append between two of them.
            return waitUntil ([&] { const std::lock_guard<std::mutex> guard (lock); return text.find (part) != std::string::npos; });
        }

        std::string getText()
        {
            const std::lock_guard<std::mutex> guard (lock);
            return text;
        }

        const int fd;
        std::mutex lock;
        std::string text;
        // Declared last, because run() starts while the object is being constructed and uses the
        // lock and the text above.
        std::thread thread;
    };

    // The helper processes of this one that write lines.
    std::vector<int> findWriters()
    {
        // Looks through /proc for processes with the name "line writer" whose parent is this
        // process. Without a /proc the result is empty.
        std::vector<int> writers;
        const auto self = std::to_string (::getpid());

        if (auto* folder = ::opendir ("/proc"))
        {
            while (auto* entry = ::readdir (folder))
            {
                // Entries that are no process have no such file, and a process may end during the
                // scan; getline then fails and the entry is passed over.
                std::ifstream stat (std::string ("/proc/") + entry->d_name + "/stat");
                std::string line;

                // "PID (COMM) STATE PPID ..."
                if (std::getline (stat, line) && line.find ("(line writer) ") != std::string::npos)
                {
                    // The name may hold spaces, so the fields are read from behind the last
                    // parenthesis. "1234 (line writer) S 1000 ..." leaves "S 1000 ...", which
                    // gives the state S and the parent 1000.
                    std::istringstream fields (line.substr (line.rfind (')') + 2));
                    std::string state, parent;
                    fields >> state >> parent;

                    // A process that was killed but not yet waited for stays listed in state Z,
                    // and must not pass for a running writer.
                    if (parent == self && state != "Z")
                        writers.push_back (std::atoi (entry->d_name));
                }
            }

            ::closedir (folder);
        }

        return writers;
    }
   #endif
}

//==============================================================================
TEST (LineQueue, KeepsLinesWholeInOrderWithinItsBoundsAndSaysRepeatedOnesOnceASecond)
{
    using S = QueueStep;
    // The "#" marks where the number goes: "net: # packet(s) lost from A" is cut there into the
    // two parts that addCounted takes.
    const auto lost = [] (int atMs, long long count, const std::string& who) { return S { atMs, S::counted, "net: #" + std::string (" packet(s) lost from ") + who, count }; };

    // Worked through for the count that is added up: 2 lost at 0 ms are said at once and start a
    // second. The 3 at 100 ms and the 4 at 500 ms wait, so a take at 900 ms is empty and the one
    // at 1000 ms says 7. Nothing comes until 2000 ms, where the take finds nothing and ends the
    // cause, so the 1 at 2500 ms is again said at once.
    const QueueCase cases[] = {
        { "lines whole and in order", 100, 1000, 8,
          { { 0, S::add, "GO 1" }, { 0, S::add, "GO 2" }, { 0, S::take, "GO 1\nGO 2\n" }, { 0, S::take, "" } } },
        { "a bound in lines: beyond it, dropped and counted", 2, 1000, 8,
          { { 0, S::add, "a" }, { 0, S::add, "b" }, { 0, S::add, "c" }, { 0, S::add, "d" }, { 0, S::take, "a\nb\n", 2 },
            { 0, S::add, "e" }, { 0, S::take, "e\n" } } },
        { "a bound in bytes, and nothing after a gap until it is taken", 100, 10, 8,
          { { 0, S::add, "12345" }, { 0, S::add, "1234" }, { 0, S::add, "1" }, { 0, S::take, "12345\n", 2 },
            { 0, S::add, "1" }, { 0, S::take, "1\n" } } },
        { "an empty queue takes a line longer than its bound", 100, 4, 8,
          { { 0, S::add, "abcdefgh" }, { 0, S::add, "i" }, { 0, S::take, "abcdefgh\n", 1 } } },
        { "a count: the first at once, the rest added up when the second ends", 100, 1000, 8,
          { lost (0, 2, "A"), { 0, S::take, "net: 2 packet(s) lost from A\n" },
            lost (100, 3, "A"), lost (500, 4, "A"), { 900, S::take, "" },
            { 1000, S::take, "net: 7 packet(s) lost from A in the last 1.0 s\n" },
            // A second with none ends the cause: the next is said at once.
            { 2000, S::take, "" }, lost (2500, 1, "A"), { 2500, S::take, "net: 1 packet(s) lost from A\n" } } },
        { "each cause its own second", 100, 1000, 8,
          { lost (0, 1, "A"), lost (0, 1, "B"), lost (10, 5, "A"), { 10, S::take, "net: 1 packet(s) lost from A\nnet: 1 packet(s) lost from B\n" },
            { 1000, S::take, "net: 5 packet(s) lost from A in the last 1.0 s\n" } } },
        { "a repeated line, with how often it came besides", 100, 1000, 8,
          { { 0, S::repeated, "refused" }, { 200, S::repeated, "refused" }, { 300, S::repeated, "refused" }, { 300, S::take, "refused\n" },
            { 1000, S::take, "refused (2 more time(s) in the last 1.0 s)\n" } } },
        { "at the end, nothing is kept back", 100, 1000, 8,
          { lost (0, 1, "A"), lost (100, 2, "A"), { 400, S::takeAll, "net: 1 packet(s) lost from A\nnet: 2 packet(s) lost from A in the last 0.4 s\n" } } },
        { "beyond the causes' bound, a cause is said each time", 100, 1000, 1,
          { lost (0, 1, "A"), lost (0, 1, "B"), lost (10, 2, "B"),
            { 10, S::take, "net: 1 packet(s) lost from A\nnet: 1 packet(s) lost from B\nnet: 2 packet(s) lost from B\n" } } },
        { "a count that does not fit is dropped and counted", 1, 1000, 8,
          { { 0, S::add, "a" }, lost (0, 1, "A"), { 0, S::take, "a\n", 1 } } },
    };

    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.name);
        LineQueue queue (limitsOf (test));
        const auto start = Clock::now();

        for (const auto& step : test.steps)
        {
            const auto at = start + std::chrono::milliseconds (step.atMs);
            // Only counted steps contain a "#"; for the others this is npos, and they do not use
            // it.
            const auto hash = step.text.find ('#');

            switch (step.kind)
            {
                case S::add:        queue.add (step.text); break;
                case S::repeated:   queue.addRepeated (step.text, at); break;
                case S::counted:    queue.addCounted (step.text.substr (0, hash), step.count, step.text.substr (hash + 1), at); break;

                case S::take:
                case S::takeAll:
                {
                    const auto taken = queue.take (at, step.kind == S::takeAll);
                    EXPECT_EQ (taken.text, step.text) << "at " << step.atMs << " ms";
                    EXPECT_EQ (taken.numDropped, step.count) << "at " << step.atMs << " ms";
                    // A summary is a line like any other. Each line ends in one newline, so
                    // "a\nb\n" must be reported as 2 lines.
                    EXPECT_EQ (taken.numLines, (std::size_t) std::count (step.text.begin(), step.text.end(), '\n'));
                    break;
                }
            }
        }
    }
}

TEST (LineQueue, TellsWhenTheNextCountIsDue)
{
    LineQueue queue ({});
    const auto start = Clock::now();
    EXPECT_FALSE (queue.getNextDue().has_value());

    // Said at once, so it leaves nothing waiting, but it starts the second that the next count has
    // to wait for.
    queue.addCounted ("", 1, " lost", start);
    EXPECT_FALSE (queue.getNextDue().has_value()) << "the first was said: nothing waits";

    queue.addCounted ("", 1, " lost", start + 300ms);
    ASSERT_TRUE (queue.getNextDue().has_value());
    // The second runs from the count that was said, not from the one kept back at 300 ms, so it is
    // due at 1000 ms and not at 1300 ms.
    EXPECT_EQ (*queue.getNextDue(), start + 1s);
}

//==============================================================================
TEST (LineOutput, ASinkThatTakesNothingHoldsUpNobodyAndWhatItMissedIsSaidWhenItTakesAgain)
{
    auto gate = std::make_shared<Gate>();
    LineOutput output (std::make_unique<GatedSink> (gate), testSettings (100));

    output.say ("line 0");
    // The first line must have left the queue before the rest are said. Still queued, it would
    // take one of the 100 places and shift the numbers below by one.
    ASSERT_TRUE (waitUntil ([&] { return gate->getNumWrites() == 1; })) << "the writer holds the first line";

    EXPECT_TRUE (returnsSoon ([&]
    {
        for (int i = 1; i <= 1000; ++i)
            output.say ("line " + std::to_string (i));
    }));

    EXPECT_EQ (output.getNumDropped(), 900);

    // The gap ends when the writer takes what waits: a line after that comes after the count.
    gate->setOpen();
    ASSERT_TRUE (waitUntil ([&] { return gate->getNumWrites() == 2; }));
    output.say ("after");
    ASSERT_TRUE (waitUntil ([&] { return gate->getWritten().find ("after\n") != std::string::npos; }));

    std::string expected;

    // The line that was in the sink and the hundred that waited all arrive, in order; the note
    // stands where the gap was, ahead of "after".
    for (int i = 0; i <= 100; ++i)
        expected += "line " + std::to_string (i) + "\n";

    expected += "test: 900 line(s) could not be written to standard error in time, and were dropped\nafter\n";
    EXPECT_EQ (gate->getWritten(), expected);
}

TEST (LineOutput, ACountIsSaidWhenItsSecondEnds)
{
    auto gate = std::make_shared<Gate>();
    gate->setOpen();
    LineOutput output (std::make_unique<GatedSink> (gate), testSettings());

    // The first 2 are said at once and the other two calls add up to 4. Nothing is said after the
    // loop, so the summary has to come out without another call to prompt it.
    for (int i = 0; i < 3; ++i)
        output.sayCounted ("net: ", 2, " packet(s) lost from A");

    // The length of time is left open, since here it comes from the real clock and the writer may
    // wake a little late.
    const std::regex expected ("net: 2 packet\\(s\\) lost from A\nnet: 4 packet\\(s\\) lost from A in the last [0-9.]+ s\n");
    EXPECT_TRUE (waitUntil ([&] { return std::regex_match (gate->getWritten(), expected); })) << gate->getWritten();
}

TEST (LineStream, HandsOnEachWholeLineAsItEnds)
{
    std::vector<std::string> lines;

    {
        LineStream stream ([&] (std::string line) { lines.push_back (std::move (line)); });
        // One insertion may end a line and begin the next, and a line may be put together from
        // several: "GO", a space, 2 and the newline of std::endl make "GO 2".
        stream << "GO 1\nGO" << ' ' << 2 << std::endl;
        EXPECT_EQ (lines, (std::vector<std::string> { "GO 1", "GO 2" }));

        // The newline alone ends an empty line, the third. "unfinished" has no newline and is
        // handed on only when the stream is destroyed at the end of the block.
        stream << "\nunfinished";
        EXPECT_EQ (lines.size(), 3u);
    }

    EXPECT_EQ (lines, (std::vector<std::string> { "GO 1", "GO 2", "", "unfinished" }));
}

#if ! JUCE_WINDOWS

TEST (LineOutput, WhateverItsSinkDoesSayingNeverWaitsAndStoppingKeepsItsDeadline)
{
    // Under qemu-user a program cannot start itself again: there the helper is never
    // there to be tested, and the program writes the descriptor itself.
    if (! OwnProcess::canStartHelpers())
        GTEST_SKIP() << "helper processes cannot be started here";

    struct SinkCase
    {
        const char* name;
        // Makes the sink and sets release, which frees whatever is stuck. The test calls release
        // only after the output is gone, so saying, stopping and destroying must all manage with
        // the sink still blocked.
        std::function<std::unique_ptr<LineSink> (std::function<void()>& release)> make;
    };

    const SinkCase cases[] = {
        { "a sink that blocks until it is let go", [] (std::function<void()>& release)
          {
              auto gate = std::make_shared<Gate>();
              release = [gate] { gate->setOpen(); };
              return std::unique_ptr<LineSink> (std::make_unique<GatedSink> (gate));
          } },
        { "a pipe that nobody reads, written by a helper process", [] (std::function<void()>& release)
          {
              int ends[2];
              EXPECT_EQ (::pipe (ends), 0);
              auto sink = LineOutput::makeSinkFor (ends[1]);
              // The helper has a copy once it starts; the reader's end closing ends it.
              release = [ends] { ::close (ends[0]); ::close (ends[1]); };
              return sink;
          } },
    };

    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.name);
        std::function<void()> release;
        auto output = std::make_unique<LineOutput> (test.make (release), testSettings (1000));

        EXPECT_TRUE (returnsSoon ([&]
        {
            for (int i = 0; i < 20000; ++i)
                output->say (numbered (i));
        }));

        // Only more than none can be expected, as the amount that fits before the pipe is full
        // depends on the system.
        EXPECT_GT (output->getNumDropped(), 0);

        const auto asked = Clock::now();
        // Stopping may use its 200 ms in full; the 2 s below leave room for a busy machine.
        EXPECT_TRUE (returnsSoon ([&] { output->stop (Clock::now() + 200ms); }));
        EXPECT_LT (Clock::now() - asked, 2s) << "quitting took longer than the program may";

        // Destroyed before the release, so that the destructor too meets a sink that is still
        // blocked.
        output.reset();
        release();
    }
}

TEST (LineOutput, APipeThatIsReadAgainGetsEveryLineBeforeTheGapItsCountAndEveryLineAfter)
{
    // Under qemu-user a program cannot start itself again: there the helper is never
    // there to be tested, and the program writes the descriptor itself.
    if (! OwnProcess::canStartHelpers())
        GTEST_SKIP() << "helper processes cannot be started here";

    int ends[2];
    ASSERT_EQ (::pipe (ends), 0);
    LineOutput output (LineOutput::makeSinkFor (ends[1]), testSettings (1000, "the pipe"));
    constexpr int numLines = 20000;

    EXPECT_TRUE (returnsSoon ([&]
    {
        for (int i = 0; i < numLines; ++i)
            output.say (numbered (i));
    }));

    // No line is said after this, so this is the total that the notes in the pipe have to add up
    // to.
    const auto numDropped = output.getNumDropped();
    EXPECT_GT (numDropped, 0) << "the pipe, the socket and the queue hold less than what was said";

    // Read at last, the pipe takes what waits; its end closes once the helper has written
    // what it was given, and ended.
    auto reader = std::make_unique<PipeReader> (ends[0]);
    // The reader is already draining the pipe here; with nobody reading, the helper could not get
    // rid of what it holds before the deadline.
    output.stop (Clock::now() + 30s);
    ::close (ends[1]);
    // The test's own write end had to be closed first, or the reader would wait for an end that
    // never comes.
    std::istringstream text (reader->finish());

    const std::regex note ("test: ([0-9]+) line\\(s\\) could not be written to the pipe in time, and were dropped");
    int next = 0;
    long long numNoted = 0;

    for (std::string line; std::getline (text, line);)
    {
        std::smatch match;

        if (std::regex_match (line, match, note))
        {
            numNoted += std::stoll (match[1]);
            next += std::stoi (match[1]);
            continue;
        }

        ASSERT_EQ (line, numbered (next)) << "a line whole, in its turn";
        ++next;
    }

    EXPECT_EQ (next, numLines) << "every line is there, or counted where it is not";
    EXPECT_EQ (numNoted, numDropped);
}

TEST (LineOutput, TheHelperThatWritesIsStartedAgainWhenItIsKilled)
{
    // Under qemu-user a program cannot start itself again: there the helper is never
    // there to be tested, and the program writes the descriptor itself.
    if (! OwnProcess::canStartHelpers())
        GTEST_SKIP() << "helper processes cannot be started here";

    int ends[2];
    ASSERT_EQ (::pipe (ends), 0);
    // Declared outside the block below, so that it goes on reading while the output stops.
    PipeReader reader (ends[0]);

    {
        LineOutput output (LineOutput::makeHelperSink (ends[1]), testSettings (100, "the pipe"));
        output.say ("before");
        ASSERT_TRUE (reader.has ("before\n"));

        const auto writers = findWriters();
        // Exactly one helper, so that the process killed next is surely the one that writes this
        // pipe.
        ASSERT_EQ (writers.size(), 1u);
        ::kill (writers.front(), SIGKILL);
        // The next line is said only when the helper is gone, so it cannot have been written by
        // the old one.
        ASSERT_TRUE (waitUntil ([&] { return findWriters().empty(); }));

        output.say ("after");
        ASSERT_TRUE (reader.has ("after\n"));

        const auto again = findWriters();
        ASSERT_EQ (again.size(), 1u);
        EXPECT_NE (again.front(), writers.front());
        output.stop (Clock::now() + 30s);
    }

    ::close (ends[1]);
    // Status 137 is 128 plus 9, the number of SIGKILL. The text is searched for as one piece,
    // which fixes the order too: the note follows "after", although the helper died before that
    // line was said.
    EXPECT_TRUE (reader.has ("before\nafter\ntest: the pipe: its writer process ended (status 137); a new one was started, "
                             "and lines it had not written may be lost\n"))
        << reader.getText();
}

#endif
