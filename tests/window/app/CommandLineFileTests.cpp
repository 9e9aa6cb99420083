/*
 * Runs one table of argument lists through CommandLineFile::fileToOpen, each with the same
 * temporary folder as the working folder, and compares the file that comes back; a default
 * juce::File stands for no file.
 */
#include "TestHelpers.h"
#include "window/app/CommandLineFile.h"

using namespace ochrella::window;

// `Ochrella FILE`: which file a launcher's argument names.
TEST (CommandLineFile, NamesTheFileALauncherPasses)
{
    TestHelpers::TempFolder temp;
    // Handed over as a parameter, so the process's own working folder plays no part in the
    // results.
    const auto cwd = temp.folder;
    (temp / "-odd name.png").create();

    struct Case
    {
        const char* what;
        juce::StringArray arguments;
        juce::File expected;
    };

    // Of the files named here only "-odd name.png" exists, which is what sets it apart from
    // "--verbose".
    const Case cases[] =
    {
        { "no argument: start as usual", {}, juce::File() },
        { "an empty argument", { "" }, juce::File() },
        { "an absolute path", { "/photos/a b.png" }, juce::File ("/photos/a b.png") },
        { "a relative path, from the working folder", { "sub/a.JPG" }, cwd.getChildFile ("sub/a.JPG") },
        { "a missing file is still the one to open (the panel says why not)", { "gone.png" }, cwd.getChildFile ("gone.png") },
        { "only the first argument counts", { "a.png", "b.png" }, cwd.getChildFile ("a.png") },
        { "a file:// URI, escapes decoded", { "file:///photos/a%20b%2Bc.png" }, juce::File ("/photos/a b+c.png") },
        { "an option is not a file", { "--verbose" }, juce::File() },
        { "unless a file has that name", { "-odd name.png" }, cwd.getChildFile ("-odd name.png") },
    };

    for (const auto& c : cases)
        EXPECT_EQ (CommandLineFile::fileToOpen (c.arguments, cwd), c.expected) << c.what;
}
