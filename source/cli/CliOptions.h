#pragma once

#include <juce_core/juce_core.h>

// What ochrella-cli is asked to do, read from its arguments:
//
//   ochrella-cli [--red P] [--green P] [--blue P] [--output DIR] [--jobs N]
//                [--overwrite] [--quiet] PATH...
//
// Options take their value as the next argument or after "=" (--red=10,
// --green -5); "--" ends the options, so that a PATH may start with "-".
// Relative paths are taken from the working directory given to parse.
struct CliOptions
{
    double red = 0.0, green = 0.0, blue = 0.0;   // whole percentages, -50 to 50
    juce::File outputFolder;                     // File(): beside each source
    int jobs = 0;                                // 0: one per core
    bool overwrite = false, quiet = false;
    bool help = false, version = false;          // answered instead of working
    juce::Array<juce::File> paths;

    // The options, or why the arguments are not a valid call (empty when they are).
    struct Parsed;
    static Parsed parse (const juce::StringArray& arguments, const juce::File& workingDirectory);

    // --help's text and --version's line.
    static juce::String helpText();
    static juce::String versionLine();

    static constexpr int maxPercentage = 50;
    static constexpr int maxJobs = 256;
};

struct CliOptions::Parsed
{
    CliOptions options;
    juce::String error;   // a usage error: nothing may be written
};
