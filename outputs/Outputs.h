#pragma once

#include "ShowState.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class OutputTarget;

/** The outputs to the crew's control surfaces: each department's cue and last command,
    and the last message, pushed the moment they change.

    - Companion over HTTP (its remote control) and over OSC: custom variables
      cindravox_NAME (the cue), cindravox_NAME_command (the last command's name) and
      cindravox_last (the last message as one line), where NAME is the crew name or
      else the key (see OutputNames).
    - Any OSC surface: /cindravox/department/KEY/cue and /cindravox/department/KEY/command,
      each with one string, and /cindravox/last with the line.

    Each target has a thread of its own and keeps only the newest value of each variable
    while it waits, so that one that is slow or gone holds up neither the others nor the
    one who publishes (see OutputTarget). Told of changes by the show's state.
*/
class Outputs : public ShowState::Listener
{
public:
    using Say = std::function<void (const std::string&)>;

    /** Where to send, each as HOST[:PORT] (--companion, --companion-osc) or HOST:PORT
        (--osc). */
    struct Settings
    {
        std::vector<std::string> companion, companionOsc, osc;

        bool isEmpty() const noexcept       { return companion.empty() && companionOsc.empty() && osc.empty(); }
    };

    /** Why a target's text is none (HOST[:PORT] with a port from 1 to 65535), or nothing. */
    static std::optional<std::string> checkAddress (const std::string& text, bool needsPort);

    /** Starts the targets; say tells what they have to say, on their threads. Each
        address must have passed checkAddress(). */
    Outputs (const Settings& settings, Say say);
    ~Outputs() override;

    /** What is said at the start: one line for each target. */
    std::vector<std::string> getStartLines() const;

    void showChanged (const std::vector<ShowState::Department>& departments, const ShownMessage* message) override;

private:
    std::vector<std::unique_ptr<OutputTarget>> companionHttp, companionOsc, osc;
};
