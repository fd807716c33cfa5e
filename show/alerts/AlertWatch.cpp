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

    // How often a wait for the reference looks whether the watch is stopping.
    constexpr int stopCheckMs = 50;
}

AlertWatch::AlertWatch (Setup setupToUse) : setup (std::move (setupToUse))
{
    thread = std::thread ([this] { run(); });
}

AlertWatch::~AlertWatch()
{
    stop();
}

void AlertWatch::stop()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
    }

    changed.notify_one();
    checked.notify_all();

    if (thread.joinable())
        thread.join();
}

void AlertWatch::add (Event event)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        const auto numBytes = getNumBytes (event.message);

        if (stopping)
            return;

        if (waiting.size() >= maxWaiting || waitingBytes + numBytes > maxWaitingBytes)
        {
            ++numDropped;
            return;
        }

        waitingBytes += numBytes;
        ++numAdded;
        waiting.push_back (std::move (event));
    }

    changed.notify_one();
}

void AlertWatch::showChanged (const std::vector<ShowState::Department>&, const ShownMessage* message)
{
    // The departments of an earlier run, taken from the log, are no part of tonight.
    if (message != nullptr)
        add ({ Event::Kind::message, *message, {} });
}

void AlertWatch::inputGone (const juce::String& source, const juce::String& why)
{
    ShownMessage message;
    message.source = source;
    message.arrival = juce::Time::getCurrentTime();
    add ({ Event::Kind::gone, std::move (message), why });
}

void AlertWatch::inputBack (const juce::String& source)
{
    ShownMessage message;
    message.source = source;
    message.arrival = juce::Time::getCurrentTime();
    add ({ Event::Kind::back, std::move (message), {} });
}

void AlertWatch::activeSensing (const juce::String& source, juce::Time time)
{
    ShownMessage message;
    message.source = source;
    message.arrival = time;
    add ({ Event::Kind::sensing, std::move (message), {} });
}

void AlertWatch::waitUntilChecked()
{
    std::unique_lock<std::mutex> guard (lock);
    const auto target = numAdded;
    checked.wait (guard, [&] { return numChecked >= target || stopping; });
}

bool AlertWatch::waitUntilChecked (std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock<std::mutex> guard (lock);
    const auto target = numAdded;
    return checked.wait_until (guard, deadline, [&] { return numChecked >= target || stopping; }) && numChecked >= target;
}

std::optional<ReferencePerformance::Found> AlertWatch::readReference()
{
    // What the reader hands back, shared with it alone: it may outlive the watch.
    struct Answer
    {
        std::mutex lock;
        std::condition_variable given;
        std::optional<ReferencePerformance::Found> found;
    };

    const auto answer = std::make_shared<Answer>();

    std::thread ([answer, read = setup.readReference]
    {
        auto found = read();
        const std::lock_guard<std::mutex> guard (answer->lock);
        answer->found = std::move (found);
        answer->given.notify_all();
    }).detach();

    std::unique_lock<std::mutex> guard (answer->lock);

    for (;;)
    {
        if (answer->found.has_value())
            return std::move (answer->found);

        {
            const std::lock_guard<std::mutex> watchGuard (lock);

            if (stopping)
                return {};
        }

        answer->given.wait_for (guard, std::chrono::milliseconds (stopCheckMs));
    }
}

void AlertWatch::check (AlertChecks& checks, const Event& event, std::vector<Alert>& alerts)
{
    const auto time = event.message.arrival.toMilliseconds();
    auto& inputs = checks.getInputs();

    switch (event.kind)
    {
        case Event::Kind::message:
        {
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
    }
}

void AlertWatch::run()
{
    std::shared_ptr<const ReferenceShow> reference;

    if (setup.readReference)
    {
        const auto read = readReference();

        if (! read.has_value())
            return;

        const auto& found = *read;

        if (! found.rows.empty())
            reference = std::make_shared<const ReferenceShow> (found.rows);

        if (setup.reference)
            setup.reference (found.rows.empty() ? found.problem + "; only sources and inputs are checked"
                                                : "compared with " + ReferencePerformance::describe (found.rows).toStdString(),
                             found.rows.empty());
    }

    AlertChecks checks (reference, setup.names);
    std::unique_lock<std::mutex> guard (lock);

    for (;;)
    {
        if (waiting.empty() && ! stopping)
        {
            auto sleepMs = maxSleepMs;

            if (const auto next = checks.getNextDeadline())
                sleepMs = juce::jlimit<juce::int64> (0, maxSleepMs, next->toMilliseconds() + 1 - juce::Time::currentTimeMillis());

            changed.wait_for (guard, std::chrono::milliseconds (sleepMs));
        }

        if (stopping)
            return;

        auto events = std::move (waiting);
        waiting.clear();
        waitingBytes = 0;
        guard.unlock();

        std::vector<Alert> alerts;

        for (const auto& event : events)
            check (checks, event, alerts);

        const auto said = checks.advance (juce::Time::getCurrentTime());
        alerts.insert (alerts.end(), said.begin(), said.end());

        if (setup.alert)
            for (const auto& alert : alerts)
                setup.alert (alert);

        guard.lock();
        numChecked += events.size();
        checked.notify_all();
    }
}
