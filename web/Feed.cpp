#include "Feed.h"
#include "EventStream.h"

void Feed::add (const std::string& jsonMembers)
{
    unsent += *history.add (jsonMembers).frame;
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
