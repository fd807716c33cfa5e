/*
 * Turns MSC messages and cues into JSON text, and times into local-time text. String values in
 * both JSON formatters pass through toJsonString, which adds the quotes and the escapes, while the
 * numeric codes are written bare. The two time formatters take their fields from one getLocalTime
 * breakdown each, so date, time and offset agree.
 */
#include "MscJson.h"
#include "UtcOffset.h"
#include "MscNames.h"

#include <cstdio>
#include <sstream>

std::string toJsonString (const juce::String& text)
{
    // Byte by byte through the text's UTF-8: only ASCII needs escaping, and every other
    // byte stands as it is.
    const auto* utf8 = text.toRawUTF8();
    std::string result;
    // Room for the text and its two quotes; escapes make it longer, and the string then grows by
    // itself.
    result.reserve (text.getNumBytesAsUTF8() + 2);
    result += '"';

    for (auto* p = utf8; *p != 0; ++p)
    {
        // Unsigned, since a UTF-8 byte from 0x80 up would be negative where char is signed and
        // would pass for a control character below.
        const auto c = (unsigned char) *p;

        switch (c)
        {
            case '"':   result += "\\\""; break;
            case '\\':  result += "\\\\"; break;
            case '\n':  result += "\\n"; break;
            case '\r':  result += "\\r"; break;
            case '\t':  result += "\\t"; break;
            default:
                if (c < 0x20)
                {
                    static constexpr char hex[] = "0123456789abcdef";
                    result += "\\u00";
                    result += hex[c >> 4];
                    result += hex[c & 15];
                }
                else
                {
                    result += (char) c;
                }
        }
    }

    result += '"';
    return result;
}

// Formatted from one breakdown by the C library: far cheaper than juce::Time::formatted,
// and the crew view formats a time for every message.
juce::String formatTimeOfDay (juce::Time time)
{
    const auto local = getLocalTime (time);
    char text[32];
    std::snprintf (text, sizeof (text), "%02d:%02d:%02d.%03d", local.hours, local.minutes, local.seconds, local.milliseconds);
    return text;
}

juce::String formatIsoTime (juce::Time time)
{
    const auto local = getLocalTime (time);
    // The sign is printed apart, so hours and minutes are both split from a positive number:
    // -12600 seconds is 210 minutes, written -03:30.
    const auto offsetMinutes = std::abs (local.utcOffsetSeconds) / 60;
    char text[48];
    std::snprintf (text, sizeof (text), "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d",
                   local.year, local.month, local.day, local.hours, local.minutes, local.seconds, local.milliseconds,
                   local.utcOffsetSeconds < 0 ? '-' : '+', offsetMinutes / 60, offsetMinutes % 60);
    return text;
}

std::string formatMscJsonMembers (const MscInfo& msc)
{
    std::ostringstream members;
    // A code without a name still appears as its number, with an empty string as its name.
    members << "\"deviceId\":" << msc.deviceId
            << ",\"commandFormat\":" << msc.commandFormat
            << ",\"commandFormatName\":" << toJsonString (getCommandFormatName (msc.commandFormat))
            << ",\"command\":" << msc.command
            << ",\"commandName\":" << toJsonString (getCommandName (msc.command))
            << ",\"cueNumber\":" << toJsonString (msc.cueNumber)
            << ",\"cueList\":" << toJsonString (msc.cueList)
            << ",\"cuePath\":" << toJsonString (msc.cuePath);
    return members.str();
}

std::string formatNamedCueJson (const MscCue& cue)
{
    return "{\"number\":" + toJsonString (cue.number) + ",\"list\":" + toJsonString (cue.list)
         + ",\"path\":" + toJsonString (cue.path) + "}";
}
