/*
 * Checks the command line program in two halves: how CliOptions::parse turns arguments into
 * options or an error text, and what a CliBatch run then writes, prints and returns. The parser
 * tests are tables in which one row is one call, compared as text. Most batch tests fill a
 * temporary folder with small pictures and go through runCli, comparing exit status, both output
 * streams and the files left behind. The interruption test builds its CliBatch directly instead,
 * because it has to act between construction and run().
 */
#include "CliTestHelpers.h"
#include "TestHelpers.h"
#include "cli/CliBatch.h"
#include "cli/CliOptions.h"
#include "image/ImageFileIO.h"
#include "files/PathNames.h"

#include <mutex>

using namespace CliTestHelpers;

namespace
{
    // Handed to parse in place of the process's own directory, so the absolute paths expected
    // below are the same wherever the tests run.
    const std::filesystem::path workingDirectory ("/home/ann/photos");

    // Flattens the options into one line so that a single string comparison covers them. Numbers
    // and the output folder always appear, flags just when set. An option missing from this text
    // goes unnoticed by the table, and a change of order or spacing here breaks its rows.
    juce::String describe (const CliOptions& o)
    {
        juce::StringArray paths;

        // forDisplay keeps odd bytes legible: the single byte E9, which is not valid UTF-8 by
        // itself, comes out as the four characters \xE9, and the expected text spells it that way.
        for (const auto& p : o.paths)
            paths.add (PathNames::forDisplay (p));

        return "r" + juce::String (o.red) + " g" + juce::String (o.green) + " b" + juce::String (o.blue)
             + " out=" + PathNames::forDisplay (o.outputFolder) + " jobs=" + juce::String (o.jobs)
             + (o.overwrite ? " overwrite" : "") + (o.quiet ? " quiet" : "") + (o.lossless ? " lossless" : "")
             + (o.help ? " help" : "") + (o.version ? " version" : "")
             + " [" + paths.joinIntoString (",") + "]";
    }
}

TEST (CliOptions, ValidCallsAndWhatTheyAskFor)
{
    struct Case { std::vector<const char*> args; const char* expected; };
    // The less obvious rows: a repeated option takes its last value (red 1, then 2, gives r2);
    // after "--" even "--red" is a path; "~" is an ordinary name and is not expanded; a trailing
    // slash is dropped. --help and --version need no PATH. jobs=0 means that --jobs was not given,
    // since the parser refuses 0 as a value.
    const Case cases[] = {
        { { "a.jpg" },                           "r0 g0 b0 out= jobs=0 [/home/ann/photos/a.jpg]" },
        { { "--red", "10", "--green", "-5", "--blue", "+3", "/p", "q" },
                                                 "r10 g-5 b3 out= jobs=0 [/p,/home/ann/photos/q]" },
        { { "--red=-50", "--blue=50", "x" },     "r-50 g0 b50 out= jobs=0 [/home/ann/photos/x]" },
        { { "--output", "../out", "--jobs", "3", "--overwrite", "--quiet", "." },
                                                 "r0 g0 b0 out=/home/ann/out jobs=3 overwrite quiet [/home/ann/photos]" },
        { { "--red", "1", "--red", "2", "x" },   "r2 g0 b0 out= jobs=0 [/home/ann/photos/x]" },
        { { "--", "-odd.jpg", "--red" },         "r0 g0 b0 out= jobs=0 [/home/ann/photos/-odd.jpg,/home/ann/photos/--red]" },
        { { "--output", "~backup", "~", "~ann/x" },
                                                 "r0 g0 b0 out=/home/ann/photos/~backup jobs=0 [/home/ann/photos/~,/home/ann/photos/~ann/x]" },
        { { "--output=caf\xe9", "caf\xe9/" },     "r0 g0 b0 out=/home/ann/photos/caf\\xE9 jobs=0 [/home/ann/photos/caf\\xE9]" },
        { { "--lossless", "--red", "5", "x" },    "r5 g0 b0 out= jobs=0 lossless [/home/ann/photos/x]" },
        { { "--help" },                          "r0 g0 b0 out= jobs=0 help []" },
        { { "-h" },                              "r0 g0 b0 out= jobs=0 help []" },
        { { "--version" },                       "r0 g0 b0 out= jobs=0 version []" },
    };

    for (const auto& c : cases)
    {
        // Built from the raw char pointers, without a detour through juce::String, so the lone E9
        // byte reaches the parser unchanged.
        const std::vector<std::string> args (c.args.begin(), c.args.end());
        const auto parsed = CliOptions::parse (args, workingDirectory);
        EXPECT_EQ (parsed.error, "") << c.expected;
        EXPECT_EQ (describe (parsed.options), c.expected);
    }
}

TEST (CliOptions, UsageErrorsSayWhatIsWrong)
{
    TestHelpers::TempFolder temp;
    // A real file is needed: the "is not a folder" error depends on something that exists at that
    // path and is not a folder.
    const auto aFile = temp / "file.txt";
    ASSERT_TRUE (aFile.replaceWithText ("x"));

    struct Case { std::vector<juce::String> args; const char* error; };
    // An absent value ("needs a value") and an empty one ("not \"\"") give different errors. 60 is
    // a number outside the range, while 99999999999, too large for a 32-bit int, is refused as no
    // whole percentage at all. The "--green=-51" form is reported with a space, like the
    // two-argument form.
    const Case cases[] = {
        { {},                                "no PATH given" },
        { { "--red", "10" },                 "no PATH given" },
        { { "--red", "60", "x" },            "--red 60 is out of range (-50 to 50)" },
        { { "--green=-51", "x" },            "--green -51 is out of range (-50 to 50)" },
        { { "--blue", "10.5", "x" },         "--blue takes a whole percentage, not \"10.5\"" },
        { { "--red", "ten", "x" },           "--red takes a whole percentage, not \"ten\"" },
        { { "--red", "", "x" },              "--red takes a whole percentage, not \"\"" },
        { { "--red", "99999999999", "x" },   "--red takes a whole percentage, not \"99999999999\"" },
        { { "x", "--red" },                  "--red needs a value" },
        { { "--jobs", "0", "x" },            "--jobs takes a whole number from 1 to 256, not \"0\"" },
        { { "--jobs", "many", "x" },         "--jobs takes a whole number from 1 to 256, not \"many\"" },
        { { "--jobs", "257", "x" },          "--jobs takes a whole number from 1 to 256, not \"257\"" },
        { { "--output", "", "x" },           "--output needs a folder" },
        { { "--output", aFile.getFullPathName(), "x" }, "--output {file} is not a folder" },
        { { "--quiet=yes", "x" },            "--quiet takes no value" },
        { { "--reed", "5", "x" },            "unknown option --reed" },
        { { "-r", "5", "x" },                "unknown option -r" },
        { { "" },                            "an empty PATH" },
    };

    for (const auto& c : cases)
    {
        const juce::StringArray args (c.args.data(), (int) c.args.size());
        // The temporary file's path is known only at run time, so the table holds {file} and the
        // real path is put in here.
        EXPECT_EQ (CliOptions::parse (argumentsOf (args), workingDirectory).error,
                   juce::String (c.error).replace ("{file}", aFile.getFullPathName())) << args.joinIntoString (" ");
    }
}

TEST (CliBatch, FailuresAreNamedTheRestIsWrittenAndASecondRunDoesNothing)
{
    TestHelpers::TempFolder temp;
    writeImage (temp / "a.png", TestHelpers::makeRandomImage (juce::Image::RGB, 8, 8, 1), ImageFileIO::Format::png);
    writeImage (temp / "b.jpg", TestHelpers::makeRandomImage (juce::Image::RGB, 8, 8, 2), ImageFileIO::Format::jpeg);
    const auto whole = bytesOf (temp / "b.jpg");
    // Half of a valid JPEG still begins like one, so it gets past the format check and fails as
    // incomplete rather than as an unknown format.
    ASSERT_TRUE ((temp / "cut.jpg").replaceWithData (whole.getData(), whole.getSize() / 2));
    const auto root = temp.folder.getFullPathName();

    const auto first = runCli ({ "--red", "5", root, root + "/missing.png" });
    EXPECT_EQ (first.status, CliBatch::exitSomeFailed);
    // The missing path comes first although it was given after the folder. It also counts as a
    // failure: cut.jpg and missing.png make the 2.
    EXPECT_EQ (first.err, root + "/missing.png: no such file or folder\n" + root + "/cut.jpg: the file is incomplete\n");
    EXPECT_EQ (first.out, "2 written, 0 skipped (result exists already), 2 failed\n");
    EXPECT_EQ (namesIn (temp.folder).joinIntoString (" "), "a.png a_adjusted.png b.jpg b_adjusted.jpg cut.jpg");

    const auto writtenBefore = bytesOf (temp / "a_adjusted.png");
    // Red differs from the first run on purpose: had a.png been written again, its bytes would
    // have changed. The overwriting run below confirms that -20 does give other bytes than 5.
    const auto second = runCli ({ "--red", "-20", "--quiet", root + "/a.png", root + "/b.jpg" });
    EXPECT_EQ (second.status, CliBatch::exitOk);
    EXPECT_EQ (second.err + second.out, "");
    EXPECT_TRUE (bytesOf (temp / "a_adjusted.png") == writtenBefore);

    const auto replaced = runCli ({ "--red", "-20", "--overwrite", root + "/a.png" });
    EXPECT_EQ (replaced.status, CliBatch::exitOk);
    EXPECT_EQ (replaced.out, "1 written, 0 skipped (result exists already), 0 failed\n");
    EXPECT_FALSE (bytesOf (temp / "a_adjusted.png") == writtenBefore);
}

TEST (CliBatch, ProgressBarOnlyWhenAskedForAndFailuresOnLinesOfTheirOwn)
{
    TestHelpers::TempFolder temp;
    writeImage (temp / "a.png", TestHelpers::makeRandomImage (juce::Image::RGB, 8, 8, 1), ImageFileIO::Format::png);
    ASSERT_TRUE ((temp / "b.png").replaceWithText ("not a picture"));
    const auto root = temp.folder.getFullPathName();

    // One job fixes the order, a.png before b.png, which the exact text below relies on.
    const auto withBar = runCli ({ "--jobs", "1", root }, true);
    // Each "\r\x1b[K" returns to the line's start and erases it. The bar has four cells, so 1 of 2
    // fills two. For a failure the bar is erased, the message gets a line of its own, and the bar
    // is drawn again beneath; at the end it is erased for good.
    EXPECT_EQ (withBar.err, "\r\x1b[K[----] 0 of 2"
                            "\r\x1b[K[##--] 1 of 2"
                            "\r\x1b[K" + root + "/b.png: not a PNG, JPEG or GIF image\n"
                            "\r\x1b[K[####] 2 of 2"
                            "\r\x1b[K");
    EXPECT_EQ (withBar.status, CliBatch::exitSomeFailed);

    // Otherwise the second run would find this result and skip a.png instead of doing the same
    // work again.
    ASSERT_TRUE ((temp / "a_adjusted.png").deleteFile());
    const auto without = runCli ({ "--jobs", "1", root }, false);
    EXPECT_EQ (without.err, root + "/b.png: not a PNG, JPEG or GIF image\n");
}

TEST (CliBatch, InterruptedBeforeStartingWritesNothing)
{
    TestHelpers::TempFolder temp;
    writeImage (temp / "a.png", TestHelpers::makeRandomImage (juce::Image::RGB, 8, 8, 1), ImageFileIO::Format::png);

    // The path is absolute, so an empty working directory will do.
    const auto parsed = CliOptions::parse ({ temp.folder.getFullPathName().toStdString() }, {});
    juce::String out;
    CliBatch::Output output;
    output.toStandardOutput = [&] (const juce::String& s) { out += s; };
    output.toStandardError = [] (const juce::String&) {};
    CliBatch batch (parsed.options, output);
    // Comes before run(), so the one photo is found but not started.
    batch.interrupt (15);

    // The shell's convention for a process ended by a signal: 128 plus its number, here 143 for
    // SIGTERM.
    EXPECT_EQ (batch.run(), 128 + 15);
    EXPECT_EQ (out, "Interrupted: 0 written, 0 skipped (result exists already), 0 failed, 1 not started\n");
    EXPECT_EQ (namesIn (temp.folder).joinIntoString (" "), "a.png");
}


TEST (CliBatch, LosslessNamesEachRecompressedPhotoOnceAndCountsThem)
{
    TestHelpers::TempFolder temp;
    writeCameraJpeg (temp / "camera.jpg");
    // This picture stands for a JPEG that --lossless cannot adjust without re-compressing;
    // camera.jpg is one that it can.
    ASSERT_TRUE (juce::File (OCHRELLA_SOURCE_DIR).getChildFile ("tests/data/images/cmyk-rose.jpg").copyFileTo (temp / "cmyk.jpg"));
    writeImage (temp / "drawing.png", TestHelpers::makeRandomImage (juce::Image::RGB, 8, 8, 4), ImageFileIO::Format::png);
    const auto root = temp.folder.getFullPathName();

    const auto run = runCli ({ "--lossless", "--red", "10", "--blue", "-4", root });
    EXPECT_EQ (run.status, CliBatch::exitOk);
    EXPECT_EQ (run.err, root + "/cmyk.jpg: re-compressed: YCCK JPEG\n");
    // The PNG is written too, but is neither named nor counted as re-compressed, so 1 of 3.
    // Re-compressing is reported on standard error, yet the exit status stays exitOk.
    EXPECT_EQ (run.out, "3 written (1 re-compressed), 0 skipped (result exists already), 0 failed\n");
}
