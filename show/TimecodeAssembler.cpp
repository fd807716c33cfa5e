#include "TimecodeAssembler.h"

#include <cmath>

namespace
{
    // Quarter frames that cease for this many frames' time have stopped.
    constexpr double framesToCease = 2.0;

    // A time more than this many quarter frames (a frame) from where the last one ran
    // to is a jump; nearer, it is the same timeline read again.
    constexpr juce::int64 jumpQuarters = 4;

    juce::int64 modulo (juce::int64 value, juce::int64 divisor) noexcept
    {
        const auto rest = value % divisor;
        return rest < 0 ? rest + divisor : rest;
    }

    juce::int64 getQuartersPerDay (Timecode::Rate rate) noexcept
    {
        return 4 * Timecode::getFramesPerDay (rate);
    }

    // The nearer way round the clock from one position to another.
    juce::int64 getDistance (juce::int64 from, juce::int64 to, Timecode::Rate rate) noexcept
    {
        const auto day = getQuartersPerDay (rate);
        return modulo (to - from + day / 2, day) - day / 2;
    }

    Timecode fromQuarters (juce::int64 quarters, Timecode::Rate rate) noexcept
    {
        return Timecode::fromFrameCount (modulo (quarters, getQuartersPerDay (rate)) / 4, rate);
    }
}

const char* TimecodeAssembler::getStateName (State state) noexcept
{
    switch (state)
    {
        case State::running:          return "running";
        case State::stopped:          return "stopped";
        case State::lost:             return "lost";
        case State::fullFramesOnly:   return "full frames only";
        case State::none:             break;
    }

    return "none";
}

double TimecodeAssembler::getFrameMs() const noexcept
{
    return 1000.0 / Timecode::getFrameRate (rate);
}

void TimecodeAssembler::receive (const juce::uint8* data, int size, double arrivalMs)
{
    if (TimecodeMessages::isQuarterFrame (data, size))
        receiveQuarterFrame (data[1] >> 4, data[1] & 0x0f, arrivalMs);
    else if (const auto time = TimecodeMessages::readFullFrame (data, size))
        locate (*time, arrivalMs);
}

bool TimecodeAssembler::isRunning (double nowMs) const noexcept
{
    return runAnchored && nowMs - lastQuarterMs <= framesToCease * getFrameMs();
}

juce::int64 TimecodeAssembler::getQuartersAt (double nowMs) const noexcept
{
    // A full frame since the last quarter frame holds the time where it put it.
    if (fullFrameLast)
        return anchorQuarters;

    // Before the anchor too: a message stamped as it arrived is read a little later.
    // A piece that arrives on time counts whole, whatever the rounding of the clock's.
    const auto elapsed = (juce::int64) std::floor ((nowMs - anchorMs) / (getFrameMs() / 4.0) + 1.0e-3);
    return anchorQuarters + (reverse ? -elapsed : elapsed);
}

void TimecodeAssembler::receiveQuarterFrame (int piece, int value, double arrivalMs)
{
    // After a gap, the pieces before it belong to another train, or another timeline.
    const auto afterGap = ! quarterFrameSeen || arrivalMs - lastQuarterMs > framesToCease * getFrameMs();
    auto direction = 0;

    if (lastPiece >= 0 && ! afterGap)
    {
        if (piece == (lastPiece + 1) % 8)
            direction = 1;
        else if (piece == (lastPiece + 7) % 8)
            direction = -1;
    }

    // Quarter frames that start again run from the next whole train, not from where
    // they ceased.
    if (afterGap)
        runAnchored = false;

    // The time runs on by the pieces that arrive in order, in the direction it runs.
    if (runAnchored && direction == (reverse ? -1 : 1) && ! fullFrameLast)
        ++piecesSinceAnchor;

    lastPiece = piece;
    lastQuarterMs = arrivalMs;
    lastArrival = arrivalMs;
    quarterFrameSeen = true;

    if (direction >= 0 && piece == 0)
    {
        pieces[0] = value;
        nextPiece = 1;
        trainReverse = false;
    }
    else if (direction <= 0 && piece == 7)
    {
        pieces[7] = value;
        nextPiece = 6;
        trainReverse = true;
    }
    else if (nextPiece == piece && direction == (trainReverse ? -1 : 1))
    {
        pieces[piece] = value;
        const auto complete = piece == (trainReverse ? 0 : 7);
        nextPiece = complete ? -1 : piece + direction;

        if (complete)
            completeTrain (arrivalMs);
    }
    else
    {
        nextPiece = -1;
    }

    fullFrameLast = false;
}

void TimecodeAssembler::completeTrain (double arrivalMs)
{
    Timecode time;
    time.frames = pieces[0] | (pieces[1] & 0x01) << 4;
    time.seconds = pieces[2] | (pieces[3] & 0x03) << 4;
    time.minutes = pieces[4] | (pieces[5] & 0x03) << 4;
    time.hours = pieces[6] | (pieces[7] & 0x01) << 4;
    time.rate = Timecode::fromRateBits (pieces[7] >> 1);

    if (! time.isValid())
        return;

    // The train's frame is where its first piece was sent; its last comes seven quarter
    // frames on, forward or back. Forward, the train's first piece starts its frame; in
    // reverse, it ends it.
    const auto frame = time.toFrameCount() * 4;
    const auto quarters = trainReverse ? frame + 3 - 7 : frame + 7;

    // Running on the same rate and way, a time other than where the last train ran to
    // is a jump, believed once the next train agrees with it.
    if (runAnchored && time.rate == rate && trainReverse == reverse
        && std::abs (getDistance (getQuartersAt (arrivalMs), quarters, rate)) > jumpQuarters)
    {
        const auto elapsed = (juce::int64) std::llround ((arrivalMs - pendingMs) / (getFrameMs() / 4.0));
        const auto agrees = jumpPending && std::abs (getDistance (pendingQuarters + (reverse ? -elapsed : elapsed), quarters, rate)) <= jumpQuarters;

        if (! agrees)
        {
            jumpPending = true;
            pendingQuarters = quarters;
            pendingMs = arrivalMs;
            return;
        }

        ++numJumps;
    }

    jumpPending = false;
    anchored = true;
    runAnchored = true;
    stoppedByFullFrame = false;
    trainSeen = true;
    anchorQuarters = quarters;
    anchorMs = arrivalMs;
    piecesSinceAnchor = 0;
    rate = time.rate;
    reverse = trainReverse;
}

void TimecodeAssembler::locate (const Timecode& time, double arrivalMs)
{
    const auto quarters = time.toFrameCount() * 4;

    // A full frame where the timeline already is (as a sender sends one when it stops)
    // is no jump; one elsewhere is.
    if (! anchored || time.rate != rate || std::abs (getDistance (getQuartersAt (arrivalMs), quarters, rate)) > jumpQuarters)
        ++numJumps;

    anchored = true;
    anchorQuarters = quarters;
    anchorMs = arrivalMs;
    piecesSinceAnchor = 0;
    rate = time.rate;
    fullFrameLast = true;
    stoppedByFullFrame = true;
    lastArrival = arrivalMs;

    // The train under way was begun before the locate.
    jumpPending = false;
    nextPiece = -1;
    lastPiece = -1;
}

TimecodeAssembler::Reading TimecodeAssembler::read (double nowMs) const
{
    Reading reading;
    reading.quarterFrames = trainSeen;
    reading.numJumps = numJumps;
    reading.reverse = reverse;

    if (! anchored)
        return reading;

    if (! trainSeen)
    {
        reading.state = State::fullFramesOnly;
        reading.time = fromQuarters (anchorQuarters, rate);
        reading.readMs = anchorMs;
        return reading;
    }

    if (isRunning (nowMs))
    {
        reading.state = State::running;
        reading.time = fromQuarters (getQuartersAt (nowMs), rate);
        reading.readMs = nowMs;
    }
    else if (stoppedByFullFrame)
    {
        reading.state = State::stopped;
        reading.time = fromQuarters (anchorQuarters, rate);
        reading.readMs = anchorMs;
    }
    else
    {
        // As far as the pieces took it, and no further.
        reading.state = State::lost;
        reading.time = fromQuarters (anchorQuarters + (reverse ? -piecesSinceAnchor : piecesSinceAnchor), rate);
        reading.readMs = lastQuarterMs;
    }

    return reading;
}
