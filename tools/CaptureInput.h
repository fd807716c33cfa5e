#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

/** Where a capture is read from. */
class CaptureInput
{
public:
    virtual ~CaptureInput() = default;

    /** Reads what has arrived, up to size bytes, waiting for at least one. Returns the
        number read, 0 at the end of the input, or -1 when it cannot be read. */
    virtual long read (char* buffer, size_t size) = 0;

    /** True where data arrives over time (a pipe, a terminal, a device), so that each
        message is worth passing on as soon as it is complete; false for a file. */
    virtual bool isLive() const = 0;

    /** Called by read() on its thread each time it has waited a tenth of a second with
        nothing come, so that the reader can look at what time has changed (timecode that
        ceased); never called where it is empty or by an input that never waits. */
    std::function<void()> onWaiting;
};

/** A file, or standard input, read as its data arrives. Once stopRequested is set, a
    wait for more data ends within a fraction of a second, as at the end of the input. */
class FileCaptureInput final : public CaptureInput
{
public:
    /** Opens path, or standard input for "-"; nullptr and the reason where it can't. */
    static std::unique_ptr<FileCaptureInput> open (const std::string& path, const std::atomic<bool>* stopRequested,
                                                   std::string& reason);
    ~FileCaptureInput() override;

    long read (char* buffer, size_t size) override;
    bool isLive() const override    { return live; }

private:
    FileCaptureInput (int fileDescriptor, bool shouldClose, const std::atomic<bool>* stopRequested);

    const int fd;
    const bool ownsFd;
    const std::atomic<bool>* stop;
    bool live = true;
};

/** A capture held in memory, handed out in pieces of at most pieceSize bytes, as a pipe
    hands out what has arrived. */
class MemoryCaptureInput final : public CaptureInput
{
public:
    explicit MemoryCaptureInput (std::string captureData, size_t maxPieceSize = 65536)
        : data (std::move (captureData)), pieceSize (maxPieceSize) {}

    long read (char* buffer, size_t size) override
    {
        const auto numRead = std::min ({ size, pieceSize, data.size() - position });
        data.copy (buffer, numRead, position);
        position += numRead;
        return (long) numRead;
    }

    bool isLive() const override    { return false; }

private:
    const std::string data;
    const size_t pieceSize;
    size_t position = 0;
};
