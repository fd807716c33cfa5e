// Decoding one message: a GO with all three cue fields, a STOP, and a note that is not MSC.
#include "MscInfo.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
    void decode (benchmark::State& state, std::vector<juce::uint8> message)
    {
        for (auto _ : state)
            benchmark::DoNotOptimize (decodeMsc (message.data(), (int) message.size()));
    }
}

BENCHMARK_CAPTURE (decode, go with number list and path,
                   std::vector<juce::uint8> { 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01, 0x31, 0x2e, 0x35, 0x00, 0x32, 0x00, 0x33, 0xf7 })
    ->Name ("decode/go with number list and path");
BENCHMARK_CAPTURE (decode, stop, std::vector<juce::uint8> { 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x02, 0xf7 })->Name ("decode/stop");
BENCHMARK_CAPTURE (decode, note on, std::vector<juce::uint8> { 0x90, 0x3c, 0x64 })->Name ("decode/not msc");
