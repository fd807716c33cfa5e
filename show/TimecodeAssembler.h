#pragma once

#include "Timecode.h"

/** Reads one input's MIDI Time Code: fed its quarter frames and full frames with the
    time each arrived (in milliseconds on any steady clock), and asked where the
    timeline is at a given time.

    Eight quarter frames make a time, in order (0 to 7 running forward, 7 to 0 in
    reverse), all of one train: a piece out of order, a gap of more than two frames or a
    full frame breaks the train, and its pieces are thrown away, so that no time is ever
    spliced from two (a minute's roll-over, an hour's MSB changing mid-train). A train
    carries the frame at which its first piece was sent; the sender is two frames on
    (back, in reverse) once it has sent all eight, so the time read is run on by the
    pieces' own count, and between them by the clock at the train's rate.

    A train that puts the time elsewhere than where the last one ran to (by more than a
    frame) is taken as a jump only once the next train agrees with it: a train whose
    pieces the sender changed on its way is never shown.

    A full frame sets the time at once: a locate. Quarter frames that cease for two
    frames' time leave the time where the last of them put it: stopped there when a
    full frame came after them (as a sender locates when it stops), lost there when none
    did. An input that has sent full frames and never a train is "full frames only".

    Pure logic: no clock, no lock; one thread at a time.
*/
class TimecodeAssembler
{
public:
    enum class State
    {
        none,
        running,
        stopped,
        lost,
        fullFramesOnly
    };

    struct Reading
    {
        State state = State::none;

        /** Where the timeline is at the time asked, when running; where it stood still,
            else. */
        Timecode time;

        /** When time was read: the time asked, when running; else the arrival that
            left it there. */
        double readMs = 0.0;

        bool reverse = false;

        /** Whether this input has sent a whole train of quarter frames. */
        bool quarterFrames = false;

        /** Grows by one at each locate or jump of the time. */
        int numJumps = 0;
    };

    /** Takes in a quarter frame or a full frame; anything else is ignored. */
    void receive (const juce::uint8* data, int size, double arrivalMs);

    Reading read (double nowMs) const;

    /** The arrival of the last quarter frame or full frame; none before the first. */
    std::optional<double> getLastArrival() const noexcept   { return lastArrival; }

    /** Whether quarter frames were arriving at nowMs (within two frames' time). */
    bool isRunning (double nowMs) const noexcept;

    static const char* getStateName (State state) noexcept;

private:
    void receiveQuarterFrame (int piece, int value, double arrivalMs);
    void completeTrain (double arrivalMs);
    void locate (const Timecode& time, double arrivalMs);
    double getFrameMs() const noexcept;
    juce::int64 getQuartersAt (double nowMs) const noexcept;

    // The train being assembled: its pieces, the one it waits for and its direction.
    int pieces[8] {};
    int nextPiece = -1;
    bool trainReverse = false;

    int lastPiece = -1;
    double lastQuarterMs = 0.0;

    // Where the timeline was, in quarter frames since 00:00:00:00, at anchorMs; how many
    // pieces in order have arrived since, and whether it runs.
    bool anchored = false;
    juce::int64 anchorQuarters = 0;
    double anchorMs = 0.0;
    int piecesSinceAnchor = 0;

    // A train that jumped, waiting for the next one to agree.
    bool jumpPending = false;
    juce::int64 pendingQuarters = 0;
    double pendingMs = 0.0;

    Timecode::Rate rate = Timecode::Rate::fps25;
    bool reverse = false;

    // Whether the time runs from a train (or a locate) of the quarter frames arriving
    // now, and whether a full frame came after the last train.
    bool runAnchored = false;
    bool stoppedByFullFrame = false;

    bool trainSeen = false;
    bool quarterFrameSeen = false;
    bool fullFrameLast = false;
    int numJumps = 0;
    std::optional<double> lastArrival;
};
