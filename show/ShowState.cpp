/*
 * Shares one DepartmentBoard between threads and tells listeners what changed on it. apply()
 * updates the board and copies the results under the lock, then calls the listeners after letting
 * it go. restore() first replays an earlier run's messages on a board of its own and merges the
 * outcome into the shared one. Listeners run on the calling thread, so a slow one holds up whoever
 * called.
 */
#include "ShowState.h"
#include "MscJson.h"

// The board is built from the member, as the parameter has been moved from by then. Members are
// built in the order of their declaration, so names has to be declared ahead of board.
ShowState::ShowState (CrewNames namesToUse)
    : names (std::move (namesToUse)), board (names.byKey)
{
}

void ShowState::addListener (std::shared_ptr<Listener> listener)
{
    const std::lock_guard<std::mutex> guard (lock);
    listeners.push_back (std::move (listener));
}

ShowState::Change ShowState::describe (const DepartmentBoard::Applied& applied)
{
    Change change { applied.keyJson, {}, applied.isAllCall, applied.forgottenKeysJson };
    change.changed.reserve (applied.changed.size());

    // Copies the states, because the pointers lead into a board that later messages change once
    // the lock is released.
    for (const auto* state : applied.changed)
        change.changed.push_back (*state);

    return change;
}

ShowState::Department ShowState::toDepartment (const DepartmentBoard::State& state) const
{
    const auto key = state.department.getKey();
    const auto name = names.byKey.find (key);
    return { key, name != names.byKey.end() ? name->second : juce::String(), state.cueNumber, state.command };
}

std::vector<ShowState::Change> ShowState::apply (const std::vector<ShownMessage>& messages)
{
    std::vector<Change> changes;
    std::vector<std::vector<Department>> departments;
    changes.reserve (messages.size());

    {
        const std::lock_guard<std::mutex> guard (lock);

        for (const auto& message : messages)
        {
            const auto applied = board.apply (message);
            changes.push_back (describe (applied));
            // Each message gets an entry, even an empty one, because tell() pairs departments and
            // messages by index.
            departments.emplace_back();

            if (listeners.empty())
                continue;

            // An all-call's departments are not among its copies: a listener is told of
            // each one that it changed.
            if (applied.isAllCall)
            {
                for (const auto* state : board.getStates())
                    if (DepartmentBoard::matchesAllCall (message.msc.deviceId, message.msc.commandFormat, state->department))
                        departments.back().push_back (toDepartment (*state));
            }

            for (const auto* state : applied.changed)
                departments.back().push_back (toDepartment (*state));
        }
    }

    tell (departments, &messages);
    return changes;
}

std::vector<ShowState::Change> ShowState::restore (const std::vector<ShownMessage>& messages)
{
    // A board of their own gives each message what it changed then; only what this run
    // has not seen since is taken from it.
    DepartmentBoard earlier (names.byKey);
    std::vector<Change> changes;
    changes.reserve (messages.size());

    for (const auto& message : messages)
        changes.push_back (describe (earlier.apply (message)));

    std::vector<std::vector<Department>> departments (1);

    {
        // Only the merge needs the lock: the replay above ran on a local board that no other
        // thread can reach.
        const std::lock_guard<std::mutex> guard (lock);
        for (const auto* state : earlier.getStates())
        {
            // Listeners are told of the merged state, which may join this run's command to the
            // earlier cue, so it is looked up on the shared board. After adopt() has returned
            // true, find() cannot return null.
            if (board.adopt (*state))
                departments.front().push_back (toDepartment (*board.find (state->department)));
        }
    }

    // The single entry sums up all the messages, so there is none to pass with it and listeners
    // get null.
    if (! departments.front().empty())
        tell (departments, nullptr);

    return changes;
}

void ShowState::tell (const std::vector<std::vector<Department>>& departments, const std::vector<ShownMessage>* messages)
{
    // Listeners are called from a copy, without the lock: one that called findCue() from
    // showChanged() would otherwise lock the same mutex twice. The shared pointers keep each
    // listener alive until its calls are done.
    std::vector<std::shared_ptr<Listener>> toTell;

    {
        const std::lock_guard<std::mutex> guard (lock);
        toTell = listeners;
    }

    for (const auto& listener : toTell)
        for (std::size_t i = 0; i < departments.size(); ++i)
            listener->showChanged (departments[i], messages != nullptr ? &(*messages)[i] : nullptr);
}

std::string ShowState::toJsonArray() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return board.toJsonArray();
}

// The caller must hold the lock, as findJson() and findCue() do, and keep it for as long as it
// uses the pointer.
const DepartmentBoard::State* ShowState::find (const juce::String& keyOrName) const
{
    // Each state keeps its key as JSON, so converting the wanted key once is enough to compare it
    // with them all.
    const auto keyJson = toJsonString (names.findKey (keyOrName));

    for (const auto* state : board.getStates())
        if (state->keyJson == keyJson)
            return state;

    return nullptr;
}

std::optional<std::string> ShowState::findJson (const juce::String& keyOrName) const
{
    const std::lock_guard<std::mutex> guard (lock);

    if (const auto* state = find (keyOrName))
        return state->toJson();

    return {};
}

std::optional<juce::String> ShowState::findCue (const juce::String& keyOrName) const
{
    const std::lock_guard<std::mutex> guard (lock);

    // An empty text means that the department is known but has no cue yet; no value at all means
    // that there is no such department.
    if (const auto* state = find (keyOrName))
        return state->cueNumber;

    return {};
}
