/*
 * Derives a department from a message's bytes and gives it a key, a readable name and an order.
 * The command format, device id and cue list identify it, and the comparisons look at all three.
 */
#include "MscDepartment.h"
#include "MscNames.h"

std::optional<MscDepartment> MscDepartment::of (const juce::uint8* data, int size)
{
    const auto msc = decodeMsc (data, size);

    if (! msc.has_value())
        return std::nullopt;

    // A command that carries no cue still yields a department, with an empty list.
    const auto cue = readNamedCue (data, size);
    return MscDepartment { msc->commandFormat, msc->deviceId, cue.has_value() ? cue->list : juce::String() };
}

juce::String MscDepartment::getKey() const
{
    // Padding keeps two hex digits: code 5 without a name becomes format-0x05.
    const auto name = getCommandFormatName (commandFormat);
    const auto format = name.isNotEmpty() ? name.toLowerCase().replaceCharacter (' ', '-')
                                          : "format-0x" + juce::String::toHexString (commandFormat).paddedLeft ('0', 2);
    return format + "." + juce::String (deviceId) + (cueList.isEmpty() ? juce::String() : "." + cueList);
}

juce::String MscDepartment::getName() const
{
    const auto name = getCommandFormatName (commandFormat);
    // The two bytes are a middle dot in UTF-8, so the text must be marked as such.
    const juce::String dot (juce::CharPointer_UTF8 (" \xc2\xb7 "));

    return (name.isNotEmpty() ? name : "Format 0x" + juce::String::toHexString (commandFormat).paddedLeft ('0', 2))
         + dot + "id " + juce::String (deviceId)
         + (cueList.isEmpty() ? juce::String() : dot + "list " + cueList);
}

bool MscDepartment::operator< (const MscDepartment& other) const
{
    if (commandFormat != other.commandFormat)
        return commandFormat < other.commandFormat;

    if (deviceId != other.deviceId)
        return deviceId < other.deviceId;

    if (const auto natural = cueList.compareNatural (other.cueList); natural != 0)
        return natural < 0;

    // Lists that only natural order takes as equal ("02" and "2") still differ.
    return cueList.compare (other.cueList) < 0;
}

bool MscDepartment::operator== (const MscDepartment& other) const
{
    // Lists are compared exactly, in agreement with operator<, so two departments are equal just
    // when neither sorts before the other.
    return commandFormat == other.commandFormat && deviceId == other.deviceId && cueList == other.cueList;
}
