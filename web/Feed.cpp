#include "Feed.h"
#include "EventStream.h"
#include "MscJson.h"

void Feed::add (EventHistory::Id id, const std::string& jsonMembers)
{
    unsent += *history.add (id, jsonMembers).frame;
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
