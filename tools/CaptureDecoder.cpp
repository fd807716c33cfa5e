#include "CaptureDecoder.h"
#include "MscNames.h"

#include <istream>
#include <ostream>
#include <sstream>

SysexFramer::SysexFramer (std::function<void (const juce::uint8*, int)> messageReceived)
    : onMessage (std::move (messageReceived))
{
}

void SysexFramer::push (juce::uint8 byte)
{
    if (byte >= 0xf8)
        return; // real-time bytes may come anywhere, and belong to no message

    if (byte == 0xf7)
    {
        if (inMessage)
        {
            if (tooLong)
            {
                ++numTooLong;
            }
            else
            {
                message.push_back (byte);
                onMessage (message.data(), (int) message.size());
            }
        }

        inMessage = false;
        return;
    }

    if (byte >= 0x80)
    {
        if (inMessage)
            endUnfinished();

        if (byte == 0xf0)
        {
            inMessage = true;
            tooLong = false;
            message.clear();
            message.push_back (byte);
        }

        return;
    }

    if (! inMessage || tooLong)
        return;

    if (message.size() + 1 >= maxMessageSize)
    {
        tooLong = true;
        message.clear();
        message.shrink_to_fit();
        return;
    }

    message.push_back (byte);
}

void SysexFramer::finish()
{
    if (inMessage)
        endUnfinished();
}

void SysexFramer::endUnfinished()
{
    ++numUnfinished;
    inMessage = false;
    tooLong = false;
    message.clear();
}

HexTextParser::HexTextParser (std::function<void (juce::uint8)> byteReceived)
    : onByte (std::move (byteReceived))
{
}

bool HexTextParser::push (char c)
{
    if (c == '\n')
    {
        inComment = false;
        const auto ok = endToken();

        if (ok)
            ++lineNumber;

        return ok;
    }

    if (inComment)
        return true;

    if (c == '#')
    {
        inComment = true;
        return endToken();
    }

    if (c == ' ' || c == '\t' || c == '\r' || c == ',' || c == '\v' || c == '\f')
        return endToken();

    // "0x" and two digits is the longest token there is.
    if (token.size() >= 4)
        return false;

    token += c;
    return true;
}

bool HexTextParser::finish()
{
    return endToken();
}

bool HexTextParser::endToken()
{
    if (token.empty())
        return true;

    auto digits = token;

    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits = digits.substr (2);

    const auto isHexDigit = [] (char d) { return juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) d) >= 0; };

    if (digits.size() != 2 || ! isHexDigit (digits[0]) || ! isHexDigit (digits[1]))
        return false;

    token.clear();
    onByte ((juce::uint8) (juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) digits[0]) * 16
                           + juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) digits[1])));
    return true;
}

namespace
{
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

    bool isWhitespace (char c)
    {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
    }
}

std::string formatMsc (const MscInfo& msc, CaptureFormat format)
{
    if (format == CaptureFormat::json)
    {
        std::ostringstream line;
        line << "{\"deviceId\":" << msc.deviceId
             << ",\"commandFormat\":" << msc.commandFormat
             << ",\"commandFormatName\":" << toJson (getCommandFormatName (msc.commandFormat))
             << ",\"command\":" << msc.command
             << ",\"commandName\":" << toJson (getCommandName (msc.command))
             << ",\"cueNumber\":" << toJson (msc.cueNumber)
             << ",\"cueList\":" << toJson (msc.cueList)
             << ",\"cuePath\":" << toJson (msc.cuePath)
             << "}";
        return line.str();
    }

    juce::StringArray texts;

    for (const auto& text : getMscTexts (msc).inDrawingOrder())
        if (text.isNotEmpty())
            texts.add (text);

    return texts.joinIntoString (" | ").toStdString();
}

int decodeCapture (std::istream& in, const std::string& name, CaptureFormat format,
                   std::ostream& out, std::ostream& err)
{
    SysexFramer framer ([&] (const juce::uint8* data, int size)
    {
        if (auto msc = decodeMsc (data, size))
            out << formatMsc (*msc, format) << '\n';
    });

    HexTextParser parser ([&] (juce::uint8 byte) { framer.push (byte); });

    enum class Form { unknown, binary, text };
    auto form = Form::unknown;
    int status = 0;
    char buffer[65536];

    while (status == 0 && in)
    {
        in.read (buffer, sizeof (buffer));
        const auto numRead = (size_t) in.gcount();

        for (size_t i = 0; i < numRead; ++i)
        {
            const auto c = buffer[i];

            if (form == Form::unknown && ! isWhitespace (c))
                form = (unsigned char) c >= 0x80 ? Form::binary : Form::text;

            if (form == Form::binary)
            {
                framer.push ((juce::uint8) c);
            }
            else if (! parser.push (c))
            {
                err << name << ":" << parser.getLineNumber() << ": not hexadecimal byte pairs" << std::endl;
                status = 2;
                break;
            }
        }
    }

    if (in.bad())
    {
        err << name << ": cannot be read" << std::endl;
        return 1;
    }

    if (status == 0 && form == Form::text && ! parser.finish())
    {
        err << name << ":" << parser.getLineNumber() << ": not hexadecimal byte pairs" << std::endl;
        status = 2;
    }

    // After text that is not hex, the message it interrupted is not worth a second line.
    if (status == 0)
        framer.finish();

    if (framer.getNumUnfinished() > 0)
        err << name << ": " << framer.getNumUnfinished() << " unfinished System Exclusive message(s) skipped" << std::endl;

    if (framer.getNumTooLong() > 0)
        err << name << ": " << framer.getNumTooLong() << " System Exclusive message(s) longer than "
            << SysexFramer::maxMessageSize << " bytes skipped" << std::endl;

    return status;
}
