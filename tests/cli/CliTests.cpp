/*
 * Checks the command line program at two levels. Parsing is tested on its own: each call goes
 * through CliOptions::parse, and the options that come back are flattened to one line of text and
 * compared with a table row. Whole runs go through runCli, or through a CliBatch built by hand,
 * and are judged by exit status, by the exact text on both output streams and by the files left in
 * a temporary folder. Messages are compared word for word, so a change of wording in the program
 * has to be made in the expected texts here as well.
 */
#include "CliTestHelpers.h"
#include "TestHelpers.h"
#include "cli/run/CliBatch.h"
#include "cli/options/CliOptions.h"
#include "imaging/formats/ImageFileIO.h"
#include "imaging/files/PathNames.h"

#include <charconv>
#include <map>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>

using namespace ochrella::imaging;
using namespace ochrella::batch;
using namespace ochrella::cli;

using namespace CliTestHelpers;

namespace
{
    // A made-up base for relative paths, so the expected texts do not depend on where the tests
    // are started. With it "q" becomes /home/ann/photos/q, "../out" becomes /home/ann/out and "."
    // becomes the folder itself without a trailing slash.
    const std::filesystem::path workingDirectory ("/home/ann/photos");

    // The shortest text that reads back as the same double.
    juce::String exactly (double value)
    {
        // The shortest form of a double takes at most 24 characters, so the 31 offered to to_chars
        // are enough and its error code need not be looked at.
        char text[32] = {};
        // Without a format or precision to_chars picks the shortest exact text and ignores the
        // locale: 3200.0 gives "3200" and 3180.4527366 keeps all its digits. The expected wb=
        // texts rely on both.
        const auto end = std::to_chars (text, text + sizeof (text) - 1, value).ptr;
        // to_chars writes no terminating zero, so the length comes from the end pointer it
        // returns.
        return juce::String (text, (size_t) (end - text));
    }

    // Puts parsed options into one line with a fixed order. Colours, output folder, job count and
    // paths are present in every line, the rest only when set, so an option that parse turned on
    // by mistake shows up as extra text and fails the comparison. A new option has to be added
    // here before the tables can notice it.
    juce::String describe (const CliOptions& o)
    {
        // Paths are shown through forDisplay because a name may hold bytes that are not UTF-8; the
        // byte E9 then reads \xE9 in the expected text.
        juce::StringArray paths;

        for (const auto& p : o.paths)
            paths.add (PathNames::forDisplay (p));

        // The wb= part follows whiteBalanceGiven and not the values, so it also appears as
        // wb=6504/3.2 when areas or Auto are to measure the white balance. The colours must stay
        // in front, since the settings test compares only the beginning of this line.
        return "r" + juce::String (o.red) + " g" + juce::String (o.green) + " b" + juce::String (o.blue)
             + " out=" + PathNames::forDisplay (o.outputFolder) + " jobs=" + juce::String (o.jobs)
             + (o.overwrite ? " overwrite" : "") + (o.quiet ? " quiet" : "") + (o.lossless ? " lossless" : "")
             + (o.recursive ? " recursive" : "") + (o.dryRun ? " dry-run" : "") + (o.keepDates ? " keep-dates" : "")
             + (o.json ? " json" : "") + (o.fromSettings ? " settings=" + PathNames::forDisplay (o.settingsFile) : "")
             + (o.help ? " help" : "") + (o.version ? " version" : "")
             + (o.memoryLimit > 0 ? " memory=" + juce::String (o.memoryLimit) : "")
             + (o.whiteBalanceGiven ? " wb=" + exactly (o.whiteBalance.value.kelvin) + "/" + exactly (o.whiteBalance.value.tint)
                                    : "")
             + (o.whiteBalance.automatic ? " auto" : "")
             + [&o] { juce::String areas; for (const auto& a : o.whiteBalance.neutralAreas) areas << " area=" << a.toString(); return areas; }()
             + " [" + paths.joinIntoString (",") + "]";
    }
}

// Each row is a call that must be accepted, with the complete description of what it asks for, so
// defaults are checked along with the options given.
TEST (CliOptions, ValidCallsAndWhatTheyAskFor)
{
    // Plain char pointers keep the arguments as raw bytes; the row with \xe9 would not be the same
    // name after passing through a text class that expects UTF-8.
    struct Case { std::vector<const char*> args; const char* expected; };
    // Rules the rows pin down: the last of a repeated option wins (--red 1 --red 2 gives r2),
    // everything after "--" is a path, and "~" is an ordinary name that is not expanded. Size
    // units count in 1024s with or without "B" or "iB", in either letter case: 1.5gib is 1.5 x
    // 1073741824 = 1610612736, 16MB is 16 x 1048576 = 16777216, and a bare number is bytes. Giving
    // only --temperature leaves the tint at 3.2, and only --tint leaves 6504 kelvin.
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
        { { "--recursive", "--dry-run", "--keep-dates", "--json", "x" },
                                                 "r0 g0 b0 out= jobs=0 recursive dry-run keep-dates json [/home/ann/photos/x]" },
        { { "--help" },                          "r0 g0 b0 out= jobs=0 help []" },
        { { "-h" },                              "r0 g0 b0 out= jobs=0 help []" },
        { { "--version" },                       "r0 g0 b0 out= jobs=0 version []" },
        { { "--memory-limit", "3G", "x" },       "r0 g0 b0 out= jobs=0 memory=3221225472 [/home/ann/photos/x]" },
        { { "--memory-limit=1.5gib", "x" },      "r0 g0 b0 out= jobs=0 memory=1610612736 [/home/ann/photos/x]" },
        { { "--memory-limit", "800M", "x" },     "r0 g0 b0 out= jobs=0 memory=838860800 [/home/ann/photos/x]" },
        { { "--memory-limit", "16MB", "x" },     "r0 g0 b0 out= jobs=0 memory=16777216 [/home/ann/photos/x]" },
        { { "--memory-limit", "2t", "x" },       "r0 g0 b0 out= jobs=0 memory=2199023255552 [/home/ann/photos/x]" },
        { { "--memory-limit", "20000000", "x" }, "r0 g0 b0 out= jobs=0 memory=20000000 [/home/ann/photos/x]" },
        { { "--temperature", "3200", "x" },      "r0 g0 b0 out= jobs=0 wb=3200/3.2 [/home/ann/photos/x]" },
        { { "--tint=-7.5", "--red", "4", "x" },  "r4 g0 b0 out= jobs=0 wb=6504/-7.5 [/home/ann/photos/x]" },
        { { "--temperature=2000", "--tint", "100", "x" }, "r0 g0 b0 out= jobs=0 wb=2000/100 [/home/ann/photos/x]" },
        { { "--temperature", "15000", "--tint", "-100", "x" }, "r0 g0 b0 out= jobs=0 wb=15000/-100 [/home/ann/photos/x]" },
        { { "--temperature", "3180.4527366", "x" }, "r0 g0 b0 out= jobs=0 wb=3180.4527366/3.2 [/home/ann/photos/x]" },
        { { "--neutral-area", "120,80,40,30", "x" }, "r0 g0 b0 out= jobs=0 wb=6504/3.2 area=120 80 40 30 [/home/ann/photos/x]" },
        { { "--neutral-area=0,0,9,9", "--blue", "-2", "x" }, "r0 g0 b-2 out= jobs=0 wb=6504/3.2 area=0 0 9 9 [/home/ann/photos/x]" },
        { { "--neutral-area", "0,0,9,9", "--neutral-area", "20,0,9,9", "--neutral-area", "40,0,9,9", "x" },
          "r0 g0 b0 out= jobs=0 wb=6504/3.2 area=0 0 9 9 area=20 0 9 9 area=40 0 9 9 [/home/ann/photos/x]" },
        { { "--auto-white-balance", "--green", "3", "x" }, "r0 g3 b0 out= jobs=0 wb=6504/3.2 auto [/home/ann/photos/x]" },
    };

    // The expected text is printed with a failed check, since it is what identifies the row.
    for (const auto& c : cases)
    {
        const std::vector<std::string> args (c.args.begin(), c.args.end());
        const auto parsed = CliOptions::parse (args, workingDirectory);
        // The error is checked before the options, so a refused call shows its reason next to the
        // mismatch in the description.
        EXPECT_EQ (parsed.error, "") << c.expected;
        EXPECT_EQ (describe (parsed.options), c.expected);
    }
}

// Each row is a call that must be refused, with the whole message. The message has to name the
// option and repeat the value as it was typed.
TEST (CliOptions, UsageErrorsSayWhatIsWrong)
{
    // A real file is needed for the row where --output names something that exists but is not a
    // folder.
    TestHelpers::TempFolder temp;
    const auto aFile = temp / "file.txt";
    ASSERT_TRUE (aFile.replaceWithText ("x"));

    // The arguments are juce::String here because one of them is the temporary file's path, known
    // only at run time. For the same reason the expected message holds {file}, which is replaced
    // before the comparison.
    struct Case { std::vector<juce::String> args; const char* error; };
    // Two kinds of refusal are kept apart: a readable number beyond the limits is "out of range"
    // (60, -51, 15000.5), while text that is no such number is quoted back (ten, 10.5, 3e3).
    // 99999999999 does not fit a 32-bit int and belongs to the second kind. Limits are tried just
    // outside: 257 jobs, 15M, 1999 kelvin, an area 8 pixels wide where 9 is the least, a fourth
    // area where three are allowed. White balance options that exclude each other are refused in
    // whichever order they come.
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
        { { "--json=yes", "x" },             "--json takes no value" },
        { { "--from-settings=", "x" },       "--from-settings= needs a file" },
        { { "--memory-limit", "15M", "x" },  "--memory-limit takes a size of 16M or more (such as 3G or 800M), not \"15M\"" },
        { { "--memory-limit", "lots", "x" }, "--memory-limit takes a size of 16M or more (such as 3G or 800M), not \"lots\"" },
        { { "--memory-limit", "1.5", "x" },  "--memory-limit takes a size of 16M or more (such as 3G or 800M), not \"1.5\"" },
        { { "--memory-limit", "3GG", "x" },  "--memory-limit takes a size of 16M or more (such as 3G or 800M), not \"3GG\"" },
        { { "--memory-limit", "1..5G", "x" }, "--memory-limit takes a size of 16M or more (such as 3G or 800M), not \"1..5G\"" },
        { { "--memory-limit", "-3G", "x" },  "--memory-limit takes a size of 16M or more (such as 3G or 800M), not \"-3G\"" },
        { { "--memory-limit", "3iB", "x" },  "--memory-limit takes a size of 16M or more (such as 3G or 800M), not \"3iB\"" },
        { { "x", "--memory-limit" },         "--memory-limit needs a value" },
        { { "--temperature", "1999", "x" },  "--temperature 1999 is out of range (2000 to 15000)" },
        { { "--temperature=15000.5", "x" },  "--temperature 15000.5 is out of range (2000 to 15000)" },
        { { "--temperature", "warm", "x" },  "--temperature takes a number of kelvin, not \"warm\"" },
        { { "--temperature", "3e3", "x" },   "--temperature takes a number of kelvin, not \"3e3\"" },
        { { "--temperature", "32.", "x" },   "--temperature takes a number of kelvin, not \"32.\"" },
        { { "--tint", "100.1", "x" },        "--tint 100.1 is out of range (-100 to 100)" },
        { { "--tint", "-", "x" },            "--tint takes a number, not \"-\"" },
        { { "x", "--tint" },                 "--tint needs a value" },
        { { "--neutral-area", "1,2,30", "x" }, "--neutral-area takes X,Y,W,H in pixels of the upright photo (such as 120,80,40,30), not \"1,2,30\"" },
        { { "--neutral-area", "-1,2,30,30", "x" }, "--neutral-area takes X,Y,W,H in pixels of the upright photo (such as 120,80,40,30), not \"-1,2,30,30\"" },
        { { "--neutral-area", "a,b,c,d", "x" }, "--neutral-area takes X,Y,W,H in pixels of the upright photo (such as 120,80,40,30), not \"a,b,c,d\"" },
        { { "--neutral-area", "0,0,8,40", "x" }, "--neutral-area 0,0,8,40 is too small (at least 9 x 9 pixels)" },
        { { "--neutral-area", "0,0,9,9", "--neutral-area", "9,9,9,9", "--neutral-area=1,1,9,9", "--neutral-area", "2,2,9,9", "x" },
          "--neutral-area is given more than 3 times" },
        { { "--neutral-area", "0,0,9,9", "--tint", "2", "x" },
          "--neutral-area measures the white balance: it cannot be given with --temperature or --tint" },
        { { "--auto-white-balance=yes", "x" }, "--auto-white-balance takes no value" },
        { { "--auto-white-balance", "--temperature", "3000", "x" },
          "--auto-white-balance measures each photo's white balance: it cannot be given with --temperature, --tint or --neutral-area" },
        { { "--tint=2", "--auto-white-balance", "x" },
          "--auto-white-balance measures each photo's white balance: it cannot be given with --temperature, --tint or --neutral-area" },
        { { "--neutral-area", "0,0,9,9", "--auto-white-balance", "x" },
          "--auto-white-balance measures each photo's white balance: it cannot be given with --temperature, --tint or --neutral-area" },
    };

    for (const auto& c : cases)
    {
        // The first row has no arguments at all; with a count of 0 the array is simply empty and
        // nothing is read through the pointer.
        const juce::StringArray args (c.args.data(), (int) c.args.size());
        EXPECT_EQ (CliOptions::parse (argumentsOf (args), workingDirectory).error,
                   juce::String (c.error).replace ("{file}", aFile.getFullPathName())) << args.joinIntoString (" ");
    }
}

// Three runs over the same folder, each depending on the files the one before left behind: the
// first writes results, the second must leave them as they are, the third replaces one.
TEST (CliBatch, FailuresAreNamedTheRestIsWrittenAndASecondRunDoesNothing)
{
    TestHelpers::TempFolder temp;
    writeImage (temp / "a.png", TestHelpers::makeRandomImage (juce::Image::RGB, 8, 8, 1), ImageFileIO::Format::png);
    writeImage (temp / "b.jpg", TestHelpers::makeRandomImage (juce::Image::RGB, 8, 8, 2), ImageFileIO::Format::jpeg);
    // Half of a valid JPEG keeps its beginning, so the file is still recognised as a JPEG and
    // fails as incomplete, not as an unknown format.
    const auto whole = bytesOf (temp / "b.jpg");
    ASSERT_TRUE ((temp / "cut.jpg").replaceWithData (whole.getData(), whole.getSize() / 2));
    const auto root = temp.folder.getFullPathName();

    // The folder brings in a.png, b.jpg and cut.jpg; the missing path is named by itself.
    const auto first = runCli ({ "--red", "5", root, root + "/missing.png" });
    EXPECT_EQ (first.status, CliBatch::exitSomeFailed);
    // The missing path is reported first although it is the last argument, ahead of the photo that
    // fails while being processed.
    EXPECT_EQ (first.err, root + "/missing.png: no such file or folder\n" + root + "/cut.jpg: the file is incomplete\n");
    // The two failures are the missing path and cut.jpg, so a path that yields no photo counts as
    // well.
    EXPECT_EQ (first.out, "2 written, 0 skipped (result exists already), 2 failed\n");
    // Without --output the results lie beside their sources, and the failed photo leaves neither a
    // result nor a temporary file behind.
    EXPECT_EQ (namesIn (temp.folder).joinIntoString (" "), "a.png a_adjusted.png b.jpg b_adjusted.jpg cut.jpg");

    // The bytes are kept because the next run asks for another red value: had it written the file
    // again, the contents would differ.
    const auto writtenBefore = bytesOf (temp / "a_adjusted.png");
    const auto second = runCli ({ "--red", "-20", "--quiet", root + "/a.png", root + "/b.jpg" });
    // A skipped photo is not a failure, so the status is still exitOk, and --quiet drops the
    // summary line too.
    EXPECT_EQ (second.status, CliBatch::exitOk);
    EXPECT_EQ (second.err + second.out, "");
    EXPECT_TRUE (bytesOf (temp / "a_adjusted.png") == writtenBefore);

    // The same adjustment as the skipped run, now with --overwrite, has to change the bytes. That
    // also shows the earlier comparison was able to notice a rewrite.
    const auto replaced = runCli ({ "--red", "-20", "--overwrite", root + "/a.png" });
    EXPECT_EQ (replaced.status, CliBatch::exitOk);
    EXPECT_EQ (replaced.out, "1 written, 0 skipped (result exists already), 0 failed\n");
    EXPECT_FALSE (bytesOf (temp / "a_adjusted.png") == writtenBefore);
}

// The second argument of runCli decides whether the bar is drawn. The number of jobs is 1 so that
// a.png is finished before b.png and the text has one possible order.
TEST (CliBatch, ProgressBarOnlyWhenAskedForAndFailuresOnLinesOfTheirOwn)
{
    TestHelpers::TempFolder temp;
    writeImage (temp / "a.png", TestHelpers::makeRandomImage (juce::Image::RGB, 8, 8, 1), ImageFileIO::Format::png);
    ASSERT_TRUE ((temp / "b.png").replaceWithText ("not a picture"));
    const auto root = temp.folder.getFullPathName();

    const auto withBar = runCli ({ "--jobs", "1", root }, true);
    // Every step starts with a carriage return and the terminal's "erase to end of line", so it
    // replaces the bar before it. With four cells, 1 of 2 photos fills two. Before a failure the
    // bar is erased, the message takes the line and ends it, and the bar is drawn again below; the
    // last erase leaves no bar on the screen.
    EXPECT_EQ (withBar.err, "\r\x1b[K[----] 0 of 2"
                            "\r\x1b[K[##--] 1 of 2"
                            "\r\x1b[K" + root + "/b.png: not a PNG, JPEG, GIF, TIFF, WebP, HEIF, AVIF or JPEG XL image\n"
                            "\r\x1b[K[####] 2 of 2"
                            "\r\x1b[K");
    EXPECT_EQ (withBar.status, CliBatch::exitSomeFailed);

    // The first run's result has to go, or a.png would be skipped in the second run instead of
    // being processed again.
    ASSERT_TRUE ((temp / "a_adjusted.png").deleteFile());
    const auto without = runCli ({ "--jobs", "1", root }, false);
    EXPECT_EQ (without.err, root + "/b.png: not a PNG, JPEG, GIF, TIFF, WebP, HEIF, AVIF or JPEG XL image\n");
}

// The batch is built directly here, not through runCli, so that the interruption can be placed
// between construction and run().
TEST (CliBatch, InterruptedBeforeStartingWritesNothing)
{
    TestHelpers::TempFolder temp;
    writeImage (temp / "a.png", TestHelpers::makeRandomImage (juce::Image::RGB, 8, 8, 1), ImageFileIO::Format::png);

    // The path is absolute, so an empty working directory is enough.
    const auto parsed = CliOptions::parse ({ temp.folder.getFullPathName().toStdString() }, {});
    juce::String out;
    CliBatch::Output output;
    // The callback writes into a local string by reference, so that string has to outlive the
    // batch.
    output.toStandardOutput = [&] (const juce::String& s) { out += s; };
    output.toStandardError = [] (const juce::String&) {};
    CliBatch batch (parsed.options, output);
    // Nothing is running yet: the batch has to remember the signal and find it when run() starts.
    batch.interrupt (15);

    // 128 plus the signal number is the shell's convention for a program ended by a signal, here
    // 143 for SIGTERM.
    EXPECT_EQ (batch.run(), 128 + 15);
    // The photo is still counted as not started, so the folder is listed even though no photo is
    // taken up.
    EXPECT_EQ (out, "Interrupted: 0 written, 0 skipped (result exists already), 0 failed, 1 not started\n");
    EXPECT_EQ (namesIn (temp.folder).joinIntoString (" "), "a.png");
}


// Three sources that --lossless treats differently: a JPEG it can adjust without decoding loss, a
// JPEG it has to compress again, and a PNG, where the question does not arise.
TEST (CliBatch, LosslessNamesEachRecompressedPhotoOnceAndCountsThem)
{
    TestHelpers::TempFolder temp;
    writeCameraJpeg (temp / "camera.jpg");
    // The photo is copied into the temporary folder because results are written beside their
    // source, which would otherwise be the source tree.
    ASSERT_TRUE (juce::File (OCHRELLA_SOURCE_DIR).getChildFile ("tests/data/images/cmyk-rose.jpg").copyFileTo (temp / "cmyk.jpg"));
    writeImage (temp / "drawing.png", TestHelpers::makeRandomImage (juce::Image::RGB, 8, 8, 4), ImageFileIO::Format::png);
    const auto root = temp.folder.getFullPathName();

    const auto run = runCli ({ "--lossless", "--red", "10", "--blue", "-4", root });
    // Compressing again is a notice and not a failure, so the status stays exitOk although a line
    // goes to standard error.
    EXPECT_EQ (run.status, CliBatch::exitOk);
    EXPECT_EQ (run.err, root + "/cmyk.jpg: re-compressed: YCCK JPEG\n");
    // The number in brackets is part of the three written, not added to them.
    EXPECT_EQ (run.out, "3 written (1 re-compressed), 0 skipped (result exists already), 0 failed\n");
}

namespace
{
    // A settings file in the plain binary form the window writes: the count
    // as a little-endian int32, then each key and value zero-terminated.
    void writeSettings (const juce::File& file, const juce::StringPairArray& pairs)
    {
        juce::MemoryOutputStream out;
        // writeInt stores the low byte first whatever the machine, which is the order the file
        // form needs.
        out.writeInt (pairs.size());

        // getNumBytesAsUTF8 leaves out the terminating zero, so one more byte is written to
        // include it: "12" takes three bytes. Without it a key would run into its value.
        for (int i = 0; i < pairs.size(); ++i)
            for (const auto& text : { pairs.getAllKeys()[i], pairs.getAllValues()[i] })
                out.write (text.toRawUTF8(), text.getNumBytesAsUTF8() + 1);

        // The settings folder in the home folder may not exist yet. A failed ASSERT in this helper
        // ends only the helper; the calling test is marked as failed but carries on.
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
    }

    // The slider values are text, so that a caller can also store values the program must refuse,
    // such as "70" or "abc".
    juce::StringPairArray sliders (const char* red, const char* green, const char* blue)
    {
        // false makes the keys case sensitive, so they are stored exactly as spelled.
        juce::StringPairArray pairs (false);
        // A key that is no slider value stands first, so the reader has to find values by name and
        // not by position.
        pairs.set ("lastOpenedFolder", "/home/ann/photos");
        pairs.set ("redValue", red);
        pairs.set ("greenValue", green);
        pairs.set ("blueValue", blue);
        return pairs;
    }
}

// --from-settings reads what the window stored, in any of the file's forms,
// and an explicit channel wins wherever it stands; a file that cannot give
// three slider values is a usage error that names the file and what is wrong.
TEST (CliOptions, FromSettingsTakesTheWindowsValuesUnlessGiven)
{
    TestHelpers::TempFolder temp;
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // This is the file read when --from-settings is given without a name. Its values -3, 4 and 5
    // occur in no other settings file here, so the result shows which file was used.
    writeSettings (home.getChildFile (".Ochrella/Ochrella.settings"), sliders ("-3", "4", "5"));
    writeSettings (temp / "binary.settings", sliders ("12", "-7", "0"));
    // The XML form of the same settings, with red and green exactly on their limits of 50 and -50,
    // which must still be accepted.
    ASSERT_TRUE ((temp / "xml.settings").replaceWithText ("<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"redValue\" val=\"50\"/>"
                                                          "<VALUE name=\"greenValue\" val=\"-50\"/><VALUE name=\"blueValue\" val=\"1\"/></PROPERTIES>"));
    writeSettings (temp / "range.settings", sliders ("70", "0", "0"));
    writeSettings (temp / "word.settings", sliders ("0", "abc", "0"));
    // Holding only the red value, this file has a valid form but cannot give all three colours,
    // and it must be refused rather than filled up with zeros.
    juce::StringPairArray onlyRed (false);
    onlyRed.set ("redValue", "10");
    writeSettings (temp / "partial.settings", onlyRed);
    ASSERT_TRUE ((temp / "notes.txt").replaceWithText ("not a settings file"));

    // The white balance as the window stores it (whole kelvin, the tint to a tenth).
    auto withWhiteBalance = [&] (const char* name, const char* kelvin, const char* tint)
    {
        // The fixed colours 2, 0 and -1 give the beginning "r2 g0 b-1" that the white balance rows
        // expect.
        auto pairs = sliders ("2", "0", "-1");

        // A null value leaves the key out altogether, which is different from storing an empty
        // text.
        if (kelvin != nullptr)
            pairs.set ("temperatureValue", kelvin);

        if (tint != nullptr)
            pairs.set ("tintValue", tint);

        writeSettings (temp / name, pairs);
    };
    withWhiteBalance ("warm.settings", "3180", "-2.0");
    // These are the default values, so the row for this file expects no wb= part: a stored neutral
    // white balance counts as none given.
    withWhiteBalance ("neutral.settings", "6504", "3.2");
    withWhiteBalance ("cold.settings", "1500", "0.0");
    withWhiteBalance ("tinted.settings", "5000", "green");
    // With the temperature but no tint the pair is incomplete, which is reported as damage instead
    // of falling back to the default tint.
    withWhiteBalance ("half.settings", "5000", nullptr);

    // {t} stands for the temporary folder in arguments, descriptions and messages alike. A row has
    // either an expected beginning of the description or an error.
    struct Case { std::vector<juce::String> args; const char* expected; const char* error; };
    // An option on the command line replaces only its own value, so warm.settings with --tint 5
    // gives 3180/5. Auto or a neutral area sets both stored values aside and returns to 6504/3.2.
    // A damaged value is an error even when the command line replaces it: greenValue "abc" is
    // reported despite --green 1, and tintValue "green" despite --tint 1.
    const Case cases[] = {
        { { "--from-settings", "x" },                         "r-3 g4 b5", "" },
        { { "--from-settings={t}/binary.settings", "x" },     "r12 g-7 b0", "" },
        { { "--from-settings={t}/binary.settings", "--green", "3", "x" }, "r12 g3 b0", "" },
        { { "--blue=9", "--from-settings={t}/binary.settings", "x" },     "r12 g-7 b9", "" },
        { { "--from-settings={t}/xml.settings", "x" },        "r50 g-50 b1", "" },
        { { "--from-settings={t}/gone.settings", "x" },       "", "--from-settings: {t}/gone.settings: no such file" },
        { { "--from-settings={t}", "x" },                     "", "--from-settings: {t}: not a file" },
        { { "--from-settings={t}/notes.txt", "x" },           "",
          "--from-settings: {t}/notes.txt: holds no slider values (not Ochrella's settings file, or damaged)" },
        { { "--from-settings={t}/partial.settings", "x" },    "",
          "--from-settings: {t}/partial.settings: holds no slider values (not Ochrella's settings file, or damaged)" },
        { { "--from-settings={t}/range.settings", "x" },      "",
          "--from-settings: {t}/range.settings is damaged: redValue 70 is out of range (-50 to 50)" },
        { { "--from-settings={t}/word.settings", "--green", "1", "x" }, "",
          "--from-settings: {t}/word.settings is damaged: greenValue takes a whole percentage, not \"abc\"" },
        { { "--from-settings={t}/warm.settings", "x" },       "r2 g0 b-1 out= jobs=0 settings={t}/warm.settings wb=3180/-2", "" },
        { { "--from-settings={t}/warm.settings", "--tint", "5", "x" }, "r2 g0 b-1 out= jobs=0 settings={t}/warm.settings wb=3180/5", "" },
        { { "--temperature=4000", "--from-settings={t}/warm.settings", "x" }, "r2 g0 b-1 out= jobs=0 settings={t}/warm.settings wb=4000/-2", "" },
        { { "--from-settings={t}/warm.settings", "--auto-white-balance", "x" }, "r2 g0 b-1 out= jobs=0 settings={t}/warm.settings wb=6504/3.2 auto", "" },
        { { "--from-settings={t}/warm.settings", "--neutral-area", "0,0,9,9", "x" },
          "r2 g0 b-1 out= jobs=0 settings={t}/warm.settings wb=6504/3.2 area=0 0 9 9", "" },
        { { "--from-settings={t}/neutral.settings", "x" },    "r2 g0 b-1 out= jobs=0 settings={t}/neutral.settings [/home/ann/photos/x]", "" },
        { { "--from-settings={t}/cold.settings", "x" },       "",
          "--from-settings: {t}/cold.settings is damaged: temperatureValue 1500 is out of range (2000 to 15000)" },
        { { "--from-settings={t}/tinted.settings", "--tint", "1", "x" }, "",
          "--from-settings: {t}/tinted.settings is damaged: tintValue takes a number, not \"green\"" },
        { { "--from-settings={t}/half.settings", "x" },       "",
          "--from-settings: {t}/half.settings: holds only one of temperatureValue and tintValue (damaged)" },
    };

    const auto folder = temp.folder.getFullPathName();

    for (const auto& c : cases)
    {
        juce::StringArray args;

        for (const auto& a : c.args)
            args.add (a.replace ("{t}", folder));

        SCOPED_TRACE (args.joinIntoString (" "));
        const auto parsed = CliOptions::parse (argumentsOf (args), workingDirectory);
        EXPECT_EQ (parsed.error, juce::String (c.error).replace ("{t}", folder));

        // A refused call has no description to compare, and its row leaves the expected text
        // empty.
        if (parsed.error.isEmpty())
        {
            // Only the beginning is compared, so rows can stop after the part that matters. The
            // space added to both sides makes the match end at a whole word: without it "b5" would
            // also accept "b50".
            EXPECT_TRUE ((describe (parsed.options) + " ").startsWith (juce::String (c.expected).replace ("{t}", folder) + " ")) << describe (parsed.options);
        }
    }
}

// --dry-run says what a run would do and does nothing: no result, no output
// folder; the listing and the status follow the plan.
TEST (CliBatch, DryRunListsThePlanAndWritesNothing)
{
    TestHelpers::TempFolder temp;

    // The output folder exists beforehand, while its subfolder "sub" does not, so that creating it
    // would be noticed.
    for (auto folder : { "in/sub", "out" })
        ASSERT_TRUE ((temp / folder).createDirectory().wasOk());

    writeImage (temp / "in/a.png", TestHelpers::makeRandomImage (juce::Image::RGB, 8, 8, 1), ImageFileIO::Format::png);
    writeImage (temp / "in/b.png", TestHelpers::makeRandomImage (juce::Image::RGB, 8, 8, 2), ImageFileIO::Format::png);
    // A result for b.png is already in place, which makes it the one photo the plan skips.
    writeImage (temp / "out/b_adjusted.png", TestHelpers::makeRandomImage (juce::Image::RGB, 8, 8, 3), ImageFileIO::Format::png);
    writeImage (temp / "in/sub/c.png", TestHelpers::makeRandomImage (juce::Image::RGB, 8, 8, 4), ImageFileIO::Format::png);
    const auto root = temp.folder.getFullPathName();
    const auto before = namesIn (temp.folder);

    const auto run = runCli ({ "--dry-run", "--recursive", "--output", root + "/out", root + "/in", root + "/gone.png" });
    EXPECT_EQ (run.status, CliBatch::exitSomeFailed);
    EXPECT_EQ (run.err, root + "/gone.png: no such file or folder\n");
    // Skipped photos are listed before those to be written. With --recursive the path below the
    // given folder is kept, so in/sub/c.png goes to out/sub/c_adjusted.png. The counts are a.png
    // and c.png to write, b.png skipped and gone.png failed.
    EXPECT_EQ (run.out, "skip " + root + "/in/b.png: " + root + "/out/b_adjusted.png exists already\n"
                        "write " + root + "/in/a.png -> " + root + "/out/a_adjusted.png\n"
                        "write " + root + "/in/sub/c.png -> " + root + "/out/sub/c_adjusted.png\n"
                        "Dry run: 2 to write, 1 skipped (result exists already), 1 failed; nothing written\n");
    EXPECT_EQ (namesIn (temp.folder), before);
    // The subfolder the plan names is looked for separately, because it would lie below the output
    // folder.
    EXPECT_FALSE ((temp / "out/sub").exists());

    // With --overwrite the same photo moves from skipped to written, and its line says that a file
    // would be replaced.
    const auto replacing = runCli ({ "--dry-run", "--overwrite", "--output", root + "/out", root + "/in/b.png" });
    EXPECT_EQ (replacing.status, CliBatch::exitOk);
    EXPECT_EQ (replacing.out, "write " + root + "/in/b.png -> " + root + "/out/b_adjusted.png (replacing it)\n"
                              "Dry run: 1 to write, 0 skipped (result exists already), 0 failed; nothing written\n");
}

// --json: a line per photo that a program can read, whatever happened to it,
// and a summary line; nothing else on standard output.
TEST (CliBatch, JsonGivesOneObjectPerPhotoAndASummary)
{
    // Four sources, one for each outcome: a.png can be written, b.png has a result already, c.png
    // is not a picture and gone.png does not exist.
    TestHelpers::TempFolder temp;
    writeImage (temp / "a.png", TestHelpers::makeRandomImage (juce::Image::RGB, 8, 8, 1), ImageFileIO::Format::png);
    writeImage (temp / "b.png", TestHelpers::makeRandomImage (juce::Image::RGB, 8, 8, 2), ImageFileIO::Format::png);
    writeImage (temp / "b_adjusted.png", TestHelpers::makeRandomImage (juce::Image::RGB, 8, 8, 3), ImageFileIO::Format::png);
    ASSERT_TRUE ((temp / "c.png").replaceWithText ("not a picture"));
    const auto root = temp.folder.getFullPathName();

    for (const bool dryRun : { false, true })
    {
        SCOPED_TRACE (dryRun ? "dry run" : "run");
        // In the first round there is nothing to delete and deleteFile still returns true; in the
        // second it removes the result of the real run, or a.png would be skipped.
        ASSERT_TRUE ((temp / "a_adjusted.png").deleteFile());
        juce::StringArray args { "--json", "--jobs", "1", root, root + "/gone.png" };

        if (dryRun)
            args.add ("--dry-run");

        // A terminal is simulated, so that the missing bar is due to --json and not to redirected
        // output.
        const auto run = runCli (args, true);
        EXPECT_EQ (run.status, CliBatch::exitSomeFailed);

        juce::StringArray lines;
        lines.addLines (run.out.trimEnd());
        // Four photos and the summary make five lines; a stray message on standard output would
        // change the count.
        ASSERT_EQ (lines.size(), 5) << run.out;
        // Keyed by file name, so the checks do not depend on the order of the lines.
        std::map<juce::String, juce::String> statusOf;

        // The last line is the summary and has other fields, so the loop stops before it.
        for (int i = 0; i < lines.size() - 1; ++i)
        {
            const auto object = juce::JSON::parse (lines[i]);
            ASSERT_TRUE (object.isObject()) << lines[i];
            const auto source = object["source"].toString().fromLastOccurrenceOf ("/", false, false);
            statusOf[source] = object["status"].toString() + ":" + object["reason"].toString();
            // A time that is a whole number, such as 0, may be read back as an integer, so both
            // number types are accepted.
            EXPECT_TRUE (object["seconds"].isDouble() || object["seconds"].isInt()) << lines[i];
        }

        const auto written = dryRun ? "would-write:" : "written:";
        // A dry run does not open the photos to decode them, so c.png is planned like a good one
        // and its failure appears only in the real run.
        const auto damaged = dryRun ? "would-write:" : "failed:not a PNG, JPEG, GIF, TIFF, WebP, HEIF, AVIF or JPEG XL image";
        EXPECT_EQ (statusOf["a.png"], written);
        EXPECT_EQ (statusOf["b.png"], "skipped:result exists already");
        EXPECT_EQ (statusOf["c.png"], damaged);
        EXPECT_EQ (statusOf["gone.png"], "failed:no such file or folder");

        const auto summary = juce::JSON::parse (lines[lines.size() - 1]);
        EXPECT_TRUE ((bool) summary["summary"]);
        // The dry run counts a.png and c.png as 2 to write; the real run writes only a.png.
        EXPECT_EQ ((int) summary[dryRun ? "would_write" : "written"], dryRun ? 2 : 1);
        EXPECT_EQ ((int) summary["skipped"], 1);
        // gone.png fails in both rounds, c.png only in the real one, hence 1 and 2.
        EXPECT_EQ ((int) summary["failed"], dryRun ? 1 : 2);
        EXPECT_EQ ((bool) summary["dry_run"], dryRun);
        // Void is what a JSON null and an absent field both read as, so either form means that no
        // signal arrived.
        EXPECT_TRUE (summary["interrupted_by"].isVoid());

        // No progress bar even on a terminal; failures are still named.
        EXPECT_FALSE (run.err.contains ("["));
        EXPECT_TRUE (run.err.contains (root + "/gone.png: no such file or folder\n"));
        // The file itself confirms what the status said: only the real run leaves a result.
        EXPECT_EQ ((temp / "a_adjusted.png").existsAsFile(), ! dryRun);
    }
}

// --keep-dates: a result has its source's modification time, to the
// nanosecond; without it, the time it was written.
TEST (CliBatch, KeepDatesGivesEachResultItsSourcesTime)
{
    TestHelpers::TempFolder temp;
    writeImage (temp / "a.png", TestHelpers::makeRandomImage (juce::Image::RGB, 8, 8, 1), ImageFileIO::Format::png);
    writeCameraJpeg (temp / "b.jpg");
    // utimensat takes the access time first and the modification time second. Only the second has
    // nanoseconds, so a result that got the wrong one of the two, or was cut to whole seconds,
    // would not match.
    const timespec old[2] = { { 1000000000, 0 }, { 1000000000, 123456789 } };

    for (auto name : { "a.png", "b.jpg" })
        ASSERT_EQ (::utimensat (AT_FDCWD, (temp / name).getFullPathName().toRawUTF8(), old, 0), 0);

    const auto root = temp.folder.getFullPathName();
    const auto modified = [&] (const char* name)
    {
        struct stat info {};
        // EXPECT and not ASSERT, because the lambda returns a value; if stat fails, the zeroed
        // structure gives a time of 0 and the comparison fails too.
        EXPECT_EQ (::stat ((temp / name).getFullPathName().toRawUTF8(), &info), 0);
        return std::make_pair (info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    };

    // Both ways of saving are tried, since --lossless may write a JPEG by another route that has
    // to set the time as well.
    for (const auto& args : { juce::StringArray { "--keep-dates", root }, juce::StringArray { "--keep-dates", "--lossless", root } })
    {
        SCOPED_TRACE (args.joinIntoString (" "));
        EXPECT_EQ (runCli (args).status, CliBatch::exitOk);
        EXPECT_EQ (modified ("a_adjusted.png"), std::make_pair ((time_t) 1000000000, 123456789L));
        EXPECT_EQ (modified ("b_adjusted.jpg"), std::make_pair ((time_t) 1000000000, 123456789L));
        // The results are removed after each round, or the next run would skip the photos and its
        // times would say nothing.
        ASSERT_TRUE ((temp / "a_adjusted.png").deleteFile() && (temp / "b_adjusted.jpg").deleteFile());
    }

    EXPECT_EQ (runCli ({ root }).status, CliBatch::exitOk);
    // The sources still carry the old time, so a later one shows that it was not copied from them.
    EXPECT_GT (modified ("a_adjusted.png").first, 1000000000);
}

// A JSON text holds only Unicode: a name that is not UTF-8 is given as the
// messages give it, each such byte as \xNN, in a line that still parses.
TEST (CliBatch, JsonGivesANameThatIsNotUtf8AsMessagesDo)
{
    TestHelpers::TempFolder temp;
    writeImage (temp / "a.png", TestHelpers::makeRandomImage (juce::Image::RGB, 8, 8, 1), ImageFileIO::Format::png);
    const auto folder = PathNames::fromFile (temp.folder);
    // The image is written under a plain name and then renamed with raw bytes, because the
    // framework's strings hold Unicode and cannot carry the single byte E9.
    ASSERT_EQ (::rename ((folder / "a.png").c_str(), (folder / "caf\xe9.png").c_str()), 0);

    const auto run = runCli ({ "--json", temp.folder.getFullPathName() });
    EXPECT_EQ (run.status, CliBatch::exitOk);
    // The first line is the photo's object; the summary follows on a line of its own.
    const auto photo = juce::JSON::parse (run.out.upToFirstOccurrenceOf ("\n", false, false));
    // After parsing, the text holds a backslash followed by xE9. In the JSON line that backslash
    // must itself be escaped, or the line would not be valid JSON.
    EXPECT_EQ (photo["source"].toString(), temp.folder.getFullPathName() + "/caf\\xE9.png");
    EXPECT_EQ (photo["result"].toString(), temp.folder.getFullPathName() + "/caf\\xE9_adjusted.png");
    EXPECT_EQ (photo["status"].toString(), "written");
}
