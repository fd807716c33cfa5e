/*
 * Keeps a state for each department and updates it from MSC messages. apply() works out which
 * department and cue a message names, then picks by command the states that change() stamps with
 * it; change() also creates a missing state and makes room for it. The pointers that apply(),
 * find() and getStates() hand out lead into the map, so one is good only until its department is
 * forgotten or the board goes. The board has no lock: ShowState guards its shared one with its
 * own.
 */
#include "DepartmentBoard.h"
#include "MscJson.h"
#include "MscNames.h"

#include <algorithm>

juce::String DepartmentBoard::limitSource (const juce::String& source)
{
    if (source.length() <= maxSourceLength)
        return source;

    // The ellipsis takes the last place: a source of 200 characters becomes its first 127 and the
    // ellipsis, 128 in all.
    return source.substring (0, maxSourceLength - 1) + juce::String::charToString ((juce::juce_wchar) 0x2026);
}

bool DepartmentBoard::matchesAllCall (int deviceId, int commandFormat, const MscDepartment& department)
{
    // The cue list plays no part: device 127 with format 1 matches every list of every device in
    // that format, device 3 with format 127 matches device 3 in every format.
    return (deviceId == allDevices || department.deviceId == deviceId)
        && (commandFormat == allTypes || department.commandFormat == commandFormat);
}

std::string DepartmentBoard::State::toJson() const
{
    // The key, name and time already hold JSON, so they go in as they are; a second toJsonString()
    // would quote them twice.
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

DepartmentBoard::State& DepartmentBoard::change (const MscDepartment& department, const ShownMessage& message, const std::string& time,
                                                 std::vector<std::string>& forgotten)
{
    // Lists are free text from the network: a sender that makes up a new one with each
    // message must not grow the board without end. The department quiet for longest goes,
    // and its readers are told, so that they forget it too.
    if (states.size() >= maxDepartments && states.find (department) == states.end())
    {
        // The lowest message id marks the department changed longest ago, so this relies on ids
        // that rise from message to message.
        const auto quietest = std::min_element (states.begin(), states.end(), [] (const auto& a, const auto& b)
                                                {
                                                    return a.second.messageId < b.second.messageId;
                                                });
        // The key must be copied before the erase, which destroys the state that holds it.
        forgotten.push_back (quietest->second.keyJson);
        states.erase (quietest);
    }

    auto& state = states[department];

    // An empty key marks a state that the line above has just made. Key and name are set this once
    // and kept, while the fields below follow each message.
    if (state.keyJson.empty())
    {
        state.department = department;
        state.keyJson = toJsonString (department.getKey());
        const auto crewName = crewNames.find (department.getKey());
        state.nameJson = toJsonString (crewName != crewNames.end() ? crewName->second : department.getName());
    }

    state.command = message.msc.command;
    state.source = limitSource (message.source);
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
                   : msc.command == MscCommand::go ? std::optional (MscCue { limitCueText (msc.cueNumber), limitCueText (msc.cueList),
                                                                             limitCueText (msc.cuePath) })
                                                   : std::nullopt;

    Applied applied;
    // The list comes from the cue, so a message without one belongs to the department of its
    // device and format with an empty list.
    applied.department = { msc.commandFormat, msc.deviceId, cue.has_value() ? cue->list : juce::String() };
    auto& forgotten = applied.forgottenKeysJson;

    switch (msc.command)
    {
        // These name no cue, so their department is the one without a list.
        case MscCommand::set:
        case MscCommand::fire:
            changed.push_back (&change (applied.department, message, time, forgotten));
            break;

        // However many departments one changes, it is told once: its readers apply it.
        case MscCommand::allOff:
        case MscCommand::restore:
        case MscCommand::reset:
        {
            applied.isAllCall = true;
            auto any = false;

            for (auto& [department, state] : states)
            {
                if (matchesAllCall (msc.deviceId, msc.commandFormat, department))
                {
                    // The department is already in the map, so change() neither erases nor adds an
                    // entry here and the iteration stays valid.
                    change (department, message, time, forgotten);
                    any = true;
                }
            }

            if (! any)
                changed.push_back (&change (applied.department, message, time, forgotten));

            break;
        }

        default:
        {
            // Without a cue the message changes no state, but it still gets its department's key
            // below.
            if (! cue.has_value())
                break;

            auto& state = change (applied.department, message, time, forgotten);

            if (cue->number.isNotEmpty())
            {
                // The old number must be saved before it is overwritten. In cue 5, a GO 6 gives 6
                // with 5 before it; a second GO 6 leaves the 5 in place, and only the path follows
                // the newer message.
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

    // Reached when no state changed, or when an all-call changed only states that are not listed
    // one by one. The key is then made from the message's own department, which need not be on the
    // board.
    if (applied.keyJson.empty())
        applied.keyJson = toJsonString (applied.department.getKey());

    return applied;
}

bool DepartmentBoard::adopt (const State& earlier)
{
    const auto found = states.find (earlier.department);

    // A full board takes no further department: adopting never forgets one that is already there
    // to make room.
    if (found == states.end())
        return states.size() < maxDepartments && states.emplace (earlier.department, earlier).second;

    // Say the earlier run ended in cue 5 with 4 before it. A department now in cue 6 with none
    // before it gets 5 as the one before; one now in 5 gets 4; one with no cue yet gets both 5 and
    // 4.
    auto& state = found->second;

    // Cue, path and the cue before come over together, so they stay a matching set; command, time,
    // source and id remain this run's. Where the earlier state has no cue either, the result is
    // false.
    if (state.cueNumber.isEmpty())
    {
        state.cueNumber = earlier.cueNumber;
        state.cuePath = earlier.cuePath;
        state.previousCueNumber = earlier.previousCueNumber;
        return state.cueNumber.isNotEmpty();
    }

    // A repeated cue is not the one before: that stays the earlier one's.
    if (state.previousCueNumber.isEmpty())
        state.previousCueNumber = earlier.cueNumber != state.cueNumber ? earlier.cueNumber : earlier.previousCueNumber;

    // Only the cue before can have been filled in here, which does not count as news.
    return false;
}

const DepartmentBoard::State* DepartmentBoard::find (const MscDepartment& department) const
{
    const auto found = states.find (department);
    return found != states.end() ? &found->second : nullptr;
}

std::vector<const DepartmentBoard::State*> DepartmentBoard::getStates() const
{
    std::vector<const State*> ordered;

    for (const auto& [department, state] : states)
        ordered.push_back (&state);

    // The map's plain text comparison puts list 10 before list 2, so the states are sorted again
    // by MscDepartment's own comparison.
    std::sort (ordered.begin(), ordered.end(), [] (const State* a, const State* b) { return a->department < b->department; });
    return ordered;
}

std::string DepartmentBoard::toJsonArray() const
{
    std::string array = "[";

    for (const auto* state : getStates())
    {
        // The opening bracket is one character, so anything longer already holds an object and
        // needs a comma.
        if (array.size() > 1)
            array += ",";

        array += state->toJson();
    }

    return array + "]";
}
