#include "CueGo.h"

std::optional<CueGo> CueGo::of (const ShownMessage& message)
{
    const auto command = message.msc.command;

    if (command != MscCommand::go && command != MscCommand::timedGo && command != MscCommand::goJamClock)
        return {};

    // The decoder reads the texts of a GO only; the bytes, where there are any, name
    // the cue of the others too.
    auto number = message.msc.cueNumber;
    auto list = message.msc.cueList;

    if (! message.bytes.empty())
    {
        if (const auto named = readNamedCue (message.bytes.data(), (int) message.bytes.size()))
        {
            number = named->number;
            list = named->list;
        }
    }

    if (number.isEmpty())
        return {};

    CueGo go;
    go.department = { message.msc.commandFormat, message.msc.deviceId, list };
    go.key = go.department.getKey();
    go.cue = number;
    go.source = message.source;
    go.time = message.arrival.toMilliseconds();
    return go;
}
