#include "Feed.h"
#include "EventStream.h"
#include "MscJson.h"

const EventHistory::Event& Feed::addToHistory (const ShownMessage& message)
{
    const auto& msc = message.msc;
    const auto department = MscDepartment::of (message.bytes.data(), (int) message.bytes.size())
                                .value_or (MscDepartment { msc.commandFormat, msc.deviceId, msc.cueList });

    // Each message carries the departments' states it changed, so that a page keeps its
    // board by replacing states, and the rules that make them stay here.
    auto members = formatMscJsonMembers (msc)
                 + ",\"time\":" + toJsonString (formatIsoTime (message.arrival))
                 + ",\"source\":" + toJsonString (message.source)
                 + ",\"department\":" + toJsonString (department.getKey())
                 + ",\"departments\":[";

    const auto changed = board.apply (message);

    for (const auto* state : changed)
        members += (state == changed.front() ? "" : ",") + state->json;

    members += "]";
    return history.add (message.id, members);
}

void Feed::add (const ShownMessage& message)
{
    unsent += *addToHistory (message).frame;
}

void Feed::keep (const ShownMessage& message)
{
    addToHistory (message);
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
