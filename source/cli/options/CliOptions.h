#pragma once

#include "imaging/adjustment/WhiteBalanceSetting.h"

#include <juce_core/juce_core.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ochrella::cli
{

// What ochrella-cli is asked to do, read from its arguments:
//
//   ochrella-cli [--temperature K] [--tint T] [--neutral-area X,Y,W,H] [--auto-white-balance]
//                [--red P] [--green P] [--blue P] [--from-settings[=FILE]]
//                [--output DIR] [--jobs N] [--memory-limit SIZE] [--recursive] [--overwrite]
//                [--lossless] [--keep-dates] [--dry-run] [--json] [--quiet] PATH...
//
// --from-settings takes its FILE only after "=", as optional values do in
// GNU programs: "--from-settings photos" must not eat the folder to adjust.
// Its values are read once the arguments are, so that an explicit --red,
// --green, --blue, --temperature or --tint wins wherever it stands (and
// --neutral-area or --auto-white-balance over its white balance).
//
// Options take their value as the next argument or after "=" (--red=10,
// --green -5); "--" ends the options, so that a PATH may start with "-".
// Paths are the argument's bytes, whatever their encoding, taken literally
// (a leading "~" is a name like any other: expanding it is the shell's
// business); relative ones are taken from the working directory given to parse.
struct CliOptions
{
    double red = 0.0, green = 0.0, blue = 0.0;   // whole percentages, -50 to 50
    imaging::WhiteBalanceSetting whiteBalance;   // before the percentages; neutral unless asked
    bool whiteBalanceGiven = false;              // --temperature, --tint, --neutral-area or --auto-white-balance
                                                 // given, or a white balance other than neutral from the settings
    std::filesystem::path outputFolder;          // empty: beside each source
    int jobs = 0;                                // 0: one per core
    juce::int64 memoryLimit = 0;                 // bytes one photo may take to open; 0: ImageFileIO's default
    bool overwrite = false, quiet = false;
    bool lossless = false;                       // JPEGs shifted without re-compression where possible
    bool recursive = false;                      // folders' subfolders too
    bool dryRun = false;                         // say what would be done, write nothing
    bool keepDates = false;                      // results get their sources' modification times
    bool json = false;                           // one JSON object per photo on standard output
    bool fromSettings = false;                   // values from the window's settings file
    std::filesystem::path settingsFile;          // with fromSettings; the user's when not named
    bool help = false, version = false;          // answered instead of working
    std::vector<std::filesystem::path> paths;

    // The options, or why the arguments are not a valid call (empty when they are).
    struct Parsed;
    static Parsed parse (const std::vector<std::string>& arguments, const std::filesystem::path& workingDirectory);

    // --help's text and --version's line.
    static juce::String helpText();
    static juce::String versionLine();

    static constexpr int maxPercentage = 50;
    static constexpr int maxJobs = 256;

    // A size as --memory-limit takes it: a number (a fraction too) with K, M,
    // G or T after it (kibibytes and up; "B" or "iB" may follow, letter case
    // is ignored), or a whole number of bytes. -1 when the text is none.
    static juce::int64 parseSize (const juce::String& text);
};

struct CliOptions::Parsed
{
    CliOptions options;
    juce::String error;   // a usage error: nothing may be written
};

} // namespace ochrella::cli
