#pragma once

#include "ActiveSensing.h"
#include "AlertChecks.h"
#include "ReferencePerformance.h"
#include "ShowState.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

/** Runs the alerts' checks on a thread of its own: fed by the show's state as it
    publishes (a copy of each message put in a queue, nothing more, on the publishing
    thread), and by the inputs as they come and go; its own clock passes the deadlines
    (a linked cue awaited, a backup's GO, Active Sensing).

    The reference is read on a thread of its own, so that a log's folder that does not
    answer holds no check: the sources and inputs are checked from the start, and the
    cues from the moment the reference has been read. Where the folder did not answer,
    that is said and the reading is tried again every referenceRetry.
*/
class AlertWatch : public ShowState::Listener
{
public:
    struct Setup
    {
        /** Reads the reference performance, with a deadline; none where empty. */
        std::function<ReferencePerformance::Found()> readReference;

        /** Ends a reading under way at once (the reader's stop()), for the end. */
        std::function<void()> stopReading;

        /** How long after a log's folder that did not answer the reference is read again. */
        std::chrono::milliseconds referenceRetry { 5000 };

        AlertNames names;

        /** When each input last sent Active Sensing, read as the watch looks (at least
            every few hundred milliseconds); none where null. */
        std::shared_ptr<ActiveSensingBoard> sensing;

        /** Each alert, on the watch's thread. It must not wait: it hands the alert on. */
        std::function<void (const Alert&)> alert;

        /** What the watch compares with ("compared with Fri 1 Jan 19:32"), or why it
            compares with nothing; on the watch's thread, each time that changes. */
        std::function<void (const std::string& reference, bool isProblem)> reference;

        /** A new performance begins (after a quiet spell of the performance gap): the
            alerts kept for the last are done with. On the watch's thread. */
        std::function<void()> performanceBegins;
    };

    /** The most messages and bytes that wait for the watch; beyond, the newest are
        counted and left out (the checks then miss them, as a stage manager would a
        message never shown). */
    static constexpr std::size_t maxWaiting = 65536;
    static constexpr std::size_t maxWaitingBytes = 16 * 1024 * 1024;


    explicit AlertWatch (Setup setup);

    /** Stops the thread; nothing is called after it returns, and what is handed to the
        watch after is left out. */
    void stop();

    ~AlertWatch() override;

    /** Called on the publishing thread: queues the message. */
    void showChanged (const std::vector<ShowState::Department>& departments, const ShownMessage* message) override;

    /** An input said it has gone (why: "unplugged", "left"), or is back; any thread. */
    void inputGone (const juce::String& source, const juce::String& why);
    void inputBack (const juce::String& source);

    /** A line of a network MIDI session's news ("network MIDI: NAME (ADDRESS) left:
        silent for 60 s"): a participant that left or was lost is gone, one that joined
        is back; other lines are nothing to the watch. Any thread. */
    void sessionSaid (const std::string& line);

    /** An Active Sensing byte from a source; any thread. An input's own thread stamps
        the setup's sensing board instead, which costs it no place in this queue. */
    void activeSensing (const juce::String& source, juce::Time time);

    /** Waits until everything queued so far has been checked (for tests). */
    void waitUntilChecked();

private:
    struct Event
    {
        enum class Kind { message, gone, back, sensing, reference };

        Kind kind = Kind::message;
        ShownMessage message;   // its source and arrival for the others
        juce::String why;       // and what the reference is, or why there is none

        std::shared_ptr<const ReferenceShow> reference;
        bool isProblem = false;
    };

    void add (Event event);
    void run();
    void readReference();
    void check (AlertChecks& checks, const Event& event, std::vector<Alert>& alerts);
    void lookAtSensing (AlertChecks& checks, std::vector<Alert>& alerts);

    const Setup setup;

    std::mutex lock;
    std::condition_variable changed;
    std::deque<Event> waiting;          // guarded by lock
    std::size_t waitingBytes = 0;       // guarded by lock
    std::uint64_t numAdded = 0, numChecked = 0, numDropped = 0;  // guarded by lock
    bool stopping = false;              // guarded by lock
    std::condition_variable checked;

    juce::int64 lastArrival = 0;        // the watch's thread's own
    std::string referenceSaid;          // the watch's thread's own
    std::map<juce::String, juce::int64> sensingSeen;   // likewise: bounded as the board is
    std::condition_variable stopped;
    std::thread thread, referenceThread;
};
