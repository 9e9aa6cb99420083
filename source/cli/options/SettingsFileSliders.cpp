/*
 * Turns a settings file into five slider texts or one short reason why there are none. A check of
 * the path comes first, then the bytes are decoded into a key/value table, and the texts are
 * copied out once the required keys are found. Each failure returns early with just the error set,
 * so callers test error before using a text. Numbers are not parsed or range-checked here.
 */
#include "cli/options/SettingsFileSliders.h"

#include "imaging/files/PathNames.h"
#include "imaging/settings/SettingsFileCodec.h"
#include "imaging/settings/SettingsKeys.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

using namespace ochrella::imaging;

namespace ochrella::cli
{

namespace
{
    // Why a settings file cannot be read at all; empty when it can.
    juce::String unreadableReason (const std::filesystem::path& file)
    {
        struct stat info {};

        // stat follows symbolic links, so a link to a regular file passes. ENOTDIR means that a
        // parent in the path is itself no folder, which is also reported as a missing file.
        if (::stat (file.c_str(), &info) != 0)
            return errno == ENOENT || errno == ENOTDIR ? juce::String ("no such file")
                                                       : "cannot read it (" + juce::String (std::strerror (errno)) + ")";

        if (! S_ISREG (info.st_mode))
            return "not a file";

        return {};
    }
}

SettingsFileSliders::Texts SettingsFileSliders::read (const std::filesystem::path& file)
{
    Texts texts;

    if (const auto reason = unreadableReason (file); reason.isNotEmpty())
    {
        texts.error = reason;
        return texts;
    }

    juce::MemoryBlock content;

    if (! SettingsFileCodec::readFileStart (PathNames::toFile (file), (size_t) SettingsFileCodec::maxDataBytes, content))
    {
        texts.error = "cannot read it";
        return texts;
    }

    juce::StringPairArray table (false);   // keys as the window stores them, case kept
    // A key that comes twice keeps its last value, as set replaces the earlier one.
    SettingsFileCodec::read (content.getData(), content.getSize(),
                             [&table] (const juce::String& key, const juce::String& value) { table.set (key, value); });

    const auto& keys = table.getAllKeys();

    for (const auto* key : { SettingsKeys::redValue, SettingsKeys::greenValue, SettingsKeys::blueValue })
    {
        // Presence counts, not content: a red value stored as empty text passes and is returned
        // empty, without an error.
        if (! keys.contains (key))
        {
            texts.error = "holds no slider values (not Ochrella's settings file, or damaged)";
            return texts;
        }
    }

    // True when exactly one of the two is there; both or neither pass.
    if (keys.contains (SettingsKeys::temperatureValue) != keys.contains (SettingsKeys::tintValue))
    {
        texts.error = "holds only one of " + juce::String (SettingsKeys::temperatureValue) + " and "
                        + SettingsKeys::tintValue + " (damaged)";
        return texts;
    }

    // Looking up an absent key gives an empty string, so a file without white balance leaves both
    // texts empty.
    texts.temperature = table[SettingsKeys::temperatureValue];
    texts.tint = table[SettingsKeys::tintValue];
    texts.red = table[SettingsKeys::redValue];
    texts.green = table[SettingsKeys::greenValue];
    texts.blue = table[SettingsKeys::blueValue];
    return texts;
}

std::filesystem::path SettingsFileSliders::defaultFile()
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    return PathNames::fromFile (home) / ".Ochrella" / "Ochrella.settings";
}

} // namespace ochrella::cli
