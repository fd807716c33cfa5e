#include "ShowLogFolder.h"
#include "ShowLogCsv.h"

#include <algorithm>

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

std::vector<ShowLogFolder::Day> ShowLogFolder::listDays (const juce::File& folder)
{
    std::vector<Day> days;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.csv", juce::File::findFiles))
    {
        const auto name = entry.getFile().getFileName();

        if (isDayFileName (name.toStdString()))
            days.push_back ({ name, entry.getFileSize() });
    }

    std::sort (days.begin(), days.end(), [] (const Day& a, const Day& b) { return a.fileName > b.fileName; });
    return days;
}

std::vector<ShownMessage> ShowLogFolder::readNewest (const juce::File& folder, std::size_t maxCount)
{
    std::vector<ShownMessage> newestFirst;

    for (const auto& day : listDays (folder))
    {
        juce::MemoryBlock content;
        folder.getChildFile (day.fileName).loadFileAsData (content);
        const auto records = ShowLogCsv::parse ({ (const char*) content.getData(), content.getSize() });

        // Ids only ever grow: a line whose id does not (another program's, a copy) would
        // break the crew view's order, so only the lines that keep it are used.
        for (auto record = records.rbegin(); record != records.rend() && newestFirst.size() < maxCount; ++record)
            if (auto message = ShowLogCsv::readRecord (*record))
                if (newestFirst.empty() || message->id < newestFirst.back().id)
                    newestFirst.push_back (std::move (*message));

        if (newestFirst.size() >= maxCount)
            break;
    }

    std::reverse (newestFirst.begin(), newestFirst.end());
    return newestFirst;
}
