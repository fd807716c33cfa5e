#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** A settings file in the XML form of JUCE's properties files, which the program reads
    and writes itself rather than through juce::PropertiesFile's own file code:

    - JUCE's XML reader reads past the end of text that is not valid UTF-8, and can loop
      for ever on a stray processing instruction, so such a file is taken for what it
      is, not a settings file, and gives an empty set;
    - JUCE's writer ignores a short write and renames the truncated copy over the file,
      so a full disk could leave a broken file; writeIfChanged() never does.

    Values are held and compared by juce::PropertiesFile as usual.
*/
class SettingsFile final : public juce::PropertiesFile
{
public:
    /** Reads the file now; a file that is missing, unreadable or not settings gives an empty set. */
    SettingsFile (const juce::File& settingsFile, const Options& settingsOptions);

    const juce::File& getLocation() const noexcept   { return location; }

    /** Writes the set to the file if it has changed, creating missing folders. The file
        is replaced only by a copy that was written whole. Returns false, and leaves the
        set marked as changed, when the file could not be written. */
    bool writeIfChanged();

private:
    void read();

    const juce::File location;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsFile)
};
