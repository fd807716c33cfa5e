#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

/** A file that is only ever added to: each append goes to its end, whoever else
    writes it too, in one call to the system where the system takes it whole.

    Where a system gives no way to make a file durable apart from its metadata, the
    whole file is made durable. Errors are the system's own words.
*/
class AppendFile
{
public:
    /** Opens the file, creating it where it is missing. */
    static std::unique_ptr<AppendFile> open (const juce::File& file, std::string& reason);

    ~AppendFile();

    /** The file's length now; negative where it cannot be told. */
    juce::int64 getSize() const;

    /** Whether the file is empty or ends in a line end, so that a line added now
        starts a line of its own. */
    bool endsWithLineEnd() const;

    /** Adds bytes at the end. Where they could not all be written, the file is cut back
        to the length that it had before, so that no partial line stays. */
    bool append (const std::string& bytes, std::string& reason);

    /** Hands what was written to the disk (fdatasync, FlushFileBuffers). */
    bool sync (std::string& reason);

    /** Makes the folder's list of files durable, so that a file made in it survives a
        power cut (fsync of the folder). On Windows, NTFS journals a new file's entry in
        its folder with the file's own metadata, which sync() commits: nothing to do. */
    static bool syncFolder (const juce::File& folder, std::string& reason);

    /** Makes a folder and its missing parents, where it is not there. */
    static bool makeFolder (const juce::File& folder, std::string& reason);

    /** Whether the file's path still leads to the file that is open here: false once it
        has been removed or renamed. */
    bool isStillAt (const juce::File& file) const;

private:
    struct Handle;
    explicit AppendFile (std::unique_ptr<Handle>);

    std::unique_ptr<Handle> handle;
};
