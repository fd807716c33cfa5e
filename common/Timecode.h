#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** A time of the show's timeline as MIDI Time Code and MSC carry it: hours, minutes,
    seconds and frames, at one of the four rates that its two rate bits name. */
struct Timecode
{
    /** In the order of the rate bits' values. */
    enum class Rate
    {
        fps24,
        fps25,
        fps2997Drop,
        fps30
    };

    int hours = 0, minutes = 0, seconds = 0, frames = 0;
    Rate rate = Rate::fps25;

    /** The frames numbered in a second: 24, 25 or 30 (30 for drop-frame too). */
    static int getFramesPerSecond (Rate rate) noexcept;

    /** The frames that really pass in a second: 24, 25, 29.97 or 30. */
    static double getFrameRate (Rate rate) noexcept;

    /** As people name it: 24, 25, 29.97 or 30, drop-frame being told apart elsewhere. */
    static juce::String getRateName (Rate rate);

    static Rate fromRateBits (int bits) noexcept          { return (Rate) (bits & 3); }

    bool isDropFrame() const noexcept                      { return rate == Rate::fps2997Drop; }

    /** Whether every field is in its range and, in drop-frame, the frame is one that is
        numbered: frames 00 and 01 are skipped at each minute but every tenth. */
    bool isValid() const noexcept;

    /** 01:00:10:05, or 01:00:10;05 in drop-frame. */
    juce::String toString() const;

    /** The frames since 00:00:00:00; the numbers that drop-frame skips are not counted. */
    juce::int64 toFrameCount() const noexcept;

    /** The time that many frames after 00:00:00:00, round the clock's 24 hours either way. */
    static Timecode fromFrameCount (juce::int64 count, Rate rate) noexcept;

    /** The frames in 24 hours at the rate. */
    static juce::int64 getFramesPerDay (Rate rate) noexcept;

    bool operator== (const Timecode& other) const noexcept
    {
        return hours == other.hours && minutes == other.minutes && seconds == other.seconds
            && frames == other.frames && rate == other.rate;
    }

    bool operator!= (const Timecode& other) const noexcept  { return ! operator== (other); }
};

namespace TimecodeMessages
{
    /** A quarter frame: F1 0nnn dddd. */
    bool isQuarterFrame (const juce::uint8* data, int size) noexcept;

    /** A full-frame message: F0 7F <device> 01 01 hh mm ss ff F7, whatever its device. */
    bool isFullFrame (const juce::uint8* data, int size) noexcept;

    /** Either of them. */
    inline bool isTimecode (const juce::uint8* data, int size) noexcept
    {
        return isQuarterFrame (data, size) || isFullFrame (data, size);
    }

    /** The time that a full-frame message sets; nothing for another message or one whose
        fields are out of range. */
    std::optional<Timecode> readFullFrame (const juce::uint8* data, int size);

    /** The time that an MSC message carries (TIMED_GO's, SET's after its control and
        value, SET_CLOCK's), in MSC's own form, which is MIDI Time Code's with its
        colour-frame, sign and status bits beside the fields; the fractions of a frame
        are left out. Nothing for a message without one, or one whose fields are out of
        range. */
    std::optional<Timecode> readMscTime (const juce::uint8* data, int size);
}
