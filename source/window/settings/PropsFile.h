#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include "imaging/settings/SettingsFileCodec.h"

#include <functional>
#include <memory>

namespace ochrella::window
{

// The settings file: a table of text keys and text values that is read once
// when the object is built, written back a fixed delay after the latest change
// and written at once, if a change is still pending, when the object dies.
//
// The three storage forms (PropertiesFile::Options::storageFormat) are
// SettingsFileCodec's, which reads them for this class and for ochrella-cli.
//
// Every method must be called on the message thread (the delayed save runs on
// a Timer).
class PropsFile : public juce::PropertySet,
                  public juce::ChangeBroadcaster,
                  private juce::Timer
{
public:
    // The file is the one PropertiesFile::Options::getDefaultFile() names.
    explicit PropsFile (const juce::PropertiesFile::Options& options);

    // The same with an explicit file, for callers that keep their settings
    // somewhere else (and for tests).
    PropsFile (const juce::File& file, const juce::PropertiesFile::Options& options);

    // Writes a pending change at once.
    ~PropsFile() override;

    // Reads the file into the table: pairs are added or replaced, never
    // removed. True when the file was read or does not exist.
    bool reload();

    // Writes the whole table in the configured form; true on success. On
    // failure the file on disk is unchanged and the change stays pending.
    bool save();

    // Reads the plain binary form from a stream into the table; always true.
    bool loadAsBinary (juce::InputStream& input);

    // Reads the XML form from the settings file; true when a PROPERTIES
    // document was read.
    bool loadAsXml();

    bool saveAsBinary();
    bool saveAsXml();

    // Reads a whole file's content, recognising the three forms (see the .cpp
    // for the rule); always true, as every byte sequence is a valid plain
    // binary form.
    bool loadFromMemory (const void* data, size_t numBytes);

    // Parses text as an XML document, refusing text that the framework's
    // parser would take unbounded stack or time on (see the .cpp). Null when
    // the text is not a document.
    static std::unique_ptr<juce::XmlElement> parseXmlDocument (const juce::String& text);

    // PropertySet hook: called inside the table's lock after a value was
    // actually stored.
    void propertyChanged() override;

    // Timer hook: the delayed save.
    void timerCallback() override;

    const juce::File& getFile() const noexcept      { return settingsFile; }
    bool isSavePending() const;
    bool isSaveScheduled() const                    { return isTimerRunning(); }

    // Bounds on what the readers take from one file (see SettingsFileCodec).
    static constexpr int maxDataBytes = imaging::SettingsFileCodec::maxDataBytes;
    static constexpr int maxEntries = imaging::SettingsFileCodec::maxEntries;
    static constexpr int maxXmlDepth = imaging::SettingsFileCodec::maxXmlDepth;

private:
    const juce::File settingsFile;
    const juce::PropertiesFile::Options fileOptions;
    bool savePending = false;

    bool loadXmlText (const juce::String& text);
    void putLoadedPair (const juce::String& key, const juce::String& value);
    bool writeTable (juce::OutputStream& out);
    bool replaceFileWith (const std::function<bool (juce::OutputStream&)>& writeContent);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PropsFile)
};

} // namespace ochrella::window
