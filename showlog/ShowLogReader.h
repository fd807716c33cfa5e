#pragma once

#include "ShowLogFolder.h"

#include <chrono>
#include <memory>
#include <string>

/** Reads the show log's folder for the program without ever holding a thread longer
    than it is given: a share that stops answering holds a read in the kernel for as
    long as it likes, and not even ending the thread ends that.

    Each call waits at most until its deadline, then fails ("not answering") and leaves
    the read that was asked for to end by itself: where the system has helper
    processes, the reads are done by one of the program's own (see OwnProcess), which
    is abandoned and replaced for the next call, and reaped once the share lets it end;
    elsewhere (Windows) by a thread of its own, left behind the same way. At most
    maxLeftBehind such readers wait for the folder at once; beyond, a call fails at once.

    Callable from any thread but the ones that must never wait (the crew view's network
    thread, the message thread): from workers (see ShowLogWorkers), or once at the start
    with a short deadline.
*/
class ShowLogReader
{
public:
    using Clock = std::chrono::steady_clock;
    using Day = ShowLogFolder::Day;
    using Piece = ShowLogFolder::Piece;

    static constexpr int maxLeftBehind = 4;

    /** The largest piece that one read returns. */
    static constexpr std::size_t maxPieceBytes = 1024 * 1024;

    virtual ~ShowLogReader() = default;

    /** The days that have files, newest first, with their sizes where asked; nothing
        where the folder did not answer by the deadline (and why, in reason). */
    virtual std::optional<std::vector<Day>> listDays (bool withSizes, Clock::time_point deadline, std::string& reason) = 0;

    /** Up to maxBytes (at most maxPieceBytes) of a day's file from offset, or its last
        maxBytes where fromEnd; nothing where the folder did not answer by the deadline. */
    virtual std::optional<Piece> read (const juce::String& fileName, juce::int64 offset, std::size_t maxBytes,
                                       bool fromEnd, Clock::time_point deadline, std::string& reason) = 0;

    /** Ends every wait at once, and fails every call from now on: for the end. */
    virtual void stop() = 0;

    /** The newest messages, as ShowLogFolder::readNewest, each read by the deadline. */
    std::optional<std::vector<ShownMessage>> readNewest (std::size_t maxCount, Clock::time_point deadline, std::string& reason);

    const juce::File& getFolder() const noexcept    { return folder; }

    /** The reader for a folder: with helper processes where the system has them. */
    static std::shared_ptr<ShowLogReader> open (const juce::File& folder);

    /** The same, with threads of the program's own whatever the system. */
    static std::shared_ptr<ShowLogReader> openWithThreads (const juce::File& folder);

    /** The helper process's role name, and what it runs on its socket. */
    static constexpr const char* roleName = "show-log-reader";
    static int serve (int socket);

protected:
    explicit ShowLogReader (juce::File folderToUse) : folder (std::move (folderToUse)) {}

    const juce::File folder;
};
