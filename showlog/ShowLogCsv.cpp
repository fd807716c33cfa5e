#include "ShowLogCsv.h"
#include "MscJson.h"
#include "MscNames.h"
#include "Timecode.h"

#include <charconv>

namespace
{
    constexpr std::size_t numColumnsWithoutTimecode = 10;
    constexpr std::size_t numColumns = 12;

    // A timecode field holds digits and separators only, so that it needs no quotes.
    std::string timecodeField (const juce::String& text)
    {
        std::string plain;

        for (const auto c : text.substring (0, 16).toStdString())
            if ((c >= '0' && c <= '9') || c == ':' || c == ';')
                plain += c;

        return plain;
    }

    // What a spreadsheet takes for the start of a formula.
    bool looksLikeFormula (std::string_view text)
    {
        return ! text.empty() && std::string_view ("=+-@\t\r").find (text.front()) != std::string_view::npos;
    }

    // Where a spreadsheet may start a cell inside a text: after any locale's separator
    // (a comma, a semicolon, a tab) or a line end, besides the text's start.
    bool isCellBreak (char c)
    {
        return c == ',' || c == ';' || c == '\t' || c == '\r' || c == '\n';
    }

    // A leading apostrophe makes a spreadsheet read the rest of a cell as text. It is put
    // before a formula's start, and before apostrophes that already stand before one, so
    // that reading strips exactly one and gives back every text as it was.
    bool needsTextMark (std::string_view text)
    {
        const auto start = text.find_first_not_of ('\'');
        return start != std::string_view::npos && looksLikeFormula (text.substr (start));
    }

    bool isCellStart (std::string_view text, std::size_t i)
    {
        return i == 0 || isCellBreak (text[i - 1]);
    }

    std::string removeTextMarks (const std::string& text)
    {
        std::string plain;
        plain.reserve (text.size());

        for (std::size_t i = 0; i < text.size(); ++i)
            if (! (text[i] == '\'' && isCellStart (text, i) && needsTextMark (std::string_view (text).substr (i + 1))))
                plain += text[i];

        return plain;
    }

    std::string field (const juce::String& text)
    {
        return ShowLogCsv::formatField (text.toStdString());
    }

    // The time as formatIsoTime writes it. Messages come many to a second, and the
    // calendar and the offset of a second are the costly part: they are worked out once
    // a second, on each thread that writes lines.
    void appendIsoTime (std::string& line, juce::Time time)
    {
        struct Second
        {
            juce::int64 number = -1;
            std::string upToMilliseconds, offset;
        };

        thread_local Second cached;
        const auto ms = time.toMilliseconds();
        const auto second = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;

        if (second != cached.number)
        {
            const auto whole = formatIsoTime (juce::Time (second * 1000)).toStdString();
            cached = { second, whole.substr (0, 20), whole.substr (23) };
        }

        const auto millisecond = (int) (ms - second * 1000);
        line += cached.upToMilliseconds;
        line += (char) ('0' + millisecond / 100);
        line += (char) ('0' + millisecond / 10 % 10);
        line += (char) ('0' + millisecond % 10);
        line += cached.offset;
    }

    std::optional<std::vector<juce::uint8>> parseHex (std::string_view text)
    {
        std::vector<juce::uint8> bytes;

        for (std::size_t i = 0; i < text.size(); i += 3)
        {
            unsigned value = 0;
            const auto pair = text.substr (i, 2);
            const auto [end, error] = std::from_chars (pair.data(), pair.data() + pair.size(), value, 16);

            if (pair.size() != 2 || error != std::errc() || end != pair.data() + 2
                || (i + 2 < text.size() && text[i + 2] != ' '))
                return std::nullopt;

            bytes.push_back ((juce::uint8) value);
        }

        return bytes;
    }
}

const std::string& ShowLogCsv::getHeader()
{
    static const std::string header = "Time,Source,Device id,Command format,Command,Cue,List,Path,Bytes,Id,MSC time,Timecode\r\n";
    return header;
}

const std::string& ShowLogCsv::getHeaderWithoutTimecode()
{
    static const std::string header = "Time,Source,Device id,Command format,Command,Cue,List,Path,Bytes,Id\r\n";
    return header;
}

std::string ShowLogCsv::withoutTimecode (const std::string& lines, std::vector<std::size_t>& ends)
{
    std::string shorter;
    shorter.reserve (lines.size());
    ends.clear();

    for (std::size_t start = 0; start < lines.size();)
    {
        const auto end = lines.find ("\r\n", start);

        if (end == std::string::npos)
            break;

        const auto timecode = lines.rfind (',', end);
        const auto mscTime = timecode != std::string::npos && timecode > start ? lines.rfind (',', timecode - 1) : std::string::npos;
        const auto keep = mscTime != std::string::npos && mscTime >= start ? mscTime : end;
        shorter.append (lines, start, keep - start);
        shorter += "\r\n";
        ends.push_back (shorter.size());
        start = end + 2;
    }

    return shorter;
}

std::string ShowLogCsv::formatField (std::string_view text)
{
    std::string quoted = "\"";
    quoted.reserve (text.size() + 4);

    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (isCellStart (text, i) && needsTextMark (text.substr (i)))
            quoted += '\'';

        if (text[i] == '"')
            quoted += '"';

        quoted += text[i];
    }

    return quoted + '"';
}

std::string ShowLogCsv::readField (const std::string& field)
{
    return removeTextMarks (field);
}

std::string ShowLogCsv::formatHex (const std::vector<juce::uint8>& bytes)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve (bytes.size() * 3);

    for (auto byte : bytes)
    {
        if (! hex.empty())
            hex += ' ';

        hex += digits[byte >> 4];
        hex += digits[byte & 0x0f];
    }

    return hex;
}

std::string ShowLogCsv::formatLine (const ShownMessage& message)
{
    const auto& msc = message.msc;
    std::string line;
    line.reserve (128 + message.bytes.size() * 3);
    appendIsoTime (line, message.arrival);
    line += ',' + field (message.source);
    line += ',' + std::to_string (msc.deviceId);
    line += ',' + field (getCommandFormatName (msc.commandFormat));
    line += ',' + field (getCommandName (msc.command));
    // The cue the command names, a STOP's or a LOAD's as much as a GO's (which is the
    // window's): the report says which cue was stopped. Reading a log takes the bytes.
    const auto named = msc.command == MscCommand::go || message.bytes.empty()
                     ? std::nullopt : readNamedCue (message.bytes.data(), (int) message.bytes.size());
    line += ',' + field (named.has_value() ? named->number : msc.cueNumber);
    line += ',' + field (named.has_value() ? named->list : msc.cueList);
    line += ',' + field (named.has_value() ? named->path : msc.cuePath);
    line += ',' + formatHex (message.bytes);
    line += ',' + std::to_string (message.id);

    const auto mscTime = TimecodeMessages::readMscTime (message.bytes.data(), (int) message.bytes.size());
    line += ',' + (mscTime.has_value() ? mscTime->toString().toStdString() : std::string());
    line += ',' + timecodeField (message.timecode);
    return line + "\r\n";
}

std::vector<std::vector<std::string>> ShowLogCsv::parse (std::string_view text)
{
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string current;
    auto quoted = false;

    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const auto c = text[i];

        if (quoted)
        {
            if (c != '"')
                current += c;
            else if (i + 1 < text.size() && text[i + 1] == '"')
                current += text[++i];
            else
                quoted = false;
        }
        else if (c == '"')
        {
            quoted = true;
        }
        else if (c == ',')
        {
            record.push_back (std::move (current));
            current.clear();
        }
        else if (c == '\n' || c == '\r')
        {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;

            record.push_back (std::move (current));
            records.push_back (std::move (record));
            current.clear();
            record.clear();
        }
        else
        {
            current += c;
        }
    }

    return records;
}

std::optional<ShownMessage> ShowLogCsv::readRecord (const std::vector<std::string>& fields)
{
    if (fields.size() != numColumns && fields.size() != numColumnsWithoutTimecode)
        return std::nullopt;

    ShownMessage message;
    const auto& idText = fields[9];
    const auto [end, error] = std::from_chars (idText.data(), idText.data() + idText.size(), message.id);

    if (idText.empty() || error != std::errc() || end != idText.data() + idText.size())
        return std::nullopt;

    // The bytes say everything the names do; the names are there for people.
    auto bytes = parseHex (fields[8]);
    auto msc = bytes.has_value() ? decodeMsc (bytes->data(), (int) bytes->size()) : std::nullopt;

    if (! msc.has_value())
        return std::nullopt;

    message.arrival = juce::Time::fromISO8601 (juce::String (fields[0]));

    if (message.arrival == juce::Time())
        return std::nullopt;

    message.msc = std::move (*msc);
    message.bytes = std::move (*bytes);
    message.source = juce::String::fromUTF8 (removeTextMarks (fields[1]).c_str());

    if (fields.size() == numColumns)
        message.timecode = timecodeField (fields[11]);

    return message;
}
