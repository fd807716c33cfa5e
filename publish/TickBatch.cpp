/*
 * Gathers what one tick shows, dating each message from its MIDI stamp and adding the show's
 * timecode of that moment, until handOver() moves the lot to the publisher.
 */
#include "TickBatch.h"

TickBatch::TickBatch (std::unique_ptr<Publisher> publisherToUse)
    : publisher (std::move (publisherToUse))
{
}

juce::Time TickBatch::getArrivalTime (double stampSeconds, double counterMsNow, juce::Time now)
{
    // With the counter at 50000 ms, a stamp of 49.75 s gives an age of 250 ms; a stamp of 0, or
    // one ahead of the counter, is out of range and counts as no age.
    const auto ageMs = counterMsNow - stampSeconds * 1000.0;
    return now - juce::RelativeTime::milliseconds (ageMs > 0.0 && ageMs < 10000.0 ? (juce::int64) ageMs : 0);
}

void TickBatch::add (const MscInfo& msc, const juce::MidiMessage& message, const juce::String& source)
{
    if (publisher == nullptr)
        return;

    const auto* bytes = message.getRawData();
    const auto counterMs = juce::Time::getMillisecondCounterHiRes();
    const auto arrival = getArrivalTime (message.getTimeStamp(), counterMs, juce::Time::getCurrentTime());
    batch.push_back ({ msc, arrival, source, { bytes, bytes + message.getRawDataSize() } });

    // The timecode where it was when the message arrived, on the same clock as the stamp.
    const auto ageMs = juce::Time::getCurrentTime().toMilliseconds() - arrival.toMilliseconds();
    batch.back().timecode = publisher->getShow().getTimecode()->getStamp (counterMs - (double) ageMs);
}

void TickBatch::handOver()
{
    if (publisher != nullptr && ! batch.empty())
        publisher->publish (std::move (batch));

    // A moved-from vector has no promised content, so this makes it empty for the next tick.
    batch.clear();
}
