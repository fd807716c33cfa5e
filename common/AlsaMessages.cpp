#include "AlsaMessages.h"
#include "Say.h"

#include <juce_core/juce_core.h>

#if JUCE_LINUX
 #include <alsa/asoundlib.h>

 #include <cstdarg>
 #include <cstdio>
 #include <cstring>
 #include <mutex>
 #include <set>
 #include <string>

namespace
{
    // More different lines than ALSA says; past them, nothing more is said.
    constexpr size_t maxLinesKept = 64;

    std::mutex lock;
    std::set<std::string>& getLinesSaid()
    {
        static std::set<std::string> lines;
        return lines;
    }

    void sayOnce (const char* file, int line, const char* function, int error, const char* format, ...)
    {
        char text[512];
        va_list arguments;
        va_start (arguments, format);
        std::vsnprintf (text, sizeof (text), format, arguments);
        va_end (arguments);

        // As ALSA's own handler writes it.
        std::string said = std::string ("ALSA lib ") + file + ":" + std::to_string (line) + ":(" + function + ") " + text;

        if (error != 0)
            said += std::string (": ") + snd_strerror (error);

        {
            const std::lock_guard<std::mutex> guard (lock);
            auto& lines = getLinesSaid();

            if (lines.size() >= maxLinesKept || ! lines.insert (said).second)
                return;
        }

        // ALSA says this on the thread that asked it, which may be one that follows the
        // inputs: never a write of its own.
        Say::line (said);
    }
}

void sayAlsaErrorsOnce()
{
    snd_lib_error_set_handler (sayOnce);
}

#else

void sayAlsaErrorsOnce()
{
}

#endif
