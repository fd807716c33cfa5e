/*
 * Hands events from whichever thread reports them to one checking thread through a bounded queue.
 * add() queues each under the lock; run() moves the whole queue out, releases the lock, feeds the
 * events to its own AlertChecks, advances that to the present and then calls back with the alerts.
 * A second thread reads the reference and delivers it as one more event, so the checking thread
 * alone touches the checks. stop() raises a flag that both threads heed, then joins them.
 */
#include "AlertWatch.h"

namespace
{
    std::size_t getNumBytes (const ShownMessage& message)
    {
        return sizeof (ShownMessage) + message.bytes.size() + (std::size_t) message.source.getNumBytesAsUTF8()
             + (std::size_t) (message.msc.cueNumber.getNumBytesAsUTF8() + message.msc.cueList.getNumBytesAsUTF8()
                              + message.msc.cuePath.getNumBytesAsUTF8());
    }

    // The longest the thread sleeps with nothing due: a clock set forward is noticed.
    constexpr juce::int64 maxSleepMs = 250;
}

AlertWatch::AlertWatch (Setup setupToUse) : setup (std::move (setupToUse))
{
    thread = std::thread ([this] { run(); });

    if (setup.readReference)
        referenceThread = std::thread ([this] { readReference(); });
}

AlertWatch::~AlertWatch()
{
    stop();
}

// Must be called from neither of the two threads, as a thread cannot join itself. A second call,
// such as the destructor's after an explicit one, finds nothing left to join.
void AlertWatch::stop()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
    }

    changed.notify_one();
    checked.notify_all();
    stopped.notify_all();

    // Comes after the flag: when the reading returns to readReference(), add() discards its result
    // and the wait for a retry ends at once.
    if (setup.stopReading)
        setup.stopReading();

    if (referenceThread.joinable())
        referenceThread.join();

    if (thread.joinable())
        thread.join();
}

void AlertWatch::readReference()
{
    for (;;)
    {
        const auto found = setup.readReference();

        // Learnt here, so that a long reference holds up no check.
        Event event;
        event.kind = Event::Kind::reference;
        event.isProblem = found.rows.empty();

        // With no rows the event's reference stays null, and check() then leaves the present one
        // in place.
        if (! found.rows.empty())
        {
            event.reference = std::make_shared<const ReferenceShow> (found.rows);
            event.why = "compared with " + ReferencePerformance::describe (found.rows);
        }
        else
        {
            event.why = found.problem + (found.notAnswering ? "; meanwhile only sources and inputs are checked"
                                                            : "; only sources and inputs are checked");
        }

        add (std::move (event));

        if (! found.notAnswering)
            return;

        std::unique_lock<std::mutex> guard (lock);

        if (stopped.wait_for (guard, setup.referenceRetry, [this] { return stopping; }))
            return;
    }
}

void AlertWatch::add (Event event)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        const auto numBytes = getNumBytes (event.message);

        if (stopping)
            return;

        // What the reference is, which comes once or a few times, is never left out.
        if (event.kind != Event::Kind::reference && (waiting.size() >= maxWaiting || waitingBytes + numBytes > maxWaitingBytes))
        {
            ++numDropped;
            return;
        }

        waitingBytes += numBytes;
        // Counts what was queued, not what was left out, so waitUntilChecked() never waits for a
        // dropped event.
        ++numAdded;
        waiting.push_back (std::move (event));
    }

    changed.notify_one();
}

void AlertWatch::showChanged (const std::vector<ShowState::Department>&, const ShownMessage* message)
{
    // The departments of an earlier run, taken from the log, are no part of tonight.
    if (message != nullptr)
        add ({ Event::Kind::message, *message, {}, {}, false });
}

void AlertWatch::inputGone (const juce::String& source, const juce::String& why)
{
    ShownMessage message;
    message.source = source;
    message.arrival = juce::Time::getCurrentTime();
    add ({ Event::Kind::gone, std::move (message), why, {}, false });
}

void AlertWatch::inputBack (const juce::String& source)
{
    ShownMessage message;
    message.source = source;
    message.arrival = juce::Time::getCurrentTime();
    add ({ Event::Kind::back, std::move (message), {}, {}, false });
}

void AlertWatch::sessionSaid (const std::string& line)
{
    static constexpr std::string_view prefix = "network MIDI: ";

    if (line.rfind (prefix, 0) != 0)
        return;

    const auto text = juce::String::fromUTF8 (line.c_str() + prefix.size());
    // The last ") " splits the line, so brackets in a name stay with it: "Desk (A) (ADDRESS) left:
    // silent" gives the source "Desk (A) (ADDRESS)" and the news "left: silent".
    const auto close = text.lastIndexOf (") ");

    if (close < 0)
        return;

    const auto source = text.substring (0, close + 1);
    const auto what = text.substring (close + 2);

    if (what == "joined")
        inputBack (source);
    else if (what.startsWith ("left") || what.startsWith ("lost"))
        inputGone (source, "left");
}

void AlertWatch::activeSensing (const juce::String& source, juce::Time time)
{
    ShownMessage message;
    message.source = source;
    message.arrival = time;
    add ({ Event::Kind::sensing, std::move (message), {}, {}, false });
}

void AlertWatch::waitUntilChecked()
{
    std::unique_lock<std::mutex> guard (lock);
    // Fixed before the wait, so events queued later do not prolong it.
    const auto target = numAdded;
    checked.wait (guard, [&] { return numChecked >= target || stopping; });
}

void AlertWatch::check (AlertChecks& checks, const Event& event, std::vector<Alert>& alerts)
{
    const auto time = event.message.arrival.toMilliseconds();
    auto& inputs = checks.getInputs();

    switch (event.kind)
    {
        case Event::Kind::message:
        {
            // Zero means no message yet, so the first one announces no new performance. The
            // callback comes before take(), so this message's own alerts are handed on after it.
            if (lastArrival != 0 && time - lastArrival > ReferencePerformance::defaultGapMs && setup.performanceBegins)
                setup.performanceBegins();

            lastArrival = time;
            const auto said = checks.take (event.message);
            alerts.insert (alerts.end(), said.begin(), said.end());
            return;
        }

        case Event::Kind::gone:     inputs.gone (event.message.source, time, event.why, alerts); return;
        case Event::Kind::back:     inputs.back (event.message.source, time, alerts); return;
        case Event::Kind::sensing:  inputs.activeSensing (event.message.source, time, alerts); return;

        case Event::Kind::reference:
        {
            if (event.reference != nullptr)
                checks.compareWith (event.reference);

            // A folder that goes on not answering is said once, not at every try.
            if (event.why.toStdString() != referenceSaid && setup.reference)
                setup.reference (event.why.toStdString(), event.isProblem);

            referenceSaid = event.why.toStdString();
            return;
        }
    }
}

void AlertWatch::lookAtSensing (AlertChecks& checks, std::vector<Alert>& alerts)
{
    if (setup.sensing == nullptr)
        return;

    // Takes the place of the last look's stamps, so sources no longer on the board are forgotten.
    std::map<juce::String, juce::int64> seen;

    for (const auto& heard : setup.sensing->readAll())
    {
        const auto before = sensingSeen.find (heard.source);

        // A stamp is passed on once: activeSensing() marks a gone source as back, so a stamp of
        // 5000 read at two looks would otherwise revive a source reported gone in between.
        if (before == sensingSeen.end() || before->second != heard.lastHeardMs)
            checks.getInputs().activeSensing (heard.source, heard.lastHeardMs, alerts);

        seen[heard.source] = heard.lastHeardMs;
    }

    sensingSeen.swap (seen);
}

void AlertWatch::run()
{
    AlertChecks checks ({}, setup.names);
    std::unique_lock<std::mutex> guard (lock);

    for (;;)
    {
        if (waiting.empty() && ! stopping)
        {
            auto sleepMs = maxSleepMs;

            // The extra millisecond is there because the cue and input checks count a deadline as
            // passed only when the time is beyond it: one at 10000, seen at 9900, gives 101 ms. An
            // overdue one gives 0, and a far one is cut to maxSleepMs.
            if (const auto next = checks.getNextDeadline())
                sleepMs = juce::jlimit<juce::int64> (0, maxSleepMs, next->toMilliseconds() + 1 - juce::Time::currentTimeMillis());

            changed.wait_for (guard, std::chrono::milliseconds (sleepMs));
        }

        if (stopping)
            return;

        // Taken whole so that callers of add() wait only briefly for the lock; clear() is needed
        // because a moved-from deque has no guaranteed content.
        auto events = std::move (waiting);
        waiting.clear();
        waitingBytes = 0;
        guard.unlock();

        // The stamps first: each is at least as new as any message waiting, so that a
        // message's arrival never passes a deadline that a stamp had already moved.
        std::vector<Alert> alerts;
        lookAtSensing (checks, alerts);

        for (const auto& event : events)
            check (checks, event, alerts);

        // Runs after the queued events, so that a linked GO already waiting is matched before the
        // clock passes its deadline.
        const auto said = checks.advance (juce::Time::getCurrentTime());
        alerts.insert (alerts.end(), said.begin(), said.end());

        if (setup.alert)
            for (const auto& alert : alerts)
                setup.alert (alert);

        guard.lock();
        // Counted only after the callbacks have returned, so waitUntilChecked() also waits for
        // these alerts to be handed on.
        numChecked += events.size();
        checked.notify_all();
    }
}
