#include "HandedOn.h"
#include "MscInfo.h"

bool isHandedOn (const juce::uint8* data, int size)
{
    // Another kind of message (MIDI Time Code, say) is one more line here.
    return isMscMessage (data, size);
}
