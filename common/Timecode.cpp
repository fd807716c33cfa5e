/*
 * Converts timecode between its fields, a count of frames since midnight and the MIDI bytes that
 * carry it. Both message readers check the layout first and then share readFields, which returns
 * only times that pass isValid. For valid times toFrameCount and fromFrameCount undo each other,
 * one taking out the numbers that drop-frame skips and the other putting them back.
 */
#include "Timecode.h"
#include "MscInfo.h"

namespace
{
    // Drop-frame numbers 30 frames a second but skips two numbers a minute, except in
    // every tenth: 17,982 frames in ten minutes, 1,798 in each minute after the tenth.
    constexpr juce::int64 dropFramesPerTenMinutes = 17982;
    constexpr juce::int64 dropFramesPerMinute = 1798;

    constexpr int setClock = 0x18;

    juce::int64 modulo (juce::int64 value, juce::int64 divisor) noexcept
    {
        // The remainder takes the dividend's sign in C++, so a count before midnight needs the
        // divisor added: -1 at 25 frames a second becomes 2159999, the day's last frame.
        const auto rest = value % divisor;
        return rest < 0 ? rest + divisor : rest;
    }

    // MSC's and the full frame's five or four bytes: 0rrhhhhh 0cmmmmmm 0kssssss 0gifffff.
    std::optional<Timecode> readFields (const juce::uint8* fields)
    {
        Timecode time;
        // The shift leaves the rate above the hours: 0x61 gives rate bits 3, which is fps30, and
        // hour 1.
        time.rate = Timecode::fromRateBits (fields[0] >> 5);
        time.hours = fields[0] & 0x1f;
        time.minutes = fields[1] & 0x3f;
        time.seconds = fields[2] & 0x3f;
        time.frames = fields[3] & 0x1f;

        // The masks still let through values such as hour 31, minute 63 or frame 31.
        if (! time.isValid())
            return std::nullopt;

        return time;
    }
}

int Timecode::getFramesPerSecond (Rate rate) noexcept
{
    switch (rate)
    {
        case Rate::fps24:   return 24;
        case Rate::fps25:   return 25;
        default:            return 30;
    }
}

double Timecode::getFrameRate (Rate rate) noexcept
{
    return rate == Rate::fps2997Drop ? 30000.0 / 1001.0 : (double) getFramesPerSecond (rate);
}

juce::String Timecode::getRateName (Rate rate)
{
    return rate == Rate::fps2997Drop ? juce::String ("29.97") : juce::String (getFramesPerSecond (rate));
}

bool Timecode::isValid() const noexcept
{
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59
        || frames < 0 || frames >= getFramesPerSecond (rate))
        return false;

    // 00:01:00;00 and 00:01:00;01 do not exist, but 00:10:00;00 does.
    return ! (isDropFrame() && seconds == 0 && frames < 2 && minutes % 10 != 0);
}

juce::String Timecode::toString() const
{
    char text[16];
    std::snprintf (text, sizeof (text), "%02d:%02d:%02d%c%02d", hours, minutes, seconds, isDropFrame() ? ';' : ':', frames);
    return text;
}

juce::int64 Timecode::getFramesPerDay (Rate rate) noexcept
{
    return rate == Rate::fps2997Drop ? 24 * 6 * dropFramesPerTenMinutes : 24 * 3600 * (juce::int64) getFramesPerSecond (rate);
}

juce::int64 Timecode::toFrameCount() const noexcept
{
    const auto fps = (juce::int64) getFramesPerSecond (rate);
    const auto numbered = ((juce::int64) hours * 3600 + minutes * 60 + seconds) * fps + frames;

    if (! isDropFrame())
        return numbered;

    const auto totalMinutes = (juce::int64) hours * 60 + minutes;
    // Two numbers go for each minute begun, except every tenth: 01:00:00;00 is numbered 108000,
    // less 2 * (60 - 6), which leaves 107892.
    return numbered - 2 * (totalMinutes - totalMinutes / 10);
}

Timecode Timecode::fromFrameCount (juce::int64 count, Rate rate) noexcept
{
    auto numbered = modulo (count, getFramesPerDay (rate));

    if (rate == Rate::fps2997Drop)
    {
        // Each minute past the tenth skipped two numbers: they are put back.
        const auto tens = numbered / dropFramesPerTenMinutes;
        const auto rest = numbered % dropFramesPerTenMinutes;
        // Ten minutes skip 18 numbers. The first minute of the ten has 1800 frames, two more than
        // the rest, hence rest - 2: count 1799 stays 00:00:59;29, while 1800 becomes 1802, which
        // reads 00:01:00;02.
        numbered += 18 * tens + (rest >= 2 ? 2 * ((rest - 2) / dropFramesPerMinute) : 0);
    }

    const auto fps = (juce::int64) getFramesPerSecond (rate);
    Timecode time;
    time.rate = rate;
    time.frames = (int) (numbered % fps);
    time.seconds = (int) (numbered / fps % 60);
    time.minutes = (int) (numbered / (fps * 60) % 60);
    // Needs no wrap at 24, as the count was brought within one day above.
    time.hours = (int) (numbered / (fps * 3600));
    return time;
}

bool TimecodeMessages::isQuarterFrame (const juce::uint8* data, int size) noexcept
{
    return data != nullptr && size == 2 && data[0] == 0xf1 && data[1] < 0x80;
}

bool TimecodeMessages::isFullFrame (const juce::uint8* data, int size) noexcept
{
    return data != nullptr && size == 10 && data[0] == 0xf0 && data[1] == 0x7f && data[3] == 0x01 && data[4] == 0x01
        && data[9] == 0xf7;
}

std::optional<Timecode> TimecodeMessages::readFullFrame (const juce::uint8* data, int size)
{
    if (! isFullFrame (data, size))
        return std::nullopt;

    return readFields (data + 5);
}

std::optional<Timecode> TimecodeMessages::readMscTime (const juce::uint8* data, int size)
{
    if (! isMscMessage (data, size))
        return std::nullopt;

    // Where the time starts; the message must hold its five bytes before F7.
    int start = 0;

    switch (data[5])
    {
        case MscCommand::timedGo:   start = 6; break;
        // The control and value take bytes 6 to 9.
        case MscCommand::set:       start = 10; break;
        case setClock:              start = 6; break;
        default:                    return std::nullopt;
    }

    // The closing F7 may be absent, and it must not count as a byte of the time.
    const auto end = data[size - 1] == 0xf7 ? size - 1 : size;

    if (end < start + 5)
        return std::nullopt;

    // A byte with its top bit set is not MIDI data, and the masks in readFields would hide it. The
    // fifth byte is checked too, though its value is not used.
    for (int i = start; i < start + 5; ++i)
        if (data[i] >= 0x80)
            return std::nullopt;

    return readFields (data + start);
}
