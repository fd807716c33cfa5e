#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

class LogFileProcess;

/** A file that is only ever added to: each append goes to its end, whoever else
    writes it too, in one call to the system where the system takes it whole.

    Where a system gives no way to make a file durable apart from its metadata, the
    whole file is made durable. Errors are the system's own words.

    Where a LogFileProcess is given and runs, the file is the process's and every
    operation is asked of it; otherwise the program does them itself. A file of a
    process that went answers no more: it is opened anew.
*/
class AppendFile
{
public:
    /** Opens the file, creating it where it is missing. */
    static std::unique_ptr<AppendFile> open (LogFileProcess* process, const juce::File& file, std::string& reason);

    ~AppendFile();

    /** The file's length now; negative where it cannot be told. */
    juce::int64 getSize() const;

    /** Whether the file is empty or ends in a line end, so that a line added now
        starts a line of its own. */
    bool endsWithLineEnd() const;

    /** Adds bytes at the end. Where they could not all be written, the file is cut back
        to the length that it had before, so that no partial line stays. */
    bool append (const std::string& bytes, std::string& reason);

    /** The file's length when it was opened, or after the last append: what was there
        before anything that this file's next append writes. */
    juce::int64 getKnownEnd() const noexcept     { return knownEnd; }

    /** Up to maxBytes of the file from an offset; false where they cannot be read. */
    bool readFrom (juce::int64 offset, std::size_t maxBytes, std::string& bytes) const;

    /** Hands what was written to the disk (fdatasync, FlushFileBuffers). */
    bool sync (std::string& reason);

    /** Makes the folder's list of files durable, so that a file made in it survives a
        power cut (fsync of the folder). On Windows, NTFS journals a new file's entry in
        its folder with the file's own metadata, which sync() commits: nothing to do. */
    static bool syncFolder (LogFileProcess* process, const juce::File& folder, std::string& reason);

    /** Makes a folder and its missing parents, where it is not there. */
    static bool makeFolder (LogFileProcess* process, const juce::File& folder, std::string& reason);

    /** Whether the file's path still leads to the file that is open here: false once it
        has been removed or renamed. */
    bool isStillAt (const juce::File& file) const;

private:
    struct Handle;
    explicit AppendFile (std::unique_ptr<Handle>);

    std::unique_ptr<Handle> handle;
    juce::int64 knownEnd = 0;
};
