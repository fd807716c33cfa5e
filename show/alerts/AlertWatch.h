#pragma once

#include "AlertChecks.h"
#include "ReferencePerformance.h"
#include "ShowState.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

/** Runs the alerts' checks on a thread of its own: fed by the show's state as it
    publishes (a copy of each message put in a queue, nothing more, on the publishing
    thread), and by the inputs as they come and go; its own clock passes the deadlines
    (a linked cue awaited, a backup's GO, Active Sensing).

    The reference is read first, on a thread of its own that holds nothing of the
    watch's, since a share that stops answering can hold a read for good: the checks of
    cues start once it has been read, with the messages that waited meanwhile; where it
    cannot be read, that is said and only the sources and inputs are checked. Stopping
    never waits for it: a read still under way is left to end by itself.
*/
class AlertWatch : public ShowState::Listener
{
public:
    struct Setup
    {
        /** Reads the reference performance; none where empty. */
        std::function<ReferencePerformance::Found()> readReference;

        AlertNames names;

        /** Each alert, on the watch's thread. It must not wait: it hands the alert on. */
        std::function<void (const Alert&)> alert;

        /** What the watch compares with ("compared with Fri 1 Jan 19:32"), or why it
            compares with nothing; on the watch's thread, once, before any alert. */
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

    /** An Active Sensing byte from a source; any thread. */
    void activeSensing (const juce::String& source, juce::Time time);

    /** Waits until everything queued so far has been checked (for tests). */
    void waitUntilChecked();

    /** The same, until the deadline at most: whether it was all checked. For the end,
        where the reference may still be waited for. */
    bool waitUntilChecked (std::chrono::steady_clock::time_point deadline);

private:
    struct Event
    {
        enum class Kind { message, gone, back, sensing };

        Kind kind = Kind::message;
        ShownMessage message;   // its source and arrival for the others
        juce::String why;
    };

    void add (Event event);
    void run();
    void check (AlertChecks& checks, const Event& event, std::vector<Alert>& alerts);
    std::optional<ReferencePerformance::Found> readReference();

    const Setup setup;

    std::mutex lock;
    std::condition_variable changed;
    std::deque<Event> waiting;          // guarded by lock
    std::size_t waitingBytes = 0;       // guarded by lock
    std::uint64_t numAdded = 0, numChecked = 0, numDropped = 0;  // guarded by lock
    bool stopping = false;              // guarded by lock
    std::condition_variable checked;

    juce::int64 lastArrival = 0;        // the watch's thread's own
    std::thread thread;
};
