#include "Feed.h"
#include "EventStream.h"
#include "MscJson.h"

const EventHistory::Event& Feed::addToHistory (const ShownMessage& message, const ShowState::Change& applied)
{
    const auto time = toJsonString (formatIsoTime (message.arrival));

    // Each message carries what it changed in the departments' states, so that a page
    // keeps its board without knowing the rules, which stay here. The rest of each state
    // (command, time, source, id) is the message's own.
    auto members = formatMscJsonMembers (message.msc)
                 + ",\"time\":" + time
                 + ",\"source\":" + toJsonString (message.source)
                 + ",\"department\":" + applied.keyJson
                 + ",\"departments\":[";

    for (const auto& state : applied.changed)
        members += (&state == &applied.changed.front() ? "" : ",") + state.toChangeJson();

    members += "]";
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

std::string Feed::formatBoard() const
{
    return "{\"now\":" + toJsonString (formatIsoTime (juce::Time::getCurrentTime()))
         + ",\"departments\":" + show->toJsonArray() + "}";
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
