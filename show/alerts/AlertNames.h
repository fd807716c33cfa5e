#pragma once

#include "MscDepartment.h"

#include <map>

/** How an alert names a department: by the crew's name for it (LX), else as
    MscDepartment names it ("Lighting · id 1 · list 2"). */
struct AlertNames
{
    std::map<juce::String, juce::String> crewNamesByKey;

    juce::String of (const MscDepartment& department) const
    {
        const auto found = crewNamesByKey.find (department.getKey());
        return found != crewNamesByKey.end() ? found->second : department.getName();
    }
};
