#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

/** When each input last sent Active Sensing (FE): a stamp per input, written in place
    by the input's own thread as the byte arrives, and read by whoever watches for its
    silence. Active Sensing is no message to be shown: it never takes a place in a lane,
    a queue or the window, and costs its input one store.
*/
class ActiveSensingBoard
{
public:
    /** The most inputs stamped at once; a newcomer beyond takes the place of the one
        heard longest ago. */
    static constexpr std::size_t maxSources = 512;

    static bool isActiveSensing (const juce::uint8* data, int size) noexcept
    {
        return size == 1 && data != nullptr && data[0] == 0xfe;
    }

    class Stamp
    {
    public:
        void heard (juce::int64 timeMs) noexcept            { lastHeardMs.store (timeMs, std::memory_order_relaxed); }
        juce::int64 getLastHeard() const noexcept           { return lastHeardMs.load (std::memory_order_relaxed); }

    private:
        std::atomic<juce::int64> lastHeardMs { 0 };
    };

    /** The stamp of a source, made the first time it is asked for; any thread. The
        lock is held for a look-up only. */
    std::shared_ptr<Stamp> getStamp (const juce::String& source);

    /** Stamps the source's stamp now (juce::Time's milliseconds); any thread. */
    void heard (const juce::String& source)     { getStamp (source)->heard (juce::Time::currentTimeMillis()); }

    struct Heard
    {
        juce::String source;
        juce::int64 lastHeardMs = 0;
    };

    /** Every source that was heard, with when it was last. */
    std::vector<Heard> readAll() const;

private:
    mutable std::mutex lock;
    std::map<juce::String, std::shared_ptr<Stamp>> stamps;     // guarded by lock
};
