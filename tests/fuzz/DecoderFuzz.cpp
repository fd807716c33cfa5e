// libFuzzer target: any bytes as one MIDI message through the monitor's decoder.
#include "MscInfo.h"
#include "MscNames.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (auto msc = decodeMsc (data, (int) size))
    {
        // Every cue text comes from bytes between the header and the last byte.
        const auto totalCueLength = msc->cueNumber.length() + msc->cueList.length() + msc->cuePath.length();

        if (totalCueLength > (int) size - 7 && totalCueLength > 0)
            __builtin_trap();

        if (msc->command != MscCommand::go && totalCueLength > 0)
            __builtin_trap();

        getMscTexts (*msc);
    }

    return 0;
}
