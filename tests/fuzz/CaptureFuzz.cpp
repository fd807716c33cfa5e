// libFuzzer target: any bytes as a capture through the decode tool's reader, framing
// and output, in both output forms.
#include "CaptureDecoder.h"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const std::string input (reinterpret_cast<const char*> (data), size);

    for (auto format : { CaptureFormat::text, CaptureFormat::json })
    {
        MemoryCaptureInput in (input);
        std::ostringstream out, err;
        OutputOptions options;
        options.format = format;
        options.withTime = format == CaptureFormat::json;
        const auto status = decodeCapture (in, "fuzz", options, out, err);

        if (status != 0 && status != 2)
            __builtin_trap();
    }

    return 0;
}
