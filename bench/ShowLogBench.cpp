#include "Publisher.h"
#include "ShowLogCsv.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace
{
    // What one 50 ms tick brings at 1,000 messages a second.
    std::vector<ShownMessage> makeTick()
    {
        const std::vector<juce::uint8> bytes { 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01, 0x31, 0x2e, 0x35, 0x00, 0x32, 0xf7 };
        std::vector<ShownMessage> tick (50, { *decodeMsc (bytes.data(), (int) bytes.size()), juce::Time::getCurrentTime(), "stdin", bytes, 0 });
        return tick;
    }

    // The message thread's part of a tick with the show log on: numbering the messages
    // and handing them to the log's writer. Median and 99th percentile over the ticks.
    void tickHandOver (benchmark::State& state)
    {
        const auto folder = juce::File::createTempFile ("cindravox-bench-log");
        std::string reason;
        auto log = ShowLogWriter::open (folder, reason);

        if (log == nullptr)
        {
            state.SkipWithError (reason.c_str());
            return;
        }

        std::vector<double> times;

        {
            Publisher publisher (nullptr, std::move (log), 1, nullptr);

            for (auto _ : state)
            {
                auto tick = makeTick();
                const auto start = std::chrono::steady_clock::now();
                publisher.publish (std::move (tick));
                const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
                state.SetIterationTime (seconds);
                times.push_back (seconds * 1e6);

                // One tick every 50 ms would take too long; a short pause lets the writer
                // keep up as it does at the real rate.
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        }

        folder.deleteRecursively();
        std::sort (times.begin(), times.end());
        state.counters["median_us"] = times[times.size() / 2];
        state.counters["p99_us"] = times[std::min (times.size() - 1, times.size() * 99 / 100)];
    }
}

BENCHMARK (tickHandOver)->Name ("showlog/tick hand-over")->UseManualTime()->Iterations (2000);

namespace
{
    // One line of the log, as the writer's thread makes it for each message.
    void formatLine (benchmark::State& state)
    {
        const auto tick = makeTick();

        for (auto _ : state)
            benchmark::DoNotOptimize (ShowLogCsv::formatLine (tick.front()));
    }
}

BENCHMARK (formatLine)->Name ("showlog/format line");

#if defined (__GLIBC__)
 #include <malloc.h>

namespace
{
    // The heap that the writer's queue takes when the disk stops answering and
    // maxWaiting messages wait: one GO of the crew's usual size each, from a MIDI input
    // with a name of its own.
    void queueMemory (benchmark::State& state)
    {
        const auto folder = juce::File::createTempFile ("cindravox-bench-log");
        std::mutex lock;
        std::condition_variable answered;
        bool disk = false;

        ShowLogTiming timing;
        timing.beforeAppend = [&]
        {
            std::unique_lock<std::mutex> hold (lock);
            answered.wait (hold, [&] { return disk; });
        };

        std::string reason;
        auto log = ShowLogWriter::open (folder, reason, timing);

        if (log == nullptr)
        {
            state.SkipWithError (reason.c_str());
            return;
        }

        std::atomic<std::size_t> numWritten { 0 };
        log->start ({ [&] (ShowLogWriter::Batch batch) { numWritten += batch.size(); }, nullptr });

        const std::vector<juce::uint8> bytes { 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01, 0x31, 0x32, 0x37, 0x2e, 0x35, 0x00, 0x32, 0xf7 };
        const auto msc = *decodeMsc (bytes.data(), (int) bytes.size());
        const juce::String source ("UM-ONE MIDI 1 (hw:2,0,0)");

        for (auto _ : state)
        {
            const auto before = mallinfo2().uordblks;
            std::uint64_t id = 1;

            for (std::size_t i = 0; i < ShowLogWriter::maxWaiting / 50; ++i)
            {
                ShowLogWriter::Batch batch;

                for (int j = 0; j < 50; ++j)
                    batch.push_back ({ msc, juce::Time::getCurrentTime(), source, bytes, id++ });

                log->write (std::move (batch));
            }

            const auto after = mallinfo2().uordblks;
            state.counters["MB_for_100000"] = (double) (after - before) / 1e6;
            state.counters["bytes_each"] = (double) (after - before) / (double) ShowLogWriter::maxWaiting;

            {
                const std::lock_guard<std::mutex> guard (lock);
                disk = true;
            }

            answered.notify_all();
        }

        log.reset();
        folder.deleteRecursively();
    }
}

BENCHMARK (queueMemory)->Name ("showlog/queue of 100,000 messages")->Iterations (1);
#endif
