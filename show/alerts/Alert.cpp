/*
 * Turns one alert into its outward forms: a JSON event, a line of text and an entry for the show
 * log. The JSON and the log entry both take the kind's name from getKindName(), so a name changed
 * there changes in both.
 */
#include "Alert.h"
#include "MscJson.h"

const char* Alert::getKindName (Kind kind)
{
    switch (kind)
    {
        case Kind::skipped:         return "skipped";
        case Kind::back:            return "back";
        case Kind::notFollowed:     return "not-followed";
        case Kind::followedLate:    return "followed-late";
        case Kind::notInReference:  return "not-in-reference";
        case Kind::behind:          return "behind";
        case Kind::inStep:          return "in-step";
        case Kind::inputGone:       return "input-gone";
        case Kind::inputBack:       return "input-back";
    }

    return "";
}

bool Alert::isQuiet (Kind kind)
{
    return kind == Kind::notInReference || kind == Kind::followedLate || kind == Kind::inStep || kind == Kind::inputBack;
}

std::string Alert::toJson() const
{
    // Cue texts are cut where they are read; a source or a sentence from elsewhere is
    // cut here, so that an alert's event stays small.
    constexpr int maxTextLength = 512;
    // Only the JSON is cut: a text of 600 characters keeps its first 512 here, while toLine() and
    // toLogEntry() pass it whole.
    const auto shortSource = source.substring (0, maxTextLength);
    const auto shortText = text.substring (0, maxTextLength);

    // The kind needs no escaping, as its names are fixed above and hold only letters and hyphens.
    return std::string ("{\"kind\":\"") + getKindName (kind) + "\""
         + ",\"department\":" + toJsonString (department)
         + ",\"cue\":" + toJsonString (cue)
         + ",\"time\":" + toJsonString (formatIsoTime (time))
         + ",\"source\":" + toJsonString (shortSource)
         + ",\"text\":" + toJsonString (shortText) + "}";
}

juce::String Alert::toLine() const
{
    return "alert: " + text + (source.isNotEmpty() ? " (" + source + ")" : juce::String());
}

ShowLogAlerts::Entry Alert::toLogEntry() const
{
    return { time, getKindName (kind), department, cue, source, text };
}
