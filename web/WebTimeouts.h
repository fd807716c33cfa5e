#pragma once

#include <chrono>

/** How long the crew view waits; shorter in tests. */
struct WebTimeouts
{
    /** A connection that sends no complete request within this time is closed. */
    std::chrono::milliseconds request { 10000 };

    /** A viewer that takes nothing of a write for this long is disconnected, and so is a
        download of the show log that makes no progress for this long. */
    std::chrono::milliseconds write { 30000 };

    /** How often a viewer is sent a sign of life: well within the 15 s it may wait for one. */
    std::chrono::milliseconds keepAlive { 10000 };

    /** A show report not made from the log's folder within this time is answered 503:
        the folder (a share) is not answering. */
    std::chrono::milliseconds report { 5000 };

    /** The show log's folder must answer each read within this time, or the viewer is
        told that it does not (503), and a download under way ends; the messages it
        kept are asked for again after as long. */
    std::chrono::milliseconds folder { 2000 };
};
