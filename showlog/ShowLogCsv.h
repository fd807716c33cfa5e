#pragma once

#include "ShownMessage.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

/** The show log's lines: CSV as spreadsheets read it (RFC 4180, UTF-8, CRLF).

    Columns: the local time of arrival with its offset from UTC, the source, the device
    id, the command format's and the command's names, the cue, list and path that the
    command names (a STOP's, a RESUME's or a LOAD's too, not a GO's alone), the message's
    bytes in hex, the crew view's id, the time that the message carries (a TIMED_GO's,
    a SET's) as timecode, and the timecode at its arrival. A day's file keeps the
    columns it was begun with: one begun before the last two were added goes on
    without them, and both read.
*/
namespace ShowLogCsv
{
    /** The header row, line end included. */
    const std::string& getHeader();

    /** The header row of the files begun before the timecode columns. */
    const std::string& getHeaderWithoutTimecode();

    /** Lines made by formatLine() as a file begun without the timecode columns takes
        them: the last two fields (never quoted, never holding a comma) left out. Each
        line's end in the text goes to ends. */
    std::string withoutTimecode (const std::string& lines, std::vector<std::size_t>& ends);

    /** One field of text: always quoted, so that a comma, a quote or a line end in it
        stays in it, and made to read as text wherever a spreadsheet might start a cell
        that it would take for a formula (at the start, and after a comma, a semicolon,
        a tab or a line end, for spreadsheets that split at another separator than the
        comma). readRecord gives the text back as it was. */
    std::string formatField (std::string_view text);

    /** A field's text as formatField was given it: its mark against formulas taken off. */
    std::string readField (const std::string& field);

    /** The message's line, line end included. */
    std::string formatLine (const ShownMessage& message);

    /** Splits CSV text into records of fields; quoted fields may hold line ends. A last
        record without its line end (a write that was cut short) is left out. */
    std::vector<std::vector<std::string>> parse (std::string_view text);

    /** The message that a record of the log describes, with the timecode columns or
        without them, or nothing for the header, a damaged line or one of another
        program's making. */
    std::optional<ShownMessage> readRecord (const std::vector<std::string>& fields);

    /** Bytes as upper-case hex pairs separated by spaces: F0 7F 01 02 01 01 F7 */
    std::string formatHex (const std::vector<juce::uint8>& bytes);
}
