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
    return "{\"now\":" + toJsonString (formatIsoTime (juce::Time::getCurrentTime()))
         + ",\"departments\":" + *getBoardArray() + "}";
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
    // Alerts only where there are any, or a reference to name.
    auto alertsFrame = alerts.empty() && reference.empty() ? nullptr
                                                           : std::make_shared<const std::string> ("event: alerts\ndata: " + formatAlerts() + "\n\n");
    const auto numFixedBytes = boardStart->size() + departments->size() + boardEnd->size() + (alertsFrame != nullptr ? alertsFrame->size() : 0)
                             + (notice != nullptr ? notice->size() : 0) + maxLostFrameBytes;
    const auto budget = viewerAllowance / 2;
    const auto resume = history.since (lastSeen, budget > numFixedBytes ? budget - numFixedBytes : 0);

    CatchUp pieces;
    pieces.reserve (resume.events.size() + 6);

    if (resume.numLost > 0)
        pieces.push_back (std::make_shared<const std::string> ("event: lost\ndata: {\"lost\":" + std::to_string (resume.numLost) + "}\n\n"));

    for (const auto& event : resume.events)
        pieces.push_back (event.frame);

    if (notice != nullptr)
        pieces.push_back (notice);

    // The alerts before the board, which ends what a viewer is sent as it joins.
    if (alertsFrame != nullptr)
        pieces.push_back (std::move (alertsFrame));
    pieces.push_back (std::move (boardStart));
    pieces.push_back (departments);
    pieces.push_back (boardEnd);
    return pieces;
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

void Feed::addAlert (const std::string& json)
{
    alerts.push_back (json);
    alertBytes += json.size() + 1;

    while (alertBytes > maxAlertBytes && ! alerts.empty())
    {
        alertBytes -= alerts.front().size() + 1;
        alerts.pop_front();
    }

    broadcast (std::make_shared<const std::string> ("event: alert\ndata: " + json + "\n\n"));
}

void Feed::clearAlerts()
{
    alerts.clear();
    alertBytes = 0;
    broadcast (std::make_shared<const std::string> ("event: alerts\ndata: " + formatAlerts() + "\n\n"));
}

void Feed::setReference (const std::string& text)
{
    reference = text;
    broadcast (std::make_shared<const std::string> ("event: alerts\ndata: " + formatAlerts() + "\n\n"));
}

std::string Feed::formatAlerts() const
{
    std::string json = "{\"reference\":" + toJsonString (juce::String::fromUTF8 (reference.c_str())) + ",\"alerts\":[";

    for (const auto& alert : alerts)
        json += (&alert == &alerts.front() ? "" : ",") + alert;

    return json + "]}";
}
