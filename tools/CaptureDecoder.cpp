/*
 * Turns a capture into printed lines, one for each MSC message found. decodeCapture reads blocks
 * from the input and pushes them into a CaptureReader, whose callback decodes each message and
 * passes it to printMsc, which looks up the department for JSON and leaves the wording to
 * formatMsc. The read loop and the reader's two callbacks share one status variable, and the loop
 * ends once it is not 0. Messages go to out, problems to err.
 */
#include "CaptureDecoder.h"
#include "CaptureReader.h"
#include "MscDepartment.h"
#include "MscJson.h"
#include "MscNames.h"

#include <cerrno>
#include <cstring>
#include <ostream>
#include <sstream>

namespace
{
    constexpr const char* programName = "cindravox-decode";
}

std::string formatMsc (const MscInfo& msc, const OutputOptions& options, juce::Time arrival,
                       const juce::String& port, const juce::String& sender, const juce::String& department)
{
    std::ostringstream line;

    if (options.format == CaptureFormat::json)
    {
        // Each optional member below brings its own leading comma, so this relies on
        // formatMscJsonMembers giving at least one member.
        line << "{" << formatMscJsonMembers (msc);

        if (options.withTime)
            line << ",\"time\":" << toJsonString (formatIsoTime (arrival));

        if (port.isNotEmpty())
            line << ",\"port\":" << toJsonString (port);

        if (sender.isNotEmpty())
            line << ",\"sender\":" << toJsonString (sender);

        if (department.isNotEmpty())
            line << ",\"department\":" << toJsonString (department);

        line << "}";
        return line.str();
    }

    if (options.withTime)
        line << formatTimeOfDay (arrival) << ' ';

    for (const auto& source : { port, sender })
        if (source.isNotEmpty())
            line << '[' << source << "] ";

    // Empty texts are dropped before joining, so that no separator is doubled or left over: "a",
    // "" and "b" give "a | b".
    juce::StringArray texts;

    for (const auto& text : getMscTexts (msc).inDrawingOrder())
        if (text.isNotEmpty())
            texts.add (text);

    line << texts.joinIntoString (" | ");
    return line.str();
}

void printMsc (std::ostream& out, const MscInfo& msc, const juce::uint8* data, int size, const OutputOptions& options,
               juce::Time arrival, const juce::String& port, const juce::String& sender)
{
    // Only the JSON form prints a department, so text output skips the lookup. A message without
    // one passes an empty string, which formatMsc leaves out.
    const auto department = options.format == CaptureFormat::json ? MscDepartment::of (data, size) : std::nullopt;
    out << formatMsc (msc, options, arrival, port, sender, department.has_value() ? department->getKey() : juce::String()) << '\n';

    if (options.flushEachLine)
        out.flush();
}

int decodeCapture (CaptureInput& in, const std::string& name, const OutputOptions& options,
                   std::ostream& out, std::ostream& err)
{
    int status = 0;

    // Text that is not hex ends the reading, and nothing after it is printed.
    CaptureReader reader ([&] (const juce::uint8* data, int size)
                          {
                              // The loop tests status only between blocks, so the rest of a block
                              // could still bring messages here after an error.
                              if (status != 0)
                                  return;

                              if (auto msc = decodeMsc (data, size))
                              {
                                  // The clock is read once, so that the printed line and the
                                  // publisher carry the same time, and not at all where neither
                                  // uses it.
                                  const auto now = options.withTime || options.publisher != nullptr ? juce::Time::getCurrentTime() : juce::Time();
                                  printMsc (out, *msc, data, size, options, now);

                                  if (options.publisher != nullptr)
                                      options.publisher->publish ({ { *msc, now, name, { data, data + size } } });
                              }
                          },
                          [&] (const CaptureReader::Error& error)
                          {
                              if (status == 0)
                                  err << programName << ": " << name << ":" << error.line << ":" << error.column << ": " << error.reason << std::endl;

                              status = 2;
                          });

    char buffer[65536];

    while (status == 0)
    {
        const auto numRead = in.read (buffer, sizeof (buffer));

        if (numRead < 0)
        {
            err << programName << ": " << name << ": " << std::strerror (errno) << std::endl;
            status = 1;
        }
        else if (numRead == 0)
        {
            // Status is still 0 here unless a callback changes it during finish(), so the break is
            // what ends the loop.
            reader.finish();
            break;
        }
        else
        {
            reader.push (buffer, (size_t) numRead);
        }
    }

    // After an error, the message it interrupted is not worth a second report.
    const auto& framer = reader.getFramer();

    if (status == 0 && framer.getNumUnfinished() > 0)
        err << programName << ": " << name << ": " << framer.getNumUnfinished() << " unfinished System Exclusive message(s) skipped" << std::endl;

    // Reported even after an error. Skipped messages do not change status, so a capture that only
    // lost some still returns 0.
    if (framer.getNumTooLong() > 0)
        err << programName << ": " << name << ": " << framer.getNumTooLong() << " System Exclusive message(s) longer than "
            << MidiFramer::maxMessageSize << " bytes skipped" << std::endl;

    out.flush();
    return status;
}
