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
    While it is behind, what comes next reaches the viewers at once.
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
    past the newest message kept in the log's folder, and the reader of that folder.

    The start waits for the folder only up to its patience. A folder that has not
    answered by then (a share that went away) leaves the run numbered from the time
    alone, in microseconds as always: the numbers of a run start there, so they follow
    every number that an earlier run gave unless the clock has been set back since, and
    a viewer that comes back with a number of this run (Last-Event-ID) is sent what
    followed it. The crew view reads the kept messages later, once the folder answers
    (see CrewView::Setup::restoreKept), and leaves out any not numbered below this run's.
*/
struct PublisherStart
{
    EventHistory::Id firstId;

    /** Null where there is no log. */
    std::shared_ptr<ShowLogReader> reader;

    /** Why the run was numbered without the log, for the program to say; else empty. */
    std::string note;

    static PublisherStart read (const ShowLogWriter* log,
                                std::chrono::milliseconds patience = std::chrono::milliseconds (1000));

    /** The same with a reader of the caller's. */
    static PublisherStart read (std::shared_ptr<ShowLogReader> reader, std::chrono::milliseconds patience);
};
