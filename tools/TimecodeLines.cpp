/*
 * Compares each source's current reading with the watch kept from the previous call, and writes
 * and flushes one line where the state changed.
 */
#include "TimecodeLines.h"
#include "MscJson.h"

#include <ostream>

void TimecodeLines::tell (const TimecodeBoard& board, const OutputOptions& options, std::ostream& out)
{
    const auto nowMs = TimecodeBoard::getNowMs();
    const auto now = juce::Time::getCurrentTime();
    std::map<juce::String, TimecodeWatch> looked;

    for (const auto& shown : board.readAll (nowMs))
    {
        // A source not seen last time starts from a default watch.
        auto& watch = looked[shown.source] = watches[shown.source];
        const auto change = watch.update (shown.reading);

        if (change == TimecodeWatch::Change::none)
            continue;

        if (options.format == CaptureFormat::json)
            out << "{\"timecode\":" << TimecodeBoard::toJson (shown, nowMs, now) << ",\"change\":\"" << TimecodeWatch::getName (change) << "\"}\n";
        else
            out << (options.withTime ? formatTimeOfDay (now).toStdString() + " " : std::string()) << TimecodeWatch::describe (change, shown) << '\n';

        out.flush();
    }

    // Sources no longer on the board are dropped here with the old map, so one that returns starts
    // afresh.
    watches.swap (looked);
}
