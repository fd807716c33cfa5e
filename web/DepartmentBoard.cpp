/*
 * Keeps one state for each department that a message has concerned, and works out which of them
 * the next message touches. apply() picks the departments by command, has change() stamp each with
 * the message's command, time, source and number, moves the cues on where one is named, and only
 * then renders the JSON of what changed. toJsonArray() just joins those rendered texts, so a state
 * altered without formatJson() afterwards would be shown as it was before.
 */
#include "DepartmentBoard.h"
#include "MscJson.h"
#include "MscNames.h"

namespace
{
    constexpr int allDevices = 0x7f;
    constexpr int allTypes = 0x7f;

    void formatJson (DepartmentBoard::State& state)
    {
        const auto& department = state.department;
        state.json = "{\"department\":" + toJsonString (department.getKey())
                   + ",\"name\":" + toJsonString (department.getName())
                   + ",\"deviceId\":" + std::to_string (department.deviceId)
                   + ",\"commandFormat\":" + std::to_string (department.commandFormat)
                   + ",\"commandFormatName\":" + toJsonString (getCommandFormatName (department.commandFormat))
                   + ",\"cueList\":" + toJsonString (department.cueList)
                   + ",\"command\":" + std::to_string (state.command)
                   + ",\"commandName\":" + toJsonString (getCommandName (state.command))
                   + ",\"cueNumber\":" + toJsonString (state.cueNumber)
                   + ",\"cuePath\":" + toJsonString (state.cuePath)
                   + ",\"previousCueNumber\":" + toJsonString (state.previousCueNumber)
                   + ",\"time\":" + toJsonString (formatIsoTime (state.arrival))
                   + ",\"source\":" + toJsonString (state.source)
                   + ",\"id\":" + std::to_string (state.messageId) + "}";
    }
}

// Makes the entry where the department is new. The cue fields and the JSON are left as they were,
// so the caller sets the cue and formats afterwards.
DepartmentBoard::State& DepartmentBoard::change (const MscDepartment& department, const ShownMessage& message)
{
    auto& state = states[department];
    state.department = department;
    state.command = message.msc.command;
    state.arrival = message.arrival;
    state.source = message.source;
    state.messageId = message.id;
    return state;
}

std::vector<const DepartmentBoard::State*> DepartmentBoard::apply (const ShownMessage& message)
{
    const auto* data = message.bytes.data();
    const auto size = (int) message.bytes.size();
    const auto& msc = message.msc;
    // These point into the map, whose entries stay where they are when others are inserted.
    std::vector<State*> changed;

    // A message known by its fields alone (no bytes kept) still counts as far as they go.
    const auto cue = ! message.bytes.empty() ? readNamedCue (data, size)
                   : msc.command == MscCommand::go ? std::optional (MscCue { msc.cueNumber, msc.cueList, msc.cuePath })
                                                   : std::nullopt;

    switch (msc.command)
    {
        case MscCommand::set:
        case MscCommand::fire:
            changed.push_back (&change ({ msc.commandFormat, msc.deviceId, {} }, message));
            break;

        case MscCommand::allOff:
        case MscCommand::restore:
        case MscCommand::reset:
        {
            // The wildcard counts only on the message's side: one for device 5 passes over a
            // department stored under device 127.
            for (auto& [department, state] : states)
                if ((msc.deviceId == allDevices || department.deviceId == msc.deviceId)
                    && (msc.commandFormat == allTypes || department.commandFormat == msc.commandFormat))
                    changed.push_back (&state);

            for (auto* state : changed)
                change (state->department, message);

            // With no match the message's own ids become a department, even the wildcards: ALL_OFF
            // to 127 and 127 on an empty board makes an entry for 127/127.
            if (changed.empty())
                changed.push_back (&change ({ msc.commandFormat, msc.deviceId, {} }, message));

            break;
        }

        default:
        {
            // Leaving before change() keeps a command that names no cue from making a department.
            if (! cue.has_value())
                return {};

            auto& state = change ({ msc.commandFormat, msc.deviceId, cue->list }, message);

            if (cue->number.isNotEmpty())
            {
                // A repeated cue must not push out the one before: after 5, 6 and 6 again, the
                // previous cue is still 5.
                if (cue->number != state.cueNumber)
                    state.previousCueNumber = state.cueNumber;

                state.cueNumber = cue->number;
                state.cuePath = cue->path;
            }

            changed.push_back (&state);
        }
    }

    std::vector<const State*> result;

    for (auto* state : changed)
    {
        formatJson (*state);
        result.push_back (state);
    }

    return result;
}

std::string DepartmentBoard::toJsonArray() const
{
    std::string array = "[";

    for (const auto& [department, state] : states)
    {
        if (array.size() > 1)
            array += ",";

        array += state.json;
    }

    return array + "]";
}
