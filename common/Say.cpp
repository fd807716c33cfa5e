/*
 * Sends the program's lines to one LineOutput on standard error, shared by every caller. Quitting
 * stops that output by a deadline but leaves the object in place.
 */
#include "Say.h"

LineOutput& Say::standardError()
{
    // Never destroyed: a thread of the program's may say something while its statics go.
    static auto* output = []
    {
        // Runs once, even where several threads say their first line together: the others wait for
        // the static to be initialised.
        LineOutput::Settings settings;
        settings.name = "standard error";
        settings.programName = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFileNameWithoutExtension().toStdString();
        return std::make_unique<LineOutput> (LineOutput::makeSinkFor (2), std::move (settings)).release();
    }();

    return *output;
}

void Say::line (std::string text)
{
    standardError().say (std::move (text));
}

void Say::counted (const std::string& before, long long count, const std::string& after)
{
    standardError().sayCounted (before, count, after);
}

void Say::repeated (const std::string& text)
{
    standardError().sayRepeated (text);
}

void Say::quit()
{
    quit (std::chrono::steady_clock::now() + quitPatience);
}

void Say::quit (std::chrono::steady_clock::time_point deadline)
{
    standardError().stop (deadline);
}
