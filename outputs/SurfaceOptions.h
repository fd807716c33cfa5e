#pragma once

#include "CommandLine.h"

#include <string>
#include <vector>

/** The options of the crew names and the outputs to control surfaces, which the monitor
    and the decode tool share: --department KEY=NAME, --companion HOST[:PORT],
    --companion-osc HOST[:PORT] and --osc HOST:PORT, each of which may be given several
    times. Returns the options that send, for a caller to set what excludes them. */
std::vector<CLI::Option*> addSurfaceOptions (CLI::App& app, std::vector<std::string>& departments,
                                             std::vector<std::string>& companion, std::vector<std::string>& companionOsc,
                                             std::vector<std::string>& osc);
