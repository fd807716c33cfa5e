#include <juce_gui_basics/juce_gui_basics.h>

#include "LineOutput.h"
#include "LogFileProcess.h"
#include "OwnProcess.h"
#include "ShowLogReader.h"

#include <gtest/gtest.h>

#if ! JUCE_WINDOWS
 #include <unistd.h>
#endif

#if JUCE_LINUX
 #include <cstdlib>
 #include <dlfcn.h>
#endif

namespace
{
    // Where no display is given, JUCE opens :0. On a machine shared with other test runs
    // that is another run's virtual display, which may end while these tests run, and Xlib
    // then ends the whole process as they finish. Without a DISPLAY the tests run with no
    // display at all, as on a machine that has none; one that is given is used.
    void useOnlyAGivenDisplay()
    {
       #if JUCE_LINUX
        if (const auto* given = std::getenv ("DISPLAY"); given == nullptr || *given == 0)
            ::setenv ("DISPLAY", "none", 1);
       #endif
    }

    // JUCE opens libX11 itself and closes it again before LeakSanitizer looks, which leaves
    // what the library keeps for the life of the process (its table of quarks, made as JUCE
    // opens a display) with no owner and no name: a leak from an unknown module. Held open
    // from the start, the library stays loaded and what it keeps stays its own.
    void keepX11Loaded()
    {
       #if JUCE_LINUX
        ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NODELETE);
       #endif
    }

    // A helper for the helper processes' own tests: sends back what it reads, until the
    // program's end closes.
    int echo (int socket)
    {
       #if JUCE_WINDOWS
        juce::ignoreUnused (socket);
       #else
        char bytes[256];

        for (;;)
        {
            const auto numRead = ::read (socket, bytes, sizeof (bytes));

            if (numRead <= 0)
                return 0;

            if (::write (socket, bytes, (size_t) numRead) != numRead)
                return 1;
        }
       #endif

        return 0;
    }

    // A show log writer on a disk that does not answer until the test makes a file of
    // its program's own (see ShowLogWriterProcessTests).
    int lateShowLogWriter (int socket)
    {
       #if ! JUCE_WINDOWS
        const auto gate = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getChildFile ("cindravox-test-gate-" + juce::String ((int) ::getppid()));

        for (int i = 0; i < 3000 && ! gate.exists(); ++i)
            ::usleep (10000);
       #endif

        return LogFileProcess::serve (socket);
    }
}

// JUCE's message manager, timers and components need JUCE to be initialised for the
// whole run, as an application would be.
int main (int argc, char** argv)
{
    // The program's own helpers too, so that the tests use the real ones.
    if (const auto status = OwnProcess::runIfAsked (argc, argv, { { "test-echo", "test echo", echo },
                                                                      { "test-late-show-log-writer", "test late writer", lateShowLogWriter },
                                                                      LogFileProcess::role,
                                                                      LineOutput::getWriterRole(),
                                                                      { ShowLogReader::roleName, "show log reader", ShowLogReader::serve } }))
        return *status;

    ::testing::InitGoogleTest (&argc, argv);
    useOnlyAGivenDisplay();
    keepX11Loaded();
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
