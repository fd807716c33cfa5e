#pragma once

#include "MscInfo.h"

#include <string>

/** A department: the cue list of one device id and command format (lighting's list 2
    on device 1), or the device id and format alone for messages that name no list.

    Ordered as the board shows departments: command format by its code, then device
    id, then list, with numbers in lists compared as numbers.
*/
struct MscDepartment
{
    int commandFormat = 0;
    int deviceId = 0;
    juce::String cueList;

    /** The department of an MSC message, F0 to F7: its list where its command names a
        cue, none otherwise. Returns nothing where the bytes are not an MSC message. */
    static std::optional<MscDepartment> of (const juce::uint8* data, int size);

    /** A key for addresses and scripts: the format's name in lower case with '-' for
        blanks (or format-0x05 for a code without a name), the device id, and the list
        where there is one, joined by dots: lighting.1.2, sound.1, process-control.3.1.5
        (the list may hold dots itself; the first two separate the parts). */
    juce::String getKey() const;

    /** As people read it: "Lighting · id 1 · list 2", "Sound · id 1". */
    juce::String getName() const;

    bool operator< (const MscDepartment& other) const;
    bool operator== (const MscDepartment& other) const;
};
