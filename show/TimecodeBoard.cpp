/*
 * Keeps one timecode assembler for each input name, picks the input to show and turns its reading
 * into a stamp, JSON or a line of text. Arrivals go in through a source under that source's lock
 * alone. Readers take the board's lock first and then each source's in turn, and no source reaches
 * back for the board's, so the two cannot deadlock. The watch at the end holds no lock: it
 * compares the reading it is given with the previous one and names at most one change.
 */
#include "TimecodeBoard.h"
#include "DepartmentBoard.h"
#include "MscJson.h"

#include <algorithm>
#include <tuple>

namespace
{
    using State = TimecodeAssembler::State;

    std::string describeRate (Timecode::Rate rate)
    {
        return Timecode::getRateName (rate).toStdString() + (rate == Timecode::Rate::fps2997Drop ? " fps drop-frame" : " fps");
    }

    // Running first, then by the last that ran, then by the last heard.
    auto rank (const TimecodeBoard::Shown& shown, std::optional<double> lastArrival)
    {
        // Tuples compare from the left, so a running source heard at 1000 ms beats a stopped one
        // heard at 2000 ms; the arrival decides only where the first two agree.
        return std::make_tuple (shown.reading.state == State::running, shown.reading.quarterFrames, lastArrival.value_or (0.0));
    }
}

void TimecodeBoard::Source::receive (const juce::uint8* data, int size, double arrivalMs)
{
    const std::lock_guard<std::mutex> guard (lock);
    assembler.receive (data, size, arrivalMs);
}

TimecodeAssembler::Reading TimecodeBoard::Source::read (double nowMs) const
{
    const std::lock_guard<std::mutex> guard (lock);
    return assembler.read (nowMs);
}

std::optional<double> TimecodeBoard::Source::getLastArrival() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return assembler.getLastArrival();
}

std::shared_ptr<TimecodeBoard::Source> TimecodeBoard::getSource (const juce::String& name)
{
    // Cut before the search, so that a long name finds the source stored under its cut form
    // instead of adding another.
    const auto limited = DepartmentBoard::limitSource (name);
    const std::lock_guard<std::mutex> guard (lock);

    for (const auto& source : sources)
        if (source->name == limited)
            return source;

    if ((int) sources.size() >= maxSources)
    {
        // A source that has received nothing counts as 0.0 and so goes first; on a tie, the one
        // added earlier goes. Whoever holds the erased source's pointer keeps the object alive,
        // but readers of the board no longer meet it.
        const auto oldest = std::min_element (sources.begin(), sources.end(), [] (const auto& a, const auto& b)
        {
            return a->getLastArrival().value_or (0.0) < b->getLastArrival().value_or (0.0);
        });
        sources.erase (oldest);
    }

    sources.push_back (std::make_shared<Source> (limited));
    return sources.back();
}

std::vector<TimecodeBoard::Shown> TimecodeBoard::readAll (double nowMs) const
{
    std::vector<Shown> all;
    const std::lock_guard<std::mutex> guard (lock);

    for (const auto& source : sources)
        all.push_back ({ source->name, source->read (nowMs) });

    return all;
}

std::optional<TimecodeBoard::Shown> TimecodeBoard::getShown (double nowMs) const
{
    std::optional<Shown> best;
    std::optional<double> bestArrival;
    const std::lock_guard<std::mutex> guard (lock);

    for (const auto& source : sources)
    {
        Shown shown { source->name, source->read (nowMs) };

        // A source exists from the first request for it, perhaps before a whole train or a full
        // frame has given it a time.
        if (shown.reading.state == State::none)
            continue;

        const auto arrival = source->getLastArrival();

        if (! best.has_value() || rank (shown, arrival) > rank (*best, bestArrival))
        {
            best = std::move (shown);
            bestArrival = arrival;
        }
    }

    return best;
}

juce::String TimecodeBoard::getStamp (double atMs) const
{
    const auto shown = getShown (atMs);
    return shown.has_value() && shown->reading.state == State::running ? shown->reading.time.toString() : juce::String();
}

std::string TimecodeBoard::toJson (const Shown& shown, double nowMs, juce::Time now)
{
    const auto& reading = shown.reading;
    // Carries the reading's moment from the steady clock over to the time of day by its age: with
    // nowMs 5000 and readMs 3500, it is 1.5 seconds before now. A running reading has readMs equal
    // to nowMs, so its age is 0.
    const auto readAt = now - juce::RelativeTime::milliseconds ((juce::int64) std::llround (nowMs - reading.readMs));

    return "{\"time\":" + toJsonString (reading.time.toString())
         + ",\"rate\":" + Timecode::getRateName (reading.time.rate).toStdString()
         + ",\"dropFrame\":" + (reading.time.isDropFrame() ? "true" : "false")
         + ",\"kind\":" + (reading.quarterFrames ? "\"quarter frames\"" : "\"full frames only\"")
         + ",\"state\":\"" + TimecodeAssembler::getStateName (reading.state) + "\""
         + ",\"source\":" + toJsonString (shown.source)
         + ",\"reverse\":" + (reading.reverse ? "true" : "false")
         + ",\"read\":" + toJsonString (formatIsoTime (readAt)) + "}";
}

std::string TimecodeBoard::getShownJson (double nowMs, juce::Time now) const
{
    const auto shown = getShown (nowMs);
    return shown.has_value() ? toJson (*shown, nowMs, now) : std::string ("null");
}

// The first difference found wins, in the order state, rate, direction, jump, and the whole
// reading is remembered whichever it was. A stopped source that starts running with numJumps gone
// from 1 to 2 therefore reports running, and the jump is not told later.
TimecodeWatch::Change TimecodeWatch::update (const TimecodeAssembler::Reading& reading)
{
    auto change = Change::none;

    if (reading.state != state)
    {
        switch (reading.state)
        {
            case State::running:          change = Change::running; break;
            case State::stopped:          change = Change::stopped; break;
            case State::lost:             change = Change::lost; break;
            case State::fullFramesOnly:   change = Change::fullFramesOnly; break;
            case State::none:             break;
        }
    }
    else if (reading.state != State::none && reading.time.rate != rate)
    {
        change = Change::rate;
    }
    else if (reading.state == State::running && reading.reverse != reverse)
    {
        // A turn of direction is told as running again, since that line is the one that says
        // whether the time runs in reverse.
        change = Change::running;
    }
    else if (reading.numJumps != numJumps && (reading.state == State::running || reading.state == State::stopped))
    {
        // Jumps while lost or on full frames only are not told, but the count below still takes
        // them in.
        change = Change::jumped;
    }

    state = reading.state;
    rate = reading.time.rate;
    reverse = reading.reverse;
    numJumps = reading.numJumps;
    return change;
}

const char* TimecodeWatch::getName (Change change) noexcept
{
    switch (change)
    {
        case Change::running:          return "running";
        case Change::stopped:          return "stopped";
        case Change::lost:             return "lost";
        case Change::jumped:           return "jumped";
        case Change::fullFramesOnly:   return "full frames only";
        case Change::rate:             return "rate";
        case Change::none:             break;
    }

    return "none";
}

std::string TimecodeWatch::describe (Change change, const TimecodeBoard::Shown& shown)
{
    const auto& reading = shown.reading;
    const auto time = reading.time.toString().toStdString();
    const auto source = " (" + shown.source.toStdString() + ")";

    switch (change)
    {
        case Change::running:          return "timecode " + time + " " + describeRate (reading.time.rate) + " running"
                                            + (reading.reverse ? " in reverse" : "") + source;
        case Change::stopped:          return "timecode stopped at " + time + source;
        case Change::lost:             return "timecode lost at " + time + source;
        case Change::jumped:           return "timecode jumped to " + time + source;
        case Change::fullFramesOnly:   return "timecode: full frames only, at " + time + " " + describeRate (reading.time.rate) + source;
        case Change::rate:             return "timecode rate " + describeRate (reading.time.rate) + " at " + time + source;
        case Change::none:             break;
    }

    return {};
}
