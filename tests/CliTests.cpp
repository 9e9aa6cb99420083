/*
 * Tests the command line program from its arguments to the files it leaves. The first two tests
 * parse argument lists and compare the resulting options or the error text. The others build
 * photos in a temporary folder, run the batch in this process and check status, output and files,
 * with the window's own save code as the reference for the results. Helpers in two unnamed
 * namespaces make the fixtures and capture what a run prints.
 */
#include "TestHelpers.h"
#include "cli/CliBatch.h"
#include "cli/CliOptions.h"
#include "editor/SaveQueue.h"
#include "image/ImageFileIO.h"
#include "files/PathNames.h"

#include <mutex>

// exiv2 0.27's interface is built on std::auto_ptr; the tests use it to give
// a fixture a camera's metadata.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

namespace
{
    // Given to parse in place of the process's own directory, so the expected absolute paths are
    // the same wherever the tests run.
    const std::filesystem::path workingDirectory ("/home/ann/photos");

    std::vector<std::string> argumentsOf (const juce::StringArray& args)
    {
        std::vector<std::string> bytes;

        for (const auto& a : args)
            bytes.push_back (a.toStdString());

        return bytes;
    }

    // Puts the whole set of options on one line, so a case also notices a field that changed when
    // it should not have. Flags appear only when set; "out=" with nothing after it and "jobs=0"
    // are what a call without those options gives.
    juce::String describe (const CliOptions& o)
    {
        juce::StringArray paths;

        for (const auto& p : o.paths)
            paths.add (PathNames::forDisplay (p));

        return "r" + juce::String (o.red) + " g" + juce::String (o.green) + " b" + juce::String (o.blue)
             + " out=" + PathNames::forDisplay (o.outputFolder) + " jobs=" + juce::String (o.jobs)
             + (o.overwrite ? " overwrite" : "") + (o.quiet ? " quiet" : "")
             + (o.help ? " help" : "") + (o.version ? " version" : "")
             + " [" + paths.joinIntoString (",") + "]";
    }
}

TEST (CliOptions, ValidCallsAndWhatTheyAskFor)
{
    struct Case { std::vector<const char*> args; const char* expected; };
    // The rows cover values after a space or "=", the last of a repeated option winning, and "--"
    // turning all that follows into paths. Relative paths are resolved against the working
    // directory, so "../out" becomes /home/ann/out and "." the directory itself without a trailing
    // slash. "~" is an ordinary character, and help and version need no path.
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
        { { "--help" },                          "r0 g0 b0 out= jobs=0 help []" },
        { { "-h" },                              "r0 g0 b0 out= jobs=0 help []" },
        { { "--version" },                       "r0 g0 b0 out= jobs=0 version []" },
    };

    for (const auto& c : cases)
    {
        // Arguments stay plain bytes: "caf\xe9" is not valid UTF-8, and the expected text shows
        // that its last byte survives and is displayed as \xE9.
        const std::vector<std::string> args (c.args.begin(), c.args.end());
        const auto parsed = CliOptions::parse (args, workingDirectory);
        EXPECT_EQ (parsed.error, "") << c.expected;
        EXPECT_EQ (describe (parsed.options), c.expected);
    }
}

TEST (CliOptions, UsageErrorsSayWhatIsWrong)
{
    // One case needs an output path that exists but is a file, so a real one is made.
    TestHelpers::TempFolder temp;
    const auto aFile = temp / "file.txt";
    ASSERT_TRUE (aFile.replaceWithText ("x"));

    struct Case { std::vector<juce::String> args; const char* error; };
    // A number outside -50 to 50 and a text that is no whole number get different messages.
    // 99999999999 gets the second one, although it has only digits. For --jobs both kinds share
    // one message, tried just outside its limits with 0 and 257.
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
        // The table cannot know the temporary path, so "{file}" stands in for it and is replaced
        // before comparing.
        EXPECT_EQ (CliOptions::parse (argumentsOf (args), workingDirectory).error,
                   juce::String (c.error).replace ("{file}", aFile.getFullPathName())) << args.joinIntoString (" ");
    }
}

//==============================================================================
namespace
{
    // An unreadable file comes back as an empty block, so a test that compares two files should
    // first make sure that they exist.
    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    // The ASSERT needs a void function and ends only this helper, with the encoder's message in
    // the failure.
    void writeImage (const juce::File& file, const juce::Image& image, ImageFileIO::Format format)
    {
        juce::String error;
        ASSERT_TRUE (ImageFileIO::write (file, image, format, &error)) << error;
    }

    // A photo as a camera stores it: turned (Orientation 6), with EXIF, XMP,
    // IPTC, an EXIF thumbnail and an ICC profile.
    void writeCameraJpeg (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (ImageFileIO::encode (TestHelpers::makePhotoLikeImage (juce::Image::RGB, 64, 40, 3),
                                          ImageFileIO::Format::jpeg, bytes));

        // Exiv2 works on its own in-memory copy of the JPEG here; bytes is not changed, and the
        // finished file is read back from image further down.
        auto image = Exiv2::ImageFactory::open (static_cast<const Exiv2::byte*> (bytes.getData()), (long) bytes.getSize());
        image->readMetadata();
        Exiv2::ExifData exif;
        exif["Exif.Image.Make"] = "Canon";
        exif["Exif.Image.Model"] = "Canon EOS 5D Mark IV";
        // With this value the stored 64 x 40 pixels are meant to be shown as 40 x 64, which the
        // batch test later relies on.
        exif["Exif.Image.Orientation"] = (uint16_t) 6;
        exif["Exif.Photo.DateTimeOriginal"] = "2024:05:01 09:59:58";
        exif["Exif.Photo.PixelXDimension"] = (uint32_t) 64;
        exif["Exif.Photo.PixelYDimension"] = (uint32_t) 40;
        juce::MemoryBlock thumbnail;
        ASSERT_TRUE (ImageFileIO::encode (juce::Image (juce::Image::RGB, 16, 10, true), ImageFileIO::Format::jpeg, thumbnail));
        // Goes into exif, not into image, so it must come before the setExifData call that hands
        // the whole set over.
        Exiv2::ExifThumb (exif).setJpegThumbnail (static_cast<const Exiv2::byte*> (thumbnail.getData()), (long) thumbnail.getSize());
        image->setExifData (exif);

        Exiv2::XmpData xmp;
        xmp["Xmp.dc.creator"] = "Ann Example";
        image->setXmpData (xmp);

        Exiv2::IptcData iptc;
        iptc["Iptc.Application2.City"] = "Kiel";
        image->setIptcData (iptc);

        juce::MemoryOutputStream profile;
        // The profile's first four bytes state its length and have to match the 1024 bytes the
        // loop ends at. The rest is a repeating pattern, so a profile that was cut or shifted on
        // the way would differ.
        profile.writeIntBigEndian (1024);
        profile.write ("none", 4);
        while (profile.getDataSize() < 1024)
            profile.writeByte ((char) (profile.getDataSize() * 7));
        Exiv2::DataBuf icc (static_cast<const Exiv2::byte*> (profile.getData()), (long) profile.getDataSize());
        image->setIccProfile (icc);

        image->writeMetadata();
        auto& io = image->io();
        io.open();
        // Sized after the metadata was written; the length of the encoded JPEG would be too short.
        juce::MemoryBlock result (io.size());
        io.read (static_cast<Exiv2::byte*> (result.getData()), (long) io.size());
        ASSERT_TRUE (file.replaceWithData (result.getData(), result.getSize()));
    }

    // Everything a run said, and how it ended.
    struct CliRunResult
    {
        // Stays -1 until the batch has returned its own status.
        int status = -1;
        juce::String out, err;
    };

    CliRunResult runCli (const juce::StringArray& args, bool showProgress = false)
    {
        CliRunResult r;
        const auto parsed = CliOptions::parse (argumentsOf (args), std::filesystem::current_path());
        // A parse error is reported but does not stop the helper, as a function with a result
        // cannot use ASSERT.
        EXPECT_EQ (parsed.error, "");

        // Shared by both callbacks, which may be called from the batch's worker threads. The
        // callbacks refer to r and lock, so both must live until run has returned.
        std::mutex lock;
        CliBatch::Output output;
        output.toStandardOutput = [&] (const juce::String& s) { const std::lock_guard<std::mutex> g (lock); r.out += s; };
        output.toStandardError = [&] (const juce::String& s) { const std::lock_guard<std::mutex> g (lock); r.err += s; };
        output.showProgress = showProgress;
        // Four cells keep the expected bars short: one of two files done is "##--".
        output.progressWidth = 4;

        r.status = CliBatch (parsed.options, output).run();
        return r;
    }

    juce::StringArray namesIn (const juce::File& folder)
    {
        juce::StringArray names;

        // Lists folders and hidden files too, but does not go into subfolders, so a leftover
        // temporary file would show up in the comparison.
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (f.getFileName());

        names.sort (true);
        return names;
    }
}

// The results are the files the window's s writes for the same photos and
// values: the same pixels and the same metadata, byte for byte. The window
// saves from the photo it shows (decoded upright) or, while it is still
// loading, from the file.
TEST (CliBatch, WritesWhatTheWindowsSaveWrites)
{
    TestHelpers::TempFolder temp;
    const auto photos = temp / "photos";
    ASSERT_TRUE (photos.createDirectory());
    writeCameraJpeg (photos.getChildFile ("camera.jpg"));
    // Together with the camera photo these cover a PNG without and one with transparency, and a
    // JPEG whose extension is in capitals.
    writeImage (photos.getChildFile ("opaque.png"), TestHelpers::makePhotoLikeImage (juce::Image::RGB, 50, 30, 1), ImageFileIO::Format::png);
    writeImage (photos.getChildFile ("clear.png"), TestHelpers::makeRandomImage (juce::Image::ARGB, 40, 30, 2), ImageFileIO::Format::png);
    writeImage (photos.getChildFile ("LOUD.JPG"), TestHelpers::makePhotoLikeImage (juce::Image::RGB, 33, 17, 4), ImageFileIO::Format::jpeg);

    // The folder is passed instead of the single files, so finding them is tested as well. The
    // output folder does not exist yet; the run has to create it.
    const auto result = runCli ({ "--red", "12", "--green", "-30", "--blue", "7", "--output", (temp / "out").getFullPathName(),
                                  photos.getFullPathName() });
    ASSERT_EQ (result.status, CliBatch::exitOk) << result.err;
    EXPECT_EQ (result.err, "");

    for (const auto& name : { "camera.jpg", "opaque.png", "clear.png", "LOUD.JPG" })
    {
        const auto source = photos.getChildFile (name);
        // The name comes from the window's own rule, which makes camera.jpg into
        // camera_adjusted.jpg, so the batch must follow the same rule to be found here.
        const auto written = temp / ("out/" + ImageEditorModel::saveFileNameFor (source));
        ASSERT_TRUE (written.existsAsFile()) << name;

        // With shown, the request carries the decoded picture. Otherwise the image is null and
        // perform has readSource to get it from the file. Both must give the batch's bytes.
        for (const bool shown : { true, false })
        {
            SaveQueue::Request request;
            request.source = source;
            // The prefix gives each variant a file of its own, while the source's name at the end
            // keeps the extension.
            request.destination = temp / ("window-" + juce::String (shown ? "shown-" : "loading-") + name);
            request.sourceKnown = shown;
            request.sourceImage = shown ? ImageFileIO::load (source).image : juce::Image();
            request.red = 12;
            request.green = -30;
            request.blue = 7;
            ASSERT_TRUE (SaveQueue::perform (request, ImageEditorModel::writeImageFile, SaveQueue::readSource).saved);
            EXPECT_TRUE (bytesOf (written) == bytesOf (request.destination)) << name << (shown ? " (shown)" : " (loading)");
        }
    }

    // The camera's metadata came along, upright.
    const auto camera = bytesOf (temp / "out/camera_adjusted.jpg");
    auto image = Exiv2::ImageFactory::open (static_cast<const Exiv2::byte*> (camera.getData()), (long) camera.getSize());
    image->readMetadata();
    EXPECT_EQ (image->exifData()["Exif.Image.Model"].toString(), "Canon EOS 5D Mark IV");
    // The fixture had 6 here. The pixels themselves were turned, so a tag still saying 6 would
    // make a viewer turn them a second time.
    EXPECT_EQ (image->exifData()["Exif.Image.Orientation"].toLong(), 1);
    EXPECT_EQ (image->xmpData()["Xmp.dc.creator"].toString(), "Ann Example");
    EXPECT_EQ (image->iptcData()["Iptc.Application2.City"].toString(), "Kiel");
    // The stored width was 64; upright, the former height of 40 is the width.
    EXPECT_EQ (ImageFileIO::load (temp / "out/camera_adjusted.jpg").image.getWidth(), 40);
}

TEST (CliBatch, FailuresAreNamedTheRestIsWrittenAndASecondRunDoesNothing)
{
    TestHelpers::TempFolder temp;
    writeImage (temp / "a.png", TestHelpers::makeRandomImage (juce::Image::RGB, 8, 8, 1), ImageFileIO::Format::png);
    writeImage (temp / "b.jpg", TestHelpers::makeRandomImage (juce::Image::RGB, 8, 8, 2), ImageFileIO::Format::jpeg);
    const auto whole = bytesOf (temp / "b.jpg");
    // Half of a valid JPEG still begins like one, so it is recognised as a JPEG and fails as
    // incomplete, not as an unknown kind of file.
    ASSERT_TRUE ((temp / "cut.jpg").replaceWithData (whole.getData(), whole.getSize() / 2));
    const auto root = temp.folder.getFullPathName();

    // The folder stands for a.png, b.jpg and cut.jpg; with the missing path that makes four
    // inputs, two written and two failed.
    const auto first = runCli ({ "--red", "5", root, root + "/missing.png" });
    EXPECT_EQ (first.status, CliBatch::exitSomeFailed);
    EXPECT_EQ (first.err, root + "/missing.png: no such file or folder\n" + root + "/cut.jpg: the file is incomplete\n");
    EXPECT_EQ (first.out, "2 written, 0 skipped (result exists already), 2 failed\n");
    // There is no cut_adjusted.jpg and no other leftover: a failed photo leaves nothing behind.
    EXPECT_EQ (namesIn (temp.folder).joinIntoString (" "), "a.png a_adjusted.png b.jpg b_adjusted.jpg cut.jpg");

    const auto writtenBefore = bytesOf (temp / "a_adjusted.png");
    // The value differs from the first run on purpose. Had the results been written again their
    // bytes would have changed, as the overwrite run below shows. Skipping counts as success, and
    // --quiet drops the summary line.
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
    // The extension says PNG but the content does not, so the failure shows that the bytes are
    // looked at.
    ASSERT_TRUE ((temp / "b.png").replaceWithText ("not a picture"));
    const auto root = temp.folder.getFullPathName();

    // A single job fixes the order of the steps, which the exact text below depends on.
    const auto withBar = runCli ({ "--jobs", "1", root }, true);
    // "\r\x1b[K" goes back to the start of the line and clears it, and comes before everything
    // printed. The failure therefore replaces the bar instead of following it on the same line,
    // the bar is drawn again below, and the last clearing leaves an empty line for what comes
    // next.
    EXPECT_EQ (withBar.err, "\r\x1b[K[----] 0 of 2"
                            "\r\x1b[K[##--] 1 of 2"
                            "\r\x1b[K" + root + "/b.png: not a PNG, JPEG or GIF image\n"
                            "\r\x1b[K[####] 2 of 2"
                            "\r\x1b[K");
    EXPECT_EQ (withBar.status, CliBatch::exitSomeFailed);

    // Removes the first run's result, so the second run starts from the same two files and differs
    // only in having no bar.
    ASSERT_TRUE ((temp / "a_adjusted.png").deleteFile());
    const auto without = runCli ({ "--jobs", "1", root }, false);
    EXPECT_EQ (without.err, root + "/b.png: not a PNG, JPEG or GIF image\n");
}

TEST (CliBatch, InterruptedBeforeStartingWritesNothing)
{
    TestHelpers::TempFolder temp;
    writeImage (temp / "a.png", TestHelpers::makeRandomImage (juce::Image::RGB, 8, 8, 1), ImageFileIO::Format::png);

    // The only path is absolute, so an empty working directory will do.
    const auto parsed = CliOptions::parse ({ temp.folder.getFullPathName().toStdString() }, {});
    juce::String out;
    CliBatch::Output output;
    output.toStandardOutput = [&] (const juce::String& s) { out += s; };
    output.toStandardError = [] (const juce::String&) {};
    CliBatch batch (parsed.options, output);
    // The interruption has to fall between making the batch and running it, which runCli leaves no
    // room for.
    batch.interrupt (15);

    // The number passed to interrupt comes back added to 128, here 143, the shell's way of
    // reporting a program ended by a signal.
    EXPECT_EQ (batch.run(), 128 + 15);
    // The photo is still counted, as not started, so the four numbers add up to the one file
    // found.
    EXPECT_EQ (out, "Interrupted: 0 written, 0 skipped (result exists already), 0 failed, 1 not started\n");
    EXPECT_EQ (namesIn (temp.folder).joinIntoString (" "), "a.png");
}

#pragma GCC diagnostic pop
