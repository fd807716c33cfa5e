#include "ShowLogFolder.h"
#include "ShowLogCsv.h"

#include <algorithm>

#if ! JUCE_WINDOWS
 #include <dirent.h>
#endif

juce::File ShowLogFolder::getDefault()
{
   #if JUCE_WINDOWS
    return juce::File::getSpecialLocation (juce::File::windowsLocalAppData).getChildFile ("Cindravox").getChildFile ("Show log");
   #elif JUCE_MAC
    return juce::File ("~/Library/Logs/Cindravox");
   #else
    // The XDG base directory rules: a relative path in the variable is to be ignored.
    const auto stateHome = juce::SystemStats::getEnvironmentVariable ("XDG_STATE_HOME", {});
    const auto base = juce::File::isAbsolutePath (stateHome) ? juce::File (stateHome)
                                                             : juce::File ("~/.local/state");
    return base.getChildFile ("cindravox").getChildFile ("show-log");
   #endif
}

juce::String ShowLogFolder::getFileName (juce::Time time)
{
    return time.formatted ("%Y-%m-%d") + ".csv";
}

bool ShowLogFolder::isDayFileName (std::string_view name)
{
    static constexpr std::string_view pattern = "dddd-dd-dd.csv";

    if (name.size() != pattern.size())
        return false;

    for (std::size_t i = 0; i < name.size(); ++i)
        if (pattern[i] == 'd' ? (name[i] < '0' || name[i] > '9') : name[i] != pattern[i])
            return false;

    return true;
}

namespace
{
    // The names in a folder. JUCE's iterator asks the system about each file as well
    // (a stat and an access check each), which a year of days makes felt at the start.
    std::vector<std::string> listNames (const juce::File& folder)
    {
        std::vector<std::string> names;

       #if JUCE_WINDOWS
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
            names.push_back (entry.getFile().getFileName().toStdString());
       #else
        if (auto* directory = opendir (folder.getFullPathName().toRawUTF8()))
        {
            while (const auto* entry = readdir (directory))
                names.emplace_back (entry->d_name);

            closedir (directory);
        }
       #endif

        return names;
    }
}

std::vector<ShowLogFolder::Day> ShowLogFolder::listDays (const juce::File& folder, bool withSizes)
{
    std::vector<Day> days;

    for (const auto& name : listNames (folder))
    {
        if (! isDayFileName (name))
            continue;

        const auto fileName = juce::String::fromUTF8 (name.c_str());

        if (! withSizes)
        {
            days.push_back ({ fileName, 0 });
            continue;
        }

        // A folder with a day's name is not a day.
        if (const auto file = folder.getChildFile (fileName); file.existsAsFile())
            days.push_back ({ fileName, file.getSize() });
    }

    std::sort (days.begin(), days.end(), [] (const Day& a, const Day& b) { return a.fileName > b.fileName; });
    return days;
}

ShowLogFolder::Piece ShowLogFolder::readPiece (const juce::File& file, juce::int64 offset, std::size_t maxBytes, bool fromEnd)
{
    Piece piece;
    juce::FileInputStream in (file);

    // A folder with a day's name is not a day.
    if (! in.openedOk() || file.isDirectory())
        return piece;

    piece.found = true;
    piece.fileSize = in.getTotalLength();
    const auto wanted = (juce::int64) maxBytes;
    piece.offset = fromEnd ? std::max<juce::int64> (0, piece.fileSize - wanted)
                           : std::clamp<juce::int64> (offset, 0, piece.fileSize);
    piece.bytes.resize ((std::size_t) std::min (wanted, piece.fileSize - piece.offset));

    if (piece.bytes.empty())
        return piece;

    if (! in.setPosition (piece.offset))
    {
        piece.bytes.clear();
        return piece;
    }

    const auto numRead = in.read (piece.bytes.data(), (int) piece.bytes.size());
    piece.bytes.resize ((std::size_t) std::max (0, numRead));
    return piece;
}

namespace
{
    // The records of the last tailSize bytes of a file, from its first line there that
    // reads as a record of the log's own (a line end inside a quoted field would start
    // the text in the middle of one); whole is set where that is the whole file.
    std::vector<std::vector<std::string>> parseTail (const ShowLogFolder::Piece& piece, bool& whole)
    {
        whole = piece.offset == 0;

        if (! piece.found || piece.offset + (juce::int64) piece.bytes.size() != piece.fileSize)
        {
            whole = true;
            return {};
        }

        const std::string_view text (piece.bytes);

        if (whole)
            return ShowLogCsv::parse (text);

        constexpr int maxTries = 8;
        auto at = text.find ("\r\n");

        for (int i = 0; i < maxTries && at != std::string::npos; ++i, at = text.find ("\r\n", at + 2))
        {
            auto records = ShowLogCsv::parse (text.substr (at + 2));

            if (! records.empty() && ShowLogCsv::readRecord (records.front()).has_value())
                return records;
        }

        return {};
    }
}

std::optional<std::vector<ShownMessage>> ShowLogFolder::readNewest (const Access& access, std::size_t maxCount)
{
    // Read from the end, a larger tail each time until it holds enough: a day of tens of
    // MB, or a year of days, costs the start no more than the messages it keeps. A line
    // of the log's own is about 110 bytes; the first tail is sized to hold that many.
    const auto firstTail = std::max<std::size_t> (16 * 1024, maxCount * 128);
    std::vector<ShownMessage> newestFirst;
    const auto days = access.listDayNames();

    if (! days.has_value())
        return std::nullopt;

    for (const auto& day : *days)
    {
        const auto before = newestFirst.size();

        for (auto tail = firstTail;; tail *= 4)
        {
            const auto piece = access.readEnd (day.fileName, tail);

            if (! piece.has_value())
                return std::nullopt;

            auto whole = true;
            const auto records = parseTail (*piece, whole);
            newestFirst.resize (before);

            // Ids only ever grow: a line whose id does not (another program's, a copy)
            // would break the crew view's order, so only the lines that keep it are used.
            for (auto record = records.rbegin(); record != records.rend() && newestFirst.size() < maxCount; ++record)
                if (auto message = ShowLogCsv::readRecord (*record))
                    if (newestFirst.empty() || message->id < newestFirst.back().id)
                        newestFirst.push_back (std::move (*message));

            if (whole || newestFirst.size() >= maxCount)
                break;
        }

        if (newestFirst.size() >= maxCount)
            break;
    }

    std::reverse (newestFirst.begin(), newestFirst.end());
    return newestFirst;
}

std::vector<ShownMessage> ShowLogFolder::readNewest (const juce::File& folder, std::size_t maxCount)
{
    const Access here { [folder] { return std::optional (listDays (folder, false)); },
                        [folder] (const juce::String& fileName, std::size_t tailSize)
                        {
                            return std::optional (readPiece (folder.getChildFile (fileName), 0, tailSize, true));
                        } };

    return readNewest (here, maxCount).value_or (std::vector<ShownMessage>());
}
