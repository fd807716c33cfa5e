/*
 * Reduces a shown message to the fields the report keeps, and gauges their size.
 */
#include "LoggedMessage.h"

bool LoggedMessage::isGo() const noexcept
{
    return command == MscCommand::go || command == MscCommand::timedGo;
}

LoggedMessage LoggedMessage::of (const ShownMessage& message)
{
    LoggedMessage logged;
    logged.id = message.id;
    logged.time = message.arrival.toMilliseconds();
    logged.command = message.msc.command;
    logged.department = { message.msc.commandFormat, message.msc.deviceId, message.msc.cueList };
    logged.cue = message.msc.cueNumber;
    logged.path = message.msc.cuePath;

    // A cue named in the bytes replaces list, number and path together, so the three come from one
    // reading; otherwise the message's own fields stand.
    if (const auto named = readNamedCue (message.bytes.data(), (int) message.bytes.size()))
    {
        logged.department.cueList = named->list;
        logged.cue = named->number;
        logged.path = named->path;
    }

    return logged;
}

std::size_t LoggedMessage::getNumBytes() const
{
    // A juce::String keeps its characters outside the struct, so they are added.
    return sizeof (LoggedMessage) + (std::size_t) (cue.getNumBytesAsUTF8() + path.getNumBytesAsUTF8()
                                                   + department.cueList.getNumBytesAsUTF8());
}
