#include "cli/run/CliJsonLines.h"

#include "imaging/files/PathNames.h"

#include <charconv>
#include <cmath>

using namespace ochrella::imaging;

namespace ochrella::cli
{

namespace
{
    // A JSON string. The framework's writer escapes BEL as "\a", which JSON
    // does not have: this one writes every control character as JSON allows
    // (\n, \t ... or \u00XX) and, as the framework's does, everything
    // beyond ASCII as \uXXXX.
    juce::String quoted (const juce::String& text)
    {
        juce::String out ("\"");

        auto escaped = [&out] (juce::uint32 unit)
        {
            out << "\\u" << juce::String::toHexString ((int) unit).paddedLeft ('0', 4);
        };

        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = (juce::uint32) *p;

            switch (c)
            {
                case '"':   out << "\\\""; break;
                case '\\':  out << "\\\\"; break;
                case '\b':  out << "\\b"; break;
                case '\f':  out << "\\f"; break;
                case '\t':  out << "\\t"; break;
                case '\r':  out << "\\r"; break;
                case '\n':  out << "\\n"; break;

                default:
                    if (c >= 32 && c < 127)
                        out << juce::String::charToString ((juce::juce_wchar) c);
                    else if (c >= 0x10000)   // a surrogate pair
                    {
                        escaped (0xd800 + ((c - 0x10000) >> 10));
                        escaped (0xdc00 + ((c - 0x10000) & 0x3ff));
                    }
                    else
                        escaped (c);
            }
        }

        return out + "\"";
    }

    using Field = std::pair<const char*, juce::String>;   // a name and its value as JSON

    juce::String oneLine (std::initializer_list<Field> fields)
    {
        juce::StringArray members;

        for (const auto& [name, value] : fields)
            members.add (quoted (name) + ": " + value);

        return "{" + members.joinIntoString (", ") + "}\n";
    }

    // Numbers, true, false and null as the framework writes them.
    juce::String json (const juce::var& value)
    {
        return juce::JSON::toString (value, true);
    }

    // Milliseconds are as fine as a photo's time needs (the framework's
    // writer prints every digit a double holds).
    juce::String seconds (double s)
    {
        return json (std::round (s * 1000.0) / 1000.0);
    }

    // The shortest decimal that reads back as the same double, so that a
    // value given back on the command line makes the same file.
    juce::String exactNumber (double value)
    {
        char text[32] = {};
        const auto [end, failure] = std::to_chars (text, text + sizeof (text) - 1, value);
        juce::ignoreUnused (failure);
        return juce::String (text, (size_t) (end - text));
    }

    juce::String pathOrNull (const std::filesystem::path& path)
    {
        return path.empty() ? json (juce::var()) : quoted (PathNames::forDisplay (path));
    }
}

namespace CliJsonLines
{
    juce::String photo (const std::filesystem::path& source, const std::filesystem::path& result,
                        const juce::String& status, const juce::String& reason, double secondsTaken,
                        const std::optional<imaging::WhiteBalance>& whiteBalance, const juce::String& abstention)
    {
        if (! whiteBalance.has_value())
            return oneLine ({ { "source", pathOrNull (source) }, { "result", pathOrNull (result) },
                              { "status", quoted (status) }, { "reason", quoted (reason) },
                              { "seconds", seconds (secondsTaken) } });

        if (abstention.isEmpty())
            return oneLine ({ { "source", pathOrNull (source) }, { "result", pathOrNull (result) },
                              { "status", quoted (status) }, { "reason", quoted (reason) },
                              { "seconds", seconds (secondsTaken) }, { "temperature", exactNumber (whiteBalance->kelvin) },
                              { "tint", exactNumber (whiteBalance->tint) } });

        return oneLine ({ { "source", pathOrNull (source) }, { "result", pathOrNull (result) },
                          { "status", quoted (status) }, { "reason", quoted (reason) },
                          { "seconds", seconds (secondsTaken) }, { "temperature", exactNumber (whiteBalance->kelvin) },
                          { "tint", exactNumber (whiteBalance->tint) }, { "abstained", quoted (abstention) } });
    }

    juce::String summary (const Counts& counts, bool dryRun, int signal, double secondsTaken)
    {
        return oneLine ({ { "summary", json (true) },
                          { dryRun ? "would_write" : "written", json (counts.written) },
                          { "recompressed", json (counts.recompressed) },
                          { "skipped", json (counts.skipped) },
                          { "failed", json (counts.failed) },
                          { "not_started", json (counts.notStarted) },
                          { "dry_run", json (dryRun) },
                          { "interrupted_by", signal != 0 ? json (signal) : json (juce::var()) },
                          { "seconds", seconds (secondsTaken) } });
    }
}

} // namespace ochrella::cli
