#include "DepartmentBoard.h"
#include "MscJson.h"
#include "MscNames.h"

#include <algorithm>

namespace
{
    constexpr int allDevices = 0x7f;
    constexpr int allTypes = 0x7f;
}

std::string DepartmentBoard::State::toJson() const
{
    return "{\"department\":" + keyJson
         + ",\"name\":" + nameJson
         + ",\"deviceId\":" + std::to_string (department.deviceId)
         + ",\"commandFormat\":" + std::to_string (department.commandFormat)
         + ",\"commandFormatName\":" + toJsonString (getCommandFormatName (department.commandFormat))
         + ",\"cueList\":" + toJsonString (department.cueList)
         + ",\"command\":" + std::to_string (command)
         + ",\"commandName\":" + toJsonString (getCommandName (command))
         + ",\"cueNumber\":" + toJsonString (cueNumber)
         + ",\"cuePath\":" + toJsonString (cuePath)
         + ",\"previousCueNumber\":" + toJsonString (previousCueNumber)
         + ",\"time\":" + timeJson
         + ",\"source\":" + toJsonString (source)
         + ",\"id\":" + std::to_string (messageId) + "}";
}

std::string DepartmentBoard::State::toChangeJson() const
{
    return "{\"department\":" + keyJson
         + ",\"name\":" + nameJson
         + ",\"cueList\":" + toJsonString (department.cueList)
         + ",\"cueNumber\":" + toJsonString (cueNumber)
         + ",\"cuePath\":" + toJsonString (cuePath)
         + ",\"previousCueNumber\":" + toJsonString (previousCueNumber) + "}";
}

DepartmentBoard::State& DepartmentBoard::change (const MscDepartment& department, const ShownMessage& message, const std::string& time)
{
    // Lists are free text from the network: a sender that makes up a new one with each
    // message must not grow the board without end. The department quiet for longest goes.
    if (states.size() >= maxDepartments && states.find (department) == states.end())
        states.erase (std::min_element (states.begin(), states.end(), [] (const auto& a, const auto& b)
                                        {
                                            return a.second.messageId < b.second.messageId;
                                        }));

    auto& state = states[department];

    if (state.keyJson.empty())
    {
        state.department = department;
        state.keyJson = toJsonString (department.getKey());
        const auto crewName = crewNames.find (department.getKey());
        state.nameJson = toJsonString (crewName != crewNames.end() ? crewName->second : department.getName());
    }

    state.command = message.msc.command;
    state.source = message.source;
    state.messageId = message.id;
    state.timeJson = time;
    return state;
}

DepartmentBoard::Applied DepartmentBoard::apply (const ShownMessage& message)
{
    return apply (message, toJsonString (formatIsoTime (message.arrival)));
}

DepartmentBoard::Applied DepartmentBoard::apply (const ShownMessage& message, const std::string& time)
{
    const auto* data = message.bytes.data();
    const auto size = (int) message.bytes.size();
    const auto& msc = message.msc;
    std::vector<State*> changed;

    // A message known by its fields alone (no bytes kept) still counts as far as they go.
    const auto cue = ! message.bytes.empty() ? readNamedCue (data, size)
                   : msc.command == MscCommand::go ? std::optional (MscCue { msc.cueNumber, msc.cueList, msc.cuePath })
                                                   : std::nullopt;

    Applied applied { { msc.commandFormat, msc.deviceId, cue.has_value() ? cue->list : juce::String() }, {} };

    switch (msc.command)
    {
        // These name no cue, so their department is the one without a list.
        case MscCommand::set:
        case MscCommand::fire:
            changed.push_back (&change (applied.department, message, time));
            break;

        case MscCommand::allOff:
        case MscCommand::restore:
        case MscCommand::reset:
        {
            for (auto& [department, state] : states)
                if ((msc.deviceId == allDevices || department.deviceId == msc.deviceId)
                    && (msc.commandFormat == allTypes || department.commandFormat == msc.commandFormat))
                    changed.push_back (&state);

            for (auto* state : changed)
                change (state->department, message, time);

            if (changed.empty())
                changed.push_back (&change (applied.department, message, time));

            break;
        }

        default:
        {
            if (! cue.has_value())
                break;

            auto& state = change (applied.department, message, time);

            if (cue->number.isNotEmpty())
            {
                if (cue->number != state.cueNumber)
                    state.previousCueNumber = state.cueNumber;

                state.cueNumber = cue->number;
                state.cuePath = cue->path;
            }

            changed.push_back (&state);
        }
    }

    std::sort (changed.begin(), changed.end(), [] (const State* a, const State* b) { return a->department < b->department; });

    for (auto* state : changed)
    {
        applied.changed.push_back (state);

        if (state->department == applied.department)
            applied.keyJson = state->keyJson;
    }

    if (applied.keyJson.empty())
        applied.keyJson = toJsonString (applied.department.getKey());

    return applied;
}

void DepartmentBoard::adopt (const State& state)
{
    if (states.size() < maxDepartments)
        states.emplace (state.department, state);
}

std::vector<const DepartmentBoard::State*> DepartmentBoard::getStates() const
{
    std::vector<const State*> ordered;

    for (const auto& [department, state] : states)
        ordered.push_back (&state);

    std::sort (ordered.begin(), ordered.end(), [] (const State* a, const State* b) { return a->department < b->department; });
    return ordered;
}

std::string DepartmentBoard::toJsonArray() const
{
    std::string array = "[";

    for (const auto* state : getStates())
    {
        if (array.size() > 1)
            array += ",";

        array += state->toJson();
    }

    return array + "]";
}
