#pragma once

#include "imaging/colour/WhiteBalance.h"

#include <juce_core/juce_core.h>

#include <filesystem>
#include <optional>

namespace ochrella::cli
{

// ochrella-cli --json's lines: one JSON object per photo and a summary at
// the end, each on a line of its own, for scripts and job logs: valid JSON
// whatever bytes a name holds. Paths are shown as in the window's messages
// (PathNames::forDisplay: a byte that is not UTF-8 as \xNN), since a JSON
// text holds only Unicode; JSON's own escapes cover the control characters.
namespace CliJsonLines
{
    // status: "written", "skipped", "failed", or in a dry run "would-write";
    // result is null when the photo has none (a path that does not exist).
    // A white balance adds "temperature" and "tint", each as the shortest
    // number that reads back as the same double, and "abstained" with why
    // when Auto left the photo neutral ("Auto: looks balanced already").
    juce::String photo (const std::filesystem::path& source, const std::filesystem::path& result,
                        const juce::String& status, const juce::String& reason, double seconds,
                        const std::optional<imaging::WhiteBalance>& whiteBalance = std::nullopt,
                        const juce::String& abstention = {});

    struct Counts
    {
        int written = 0, recompressed = 0, skipped = 0, failed = 0, notStarted = 0;
    };

    // {"summary": true, "written": n, "recompressed": n, "skipped": n, "failed": n,
    //  "not_started": n, "dry_run": b, "interrupted_by": signal or null, "seconds": s};
    // in a dry run "would_write" stands for "written".
    juce::String summary (const Counts& counts, bool dryRun, int signal, double seconds);
}

} // namespace ochrella::cli
