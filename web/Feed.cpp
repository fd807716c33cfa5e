#include "Feed.h"
#include "EventStream.h"
#include "MscJson.h"

namespace
{
    // A message held until the log's kept ones arrive is some 200 bytes; a sender's long
    // texts make it more.
    constexpr std::size_t maxRememberedBytes = 2 * 1024 * 1024;

    std::size_t estimateBytes (const ShownMessage& message)
    {
        return sizeof (message) + message.bytes.size() + (std::size_t) message.source.getNumBytesAsUTF8()
             + (std::size_t) (message.msc.cueNumber.getNumBytesAsUTF8() + message.msc.cueList.getNumBytesAsUTF8()
                              + message.msc.cuePath.getNumBytesAsUTF8()) + 128;
    }
}

const EventHistory::Event& Feed::addToHistory (const ShownMessage& message)
{
    const auto time = toJsonString (formatIsoTime (message.arrival));
    const auto applied = board.apply (message, time);

    // Each message carries what it changed in the departments' states, so that a page
    // keeps its board without knowing the rules, which stay here. The rest of each state
    // (command, time, source, id) is the message's own.
    auto members = formatMscJsonMembers (message.msc)
                 + ",\"time\":" + time
                 + ",\"source\":" + toJsonString (message.source)
                 + ",\"department\":" + applied.keyJson
                 + ",\"departments\":[";

    for (const auto* state : applied.changed)
        members += (state == applied.changed.front() ? "" : ",") + state->toChangeJson();

    members += "]";
    return history->add (message.id, members);
}

void Feed::remember (const ShownMessage& message)
{
    if (! awaitingKept || ! rememberedAll)
        return;

    numRememberedBytes += estimateBytes (message);

    if (remembered.size() >= EventHistory::defaultCapacity || numRememberedBytes > maxRememberedBytes)
    {
        rememberedAll = false;
        remembered = {};
        return;
    }

    remembered.push_back (message);
}

void Feed::add (const ShownMessage& message)
{
    remember (message);
    unsent += *addToHistory (message).frame;
}

void Feed::keep (const ShownMessage& message)
{
    remember (message);
    addToHistory (message);
}

void Feed::restore (const std::vector<ShownMessage>& kept)
{
    if (! awaitingKept)
        return;

    awaitingKept = false;

    if (! rememberedAll)
        return;

    const auto below = remembered.empty() ? firstId : std::min (firstId, remembered.front().id);
    history.emplace (firstId);
    board = {};

    std::optional<EventHistory::Id> last;

    for (const auto& message : kept)
    {
        if (message.id >= below || (last.has_value() && message.id <= *last))
            continue;

        addToHistory (message);
        last = message.id;
    }

    for (const auto& message : remembered)
        addToHistory (message);

    remembered = {};
    broadcast (std::make_shared<const std::string> ("event: board\ndata: " + formatBoard() + "\n\n"));
}

std::string Feed::formatBoard() const
{
    return "{\"now\":" + toJsonString (formatIsoTime (juce::Time::getCurrentTime()))
         + ",\"departments\":" + board.toJsonArray() + "}";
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
