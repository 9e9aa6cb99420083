// TIFF: read through libtiff in every layout a raw developer or scanner
// writes, saved at the file's own depth with its compression. The sources are
// made by ImageMagick (and libtiff's own tools), the results read back by
// ImageMagick: neither side of a check is the program's own codec.
#include "TestHelpers.h"
#include "imaging/files/PathNames.h"
#include "imaging/export/ExportStep.h"

#include <cmath>

using namespace ochrella::imaging;

namespace
{
using TestHelpers::readWithImageMagick;
using TestHelpers::shiftedValue;
using TestHelpers::psnr;

constexpr double red = 12.5, green = -33.0, blue = 50.0;

juce::String identify (const juce::File& file, const char* format)
{
    return TestHelpers::commandOutput ("identify -format '" + juce::String (format) + "' "
                                       + file.getFullPathName().quoted()).trim();
}

struct Case
{
    int bits;
    bool alpha;
    const char* compression;   // ImageMagick's name, as identify's %C gives it back
    bool tiled;
    bool grey;

    juce::String name() const
    {
        return juce::String (bits) + "-bit " + (grey ? "grey" : "RGB") + (alpha ? "A " : " ") + compression
                 + (tiled ? " tiles" : " strips");
    }
};

// Samples in 0 .. 2^bits - 1: a smooth ramp with a little grain, so that JPEG
// compresses it as it would a photograph.
std::vector<juce::uint16> samplesFor (const Case& c, int width, int height, int channels)
{
    juce::Random random (7);
    std::vector<juce::uint16> samples;
    const int maxValue = (1 << c.bits) - 1;

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int ch = 0; ch < channels; ++ch)
            {
                const double ramp = (double) (x * (ch + 1) + y * (3 - ch % 3)) / (double) (width + 2 * height);
                const int grain = random.nextInt (5) - 2;
                samples.push_back ((juce::uint16) juce::jlimit (0, maxValue, (int) (ramp * 0.9 * maxValue) + grain));
            }

    return samples;
}

// ImageMagick takes and gives raw samples at 16 bits: an 8-bit value v is v * 257.
std::vector<juce::uint16> toSixteen (std::vector<juce::uint16> samples, int bits)
{
    if (bits == 8)
        for (auto& s : samples)
            s = (juce::uint16) (s * 257);

    return samples;
}

// The saved picture's RGBA at the file's depth, computed on its own.
std::vector<juce::uint16> expectedRgba (const std::vector<juce::uint16>& source, const Case& c)
{
    const int channels = (c.grey ? 1 : 3) + (c.alpha ? 1 : 0);
    const int maxValue = (1 << c.bits) - 1;
    std::vector<juce::uint16> result;

    for (size_t i = 0; i < source.size(); i += (size_t) channels)
    {
        const int r = source[i], g = c.grey ? r : source[i + 1], b = c.grey ? r : source[i + 2];
        result.push_back ((juce::uint16) shiftedValue (r, red, c.bits));
        result.push_back ((juce::uint16) shiftedValue (g, green, c.bits));
        result.push_back ((juce::uint16) shiftedValue (b, blue, c.bits));
        result.push_back ((juce::uint16) (c.alpha ? source[i + (size_t) channels - 1] : maxValue));
    }

    return result;
}

// What identify's %C says for the compression a save writes for a source.
juce::String writtenCompression (const Case& c)
{
    const juce::String source (c.compression);
    return source == "JPEG" && c.bits == 16 ? "Zip" : source;
}

bool makeSource (const Case& c, const juce::File& file, int width, int height, std::vector<juce::uint16>& samples)
{
    const int channels = (c.grey ? 1 : 3) + (c.alpha ? 1 : 0);
    samples = samplesFor (c, width, height, channels);
    auto raw = toSixteen (samples, c.bits);
    juce::String map = c.alpha ? "rgba" : "rgb";

    // Grey with alpha goes to ImageMagick as RGBA with equal colours.
    if (c.grey)
    {
        raw.clear();

        for (size_t i = 0; i < samples.size(); i += (size_t) channels)
        {
            const auto v = (juce::uint16) (c.bits == 8 ? samples[i] * 257 : samples[i]);
            raw.insert (raw.end(), { v, v, v });

            if (c.alpha)
                raw.push_back ((juce::uint16) (c.bits == 8 ? samples[i + 1] * 257 : samples[i + 1]));
        }
    }

    const auto options = "-depth " + juce::String (c.bits) + " -compress " + c.compression
                         + (juce::String (c.compression) == "JPEG" ? " -quality 92" : "")
                         + (c.grey ? " -colorspace Gray -type " + juce::String (c.alpha ? "GrayscaleAlpha" : "Grayscale") : "")
                         + (c.alpha ? " -define tiff:alpha=unassociated" : "")
                         + (c.tiled ? " -define tiff:tile-geometry=16x16" : " -define tiff:rows-per-strip=5");
    return TestHelpers::writeWithImageMagick (file, width, height, map, raw, options);
}
} // namespace

// Every layout and depth a save reads, each written back at its depth with
// its compression and each sample the shift computed at that depth (JPEG
// within its loss: at least the PSNR of the source's own JPEG against the
// ideal shift, less a little for the second compression).
TEST (Tiff, RoundTripsEveryLayoutAtItsOwnDepthAndCompression)
{
    TestHelpers::TempFolder temp;
    std::vector<Case> cases;

    for (int bits : { 8, 16 })
        for (bool alpha : { false, true })
            for (const char* compression : { "None", "LZW", "Zip" })
                cases.push_back ({ bits, alpha, compression, alpha, false });

    // libtiff's JPEG holds 8 bits, and no alpha beside YCbCr.
    cases.push_back ({ 8, false, "JPEG", false, false });
    cases.push_back ({ 8, false, "JPEG", true, false });
    cases.push_back ({ 8, false, "LZW", false, true });
    cases.push_back ({ 16, true, "Zip", true, true });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name());
        const auto source = temp / "source.tif";
        const auto saved = temp / "saved.tif";
        std::vector<juce::uint16> samples;
        ASSERT_TRUE (makeSource (c, source, 37, 29, samples));
        ASSERT_EQ (identify (source, "%z %C"), juce::String (c.bits) + " " + c.compression);
        const auto result = ExportStep::adjustFile (PathNames::fromFile (source), PathNames::fromFile (saved),
                                                    red, green, blue, {});
        ASSERT_TRUE (result.saved) << result.error;
        EXPECT_EQ (identify (saved, "%z %C %wx%h"), juce::String (c.bits) + " " + writtenCompression (c) + " 37x29");

        const auto expected = toSixteen (expectedRgba (samples, c), c.bits);
        const auto got = readWithImageMagick (saved, "rgba");
        ASSERT_EQ (got.size(), expected.size());

        if (juce::String (c.compression) != "JPEG")
        {
            EXPECT_TRUE (got == expected);
            continue;
        }

        // The yardstick: the ideal result put through a JPEG at quality 85.
        const auto reference = temp / "reference.jpg";
        ASSERT_TRUE (TestHelpers::writeWithImageMagick (reference, 37, 29, "rgba", expected, "-quality 85"));
        const auto referenceSamples = readWithImageMagick (reference, "rgba");
        EXPECT_GE (psnr (expected, got, 65535), psnr (expected, referenceSamples, 65535));
    }
}

// A source that stores its colours premultiplied by alpha is saved so too:
// the shift works on the straight colours, and the copy stores them
// premultiplied again, marked as associated. Each stored colour is within a
// level or two of the ideal premultiplied one (the source's own rounding and
// ours); ImageMagick, which writes and reads such files, is both sides here.
TEST (Tiff, AssociatedAlphaIsSavedAssociated)
{
    TestHelpers::TempFolder temp;

    for (int bits : { 8, 16 })
    {
        SCOPED_TRACE (bits);
        const Case c { bits, true, "LZW", false, false };
        const auto source = temp / "associated.tif";
        const auto saved = temp / "associated_adjusted.tif";
        auto samples = samplesFor (c, 31, 17, 4);
        const int maxValue = (1 << bits) - 1;

        // Alpha from clear to opaque, so that every weight is checked.
        for (size_t i = 3; i < samples.size(); i += 4)
            samples[i] = (juce::uint16) ((i / 4) * (size_t) maxValue / (31 * 17 - 1));

        ASSERT_TRUE (TestHelpers::writeWithImageMagick (source, 31, 17, "rgba", toSixteen (samples, bits),
                                                        "-depth " + juce::String (bits) + " -compress LZW -define tiff:alpha=associated"));
        ASSERT_TRUE (TestHelpers::commandOutput ("tiffinfo " + source.getFullPathName().quoted()).contains ("assoc-alpha"));

        const auto result = ExportStep::adjustFile (PathNames::fromFile (source), PathNames::fromFile (saved),
                                                    red, green, blue, {});
        ASSERT_TRUE (result.saved) << result.error;
        EXPECT_TRUE (TestHelpers::commandOutput ("tiffinfo " + saved.getFullPathName().quoted()).contains ("assoc-alpha"));
        EXPECT_EQ (identify (saved, "%z %C"), juce::String (bits) + " LZW");

        const auto expected = toSixteen (expectedRgba (samples, c), bits);
        const auto got = readWithImageMagick (saved, "rgba");
        ASSERT_EQ (got.size(), expected.size());
        const double level = bits == 8 ? 257.0 : 1.0;

        for (size_t i = 0; i < got.size(); i += 4)
        {
            ASSERT_NEAR (got[i + 3], expected[i + 3], level) << i / 4;
            const double weight = expected[i + 3] / 65535.0;

            for (size_t ch = 0; ch < 3; ++ch)
                ASSERT_LE (std::abs ((double) got[i + ch] - (double) expected[i + ch]) * weight, 2.0 * level)
                    << "pixel " << i / 4 << " channel " << ch;
        }
    }
}

// A TIFF's camera tags and profile are carried by its copies, in TIFF and in
// JPEG, without the tags that only say how the source stored its pixels
// (which a copy has of its own) and without a note that any went missing.
TEST (Tiff, MetadataAndProfileAreCarriedWithoutTheSourcesStorageTags)
{
    TestHelpers::TempFolder temp;
    const auto source = temp / "scan.tif";
    std::vector<juce::uint16> samples;
    ASSERT_TRUE (makeSource ({ 16, false, "LZW", false, false }, source, 40, 24, samples));
    ASSERT_EQ (std::system (("exiftool -q -overwrite_original -Make=ScanCo -Model=S1 -Orientation#=6 -XMP-dc:Creator=Ann "
                             "'-ICC_Profile<=/usr/share/color/icc/sRGB.icc' " + source.getFullPathName().quoted()).toRawUTF8()), 0);

    for (const char* name : { "scan_adjusted.tif", "scan.jpg" })
    {
        SCOPED_TRACE (name);
        const auto saved = temp / name;
        const auto result = ExportStep::adjustFile (PathNames::fromFile (source), PathNames::fromFile (saved),
                                                    red, green, blue, {});
        ASSERT_TRUE (result.saved) << result.error;
        EXPECT_EQ (ExportStep::savedNotes (result).joinIntoString ("; "), "");

        const auto tags = TestHelpers::commandOutput ("exiftool -s -s -s -n -Make -Model -Orientation -Creator -StripOffsets "
                                                      "-ImageWidth -ImageHeight -ProfileDescription " + saved.getFullPathName().quoted());
        const auto lines = juce::StringArray::fromLines (tags.trim());
        EXPECT_EQ (lines.joinIntoString ("|"), juce::String (juce::File (name).hasFileExtension ("tif")
                                                                ? "ScanCo|S1|1|Ann|*|24|40|sRGB"
                                                                : "ScanCo|S1|1|Ann|24|40|sRGB")
                                                   .replace ("*", lines[4]));
        EXPECT_EQ (identify (saved, "%wx%h"), "24x40");
    }
}

// Hostile: directory offsets at the end of 64 bits, which wrap when added
// to (found by the fuzz target), give a reason, never a crash.
TEST (Tiff, DamagedAndHostileFilesGiveTheirReason)
{
    for (const size_t length : { (size_t) 16, (size_t) 24, (size_t) 64 })
    {
        juce::MemoryBlock wrapping (length);
        wrapping.fillWith (0xff);
        wrapping.copyFrom ("II+\0\x08\0\0\0", 0, 8);
        EXPECT_EQ (ImageFileIO::loadFromMemory (wrapping.getData(), wrapping.getSize()).error, "the file is incomplete") << length;
    }
}

namespace
{
int commandStatus (const juce::String& command)
{
    return std::system ((command + " >/dev/null 2>&1").toRawUTF8());
}
}

// A multi-page TIFF (a scan of several pages, made by libtiff's tiffcp or by
// ImageMagick, with metadata of its own or none) is saved as its first page
// alone, a valid TIFF whichever tool reads it, and the message says the
// other pages were left out. Its first page's tags (an Artist) stay.
TEST (Tiff, AMultiPageTiffIsSavedAsItsFirstPage)
{
    TestHelpers::TempFolder temp;
    const char* const sizes[] = { "64x48", "32x32", "40x24", "16x16", "8x8" };
    juce::StringArray pages;

    for (int i = 0; i < 5; ++i)
    {
        const auto page = temp / ("page" + juce::String (i) + ".tif");
        ASSERT_EQ (commandStatus ("convert -size " + juce::String (sizes[i]) + " -seed " + juce::String (i)
                                  + " plasma: -depth 8 " + page.getFullPathName().quoted()), 0);
        pages.add (page.getFullPathName().quoted());
    }

    struct Case { const char* tool; int pages; bool artist; const char* note; };
    const Case cases[] = {
        { "tiffcp", 2, false, " (without its second page)" },
        { "tiffcp", 3, false, " (without its other 2 pages)" },
        { "tiffcp", 3, true,  " (without its other 2 pages)" },
        { "convert", 2, true, " (without its second page)" },
        { "convert", 3, false, " (without its other 2 pages)" },
        { "convert", 5, true, " (without its other 4 pages)" },
        { "tiffcp", 1, true, "" },
    };

    for (const auto& c : cases)
    {
        const juce::String name = juce::String (c.tool) + "-" + juce::String (c.pages) + (c.artist ? "-artist" : "");
        const auto source = temp / (name + ".tif");
        const auto inputs = juce::StringArray (pages.begin(), c.pages).joinIntoString (" ");
        ASSERT_EQ (commandStatus (juce::String (c.tool) + " " + inputs + " " + source.getFullPathName().quoted()), 0) << name;

        if (c.artist)
        {
            ASSERT_EQ (commandStatus ("exiftool -overwrite_original -Artist=Someone " + source.getFullPathName().quoted()), 0);
        }

        ASSERT_EQ (identify (source, "%n\n").getIntValue(), c.pages) << name;

        for (const char* extension : { ".tif", ".png" })
        {
            const auto copy = temp / (name + "_adjusted" + extension);
            const auto result = ExportStep::adjustFile (PathNames::fromFile (source), PathNames::fromFile (copy),
                                                        red, green, blue, {});
            ASSERT_TRUE (result.saved) << name << " " << result.error;
            EXPECT_EQ (ExportStep::saveMessageFor (copy.getFileName(), result), "Saved as " + copy.getFileName() + c.note)
                << name;
            if (juce::String (extension) == ".tif")
            {
                EXPECT_EQ (commandStatus ("tiffinfo " + copy.getFullPathName().quoted()), 0) << name;
            }

            EXPECT_EQ (TestHelpers::commandOutput ("identify " + copy.getFullPathName().quoted() + " 2>&1 | wc -l").trim(), "1")
                << name;
            EXPECT_EQ (identify (copy, "%w %h"), "64 48") << name;

            if (c.artist)
            {
                EXPECT_EQ (TestHelpers::commandOutput ("exiftool -s3 -Artist " + copy.getFullPathName().quoted()).trim(),
                           "Someone") << name << extension;
            }
        }
    }
}

// The print resolution (XResolution, YResolution, ResolutionUnit) goes
// along: from a TIFF, a JPEG's EXIF (else its JFIF density) and a PNG's
// pHYs into a TIFF through libtiff's own tags, as a turned photo's upright
// copy has it, without a note; and from a TIFF into a JPEG's or a PNG's
// EXIF. Read back by exiftool.
TEST (Tiff, PrintResolutionIsCarried)
{
    TestHelpers::TempFolder temp;
    const auto path = [&temp] (const juce::String& name) { return temp / name; };
    const auto quoted = [&path] (const juce::String& name) { return path (name).getFullPathName().quoted(); };

    ASSERT_EQ (commandStatus ("convert -size 48x32 -seed 3 plasma: -depth 8 -density 300 -units PixelsPerInch " + quoted ("inch.tif")), 0);
    ASSERT_EQ (commandStatus ("convert -size 48x32 -seed 3 plasma: -depth 16 -density 118.11 -units PixelsPerCentimeter "
                              "-compress lzw " + quoted ("cm.tif")), 0);
    ASSERT_EQ (commandStatus ("convert -size 48x32 -seed 3 plasma: " + quoted ("exif.jpg")
                              + " && exiftool -overwrite_original -XResolution=240 -YResolution=240 -ResolutionUnit=inches "
                              + quoted ("exif.jpg")), 0);
    ASSERT_EQ (commandStatus ("convert -size 48x32 -seed 3 plasma: " + quoted ("turned.jpg")
                              + " && exiftool -overwrite_original -XResolution=240 -YResolution=120 -ResolutionUnit=cm"
                                " -Orientation#=6 " + quoted ("turned.jpg")), 0);
    // No EXIF: a JPEG's JFIF density, a PNG's pHYs.
    ASSERT_EQ (commandStatus ("convert -size 48x32 -seed 3 plasma: -density 200 -units PixelsPerInch " + quoted ("jfif.jpg")), 0);
    ASSERT_EQ (commandStatus ("convert -size 48x32 -seed 3 plasma: -density 40 -units PixelsPerCentimeter " + quoted ("phys.png")), 0);
    for (const char* name : { "jfif.jpg", "phys.png" })
        ASSERT_EQ (TestHelpers::commandOutput ("exiftool -s3 -EXIF:all " + quoted (name)).trim(), "") << name;
    // A phone's photo among Debian's wallpapers (Nokia N9): 72 dpi in its EXIF.
    const juce::File camera ("/usr/share/wallpapers/BytheWater/contents/screenshot.jpg");
    ASSERT_TRUE (camera.existsAsFile()) << "plasma-workspace-wallpapers is a test dependency";

    struct Case { juce::File source; const char* copy; const char* resolution; };
    const Case cases[] = {
        { path ("inch.tif"), "inch-copy.tif", "300 300 inches" },
        { path ("cm.tif"), "cm-copy.tif", "118.1100006 118.1100006 cm" },   // as libtiff stored the source's
        { path ("exif.jpg"), "exif-copy.tif", "240 240 inches" },
        { path ("turned.jpg"), "turned-copy.tif", "120 240 cm" },
        { camera, "camera-copy.tif", "72 72 inches" },
        { path ("jfif.jpg"), "jfif-copy.tif", "200 200 inches" },
        { path ("phys.png"), "phys-copy.tif", "40 40 cm" },
        { path ("inch.tif"), "inch-copy.jpg", "300 300 inches" },
        { path ("cm.tif"), "cm-copy.png", "118.1100006 118.1100006 cm" },
        { path ("inch.tif"), "inch-copy.webp", "300 300 inches" },
        { path ("inch.tif"), "inch-copy.heic", "300 300 inches" },
        { path ("inch.tif"), "inch-copy.avif", "300 300 inches" },
        { path ("inch.tif"), "inch-copy.jxl", "300 300 inches" },
    };

    for (const auto& c : cases)
    {
        const auto copy = path (c.copy);
        const auto result = ExportStep::adjustFile (PathNames::fromFile (c.source), PathNames::fromFile (copy),
                                                    red, green, blue, {});
        ASSERT_TRUE (result.saved) << c.copy << " " << result.error;
        EXPECT_EQ (ExportStep::saveMessageFor (copy.getFileName(), result), "Saved as " + copy.getFileName()) << c.copy;
        EXPECT_EQ (TestHelpers::commandOutput ("exiftool -s3 -XResolution -YResolution -ResolutionUnit "
                                               + copy.getFullPathName().quoted()).trim().replace ("\n", " "),
                   c.resolution) << c.copy;
    }
}
