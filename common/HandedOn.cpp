#include "HandedOn.h"
#include "ActiveSensing.h"
#include "MscInfo.h"
#include "Timecode.h"

bool isHandedOn (const juce::uint8* data, int size)
{
    // Another kind of message is one more line here.
    return isMscMessage (data, size)
        || TimecodeMessages::isTimecode (data, size)
        || ActiveSensingBoard::isActiveSensing (data, size);
}
