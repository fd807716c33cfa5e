#pragma once

#include "CrewView.h"
#include "ShowLogWriter.h"

#include <chrono>
#include <functional>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

/** Where the messages that the monitor shows go next: the show's state (and from there
    the outputs to control surfaces) at once, the show log, and the crew view's viewers.

    A message reaches the viewers as soon as its line is written, or once the disk has
    kept it waiting for diskPatience, whichever comes first: a disk that hangs holds up
    the log, never the crew view. The log then falls behind, says so once, keeps what
    waits in memory and writes it, in order, when the disk answers; and says that too.
    Whatever a viewer saw that the log could not keep is in the log's count.

    Either may be missing. The messages are numbered here, so that the log and the
    crew view know each under the same number.
*/
class Publisher
{
public:
    /** Says a notice of the log's on standard error; called on the log's threads. */
    using Say = std::function<void (const std::string&)>;

    static constexpr std::chrono::milliseconds defaultDiskPatience { 500 };

    /** show is the crew view's where none is given, or else one of the publisher's own. */
    Publisher (std::unique_ptr<CrewView> crewView, std::unique_ptr<ShowLogWriter> log,
               EventHistory::Id firstId, Say say,
               std::chrono::milliseconds diskPatience = defaultDiskPatience,
               std::shared_ptr<ShowState> show = {});

    /** Hands what waits to the viewers, lets the log write what it can (as long as its
        quit wait allows), then stops both. */
    ~Publisher();

    /** Numbers the messages and hands them on, without waiting for the disk or the
        network. One thread at a time. */
    void publish (std::vector<ShownMessage> messages);

    CrewView* getCrewView() const noexcept          { return crewView.get(); }
    ShowState& getShow() const noexcept             { return *show; }
    ShowLogWriter* getLog() const noexcept          { return log.get(); }

private:
    using Clock = std::chrono::steady_clock;

    // A batch on its way to the viewers, held until the log has written it or the disk
    // has kept it waiting too long.
    struct Pending
    {
        std::vector<ShownMessage> messages;
        std::vector<ShowState::Change> changes;
        EventHistory::Id firstId = 0, lastId = 0;
        Clock::time_point due;
        bool written = false;
    };

    void markWritten (EventHistory::Id lastId);
    void release();
    void tell (const std::string& notice);

    std::unique_ptr<CrewView> crewView;
    std::unique_ptr<ShowLogWriter> log;
    std::shared_ptr<ShowState> show;
    EventHistory::Id nextId;
    const Say say;
    const std::chrono::milliseconds patience;

    std::mutex lock;
    std::condition_variable changed;
    std::deque<Pending> pending;    // guarded by lock
    EventHistory::Id lastWritten = 0;   // guarded by lock
    bool stopping = false;          // guarded by lock

    // The releasing thread's own: whether viewers were served before the disk answered,
    // and the last message so served.
    bool behind = false;
    EventHistory::Id lastServedEarly = 0;
    std::thread releaser;
};

/** What a program's show log and crew view start from: the first number of this run,
    past the newest message kept in the log's folder, and how to read the newest
    messages kept there. */
struct PublisherStart
{
    EventHistory::Id firstId;

    /** Reads the messages that the crew view keeps from the log, oldest first: a
        year of days costs what one day does, but 1,000 messages still cost more than
        a start without them, so the crew view reads them once it serves. */
    std::function<std::vector<ShownMessage>()> readKept;

    static PublisherStart read (const ShowLogWriter* log);
};
