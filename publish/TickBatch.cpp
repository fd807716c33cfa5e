/*
 * Gathers one tick's messages with their arrival times through add(), then passes them to the
 * publisher as one batch in handOver().
 */
#include "TickBatch.h"

TickBatch::TickBatch (std::unique_ptr<Publisher> publisherToUse)
    : publisher (std::move (publisherToUse))
{
}

juce::Time TickBatch::getArrivalTime (double stampSeconds, double counterMsNow, juce::Time now)
{
    // A stamp of 12.5 s at counter 12750 is 250 ms old; an age of 0 or less, or of 10000 or more,
    // becomes 0.
    const auto ageMs = counterMsNow - stampSeconds * 1000.0;
    return now - juce::RelativeTime::milliseconds (ageMs > 0.0 && ageMs < 10000.0 ? (juce::int64) ageMs : 0);
}

void TickBatch::add (const MscInfo& msc, const juce::MidiMessage& message, const juce::String& source)
{
    if (publisher == nullptr)
        return;

    const auto* bytes = message.getRawData();
    batch.push_back ({ msc, getArrivalTime (message.getTimeStamp(), juce::Time::getMillisecondCounterHiRes(), juce::Time::getCurrentTime()),
                       source, { bytes, bytes + message.getRawDataSize() } });
}

void TickBatch::handOver()
{
    if (publisher != nullptr && ! batch.empty())
        publisher->publish (std::move (batch));

    // A moved-from vector has unspecified contents, so it is emptied for the next tick.
    batch.clear();
}
