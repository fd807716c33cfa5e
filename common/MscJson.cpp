#include "MscJson.h"
#include "UtcOffset.h"
#include "MscNames.h"

#include <sstream>

std::string toJsonString (const juce::String& text)
{
    // Byte by byte through the text's UTF-8: only ASCII needs escaping, and every other
    // byte stands as it is.
    const auto* utf8 = text.toRawUTF8();
    std::string result;
    result.reserve (text.getNumBytesAsUTF8() + 2);
    result += '"';

    for (auto* p = utf8; *p != 0; ++p)
    {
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

juce::String formatTimeOfDay (juce::Time time)
{
    return time.formatted ("%H:%M:%S.") + juce::String (time.getMilliseconds()).paddedLeft ('0', 3);
}

juce::String formatIsoTime (juce::Time time)
{
    const auto offsetMinutes = getUtcOffsetSeconds (time) / 60;
    const auto sign = offsetMinutes < 0 ? "-" : "+";
    const auto twoDigits = [] (int value) { return juce::String (value).paddedLeft ('0', 2); };

    return time.formatted ("%Y-%m-%dT") + formatTimeOfDay (time)
         + sign + twoDigits (std::abs (offsetMinutes) / 60) + ":" + twoDigits (std::abs (offsetMinutes) % 60);
}

std::string formatMscJsonMembers (const MscInfo& msc)
{
    std::ostringstream members;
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
