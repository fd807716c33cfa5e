/*
 * Builds the targets from address texts and turns each change of the show into lists of names and
 * values for them. showChanged() makes one list with Companion's variable names and one with OSC
 * addresses. Companion over HTTP takes the first as it is, Companion over OSC a renamed copy of
 * it, and other OSC surfaces the second. Handing a list over does not wait for the network, as
 * each target sends on its own thread.
 */
#include "Outputs.h"
#include "CompanionHttpTarget.h"
#include "MscNames.h"
#include "OscTarget.h"
#include "OutputNames.h"

std::optional<std::string> Outputs::checkAddress (const std::string& text, bool needsPort)
{
    // The parsed address is thrown away, so the default port just decides the verdict: 0 makes a
    // missing port fail the range check, and 1 lets it pass.
    if (OutputAddress::parse (text, needsPort ? 0 : 1).has_value())
        return {};

    return needsPort ? "not HOST:PORT with a port from 1 to 65535: " + text
                     : "not HOST or HOST:PORT with a port from 1 to 65535: " + text;
}

Outputs::Outputs (const Settings& settings, Say say)
{
    // The result of parse() is dereferenced untested, here and below, which is why the texts must
    // have been checked before.
    for (const auto& text : settings.companion)
        companionHttp.push_back (std::make_unique<CompanionHttpTarget> (*OutputAddress::parse (text, CompanionHttpTarget::defaultPort), say));

    for (const auto& text : settings.companionOsc)
    {
        const auto address = *OutputAddress::parse (text, OscTarget::companionPort);
        companionOsc.push_back (std::make_unique<OscTarget> ("Companion OSC " + address.toString(), address, say));
    }

    for (const auto& text : settings.osc)
    {
        const auto address = *OutputAddress::parse (text, 0);
        osc.push_back (std::make_unique<OscTarget> ("OSC " + address.toString(), address, say));
    }
}

// Defined here, where OutputTarget is a complete type, as unique_ptr needs to delete it. Each
// target's destructor joins its thread.
Outputs::~Outputs() = default;

std::vector<std::string> Outputs::getStartLines() const
{
    std::vector<std::string> lines;

    for (const auto* targets : { &companionHttp, &companionOsc, &osc })
        for (const auto& target : *targets)
            lines.push_back ("departments' cues sent to " + target->getDescription());

    return lines;
}

void Outputs::showChanged (const std::vector<ShowState::Department>& departments, const ShownMessage* message)
{
    // Made once for all targets of a kind: Companion's variables, and OSC addresses.
    std::vector<OutputTarget::Value> variables, addresses;

    for (const auto& department : departments)
    {
        const auto who = department.crewName.isNotEmpty() ? department.crewName + " (" + department.key + ")" : department.key;
        const auto name = OutputNames::companionVariable (department.crewName.isNotEmpty() ? department.crewName : department.key);
        const auto cue = department.cueNumber.toStdString();
        const auto command = getCommandName (department.command).toStdString();

        variables.push_back ({ name, cue, "the cue of " + who.toStdString() });
        variables.push_back ({ name + "_command", command, "the last command of " + who.toStdString() });

        // The address keeps the key even where there is a crew name: lighting.1.2 named LX gives
        // the variable cindravox_lx, but /cindravox/department/lighting.1.2/cue.
        const auto path = "/cindravox/department/" + OutputNames::oscAddressPart (department.key);
        addresses.push_back ({ path + "/cue", cue, {} });
        addresses.push_back ({ path + "/command", command, {} });
    }

    if (message != nullptr)
    {
        const auto line = OutputNames::lastLine (*message);
        variables.push_back ({ "cindravox_last", line, "the last MSC message" });
        addresses.push_back ({ "/cindravox/last", line, {} });
    }

    // Both lists are filled side by side, so one test covers them.
    if (variables.empty())
        return;

    for (const auto& target : companionHttp)
        target->put (variables);

    // Companion's OSC sets the same variables at addresses of its own.
    if (! companionOsc.empty())
    {
        auto asOsc = variables;

        // cindravox_lx becomes /custom-variable/cindravox_lx/value; the copy leaves the list for
        // HTTP as it was.
        for (auto& value : asOsc)
            value.name = "/custom-variable/" + value.name + "/value";

        for (const auto& target : companionOsc)
            target->put (asOsc);
    }

    for (const auto& target : osc)
        target->put (addresses);
}
