#include "Feed.h"
#include "EventStream.h"
#include "MscJson.h"

namespace
{
    std::string formatAllCallPart (int value, int every)
    {
        return value == every ? std::string ("null") : std::to_string (value);
    }

    // A message held until the log's kept ones arrive is some 200 bytes, and what it
    // changed a state or two; a sender's long texts make it more.
    constexpr std::size_t maxRememberedBytes = 2 * 1024 * 1024;

    std::size_t estimateBytes (const ShownMessage& message, const ShowState::Change& change)
    {
        return sizeof (message) + message.bytes.size() + (std::size_t) message.source.getNumBytesAsUTF8()
             + (std::size_t) (message.msc.cueNumber.getNumBytesAsUTF8() + message.msc.cueList.getNumBytesAsUTF8()
                              + message.msc.cuePath.getNumBytesAsUTF8()) + 128
             + sizeof (change) + change.keyJson.size() + change.changed.size() * (sizeof (DepartmentBoard::State) + 512)
             + change.forgottenKeysJson.size() * 64;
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

    // The history's Cue, List and Path say the cue that a STOP or a LOAD names; the
    // picture keeps to a GO's, as the window does.
    if (msc.command != MscCommand::go && ! message.bytes.empty())
        if (const auto named = readNamedCue (message.bytes.data(), (int) message.bytes.size()))
            members += ",\"namedCue\":" + formatNamedCueJson (*named);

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

    return history->add (message.id, members);
}

void Feed::remember (const ShownMessage& message, const ShowState::Change& change)
{
    if (! awaitingKept || ! rememberedAll)
        return;

    numRememberedBytes += estimateBytes (message, change);

    if (remembered.size() >= EventHistory::defaultCapacity || numRememberedBytes > maxRememberedBytes)
    {
        rememberedAll = false;
        remembered = {};
        return;
    }

    remembered.push_back ({ message, change });
}

void Feed::add (const ShownMessage& message, const ShowState::Change& change)
{
    remember (message, change);
    unsent += *addToHistory (message, change).frame;
}

void Feed::keep (const ShownMessage& message, const ShowState::Change& change)
{
    remember (message, change);
    addToHistory (message, change);
}

const std::shared_ptr<const std::string>& Feed::getBoardArray()
{
    if (boardArray == nullptr)
        boardArray = std::make_shared<const std::string> (show->toJsonArray());

    return boardArray;
}

void Feed::restore (const std::vector<ShownMessage>& kept)
{
    if (! awaitingKept)
        return;

    awaitingKept = false;

    const auto below = remembered.empty() ? firstId : std::min (firstId, remembered.front().message.id);
    std::vector<ShownMessage> older;
    older.reserve (kept.size());

    for (const auto& message : kept)
        if (message.id < below && (older.empty() || message.id > older.back().id))
            older.push_back (message);

    // The show's state takes the departments that this run has not seen yet; what each
    // kept message changed is told as it was then.
    const auto changes = show->restore (older);

    if (rememberedAll)
    {
        history.emplace (firstId);

        for (std::size_t i = 0; i < older.size(); ++i)
            addToHistory (older[i], changes[i]);

        for (const auto& each : remembered)
            addToHistory (each.message, each.change);
    }

    remembered = {};
    boardArray.reset();
    broadcast (std::make_shared<const std::string> ("event: board\ndata: " + formatBoard() + "\n\n"));
}

std::string Feed::formatBoardStart() const
{
    return "{\"now\":" + toJsonString (formatIsoTime (juce::Time::getCurrentTime()))
         + ",\"performanceGap\":" + juce::String ((double) performanceGapMs / 1000.0).toStdString() + ",\"departments\":";
}

std::string Feed::formatBoard()
{
    return formatBoardStart() + *getBoardArray()
         + ",\"timecode\":" + show->getTimecode()->getShownJson (TimecodeBoard::getNowMs(), juce::Time::getCurrentTime()) + "}";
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
    auto boardStart = std::make_shared<const std::string> ("event: board\ndata: " + formatBoardStart());
    // Alerts only where there are any, or a reference to name.
    auto alertsFrame = alerts.empty() && reference.empty() ? nullptr
                                                           : std::make_shared<const std::string> ("event: alerts\ndata: " + formatAlerts() + "\n\n");
    const auto numFixedBytes = boardStart->size() + departments->size() + boardEnd->size() + (alertsFrame != nullptr ? alertsFrame->size() : 0)
                             + (notice != nullptr ? notice->size() : 0) + maxLostFrameBytes;
    const auto budget = viewerAllowance / 2;
    const auto resume = history->since (lastSeen, budget > numFixedBytes ? budget - numFixedBytes : 0);

    CatchUp pieces;
    pieces.reserve (resume.events.size() + 6);

    if (resume.numLost > 0)
        pieces.push_back (std::make_shared<const std::string> ("event: lost\ndata: {\"lost\":" + std::to_string (resume.numLost) + "}\n\n"));

    for (const auto& event : resume.events)
        pieces.push_back (event.frame);

    if (notice != nullptr)
        pieces.push_back (notice);

    pieces.push_back (makeTimecodeFrame());

    // The alerts before the board, which ends what a viewer is sent as it joins.
    if (alertsFrame != nullptr)
        pieces.push_back (std::move (alertsFrame));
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
