/*
 * Tests the reading of MIDI Time Code against a simulated sender whose position can be worked out
 * for any moment. Sender turns a start time into timed quarter-frame messages, feed passes them to
 * a TimecodeAssembler, and what the assembler reads is compared with what Sender::at computes for
 * the same millisecond. The board tests push the same messages into named sources and check which
 * one is shown, and the watch test turns readings into log lines. Times are handed in as numbers,
 * so no test waits, and messages have to be fed before the moment that depends on them is read.
 */
#include "MscJson.h"
#include "TimecodeBoard.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    using Rate = Timecode::Rate;
    using State = TimecodeAssembler::State;

    // Most tests run at 25 fps, the default here, because a frame is then 40 ms and a quarter
    // frame 10 ms, which keeps the expected times easy to work out.
    Timecode tc (int h, int m, int s, int f, Rate rate = Rate::fps25)
    {
        return { h, m, s, f, rate };
    }

    // Four quarter-frame messages are sent per frame, so 25 fps gives 1000 / 25 / 4 = 10 ms
    // between them, and a train of eight lasts 80 ms, or two frames.
    double getQuarterMs (Rate rate)
    {
        return 1000.0 / Timecode::getFrameRate (rate) / 4.0;
    }

    // Splits a time into the eight four-bit pieces of a train, low half before high half, from
    // frames up to hours. Minute 23 is 0x17, so piece 4 carries 7 and piece 5 carries 1.
    int getNibble (const Timecode& time, int piece)
    {
        switch (piece)
        {
            case 0:  return time.frames & 0x0f;
            case 1:  return time.frames >> 4;
            case 2:  return time.seconds & 0x0f;
            case 3:  return time.seconds >> 4;
            case 4:  return time.minutes & 0x0f;
            case 5:  return time.minutes >> 4;
            case 6:  return time.hours & 0x0f;
            // Hours need only one bit above their low nibble, as 23 is 0x17, so the rate goes into
            // the bits over it. This uses the enumerator's numeric value as the rate code on the
            // wire, so renumbering Rate would change the messages built here.
            default: return (time.hours >> 4) | (int) time.rate << 1;
        }
    }

    std::vector<juce::uint8> fullFrame (const Timecode& time)
    {
        // The rate sits above the five bits of the hour in one byte: a rate value of 1 with hour 1
        // gives 0x21. The bytes are not range-checked, so callers pass fields that fit.
        return { 0xf0, 0x7f, 0x7f, 0x01, 0x01, (juce::uint8) ((int) time.rate << 5 | time.hours), (juce::uint8) time.minutes,
                 (juce::uint8) time.seconds, (juce::uint8) time.frames, 0xf7 };
    }

    // A sender's timeline as its quarter frames tell it: a train every two frames,
    // forward from its first frame or back from it, and the frame it is in at any time.
    struct Sender
    {
        Timecode start;
        bool reverse = false;
        double startMs = 1000.0;

        // One quarter-frame message, the status byte 0xf1 and a data byte, with the time at which
        // it is received.
        struct Piece
        {
            juce::uint8 bytes[2];
            double ms;
        };

        std::vector<Piece> pieces (int numTrains) const
        {
            std::vector<Piece> all;
            const auto quarter = getQuarterMs (start.rate);

            for (int train = 0; train < numTrains; ++train)
            {
                // Stepping by frame count rather than by fields lets fromFrameCount handle
                // roll-over at midnight and the numbers that drop-frame leaves out. In reverse the
                // count goes down by two for each train.
                const auto frame = Timecode::fromFrameCount (start.toFrameCount() + (reverse ? -2 : 2) * train, start.rate);

                for (int i = 0; i < 8; ++i)
                {
                    // A sender running backwards sends piece 7 first and piece 0 last, which is
                    // how the direction shows within a single train.
                    const auto piece = reverse ? 7 - i : i;
                    // The data byte has the piece number in its high nibble and the value in its
                    // low one. At 25 fps, train 1 begins at startMs + 8 * 10, so 1080 ms with the
                    // default start.
                    all.push_back ({ { 0xf1, (juce::uint8) (piece << 4 | getNibble (frame, piece)) }, startMs + (train * 8 + i) * quarter });
                }
            }

            return all;
        }

        // Forward, a frame starts with its train's first piece; in reverse, it ends there.
        Timecode at (double ms) const
        {
            // The small addition absorbs floating-point error: a moment exactly on piece 7 may
            // divide to just under 7, and would otherwise be floored to quarter 6.
            const auto quarters = (juce::int64) std::floor ((ms - startMs) / getQuarterMs (start.rate) + 1e-6);
            // Position is counted in quarter frames. In reverse the sender begins in the last
            // quarter of its start frame N, at 4N + 3, so quarters 0 to 3 still give N and quarter
            // 4 gives N - 1.
            const auto position = reverse ? start.toFrameCount() * 4 + 3 - quarters : start.toFrameCount() * 4 + quarters;
            // Floor, not integer division, because a reverse run can pass below zero: position -1
            // has to become frame -1, the last of the day, where integer division would give frame
            // 0.
            return Timecode::fromFrameCount ((juce::int64) std::floor ((double) position / 4.0), start.rate);
        }
    };

    // Delivers the pieces in order with their own times. It does not read in between, so tests
    // that care about intermediate states loop themselves.
    void feed (TimecodeAssembler& assembler, const std::vector<Sender::Piece>& pieces)
    {
        for (const auto& piece : pieces)
            assembler.receive (piece.bytes, 2, piece.ms);
    }
}

TEST (Timecode, FramesAreCountedAndNumberedAtEachRate)
{
    struct Case
    {
        Timecode time;
        juce::int64 count;
        const char* text;
    };

    // Drop-frame leaves out two numbers at each minute except each tenth. So 00:01:00;02 is 60 *
    // 30 + 2 - 2 = 1800, straight after 1799, and ten minutes are 18000 - 18 = 17982. A day has 24
    // * 107892 = 2589408 frames, which makes 2589407 its last.
    const Case cases[] =
    {
        { tc (0, 0, 1, 0, Rate::fps24),             24,         "00:00:01:00" },
        { tc (1, 0, 10, 5),                         90255,      "01:00:10:05" },
        { tc (0, 0, 59, 29, Rate::fps30),           1799,       "00:00:59:29" },
        { tc (0, 0, 59, 29, Rate::fps2997Drop),     1799,       "00:00:59;29" },
        { tc (0, 1, 0, 2, Rate::fps2997Drop),       1800,       "00:01:00;02" },
        { tc (0, 2, 0, 2, Rate::fps2997Drop),       3598,       "00:02:00;02" },
        { tc (0, 10, 0, 0, Rate::fps2997Drop),      17982,      "00:10:00;00" },
        { tc (0, 10, 0, 1, Rate::fps2997Drop),      17983,      "00:10:00;01" },
        { tc (1, 0, 0, 0, Rate::fps2997Drop),       107892,     "01:00:00;00" },
        { tc (23, 59, 59, 29, Rate::fps2997Drop),   2589407,    "23:59:59;29" },
    };

    for (const auto& c : cases)
    {
        EXPECT_TRUE (c.time.isValid()) << c.text;
        EXPECT_EQ (c.time.toFrameCount(), c.count) << c.text;
        // The conversion is checked in both directions, since a mistake made alike in both would
        // still miss the fixed count above.
        EXPECT_EQ (Timecode::fromFrameCount (c.count, c.time.rate), c.time) << c.text;
        EXPECT_EQ (c.time.toString(), c.text);
    }

    EXPECT_EQ (Timecode::fromFrameCount (-1, Rate::fps25), tc (23, 59, 59, 24)) << "round the clock";
    EXPECT_FALSE (tc (0, 1, 0, 0, Rate::fps2997Drop).isValid()) << "a number that drop-frame skips";
    EXPECT_FALSE (tc (0, 1, 0, 1, Rate::fps2997Drop).isValid());
    EXPECT_FALSE (tc (0, 0, 0, 25).isValid());
    EXPECT_FALSE (tc (24, 0, 0, 0).isValid());
}

TEST (Timecode, FullFramesAndMscTimesAreRead)
{
    const auto full = fullFrame (tc (1, 2, 3, 4, Rate::fps30));
    EXPECT_EQ (TimecodeMessages::readFullFrame (full.data(), (int) full.size()), tc (1, 2, 3, 4, Rate::fps30));
    EXPECT_TRUE (TimecodeMessages::isTimecode (full.data(), (int) full.size()));

    // The same header as a full frame up to the fifth byte, which is 0x02 here instead of 0x01, so
    // the check has to look that far.
    const juce::uint8 userBits[] = { 0xf0, 0x7f, 0x7f, 0x01, 0x02, 0, 0, 0, 0, 0xf7 };
    EXPECT_FALSE (TimecodeMessages::isTimecode (userBits, 10)) << "user bits are no time";

    // 0x23 is piece 2 with value 3. 0x83 has its top bit set, which no MIDI data byte may have.
    const juce::uint8 quarter[] = { 0xf1, 0x23 }, notQuarter[] = { 0xf1, 0x83 };
    EXPECT_TRUE (TimecodeMessages::isQuarterFrame (quarter, 2));
    EXPECT_FALSE (TimecodeMessages::isQuarterFrame (notQuarter, 2));

    struct Case
    {
        const char* what;
        std::vector<juce::uint8> bytes;
        juce::String time;
    };

    // The hour byte carries the rate too: 0x21 is hour 1 at 25 fps and 0x41 is hour 1 in
    // drop-frame. In the first case 0x42 is minute 2 with the colour-frame bit 0x40 set. In the
    // last, 0x19 is frame 25, one too many at the 25 fps that 0x20 gives.
    const Case cases[] =
    {
        { "a TIMED_GO's time, colour-frame bit and fractions aside",
          { 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x04, 0x21, 0x42, 0x03, 0x04, 0x10, 0x35, 0xf7 }, "01:02:03:04" },
        { "in drop-frame",
          { 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x04, 0x41, 0x00, 0x00, 0x02, 0x00, 0xf7 }, "01:00:00;02" },
        { "a SET's, after its control and value",
          { 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x06, 0x01, 0x00, 0x7f, 0x00, 0x20, 0x00, 0x10, 0x05, 0x00, 0xf7 }, "00:00:16:05" },
        { "a SET without one",      { 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x06, 0x01, 0x00, 0x7f, 0x00, 0xf7 }, {} },
        { "a SET_CLOCK's",          { 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x18, 0x60, 0x3b, 0x3b, 0x1d, 0x00, 0xf7 }, "00:59:59:29" },
        { "a GO has none",          { 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01, 0x31, 0xf7 }, {} },
        { "a time cut short",       { 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x04, 0x21, 0x42, 0xf7 }, {} },
        { "frames out of range",    { 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x04, 0x20, 0x00, 0x00, 0x19, 0x00, 0xf7 }, {} },
    };

    for (const auto& c : cases)
    {
        const auto time = TimecodeMessages::readMscTime (c.bytes.data(), (int) c.bytes.size());
        // A message without a readable time compares as an empty string, so one table covers both
        // the times and the refusals.
        EXPECT_EQ (time.has_value() ? time->toString() : juce::String(), c.time) << c.what;
    }
}

// Read at every quarter frame after the first whole train, the time is the frame that
// the sender is in, whatever the rate, the way, and the roll-overs on the way.
TEST (TimecodeAssembler, FollowsTheSenderFrameByFrame)
{
    struct Case
    {
        const char* what;
        Timecode start;
        bool reverse;
        int numTrains;
    };

    // Each start lies a few frames before the boundary, or after it in reverse, so that the 16
    // frames of eight trains cross it after the first train is complete.
    const Case cases[] =
    {
        { "24 fps across a second",                 tc (1, 0, 0, 20, Rate::fps24), false, 8 },
        { "25 fps across a minute",                 tc (0, 0, 59, 20), false, 8 },
        { "30 fps across an hour",                  tc (0, 59, 59, 24, Rate::fps30), false, 8 },
        { "25 fps across midnight",                 tc (23, 59, 59, 20), false, 8 },
        { "29.97 drop-frame across a minute",       tc (0, 0, 59, 24, Rate::fps2997Drop), false, 8 },
        { "29.97 drop-frame across a tenth minute", tc (0, 9, 59, 24, Rate::fps2997Drop), false, 8 },
        { "25 fps in reverse across a minute",      tc (0, 1, 0, 6), true, 8 },
        { "drop-frame in reverse across a minute",  tc (0, 1, 0, 8, Rate::fps2997Drop), true, 8 },
    };

    for (const auto& c : cases)
    {
        const Sender sender { c.start, c.reverse };
        const auto pieces = sender.pieces (c.numTrains);
        TimecodeAssembler assembler;
        auto numChecked = 0;

        for (std::size_t i = 0; i < pieces.size(); ++i)
        {
            assembler.receive (pieces[i].bytes, 2, pieces[i].ms);

            // The time is spread over eight pieces, so index 7 is the first at which it can be
            // known.
            if (i < 7)
            {
                EXPECT_NE (assembler.read (pieces[i].ms).state, State::running) << c.what << ": no time before a whole train";
                continue;
            }

            // At the piece, and halfway to the next.
            for (const auto ms : { pieces[i].ms, pieces[i].ms + getQuarterMs (c.start.rate) / 2 })
            {
                // Half a quarter frame later no new piece has arrived, so this also checks the
                // reading between messages, where the sender is still in the same quarter.
                const auto reading = assembler.read (ms);
                EXPECT_EQ (reading.state, State::running) << c.what;
                EXPECT_EQ (reading.time.toString(), sender.at (ms).toString()) << c.what << ", piece " << i;
                // Checked apart from the text, because 24, 25 and 30 fps are written alike and a
                // wrong rate could go unnoticed there.
                EXPECT_EQ (reading.time.rate, c.start.rate) << c.what;
                EXPECT_EQ (reading.reverse, c.reverse) << c.what;
                EXPECT_TRUE (reading.time.isValid()) << c.what;
                ++numChecked;
            }
        }

        // Rolling over a minute, an hour or midnight, or skipping drop-frame numbers, is
        // continuous running and must not count as a jump.
        EXPECT_EQ (assembler.read (pieces.back().ms).numJumps, 0) << c.what;
        EXPECT_GT (numChecked, 0);
    }
}

TEST (TimecodeAssembler, AWholeTrainIsTwoFramesOnOnceItEnds)
{
    // The train says frame 3. Its last piece comes at quarter 7, and 7 / 4 rounds down to one
    // frame on, so 04; quarter 8 is two frames on, so 05.
    const Sender sender { tc (1, 0, 10, 3) };
    const auto pieces = sender.pieces (1);
    TimecodeAssembler assembler;
    feed (assembler, pieces);

    // Its last piece is sent in the second frame of the train; the next train, two
    // frames on, would start a quarter frame later.
    EXPECT_EQ (assembler.read (pieces.back().ms).time.toString(), "01:00:10:04");
    // No further piece is fed before this read, so the assembler has to run the time on by itself.
    EXPECT_EQ (assembler.read (pieces.back().ms + getQuarterMs (Rate::fps25)).time.toString(), "01:00:10:05");
}

TEST (TimecodeAssembler, NeverShowsASplicedTime)
{
    // A train broken in the middle, one whose pieces the sender changed on the way (its
    // minutes and hours from another time), and a sliding window over two trains: none
    // of them is ever a time the sender was at.
    const Sender sender { tc (0, 0, 59, 16) };
    auto pieces = sender.pieces (10);

    // Trains are counted from 0 here, so this is index 20. The other pieces keep their times,
    // which leaves a gap of one quarter frame.
    pieces.erase (pieces.begin() + 8 * 2 + 4);                                  // train 2 loses its piece 4
    // The erased piece moved the later ones down by one, hence the - 1 in the index. Train 4
    // begins at 00:00:59:24, so taken at its word it would now read 10:23:59:24, a time that
    // belongs to neither source.
    for (int piece = 4; piece < 8; ++piece)                                     // train 4's upper half from 10:23:00:00
        pieces[8 * 4 - 1 + piece].bytes[1] = (juce::uint8) (piece << 4 | getNibble (tc (10, 23, 0, 0), piece));

    TimecodeAssembler assembler;

    for (const auto& piece : pieces)
    {
        assembler.receive (piece.bytes, 2, piece.ms);
        const auto reading = assembler.read (piece.ms);

        // The assembler may stop reporting a running time while the pieces disagree; only a time
        // it does report as running has to be right.
        if (reading.state == State::running)
        {
            EXPECT_EQ (reading.time.toString(), sender.at (piece.ms).toString()) << "at " << piece.ms;
        }
    }

    // Without this, an assembler that never ran would pass the loop above, as the comparison there
    // is skipped when it isn't running.
    EXPECT_EQ (assembler.read (pieces.back().ms).state, State::running);
    EXPECT_EQ (assembler.read (pieces.back().ms).numJumps, 0) << "a train that no other agrees with is no jump";
}

TEST (TimecodeAssembler, AJumpInTheQuarterFramesIsBelievedOnceTwoTrainsAgree)
{
    const Sender before { tc (1, 0, 0, 0) };
    Sender after { tc (2, 30, 0, 0) };
    // The new timeline starts at 1000 + 32 * 10 = 1320 ms, just when the old one's next train was
    // due, so only the time changes and not the rhythm of the messages.
    after.startMs = before.startMs + 4 * 8 * getQuarterMs (Rate::fps25);

    TimecodeAssembler assembler;
    feed (assembler, before.pieces (4));
    const auto jumped = after.pieces (3);
    feed (assembler, { jumped.begin(), jumped.begin() + 8 });
    // At 1390 ms the old timeline, run on, is at 01:00:00:09, and that is still expected although
    // a whole train has said otherwise.
    EXPECT_EQ (assembler.read (jumped[7].ms).time.toString(), before.at (jumped[7].ms).toString()) << "one train is not enough";

    feed (assembler, { jumped.begin() + 8, jumped.end() });
    const auto reading = assembler.read (jumped.back().ms);
    EXPECT_EQ (reading.time.toString(), after.at (jumped.back().ms).toString());
    EXPECT_EQ (reading.numJumps, 1);
}

TEST (TimecodeAssembler, AFullFrameLocatesAtOnce)
{
    const Sender sender { tc (1, 0, 0, 0) };
    auto pieces = sender.pieces (4);
    TimecodeAssembler assembler;
    // One and a half trains: the first makes the assembler run, and the second is left open so
    // that the full frame arrives in the middle of it.
    feed (assembler, { pieces.begin(), pieces.begin() + 12 });

    // In the middle of a train: the time is the full frame's at once, and the quarter
    // frames that follow from there run on from it.
    const auto locateMs = pieces[11].ms + 1.0;
    const auto full = fullFrame (tc (2, 0, 0, 0));
    assembler.receive (full.data(), (int) full.size(), locateMs);
    EXPECT_EQ (assembler.read (locateMs).time.toString(), "02:00:00:00");
    EXPECT_EQ (assembler.read (locateMs).state, State::running);
    // A full frame holds a whole time in one message, so it counts as a jump at once, where
    // quarter frames need a second train to agree.
    EXPECT_EQ (assembler.read (locateMs).numJumps, 1);

    Sender located { tc (2, 0, 0, 0) };
    // The quarter frames restart from piece 0 at the moment of the full frame, so the half train
    // received before it must not be joined to them.
    located.startMs = locateMs;
    const auto next = located.pieces (3);
    feed (assembler, next);
    const auto reading = assembler.read (next.back().ms);
    EXPECT_EQ (reading.state, State::running);
    EXPECT_EQ (reading.time.toString(), located.at (next.back().ms).toString());
    EXPECT_EQ (reading.numJumps, 1) << "the quarter frames after it agree with it";
}

TEST (TimecodeAssembler, QuarterFramesThatCeaseAreStoppedAfterAFullFrameAndLostWithout)
{
    const Sender sender { tc (1, 0, 10, 0) };
    const auto pieces = sender.pieces (5);
    const auto frameMs = 40.0;
    const auto last = pieces.back().ms;
    const auto lastRead = sender.at (last).toString();

    {
        TimecodeAssembler assembler;
        feed (assembler, pieces);
        // This read and the next bracket the time-out: at 25 fps the reading still runs 76 ms
        // after the last quarter frame and no longer does at 84 ms.
        EXPECT_EQ (assembler.read (last + 1.9 * frameMs).state, State::running);

        for (const auto later : { 2.1 * frameMs, 60'000.0 })
        {
            const auto reading = assembler.read (last + later);
            EXPECT_EQ (reading.state, State::lost);
            EXPECT_EQ (reading.time.toString(), lastRead) << "never a time run on past the last quarter frame";
            // The reading keeps the time of the last quarter frame, not the time it is asked for,
            // so a caller can tell how old it is.
            EXPECT_EQ (reading.readMs, last);
            EXPECT_TRUE (reading.quarterFrames);
        }
    }

    {
        // The sender stops and says where with a full frame.
        TimecodeAssembler assembler;
        feed (assembler, pieces);
        const auto full = fullFrame (sender.at (last));
        // Comes 5 ms after the last piece, before the time-out, with the time already reached. It
        // turns what would have been lost into stopped once the quarter frames have ceased.
        assembler.receive (full.data(), (int) full.size(), last + 5.0);
        EXPECT_EQ (assembler.read (last + 2.1 * frameMs).state, State::stopped);
        EXPECT_EQ (assembler.read (last + 2.1 * frameMs).time.toString(), lastRead);
        EXPECT_EQ (assembler.read (last + 2.1 * frameMs).numJumps, 0) << "a full frame where it stopped is no jump";

        // Located elsewhere while stopped, then running again from there.
        const auto elsewhere = fullFrame (tc (1, 5, 0, 0));
        // Long after the quarter frames ended, a full frame with another time still moves the
        // position and counts as a jump, but does not start it running.
        assembler.receive (elsewhere.data(), (int) elsewhere.size(), last + 1000.0);
        EXPECT_EQ (assembler.read (last + 1100.0).state, State::stopped);
        EXPECT_EQ (assembler.read (last + 1100.0).time.toString(), "01:05:00:00");
        EXPECT_EQ (assembler.read (last + 1100.0).numJumps, 1);

        Sender again { tc (1, 5, 0, 0) };
        again.startMs = last + 2000.0;
        const auto resumed = again.pieces (2);
        // Half a train after a stop must leave the state as it was; the second half, fed below,
        // completes it.
        feed (assembler, { resumed.begin(), resumed.begin() + 4 });
        EXPECT_EQ (assembler.read (resumed[3].ms).state, State::stopped) << "not running before a whole train";
        feed (assembler, { resumed.begin() + 4, resumed.end() });
        EXPECT_EQ (assembler.read (resumed.back().ms).state, State::running);
        EXPECT_EQ (assembler.read (resumed.back().ms).time.toString(), again.at (resumed.back().ms).toString());
    }
}

TEST (TimecodeAssembler, FullFramesOnly)
{
    TimecodeAssembler assembler;
    EXPECT_EQ (assembler.read (0.0).state, State::none);

    for (int frame = 0; frame < 10; ++frame)
    {
        // Full frames at about the pace of the frames themselves, the last at 100 + 9 * 33 = 397
        // ms. Without quarter frames they never make the assembler run.
        const auto full = fullFrame (tc (0, 0, 1, frame, Rate::fps30));
        assembler.receive (full.data(), (int) full.size(), 100.0 + frame * 33.0);
    }

    // Nearly ten seconds after the last message the state is still fullFramesOnly, not lost: the
    // time-out applies to quarter frames.
    const auto reading = assembler.read (10'000.0);
    EXPECT_EQ (reading.state, State::fullFramesOnly);
    EXPECT_FALSE (reading.quarterFrames);
    EXPECT_EQ (reading.time, tc (0, 0, 1, 9, Rate::fps30)) << "the last one, not run on";
}

TEST (TimecodeBoard, ShowsTheOneRunningAndStampsOnlyWhileItRuns)
{
    TimecodeBoard board;
    EXPECT_EQ (board.getShownJson (0.0, juce::Time (0)), "null");
    EXPECT_TRUE (board.getStamp (0.0).isEmpty());

    auto desk = board.getSource ("Desk");
    auto playback = board.getSource ("Playback");
    EXPECT_EQ (board.getSource ("Desk"), desk) << "one source a name";

    // All fields zero, so this also shows that midnight is taken as a time like others and not as
    // the lack of one.
    const auto full = fullFrame (tc (0, 0, 0, 0));
    desk->receive (full.data(), (int) full.size(), 500.0);
    EXPECT_EQ (board.getShown (600.0)->source, "Desk");
    EXPECT_TRUE (board.getStamp (600.0).isEmpty()) << "only located";

    const Sender sender { tc (1, 0, 10, 0) };
    const auto pieces = sender.pieces (3);

    for (const auto& piece : pieces)
        playback->receive (piece.bytes, 2, piece.ms);

    // Full frames from the desk come later, but the playback runs.
    desk->receive (full.data(), (int) full.size(), pieces.back().ms);
    // The last piece is at 1000 + 23 * 10 = 1230 ms, so this is quarter 24, six frames on:
    // 01:00:10:06.
    const auto now = pieces.back().ms + 10.0;
    const auto shown = board.getShown (now);
    ASSERT_TRUE (shown.has_value());
    EXPECT_EQ (shown->source, "Playback");
    EXPECT_EQ (board.getStamp (now), sender.at (now).toString());
    // The wall-clock time is passed in, separate from the millisecond clock used for the timecode.
    // Both sides format it with formatIsoTime, so the test doesn't depend on the time zone it runs
    // in.
    EXPECT_EQ (board.getShownJson (now, juce::Time (2026, 11, 16, 21, 43, 7, 512)),
               "{\"time\":\"" + sender.at (now).toString().toStdString() + "\",\"rate\":25,\"dropFrame\":false,\"kind\":\"quarter frames\","
               "\"state\":\"running\",\"source\":\"Playback\",\"reverse\":false,\"read\":\""
               + formatIsoTime (juce::Time (2026, 11, 16, 21, 43, 7, 512)).toStdString() + "\"}");

    // Lost, it is still the one that last ran, and stamps nothing.
    EXPECT_EQ (board.getShown (now + 1000.0)->source, "Playback");
    EXPECT_EQ (board.getShown (now + 1000.0)->reading.state, State::lost);
    EXPECT_TRUE (board.getStamp (now + 1000.0).isEmpty());

    // Two sources exist already, so these names go well past the limit, and the board must stop
    // growing at maxSources.
    for (int i = 0; i < TimecodeBoard::maxSources + 5; ++i)
        board.getSource ("input " + juce::String (i));

    EXPECT_EQ ((int) board.readAll (now).size(), TimecodeBoard::maxSources);
}

TEST (TimecodeBoard, ShowsTheOneRunningElseTheOneThatLastRanElseTheLastHeard)
{
    // What one input sent: three trains (240 ms at 25 fps) from trainsMs, and a full
    // frame at fullFrameMs; none where negative.
    struct Input
    {
        const char* name;
        double trainsMs, fullFrameMs;
    };

    struct Case
    {
        const char* what;
        std::vector<Input> inputs;
        double nowMs;
        const char* shown;
    };

    // Three trains end 230 ms after they start. In the fourth case A ends at 1230 and its full
    // frame at 1440 finds it stopped, while B, which ends at 1430, is still running at 1445 and
    // wins, though A was heard later.
    const Case cases[] =
    {
        { "two running: the one heard last",                         { { "A", 1000.0, -1.0 }, { "B", 1010.0, -1.0 } }, 1245.0, "B" },
        { "the same, the other way round",                           { { "A", 1010.0, -1.0 }, { "B", 1000.0, -1.0 } }, 1245.0, "A" },
        { "running before full frames only heard later",             { { "A", 1000.0, -1.0 }, { "B", -1.0, 1240.0 } }, 1241.0, "A" },
        { "running before one stopped heard later",                  { { "A", 1000.0, 1440.0 }, { "B", 1200.0, -1.0 } }, 1445.0, "B" },
        { "lost, it is still the one that ran, before full frames",  { { "A", 1000.0, -1.0 }, { "B", -1.0, 3000.0 } }, 5000.0, "A" },
        { "of two that ran, the one that ran last",                  { { "A", 2000.0, -1.0 }, { "B", 1000.0, 1300.0 } }, 5000.0, "A" },
        { "only full frames: the last heard",                        { { "A", -1.0, 2000.0 }, { "B", -1.0, 1000.0 } }, 5000.0, "A" },
        { "an input that sent no timecode is never shown",           { { "A", -1.0, -1.0 }, { "B", -1.0, 1000.0 } }, 5000.0, "B" },
        { "nothing sent, nothing shown",                             { { "A", -1.0, -1.0 } }, 5000.0, "" },
    };

    for (const auto& c : cases)
    {
        TimecodeBoard board;

        for (const auto& input : c.inputs)
        {
            // Asking for the source makes the board know the input even if nothing is sent, which
            // the cases with two negative times rely on. Inputs are fed one after the other, so
            // B's messages may bear earlier times than A's: the choice has to follow the times,
            // not the order of the calls.
            auto source = board.getSource (input.name);

            if (input.trainsMs >= 0.0)
                for (const auto& piece : Sender { tc (1, 0, 0, 0), false, input.trainsMs }.pieces (3))
                    source->receive (piece.bytes, 2, piece.ms);

            if (input.fullFrameMs >= 0.0)
            {
                const auto full = fullFrame (tc (2, 0, 0, 0));
                source->receive (full.data(), (int) full.size(), input.fullFrameMs);
            }
        }

        const auto shown = board.getShown (c.nowMs);
        EXPECT_EQ (shown.has_value() ? shown->source : juce::String(), c.shown) << c.what;
    }
}

TEST (TimecodeWatch, TellsChangesOfStateNeverFrames)
{
    const Sender sender { tc (1, 0, 10, 5) };
    const auto pieces = sender.pieces (20);
    TimecodeAssembler assembler;
    TimecodeWatch watch;
    std::vector<std::string> lines;

    // Reads the assembler, lets the watch compare that with what it saw before, and keeps a line
    // only on a change. The watch holds state between calls, so looks have to be made in order of
    // time.
    const auto look = [&] (double ms)
    {
        const TimecodeBoard::Shown shown { "Desk", assembler.read (ms) };

        if (const auto change = watch.update (shown.reading); change != TimecodeWatch::Change::none)
            lines.push_back (TimecodeWatch::describe (change, shown));
    };

    // Looks at all 160 pieces while the frame changes throughout, yet only the eighth may add a
    // line, the one that says it is running.
    for (const auto& piece : pieces)
    {
        assembler.receive (piece.bytes, 2, piece.ms);
        look (piece.ms);
    }

    const auto last = pieces.back().ms;
    look (last + 200.0);

    const auto full = fullFrame (tc (1, 0, 30, 0));
    assembler.receive (full.data(), (int) full.size(), last + 300.0);
    look (last + 300.0);

    // The same time as before at another rate, so the rate alone has to cause the fourth line.
    const auto at30 = fullFrame (tc (1, 0, 30, 0, Rate::fps30));
    assembler.receive (at30.data(), (int) at30.size(), last + 350.0);
    look (last + 350.0);

    // Four lines from 163 looks. The first is written at piece 7, one frame on from the start, so
    // at 01:00:10:06; the second gives the frame of the last piece, 01:00:11:19, and not one run
    // on for the 200 ms until the look.
    const std::vector<std::string> expected
    {
        "timecode " + sender.at (pieces[7].ms).toString().toStdString() + " 25 fps running (Desk)",
        "timecode lost at " + sender.at (last).toString().toStdString() + " (Desk)",
        "timecode stopped at 01:00:30:00 (Desk)",
        "timecode rate 30 fps at 01:00:30:00 (Desk)",
    };

    EXPECT_EQ (lines, expected);

    look (last + 400.0);
    EXPECT_EQ (lines.size(), expected.size()) << "nothing changed";
}
