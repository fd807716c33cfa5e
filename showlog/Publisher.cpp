/*
 * Numbers messages and queues them for the log, whose thread hands each batch to the viewers after
 * its turn at the disk; without a log they go to the viewers directly. PublisherStart reads back
 * the newest kept messages to choose the first number.
 */
#include "Publisher.h"
#include "ShowLogFolder.h"

Publisher::Publisher (std::unique_ptr<CrewView> crewViewToUse, std::unique_ptr<ShowLogWriter> logToUse,
                      EventHistory::Id firstId, Say say)
    : crewView (std::move (crewViewToUse)), log (std::move (logToUse)), nextId (firstId)
{
    if (log == nullptr)
        return;

    // The callbacks hold a plain pointer to the view, so it must outlive the log's last call.
    log->start ({ [view = crewView.get()] (ShowLogWriter::Batch batch)
                  {
                      if (view != nullptr)
                          view->publish (std::move (batch));
                  },
                  [view = crewView.get(), say = std::move (say)] (const std::string& notice)
                  {
                      if (say != nullptr)
                          say (notice);

                      if (view != nullptr)
                          view->notify (notice);
                  } });
}

Publisher::~Publisher()
{
    // The log hands its last messages to the viewers as it stops.
    log.reset();
    crewView.reset();
}

void Publisher::publish (std::vector<ShownMessage> messages)
{
    // Messages that the log then drops for want of room use up their numbers too, leaving gaps.
    for (auto& message : messages)
        message.id = nextId++;

    if (log != nullptr)
        log->write (std::move (messages));
    else if (crewView != nullptr)
        crewView->publish (std::move (messages));
}

PublisherStart PublisherStart::read (const ShowLogWriter* log)
{
    PublisherStart start;

    if (log != nullptr)
        start.kept = ShowLogFolder::readNewest (log->getFolder(), EventHistory::defaultCapacity);

    // The kept messages run oldest first, so the last has the highest id.
    start.firstId = EventHistory::chooseFirstId (start.kept.empty() ? std::nullopt : std::optional (start.kept.back().id));
    return start;
}
