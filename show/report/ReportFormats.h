#pragma once

#include "ShowReport.h"

#include <string>

/** The show report as the stage manager sends it on. Times are local, as the log's. */
namespace ReportFormats
{
    /** Plain text with aligned columns, for an e-mail; lines end in LF. */
    std::string toText (const ShowReport& report);

    /** CSV quoted as the show log is (every text quoted, formula starts made text), so a
        spreadsheet reads it whatever its separator; lines end in CRLF. */
    std::string toCsv (const ShowReport& report);

    /** For programs: ISO 8601 times with their offsets, lengths in seconds. */
    std::string toJson (const ShowReport& report);

    /** A length as a stopwatch shows it: 1:05:08, or 0:00:42. */
    std::string formatLength (juce::int64 ms);

    /** The address's choices that give this performance: from and to, as ISO times. */
    std::string makeQuery (const ShowReport::Span& span);
}
