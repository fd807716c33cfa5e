#include <juce_gui_basics/juce_gui_basics.h>

#include "HelperRoles.h"

#include <benchmark/benchmark.h>

// Fonts and images want JUCE initialised, as in the program.
int main (int argc, char** argv)
{
    // The show log's writer, as the program starts it.
    if (const auto status = runHelperIfAsked (argc, argv))
        return *status;

    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
