#pragma once

#include "CrewView.h"
#include "ShowLogWriter.h"

/** Where the messages that the monitor shows go next: the show log first, then the
    crew view's viewers, so that whatever a viewer saw is in the log.

    Either may be missing. The messages are numbered here, so that the log and the
    crew view know each under the same number.
*/
class Publisher
{
public:
    /** Says a notice of the log's on standard error; called on the log's thread. */
    using Say = std::function<void (const std::string&)>;

    Publisher (std::unique_ptr<CrewView> crewView, std::unique_ptr<ShowLogWriter> log,
               EventHistory::Id firstId, Say say);

    /** Writes what is still waiting to the log and the viewers, then stops both. */
    ~Publisher();

    /** Numbers the messages and hands them on, without waiting for the disk or the
        network. One thread at a time. */
    void publish (std::vector<ShownMessage> messages);

    CrewView* getCrewView() const noexcept          { return crewView.get(); }
    ShowLogWriter* getLog() const noexcept          { return log.get(); }

private:
    std::unique_ptr<CrewView> crewView;
    std::unique_ptr<ShowLogWriter> log;
    EventHistory::Id nextId;
};

/** What a program's show log and crew view start from, read from the log's folder:
    the newest messages kept there and the first number of this run. */
struct PublisherStart
{
    std::vector<ShownMessage> kept;
    EventHistory::Id firstId;

    static PublisherStart read (const ShowLogWriter* log);
};
