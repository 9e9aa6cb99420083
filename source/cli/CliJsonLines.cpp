/*
 * Turns the outcome of one photo, or the counts of a whole run, into a JSON object printed on a
 * single line. Both public functions fill an object property by property and hand it to the same
 * helper, which adds the newline, so that a reader can parse the stream line by line. Nothing is
 * kept between calls.
 */
#include "cli/CliJsonLines.h"

#include "files/PathNames.h"

#include <cmath>

namespace
{
    juce::String oneLine (juce::DynamicObject::Ptr object)
    {
        return juce::JSON::toString (juce::var (object.get()), true) + "\n";
    }

    // Milliseconds are as fine as a photo's time needs (the framework's
    // writer prints every digit a double holds).
    double toMilliseconds (double seconds)
    {
        // 1.23456 becomes 1234.56, rounds to 1235 and comes back as 1.235.
        return std::round (seconds * 1000.0) / 1000.0;
    }

    juce::var pathOrNull (const std::filesystem::path& path)
    {
        // A default var holds no value and is written as null.
        return path.empty() ? juce::var() : juce::var (PathNames::forDisplay (path));
    }
}

namespace CliJsonLines
{
    juce::String photo (const std::filesystem::path& source, const std::filesystem::path& result,
                        const juce::String& status, const juce::String& reason, double seconds)
    {
        juce::DynamicObject::Ptr object (new juce::DynamicObject());
        object->setProperty ("source", pathOrNull (source));
        object->setProperty ("result", pathOrNull (result));
        object->setProperty ("status", status);
        object->setProperty ("reason", reason);
        object->setProperty ("seconds", toMilliseconds (seconds));
        return oneLine (object);
    }

    juce::String summary (const Counts& counts, bool dryRun, int signal, double seconds)
    {
        juce::DynamicObject::Ptr object (new juce::DynamicObject());
        object->setProperty ("summary", true);
        // The key changes with dryRun, so a script has to look for the one that fits the mode.
        object->setProperty (dryRun ? "would_write" : "written", counts.written);
        object->setProperty ("recompressed", counts.recompressed);
        object->setProperty ("skipped", counts.skipped);
        object->setProperty ("failed", counts.failed);
        object->setProperty ("not_started", counts.notStarted);
        object->setProperty ("dry_run", dryRun);
        // 0 stands for no signal.
        object->setProperty ("interrupted_by", signal != 0 ? juce::var (signal) : juce::var());
        object->setProperty ("seconds", toMilliseconds (seconds));
        return oneLine (object);
    }
}
