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

    Departments are kept for as long as the board. Used on one thread.
*/
class DepartmentBoard
{
public:
    struct State
    {
        MscDepartment department;
        int command = 0;
        juce::String cueNumber, cuePath, previousCueNumber;
        juce::Time arrival;
        juce::String source;
        std::uint64_t messageId = 0;

        /** This state as a JSON object, made when it changes. */
        std::string json;
    };

    /** Takes one message into the board, and returns the states that it changed, in
        the board's order. */
    std::vector<const State*> apply (const ShownMessage& message);

    /** Every department's state as a JSON array, in the board's order. */
    std::string toJsonArray() const;

    const std::map<MscDepartment, State>& getStates() const noexcept   { return states; }

private:
    State& change (const MscDepartment& department, const ShownMessage& message);

    std::map<MscDepartment, State> states;
};
