#pragma once

#include "ShowLogAlerts.h"

#include <juce_core/juce_core.h>

#include <string>

/** Something that did not happen as in the reference performance, or an input that
    fell silent: what the crew is told, in the crew view, on standard error and in the
    show log.
*/
struct Alert
{
    enum class Kind
    {
        skipped,
        back,
        notFollowed,
        followedLate,
        notInReference,
        behind,
        inStep,
        inputGone,
        inputBack
    };

    Kind kind = Kind::skipped;

    /** The department's key (lighting.1.2); empty for an input's alert. */
    juce::String department;

    /** The cue it concerns (the skipped one, the one that did not follow, the GO not
        matched); empty where none. */
    juce::String cue;

    /** The moment it became true. */
    juce::Time time;

    /** The source it concerns: the one behind, the input gone; else the message's. */
    juce::String source;

    /** The sentence a stage manager reads: "LX skipped 39: 38 → 40". */
    juce::String text;

    /** The kind as JSON and the page name it: skipped, not-followed, input-gone. */
    static const char* getKindName (Kind kind);

    /** The quieter kinds: a change to the show, or an alert that is over. */
    static bool isQuiet (Kind kind);

    /** {"kind":"skipped","department":"lighting.1.2","cue":"39","time":"...","source":"...","text":"..."} */
    std::string toJson() const;

    /** One line for people, without its line end: "alert: LX skipped 39: 38 → 40 (source)". */
    juce::String toLine() const;

    /** The alert as the show log keeps it. */
    ShowLogAlerts::Entry toLogEntry() const;
};
