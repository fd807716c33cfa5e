#include "CaptureDecoder.h"
#include "CaptureReader.h"
#include "MscNames.h"

#include <cerrno>
#include <cstring>
#include <ostream>
#include <sstream>

namespace
{
    constexpr const char* programName = "cindravox-decode";

    std::string toJson (const juce::String& text)
    {
        std::string result = "\"";

        for (auto c : text)
        {
            switch (c)
            {
                case '"':   result += "\\\""; break;
                case '\\':  result += "\\\\"; break;
                case '\n':  result += "\\n"; break;
                case '\r':  result += "\\r"; break;
                case '\t':  result += "\\t"; break;
                default:
                    if (c < 0x20)
                        result += "\\u00" + juce::String::toHexString ((int) c).paddedLeft ('0', 2).toStdString();
                    else
                        result += juce::String::charToString (c).toStdString();
            }
        }

        return result + "\"";
    }

    // Local time of day to the millisecond: 21:43:07.512
    juce::String formatTimeOfDay (juce::Time time)
    {
        return time.formatted ("%H:%M:%S.") + juce::String (time.getMilliseconds()).paddedLeft ('0', 3);
    }

    // ISO 8601 in local time, with its offset from UTC always as a number:
    // 2026-12-15T21:43:07.512+01:00
    juce::String formatIsoTime (juce::Time time)
    {
        const auto offsetMinutes = time.getUTCOffsetSeconds() / 60;
        const auto sign = offsetMinutes < 0 ? "-" : "+";
        const auto twoDigits = [] (int value) { return juce::String (value).paddedLeft ('0', 2); };

        return time.formatted ("%Y-%m-%dT") + formatTimeOfDay (time)
             + sign + twoDigits (std::abs (offsetMinutes) / 60) + ":" + twoDigits (std::abs (offsetMinutes) % 60);
    }
}

std::string formatMsc (const MscInfo& msc, const OutputOptions& options, juce::Time arrival,
                       const juce::String& port, const juce::String& sender)
{
    std::ostringstream line;

    if (options.format == CaptureFormat::json)
    {
        line << "{\"deviceId\":" << msc.deviceId
             << ",\"commandFormat\":" << msc.commandFormat
             << ",\"commandFormatName\":" << toJson (getCommandFormatName (msc.commandFormat))
             << ",\"command\":" << msc.command
             << ",\"commandName\":" << toJson (getCommandName (msc.command))
             << ",\"cueNumber\":" << toJson (msc.cueNumber)
             << ",\"cueList\":" << toJson (msc.cueList)
             << ",\"cuePath\":" << toJson (msc.cuePath);

        if (options.withTime)
            line << ",\"time\":" << toJson (formatIsoTime (arrival));

        if (port.isNotEmpty())
            line << ",\"port\":" << toJson (port);

        if (sender.isNotEmpty())
            line << ",\"sender\":" << toJson (sender);

        line << "}";
        return line.str();
    }

    if (options.withTime)
        line << formatTimeOfDay (arrival) << ' ';

    for (const auto& source : { port, sender })
        if (source.isNotEmpty())
            line << '[' << source << "] ";

    juce::StringArray texts;

    for (const auto& text : getMscTexts (msc).inDrawingOrder())
        if (text.isNotEmpty())
            texts.add (text);

    line << texts.joinIntoString (" | ");
    return line.str();
}

void printMsc (std::ostream& out, const MscInfo& msc, const OutputOptions& options, juce::Time arrival,
               const juce::String& port, const juce::String& sender)
{
    out << formatMsc (msc, options, arrival, port, sender) << '\n';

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
                              if (status != 0)
                                  return;

                              if (auto msc = decodeMsc (data, size))
                                  printMsc (out, *msc, options, options.withTime ? juce::Time::getCurrentTime() : juce::Time());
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

    if (framer.getNumTooLong() > 0)
        err << programName << ": " << name << ": " << framer.getNumTooLong() << " System Exclusive message(s) longer than "
            << MidiFramer::maxMessageSize << " bytes skipped" << std::endl;

    out.flush();
    return status;
}
