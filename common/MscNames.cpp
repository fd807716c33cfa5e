/*
 * Looks up display names for MSC codes in two constant tables and builds the monitor's texts from
 * a decoded message. Both lookups go through findName, which yields an empty string for a code not
 * in its table.
 */
#include "MscNames.h"

namespace
{
    struct CodeName
    {
        int code;
        const char* name;
    };

    constexpr CodeName commandFormats[] =
    {
        { 0x00, "Reserved" },
        { 0x01, "Lighting" },
        { 0x10, "Sound" },
        { 0x20, "Machinery" },
        { 0x30, "Video" },
        { 0x50, "Process Control" },
        { 0x60, "Pyro" },
        { 0x7f, "All Types" }
    };

    constexpr CodeName commands[] =
    {
        { 0x00, "Reserved" },
        { 0x01, "Go" },
        { 0x02, "Stop" },
        { 0x03, "Resume" },
        { 0x04, "Timed Go" },
        { 0x05, "Load" },
        { 0x06, "Set" },
        { 0x07, "Fire" },
        { 0x08, "All Off" },
        { 0x09, "Restore" },
        { 0x0a, "Reset" },
        { 0x0b, "Go Off" }
    };

    // Taking the table by reference keeps its size in the type, so the loop covers tables of
    // different lengths without a count being passed.
    template <size_t numEntries>
    juce::String findName (const CodeName (&table)[numEntries], int code)
    {
        for (const auto& entry : table)
            if (entry.code == code)
                return entry.name;

        return {};
    }
}

juce::String getCommandFormatName (int code)    { return findName (commandFormats, code); }
juce::String getCommandName (int code)          { return findName (commands, code); }

MscTexts getMscTexts (const MscInfo& msc)
{
    MscTexts texts;
    texts.id = "Id: " + juce::String (msc.deviceId);
    texts.commandFormat = getCommandFormatName (msc.commandFormat);
    texts.command = getCommandName (msc.command);

    // The label is added only with a value; otherwise an empty list would show as a bare "List:".
    // List 2 gives "List:2".
    if (msc.cueList.isNotEmpty())
        texts.list = "List:" + msc.cueList;

    if (msc.cuePath.isNotEmpty())
        texts.path = "Path:" + msc.cuePath;

    texts.cueNumber = msc.cueNumber;
    return texts;
}
