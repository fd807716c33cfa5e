/*
 * Turns the bytes of a capture into output lines, one for each MSC message. decodeCapture pushes
 * what it reads into a CaptureReader, which hands complete messages and unreadable lines back
 * through two callbacks. A timecode message goes to the board, an MSC message through printMsc and
 * formatMsc to out and then to the publisher, and a bad line to err. The callbacks and the read
 * loop share the bad line count and the record of what timecode was told, so they are closures
 * over one call's locals.
 */
#include "CaptureDecoder.h"
#include "CaptureReader.h"
#include "MscDepartment.h"
#include "MscJson.h"
#include "MscNames.h"
#include "Timecode.h"
#include "TimecodeLines.h"

#include <cerrno>
#include <cstring>
#include <ostream>
#include <sstream>

namespace
{
    constexpr const char* programName = "cindravox-decode";

    // A file that is no capture at all would say every one of its lines; after these,
    // only their number is said, at the end.
    constexpr int maxLinesSaid = 20;
}

// Builds the line without its line end, which printMsc adds. An empty string or an empty optional
// means that the value is not known, and its part is left out rather than printed empty. The
// department appears in JSON alone.
std::string formatMsc (const MscInfo& msc, const OutputOptions& options, juce::Time arrival,
                       const juce::String& port, const juce::String& sender, const juce::String& department,
                       const std::optional<MscCue>& namedCue, const juce::String& mscTime, const juce::String& timecode)
{
    std::ostringstream line;

    if (options.format == CaptureFormat::json)
    {
        // The members come without braces, so each optional one below brings its own leading
        // comma: with a port alone, the line ends in ,"port":"..."}.
        line << "{" << formatMscJsonMembers (msc);

        if (options.withTime)
            line << ",\"time\":" << toJsonString (formatIsoTime (arrival));

        if (port.isNotEmpty())
            line << ",\"port\":" << toJsonString (port);

        if (sender.isNotEmpty())
            line << ",\"sender\":" << toJsonString (sender);

        if (department.isNotEmpty())
            line << ",\"department\":" << toJsonString (department);

        if (namedCue.has_value())
            line << ",\"namedCue\":" << formatNamedCueJson (*namedCue);

        if (mscTime.isNotEmpty())
            line << ",\"mscTime\":" << toJsonString (mscTime);

        if (timecode.isNotEmpty())
            line << ",\"timecode\":" << toJsonString (timecode);

        line << "}";
        return line.str();
    }

    if (options.withTime)
        line << formatTimeOfDay (arrival) << ' ';

    // Port and sender each get brackets of their own, so port A with sender B gives "[A] [B] "
    // before the texts.
    for (const auto& source : { port, sender })
        if (source.isNotEmpty())
            line << '[' << source << "] ";

    // Collected first and joined at the end, so that a missing text leaves no empty place between
    // two bars. Texts A and B with timecode T give "A | B | TC T".
    juce::StringArray texts;

    for (const auto& text : getMscTexts (msc).inDrawingOrder())
        if (text.isNotEmpty())
            texts.add (text);

    // The window shows a GO's cue alone; the cue that another command names is said
    // after its texts, so that a reader sees which cue was stopped or loaded.
    if (namedCue.has_value())
        for (const auto& [label, text] : { std::pair ("Cue:", namedCue->number), std::pair ("List:", namedCue->list),
                                           std::pair ("Path:", namedCue->path) })
            if (text.isNotEmpty())
                texts.add (label + text);

    if (mscTime.isNotEmpty())
        texts.add ("time " + mscTime);

    if (timecode.isNotEmpty())
        texts.add ("TC " + timecode);

    line << texts.joinIntoString (" | ");
    return line.str();
}

// Adds what msc itself does not hold by reading the raw message again, so data and size must be
// the bytes that msc was decoded from.
void printMsc (std::ostream& out, const MscInfo& msc, const juce::uint8* data, int size, const OutputOptions& options,
               juce::Time arrival, const juce::String& port, const juce::String& sender, const juce::String& timecode)
{
    const auto department = options.format == CaptureFormat::json ? MscDepartment::of (data, size) : std::nullopt;
    // A GO's cue is already among the fields of msc; reading it here too would say it twice.
    const auto namedCue = msc.command != MscCommand::go ? readNamedCue (data, size) : std::nullopt;
    const auto mscTime = TimecodeMessages::readMscTime (data, size);
    out << formatMsc (msc, options, arrival, port, sender, department.has_value() ? department->getKey() : juce::String(), namedCue,
                      mscTime.has_value() ? mscTime->toString() : juce::String(), timecode) << '\n';

    if (options.flushEachLine)
        out.flush();
}

// Reads until the end of the input, a stop request (which the input reports as its end) or a read
// error.
int decodeCapture (CaptureInput& in, const std::string& name, const OutputOptions& options,
                   std::ostream& out, std::ostream& err)
{
    int status = 0, numBadLines = 0;

    // A line that is not hex is said with its number and skipped; the rest is decoded,
    // and the exit status says that a line was skipped.
    // A live capture's timecode is read as its bytes arrive, and told as it changes,
    // between reads as well as after them.
    const auto timecode = in.isLive() ? options.timecode : nullptr;
    // The input's name identifies its timecode on the board. For a file this stays null, and its
    // timecode messages go to decodeMsc like any other.
    const auto timecodeSource = timecode != nullptr ? timecode->getSource (juce::String (name)) : nullptr;
    TimecodeLines timecodeLines;

    // Does nothing without a board, so the callers below need not ask.
    const auto tellTimecode = [&]
    {
        if (timecode != nullptr)
            timecodeLines.tell (*timecode, options, out);
    };

    CaptureReader reader ([&] (const juce::uint8* data, int size)
                          {
                              if (timecodeSource != nullptr && TimecodeMessages::isTimecode (data, size))
                              {
                                  timecodeSource->receive (data, size, TimecodeBoard::getNowMs());
                                  return;
                              }

                              if (auto msc = decodeMsc (data, size))
                              {
                                  // A change of the timecode is said before the message it stamps.
                                  tellTimecode();
                                  // The clock is read once, so that the printed line and the
                                  // published message carry the same time; where neither needs it,
                                  // the read is spared.
                                  const auto now = options.withTime || options.publisher != nullptr ? juce::Time::getCurrentTime() : juce::Time();
                                  const auto stamp = timecode != nullptr ? timecode->getStamp (TimecodeBoard::getNowMs()) : juce::String();
                                  printMsc (out, *msc, data, size, options, now, {}, {}, stamp);

                                  if (options.publisher != nullptr)
                                  {
                                      ShownMessage shown { *msc, now, name, { data, data + size } };
                                      shown.timecode = stamp;
                                      options.publisher->publish ({ std::move (shown) });
                                  }
                              }
                          },
                          [&] (const CaptureReader::Error& error)
                          {
                              // Counts each bad line but says only the first 20. With 25 bad
                              // lines, the summary after the loop says "5 more line(s) skipped".
                              if (++numBadLines <= maxLinesSaid)
                                  err << programName << ": " << name << ":" << error.line << ":" << error.column << ": "
                                      << error.reason << ", line skipped" << std::endl;
                          });

    char buffer[65536];

    // read() calls this on the thread that also runs the callbacks above, so timecodeLines and out
    // need no lock here.
    if (timecode != nullptr)
        in.onWaiting = tellTimecode;

    for (;;)
    {
        const auto numRead = in.read (buffer, sizeof (buffer));

        if (numRead < 0)
        {
            err << programName << ": " << name << ": " << std::strerror (errno) << std::endl;
            status = 1;
            break;
        }
        else if (numRead == 0)
        {
            // May still complete a message from a last line without its line end, so the totals
            // below are taken only after it.
            reader.finish();
            break;
        }
        else
        {
            reader.push (buffer, (size_t) numRead);
            // Tells a timecode change that no MSC message in this piece came after.
            tellTimecode();
        }
    }

    // The closure refers to locals of this call, while the input belongs to the caller and may
    // outlive it.
    in.onWaiting = nullptr;

    if (numBadLines > maxLinesSaid)
        err << programName << ": " << name << ": " << numBadLines - maxLinesSaid << " more line(s) skipped" << std::endl;

    if (numBadLines > 0)
        status = std::max (status, 2);

    // After a read error, the message it interrupted is not worth a second report.
    const auto& framer = reader.getFramer();

    if (status != 1 && framer.getNumUnfinished() > 0)
        err << programName << ": " << name << ": " << framer.getNumUnfinished() << " unfinished System Exclusive message(s) skipped" << std::endl;

    // Messages over the limit are counted by the framer and said here, but leave the exit status
    // as it is.
    if (framer.getNumTooLong() > 0)
        err << programName << ": " << name << ": " << framer.getNumTooLong() << " System Exclusive message(s) longer than "
            << MidiFramer::maxMessageSize << " bytes skipped" << std::endl;

    // Without flushEachLine, lines may still be held in the stream when the input ends.
    out.flush();
    return status;
}
