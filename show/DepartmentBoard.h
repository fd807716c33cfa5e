#pragma once

#include "MscDepartment.h"
#include "ShownMessage.h"

#include <map>
#include <string>
#include <vector>

/** Where every department is: for each, the last command that concerned it, the cue it
    is in, the cue before that, and when and from where that came.

    - A command that names a cue (GO, STOP, RESUME, TIMED_GO, LOAD, GO_OFF, GO/JAM_CLOCK)
      concerns its list's department. Where it names a cue number, that becomes the
      department's cue, and the cue it replaces becomes the one before; where it names
      none (a STOP of whatever runs), the cue stays.
    - SET and FIRE concern the department of their device id and format without a list.
    - ALL_OFF, RESTORE and RESET concern every department of their device id and format
      (of every device for id 127, of every format for All Types), or that department
      without a list where there is none yet. They leave the cues as they were.
    - Other commands concern no department.

    Departments are kept for as long as the board, up to maxDepartments: beyond, the one
    changed longest ago is forgotten, and the message that made the new one says so. A
    department is named for people by its crew name where it has one (LX), else as
    MscDepartment names it.

    Each state's texts are bounded (cue texts as the decoder cuts them, see
    limitCueText(), sources to maxSourceLength), so the board's JSON is too: at most
    maxStateJsonBytes for each department. Used on one thread.
*/
class DepartmentBoard
{
public:
    static constexpr std::size_t maxDepartments = 512;

    /** The device id and the format of an all-call that concern every device or format. */
    static constexpr int allDevices = 0x7f;
    static constexpr int allTypes = 0x7f;

    /** The most characters of a source (an input's name, a sender's address, a network
        MIDI participant's name) that the board keeps; a longer one is cut as a cue text. */
    static constexpr int maxSourceLength = 128;

    /** A department's state as JSON, at most: every text at its limit and escaped at
        worst (a control character takes six bytes). */
    static constexpr std::size_t maxStateJsonBytes = 4096;

    /** A source as the board keeps it. */
    static juce::String limitSource (const juce::String& source);

    /** Crew names by department key (lighting.1.2 = LX). */
    explicit DepartmentBoard (std::map<juce::String, juce::String> crewNamesByKey = {})
        : crewNames (std::move (crewNamesByKey)) {}

    struct State
    {
        MscDepartment department;
        int command = 0;
        juce::String cueNumber, cuePath, previousCueNumber;
        juce::String source;
        std::uint64_t messageId = 0;

        /** As JSON: the arrival as given to apply(), and the key and name, made once. */
        std::string timeJson, keyJson, nameJson;

        /** The whole state as a JSON object: the department (key, name, device id,
            format and its name, list), the command and its name, the cue, path and
            the cue before, the time, source and id of the message that made it. */
        std::string toJson() const;

        /** What a message changed, as a JSON object: the state without what the
            message itself says (command, time, source, id) and without the device id
            and format, which are the message's for a department it made. */
        std::string toChangeJson() const;
    };

    struct Applied
    {
        /** The message's own department, and its key as a JSON string. */
        MscDepartment department;
        std::string keyJson;

        /** The states that the message changed one by one, in the board's order. An
            all-call's are not among them, however many: see isAllCall. */
        std::vector<const State*> changed;

        /** An ALL_OFF, RESTORE or RESET: it changed the command, time, source and id of
            every department that matches its device id and format (any for 127, see
            matchesAllCall()), and left their cues. Where none did, the department it made
            is in changed. A reader that knows the same departments applies it so. */
        bool isAllCall = false;

        /** The keys (as JSON strings) of the departments forgotten to make room for the
            one that this message made. */
        std::vector<std::string> forgottenKeysJson;
    };

    /** Whether an all-call of a device id and format concerns a department. */
    static bool matchesAllCall (int deviceId, int commandFormat, const MscDepartment& department);

    /** Takes one message into the board. time is its arrival as JSON shows it, made
        once by the caller for the message and its states. */
    Applied apply (const ShownMessage& message, const std::string& time);

    /** The same, with the time made here. */
    Applied apply (const ShownMessage& message);

    /** Every department's state as a JSON array, in the board's order. */
    std::string toJsonArray() const;

    /** Every department's state, in the board's order. */
    std::vector<const State*> getStates() const;

    /** Takes a department's state from another board: what an earlier run left, below
        what this run has seen. A department this board has none of is taken whole;
        one it has keeps what this run said of it, and takes from the earlier state what
        this run has not said yet: its cue, where no command of this run named one, and
        the cue before. So the board reads as if it had taken the earlier run's
        messages first. Returns whether the department or its cue is new to the board. */
    bool adopt (const State& earlier);

    /** The state of one department, or null where there is none. */
    const State* find (const MscDepartment& department) const;

private:
    State& change (const MscDepartment& department, const ShownMessage& message, const std::string& time,
                   std::vector<std::string>& forgotten);

    // Found by identity; put in the board's order (natural order of lists) only when
    // shown, which is far rarer than a message.
    struct SameDepartment
    {
        bool operator() (const MscDepartment& a, const MscDepartment& b) const
        {
            if (a.commandFormat != b.commandFormat)
                return a.commandFormat < b.commandFormat;

            if (a.deviceId != b.deviceId)
                return a.deviceId < b.deviceId;

            return a.cueList.compare (b.cueList) < 0;
        }
    };

    std::map<MscDepartment, State, SameDepartment> states;
    std::map<juce::String, juce::String> crewNames;
};
