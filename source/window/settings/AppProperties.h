#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <memory>

namespace ochrella::window
{

class PropsFile;

// The application's persistent settings: owns the settings file. The
// application keeps one (see AppContext); deleting it writes every pending
// change at once.
class AppProperties
{
public:
    explicit AppProperties (const juce::PropertiesFile::Options& options = getOptions());
    ~AppProperties();

    juce::String getValue (juce::StringRef key, const juce::String& defaultValue) const;
    int getIntValue (juce::StringRef key, int defaultValue) const;
    void setValue (const juce::String& key, const juce::var& value);

    PropsFile& getPropsFile() noexcept { return *propsFile; }

    // The settings file's options: ~/.Ochrella/Ochrella.settings on Linux,
    // plain binary, written 3000 ms after the latest change.
    static juce::PropertiesFile::Options getOptions();

    // A stored text read as a decimal integer: leading white space, an
    // optional sign, then the digits up to the first other character; no
    // digits give 0. Out-of-range values saturate.
    static int parseInteger (const juce::String& text);

    // The text a value is stored as: a String unchanged, a double with up to
    // 20 significant digits (a whole number without a decimal point).
    static juce::String valueToText (const juce::var& value);

private:
    std::unique_ptr<PropsFile> propsFile;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppProperties)
};

} // namespace ochrella::window
