/*
 * Registers the crew name and target options with CLI11, each with a validator, so that a bad text
 * ends the parsing with its reason before any target is built from it. The parsed texts land in
 * the caller's vectors, which CLI11 holds by reference, so they must outlive the parsing.
 */
#include "SurfaceOptions.h"
#include "CrewNames.h"
#include "Outputs.h"

namespace
{
    CLI::Validator addressCheck (bool needsPort)
    {
        return CLI::Validator ([needsPort] (std::string& text)
        {
            // CLI11 takes an empty string as a pass and any other as the error to show.
            return Outputs::checkAddress (text, needsPort).value_or (std::string());
        }, needsPort ? "HOST:PORT" : "HOST[:PORT]");
    }
}

std::vector<CLI::Option*> addSurfaceOptions (CLI::App& app, std::vector<std::string>& departments,
                                             std::vector<std::string>& companion, std::vector<std::string>& companionOsc,
                                             std::vector<std::string>& osc)
{
    // Each use takes exactly one text, so that a positional argument after it is not swallowed,
    // and take_all() keeps the texts of repeated uses.
    app.add_option ("--department", departments, "Name a department for the crew, on its tile and on control surfaces (lighting.1.2=LX); may be given several times")
        ->type_name ("KEY=NAME")->expected (1)->allow_extra_args (false)->take_all()->check (CLI::Validator ([] (std::string& text)
        {
            return CrewNames::check (text).value_or (std::string());
        }, "KEY=NAME"));

    // --department is left out of the result because it sends nothing.
    return {
        app.add_option ("--companion", companion, "Send each department's cue to Companion's HTTP remote control as custom variables (default port 8000); may be given several times")
            ->type_name ("HOST[:PORT]")->expected (1)->allow_extra_args (false)->take_all()->check (addressCheck (false)),
        app.add_option ("--companion-osc", companionOsc, "The same to Companion over OSC (default port 12321); may be given several times")
            ->type_name ("HOST[:PORT]")->expected (1)->allow_extra_args (false)->take_all()->check (addressCheck (false)),
        app.add_option ("--osc", osc, "Send each department's cue and command, and the last message, to an OSC surface (/cindravox/...); may be given several times")
            ->type_name ("HOST:PORT")->expected (1)->allow_extra_args (false)->take_all()->check (addressCheck (true))
    };
}
