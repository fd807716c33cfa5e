#pragma once

#include "CrewNames.h"
#include "DepartmentBoard.h"
#include "TimecodeBoard.h"

#include <memory>
#include <mutex>
#include <optional>

/** Where the show is: the departments' board, kept once for everyone who reads it (the
    crew view, the outputs to control surfaces).

    The publisher feeds it as it publishes, before any reader has the messages; readers
    on any thread ask it for copies, and listeners are told what changed. Its lock is
    held only while the board is read or changed in memory, never across a listener.
*/
class ShowState
{
public:
    explicit ShowState (CrewNames names = {});

    /** What one message changed: its own department's key as a JSON string, copies of
        the states it changed one by one, in the board's order, whether it is an all-call
        (which changed every department it concerns, not copied: see
        DepartmentBoard::Applied), and the keys of the departments forgotten for it. */
    struct Change
    {
        std::string keyJson;
        std::vector<DepartmentBoard::State> changed;
        bool isAllCall = false;
        std::vector<std::string> forgottenKeysJson;
    };

    /** One department's state as a listener reads it. */
    struct Department
    {
        juce::String key, crewName, cueNumber;
        int command = 0;
    };

    /** Told of each change, on the thread that made it: it must not wait. */
    struct Listener
    {
        virtual ~Listener() = default;

        /** The departments that a message changed, and the message; null for the
            departments of an earlier run, taken from what the show log kept. */
        virtual void showChanged (const std::vector<Department>& departments, const ShownMessage* message) = 0;
    };

    /** Adds a listener, kept as long as this state. */
    void addListener (std::shared_ptr<Listener> listener);

    /** Takes the messages into the board, in order, and tells the listeners; returns
        what each changed. time is each message's arrival as JSON shows it, made here
        where it is not given. */
    std::vector<Change> apply (const std::vector<ShownMessage>& messages);

    /** Takes messages of an earlier run (older than any this run applies) into the
        board: a department this run has not seen yet gets its state from them. Returns
        what each changed on a board of their own, as the history kept them. */
    std::vector<Change> restore (const std::vector<ShownMessage>& messages);

    /** Every department's state as a JSON array, in the board's order. */
    std::string toJsonArray() const;

    /** One department's state as in toJsonArray(), found by its key or crew name;
        nothing where it has not been seen. */
    std::optional<std::string> findJson (const juce::String& keyOrName) const;

    /** One department's cue number, found so. */
    std::optional<juce::String> findCue (const juce::String& keyOrName) const;

    const CrewNames& getCrewNames() const noexcept      { return names; }

    /** Every input's timecode, fed by the inputs' threads directly (it has locks of its
        own), read by the crew view and stamped on the messages. */
    const std::shared_ptr<TimecodeBoard>& getTimecode() const noexcept     { return timecode; }

private:
    static Change describe (const DepartmentBoard::Applied& applied);
    Department toDepartment (const DepartmentBoard::State& state) const;
    const DepartmentBoard::State* find (const juce::String& keyOrName) const;
    void tell (const std::vector<std::vector<Department>>& departments, const std::vector<ShownMessage>* messages);

    const CrewNames names;
    const std::shared_ptr<TimecodeBoard> timecode = std::make_shared<TimecodeBoard>();

    mutable std::mutex lock;
    DepartmentBoard board;                                  // guarded by lock
    std::vector<std::shared_ptr<Listener>> listeners;       // guarded by lock
};
