#include "Feed.h"
#include "EventStream.h"
#include "MscJson.h"

namespace
{
    std::string formatAllCallPart (int value, int every)
    {
        return value == every ? std::string ("null") : std::to_string (value);
    }
}

const EventHistory::Event& Feed::addToHistory (const ShownMessage& message, const ShowState::Change& applied)
{
    const auto time = toJsonString (formatIsoTime (message.arrival));

    // The board's JSON is made again once the board has moved on.
    boardArray.reset();

    // The decoder cuts the texts it reads; a message given by its fields alone, or a
    // source from the network, is cut here the same way, so that no event grows past
    // maxEventBytes.
    auto msc = message.msc;
    msc.cueNumber = limitCueText (msc.cueNumber);
    msc.cueList = limitCueText (msc.cueList);
    msc.cuePath = limitCueText (msc.cuePath);

    // Each message carries what it changed in the departments' states, so that a page
    // keeps its board without knowing the rules, which stay here. The rest of each state
    // (command, time, source, id) is the message's own. An all-call that changed many
    // is carried once, with what it concerns, and the page applies it to the departments
    // it knows, which are the board's: it is told of each one made and each forgotten.
    auto members = formatMscJsonMembers (msc)
                 + ",\"time\":" + time
                 + ",\"source\":" + toJsonString (DepartmentBoard::limitSource (message.source))
                 + ",\"timecode\":" + toJsonString (message.timecode.substring (0, 16))
                 + ",\"department\":" + applied.keyJson
                 + ",\"departments\":[";

    for (const auto& state : applied.changed)
        members += (&state == &applied.changed.front() ? "" : ",") + state.toChangeJson();

    members += "]";

    if (applied.isAllCall)
        members += ",\"allCall\":{\"deviceId\":" + formatAllCallPart (msc.deviceId, DepartmentBoard::allDevices)
                 + ",\"commandFormat\":" + formatAllCallPart (msc.commandFormat, DepartmentBoard::allTypes) + "}";

    if (! applied.forgottenKeysJson.empty())
    {
        members += ",\"forgotten\":[";

        for (const auto& key : applied.forgottenKeysJson)
            members += (&key == &applied.forgottenKeysJson.front() ? "" : ",") + key;

        members += "]";
    }

    return history.add (message.id, members);
}

void Feed::add (const ShownMessage& message, const ShowState::Change& change)
{
    unsent += *addToHistory (message, change).frame;
}

void Feed::keep (const ShownMessage& message, const ShowState::Change& change)
{
    addToHistory (message, change);
}

const std::shared_ptr<const std::string>& Feed::getBoardArray()
{
    if (boardArray == nullptr)
        boardArray = std::make_shared<const std::string> (show->toJsonArray());

    return boardArray;
}

std::string Feed::formatBoard()
{
    const auto now = juce::Time::getCurrentTime();
    return "{\"now\":" + toJsonString (formatIsoTime (now))
         + ",\"departments\":" + *getBoardArray()
         + ",\"timecode\":" + show->getTimecode()->getShownJson (TimecodeBoard::getNowMs(), now) + "}";
}

Feed::CatchUp Feed::makeCatchUp (std::optional<EventHistory::Id> lastSeen)
{
    static const auto boardEnd = std::make_shared<const std::string> ("}\n\n");
    static constexpr std::size_t maxLostFrameBytes = 64;

    // Where every department is now, whether or not its last message is still kept: the
    // board goes whole, the messages missed as far as they fit beside it in half of what
    // the viewer may have waiting. The other half is for what arrives live meanwhile, so
    // that a viewer on a slow link, once caught up, goes on with the live messages.
    const auto& departments = getBoardArray();
    auto boardStart = std::make_shared<const std::string> ("event: board\ndata: {\"now\":" + toJsonString (formatIsoTime (juce::Time::getCurrentTime()))
                                                           + ",\"departments\":");
    const auto numFixedBytes = boardStart->size() + departments->size() + boardEnd->size()
                             + (notice != nullptr ? notice->size() : 0) + maxLostFrameBytes;
    const auto budget = viewerAllowance / 2;
    const auto resume = history.since (lastSeen, budget > numFixedBytes ? budget - numFixedBytes : 0);

    CatchUp pieces;
    pieces.reserve (resume.events.size() + 5);

    if (resume.numLost > 0)
        pieces.push_back (std::make_shared<const std::string> ("event: lost\ndata: {\"lost\":" + std::to_string (resume.numLost) + "}\n\n"));

    for (const auto& event : resume.events)
        pieces.push_back (event.frame);

    if (notice != nullptr)
        pieces.push_back (notice);

    pieces.push_back (makeTimecodeFrame());

    pieces.push_back (std::move (boardStart));
    pieces.push_back (departments);
    pieces.push_back (boardEnd);
    return pieces;
}

std::shared_ptr<const std::string> Feed::makeTimecodeFrame() const
{
    return std::make_shared<const std::string> ("event: timecode\ndata: "
                                                + show->getTimecode()->getShownJson (TimecodeBoard::getNowMs(), juce::Time::getCurrentTime())
                                                + "\n\n");
}

void Feed::setNotice (const std::string& text)
{
    notice = std::make_shared<const std::string> ("event: notice\ndata: {\"text\":" + toJsonString (juce::String::fromUTF8 (text.c_str())) + "}\n\n");
    broadcast (notice);
}

void Feed::flush()
{
    if (unsent.empty())
        return;

    broadcast (std::make_shared<const std::string> (std::move (unsent)));
    unsent.clear();
}

void Feed::broadcast (const std::shared_ptr<const std::string>& frame)
{
    // A viewer that is disconnected here leaves the set only once its last operation
    // has ended, never while this loop runs.
    for (auto* viewer : viewers)
        viewer->send (frame);
}
