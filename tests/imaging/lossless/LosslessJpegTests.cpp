#include "CliTestHelpers.h"
#include "JpegCoefficientCheck.h"
#include "TestHelpers.h"
#include "imaging/files/PathNames.h"
#include "imaging/adjustment/ColourAdjust.h"
#include "imaging/export/ExportStep.h"
#include "imaging/formats/ImageFileIO.h"
#include "imaging/lossless/JpegCoefficientShift.h"
#include "imaging/lossless/JpegDcShift.h"
#include "imaging/lossless/JpegScanPatcher.h"
#include "imaging/lossless/LosslessJpegShift.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include <jpeglib.h>

// exiv2 0.27's interface is built on std::auto_ptr; the tests read results' metadata with it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

using namespace ochrella::imaging;
using namespace ochrella::batch;
using namespace ochrella::cli;

namespace
{
    // Why a shift was left to the ordinary save: measured on a small
    // picture, or judged from the blocks' means when it clips much of it.
    bool isClipReason (const juce::String& why)
    {
        const auto measured = juce::String ("the ordinary save measured more faithful");
        const bool clips = why.startsWith ("the shift clips ") && why.endsWith (" % of the picture") && ! why.contains ("under 1");
        return clips || why == measured
            || (why.startsWith (measured + " (the shift clips ") && why.endsWith (" % of the picture)") && ! why.contains ("under 1"));
    }

    //==========================================================================
    // Fixtures made with libjpeg-turbo, each with one of the layouts a camera
    // or an editor writes.
    enum class Scans { sequential, progressive, progressiveDcApprox };

    struct Layout
    {
        const char* name;
        int ySamplingH, ySamplingV;
        bool grey;
        int quality;
        Scans scans;
        int restartMcus;
        bool optimise;
        bool flat;   // one grey: an optimised DC table holds only the categories it needs
    };

    struct Errors
    {
        jpeg_error_mgr manager;
        std::jmp_buf jump;
    };

    [[noreturn]] void errorExit (j_common_ptr c)   { std::longjmp (reinterpret_cast<Errors*> (c->err)->jump, 1); }

    // DC then AC per component, with the DC either whole or in three steps of successive approximation.
    std::vector<jpeg_scan_info> scanScript (int numComponents, bool dcApprox)
    {
        std::vector<jpeg_scan_info> scans;
        jpeg_scan_info dc {};
        dc.comps_in_scan = numComponents;

        for (int i = 0; i < numComponents; ++i)
            dc.component_index[i] = i;

        dc.Al = dcApprox ? 2 : 0;
        scans.push_back (dc);

        for (int i = 0; i < numComponents; ++i)
        {
            jpeg_scan_info ac {};
            ac.comps_in_scan = 1;
            ac.component_index[0] = i;
            ac.Ss = 1;
            ac.Se = 63;
            scans.push_back (ac);
        }

        for (int al = dc.Al; al > 0; --al)
        {
            auto refine = dc;
            refine.Ah = al;
            refine.Al = al - 1;
            scans.push_back (refine);
        }

        return scans;
    }

    juce::MemoryBlock encodeFixture (const Layout& layout, int width, int height)
    {
        auto image = layout.flat ? juce::Image (juce::Image::RGB, width, height, false)
                                 : TestHelpers::makePhotoLikeImage (juce::Image::RGB, width, height, 11);

        if (layout.flat)
            image.clear (image.getBounds(), juce::Colour (0xff808080));

        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        const auto script = scanScript (layout.grey ? 1 : 3, layout.scans == Scans::progressiveDcApprox);

        jpeg_compress_struct cinfo {};
        Errors errors {};
        cinfo.err = jpeg_std_error (&errors.manager);
        errors.manager.error_exit = errorExit;
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        juce::MemoryBlock result;

        if (setjmp (errors.jump) == 0)
        {
            jpeg_create_compress (&cinfo);
            jpeg_mem_dest (&cinfo, &buffer, &size);
            cinfo.image_width = (JDIMENSION) width;
            cinfo.image_height = (JDIMENSION) height;
            cinfo.input_components = 3;
            cinfo.in_color_space = JCS_EXT_BGR;
            jpeg_set_defaults (&cinfo);
            jpeg_set_quality (&cinfo, layout.quality, TRUE);

            if (layout.grey)
                jpeg_set_colorspace (&cinfo, JCS_GRAYSCALE);

            cinfo.comp_info[0].h_samp_factor = layout.ySamplingH;
            cinfo.comp_info[0].v_samp_factor = layout.ySamplingV;
            cinfo.optimize_coding = layout.optimise;
            cinfo.restart_interval = (unsigned int) layout.restartMcus;

            if (layout.scans != Scans::sequential)
            {
                cinfo.scan_info = script.data();
                cinfo.num_scans = (int) script.size();
            }

            jpeg_start_compress (&cinfo, TRUE);

            while (cinfo.next_scanline < cinfo.image_height)
            {
                auto row = const_cast<JSAMPROW> (data.getLinePointer ((int) cinfo.next_scanline));
                jpeg_write_scanlines (&cinfo, &row, 1);
            }

            jpeg_finish_compress (&cinfo);
            result.replaceAll (buffer, size);
        }

        jpeg_destroy_compress (&cinfo);
        std::free (buffer);
        return result;
    }

    juce::File imageData (const char* name)
    {
        return juce::File (OCHRELLA_SOURCE_DIR).getChildFile ("tests/data/images").getChildFile (name);
    }

    struct Source
    {
        juce::String name;
        juce::MemoryBlock bytes;
        bool grey = false;
        int dcApprox = 0;        // the DC first scan's Al
        bool mayBePatched = true, mayBeRecoded = true;
        bool patchedOnlyUnshifted = false;   // its DC table lacks the category a shift needs
        bool photo = true;                   // held to the fidelity goal (one flat grey is not)
    };

    std::vector<Source> sources()
    {
        // Odd sizes: the last MCU row and column are partial.
        const Layout layouts[] = {
            { "4:4:4, standard tables",           1, 1, false, 90, Scans::sequential,          0, false, false },
            { "4:2:2, optimised tables",          2, 1, false, 92, Scans::sequential,          0, true,  false },
            { "4:2:0, quality 95",                2, 2, false, 95, Scans::sequential,          0, true,  false },
            { "greyscale",                        1, 1, true,  90, Scans::sequential,          0, false, false },
            { "progressive",                      2, 2, false, 90, Scans::progressive,         0, false, false },
            { "progressive, DC approximation",    2, 2, false, 90, Scans::progressiveDcApprox, 0, false, false },
            { "grey progressive, approximation",  1, 1, true,  85, Scans::progressiveDcApprox, 0, false, false },
            { "restart every MCU",                2, 2, false, 90, Scans::sequential,          1, false, false },
            { "restart every 7 MCUs, optimised",  2, 1, false, 90, Scans::sequential,          7, true,  false },
            { "progressive, restart every 5",     2, 2, false, 90, Scans::progressiveDcApprox, 5, false, false },
        };

        std::vector<Source> list;

        for (const auto& l : layouts)
        {
            Source s { l.name, encodeFixture (l, 333, 251), l.grey, l.scans == Scans::progressiveDcApprox ? 2 : 0 };
            // Standard tables hold every DC category: the patch applies, unless
            // restart markers after every block make it grow (libjpeg-turbo
            // optimises every progressive file's tables).
            s.mayBeRecoded = l.optimise || l.scans != Scans::sequential || l.restartMcus == 1;
            list.push_back (std::move (s));
        }

        // One grey all over: the optimised DC table holds the first block's
        // category and 0 only, so a shift needs a code it lacks.
        Source flat { "table lacking the DC category", encodeFixture ({ "", 1, 1, false, 90, Scans::sequential, 0, true, true }, 640, 480) };
        flat.patchedOnlyUnshifted = true;
        flat.photo = false;
        list.push_back (std::move (flat));

        // Larger than the rule measures: judged from its blocks alone.
        list.push_back ({ "1.2 megapixels, quality 95", encodeFixture ({ "", 2, 2, false, 95, Scans::sequential, 0, false, false }, 1400, 860) });

        // Files other encoders wrote.
        for (auto name : { "im-logo-restart.jpg", "im-rose-progressive.jpg", "im-rose-422.jpg", "im-rose-420.jpg",
                           "jpeg-progressive.jpg", "jpeg-quality-95.jpg", "jpeg-restart.jpg", "im-logo-333x251.jpg" })
        {
            Source s { name, {} };
            imageData (name).loadFileAsData (s.bytes);
            s.dcApprox = juce::String (name).contains ("progressive") ? 1 : 0;   // ImageMagick's and the generator's DC scans
            list.push_back (std::move (s));
        }

        // A camera's photo, 2268 x 1512 (libjxl's test picture, ImageMagick's
        // quality 85 4:2:0), judged from its blocks alone.
        {
            Source s { "flower, 2268 x 1512 camera photo", {} };
            juce::File ("/usr/share/libjxl-testdata/jxl/flower/flower.png.im_q85_420.jpg").loadFileAsData (s.bytes);
            list.push_back (std::move (s));
        }

        // Camera files (with their makers' metadata).
        for (auto name : { "valid-canon-camera.jpg", "valid-nikon-makernote.jpg", "valid-exiftool-icc.jpg" })
        {
            Source s { name, {} };
            juce::File (OCHRELLA_SOURCE_DIR).getChildFile ("fuzz/corpus/ImageMetadataFuzzer").getChildFile (name).loadFileAsData (s.bytes);
            list.push_back (std::move (s));
        }

        return list;
    }

    struct Shift
    {
        double red, green, blue;

        // The decoder clips Y, Cb and Cr to 0..255 before it turns them into
        // red, green and blue: where a shift pushes a component out of range
        // (a highlight past white keeps some colour, a shadow past black
        // gains some) the result departs from the pixel path by more than
        // the DC rounding, and where much of a photo goes there the photo is
        // saved the ordinary way. Moderate shifts leave little of a photo
        // there and stay on the fast way.
        bool moderate;
    };

    const Shift shifts[] = { { 0, 0, 0, true }, { 3, 1, 2, true }, { 4, 4, 4, true }, { -7, 12, -33, true }, { 10, -5, 3, true },
                             { 20, 20, 20, false }, { -30, -30, -30, false }, { 40, 40, 40, false }, { 50, 0, 0, false },
                             { 0, 0, -50, false }, { 50, 50, 50, false }, { -50, -50, -50, false }, { 50, -50, 20, false },
                             { -50, 50, -20, false } };

    juce::String describe (const Source& s, const Shift& shift)
    {
        return s.name + " shifted " + juce::String (shift.red) + "/" + juce::String (shift.green) + "/" + juce::String (shift.blue);
    }

    // What today's save writes for the same picture, decoded.
    juce::Image reencoded (const juce::Image& ideal)
    {
        juce::MemoryBlock encoded;
        EXPECT_TRUE (ImageFileIO::encode (ideal, ImageFileIO::Format::jpeg, encoded));
        return ImageFileIO::loadFromMemory (encoded.getData(), encoded.getSize()).image;
    }

    // Each delta is the offset in the component's DC units, rounded (to a
    // multiple of 2^Al in a DC scan with successive approximation).
    void expectDeltasFitTheShift (const JpegCoefficientCheck::Coefficients& coefficients, const std::array<int, 4>& deltas,
                                  const Shift& shift, int al, const juce::String& what)
    {
        const auto levels = JpegDcShift::levelShiftsFor (shift.red, shift.green, shift.blue);
        const auto n = (int) coefficients.components.size();

        for (int c = 0; c < n; ++c)
        {
            const double q = coefficients.components[(size_t) c].quantTable[0];
            const auto offset = JpegDcShift::componentOffset (levels, c, n);
            EXPECT_LE (std::abs (deltas[(size_t) c] * q / 8.0 - offset), q / 16.0 * (1 << al) + 1e-9) << what << ", component " << c;
        }
    }
}

//==============================================================================
TEST (LosslessJpegShift, MovesOnlyEachComponentsDcOnEverySourceOrLeavesItToTheOrdinarySave)
{
    int recompressedAnywhere = 0;

    // The README's fidelity figures: the lossless result's PSNR against the
    // ideal (made whatever it clips), today's save's, and what is saved.
    const bool printFigures = juce::SystemStats::getEnvironmentVariable ("OCHRELLA_PRINT_FIDELITY", {}).isNotEmpty();

    for (const auto& source : sources())
    {
        ASSERT_FALSE (source.bytes.isEmpty()) << source.name;
        const auto before = JpegCoefficientCheck::read (source.bytes.getData(), source.bytes.getSize());
        ASSERT_TRUE (before.read && before.warnings == 0) << source.name;
        const auto decoded = ImageFileIO::loadFromMemory (source.bytes.getData(), source.bytes.getSize()).image;
        ASSERT_TRUE (decoded.isValid()) << source.name;

        int numPatched = 0, numRecompressed = 0;

        for (const auto& shift : shifts)
        {
            const auto what = describe (source, shift);
            const auto result = LosslessJpegShift::shift (source.bytes.getData(), source.bytes.getSize(), shift.red, shift.green, shift.blue);

            if (source.grey && ! (shift.red == shift.green && shift.green == shift.blue))
            {
                EXPECT_EQ (result.whyNot, "greyscale JPEG with unequal shifts") << what;
                EXPECT_TRUE (result.jpeg.isEmpty()) << what;
                continue;
            }

            // Closer to the ideal shifted picture than today's save, or saved
            // today's way because the shift clips much of the picture.
            const auto ideal = ColourAdjust::adjust (decoded, shift.red, shift.green, shift.blue);
            const auto todays = TestHelpers::psnr (ideal, reencoded (ideal));

            if (printFigures && source.photo)
            {
                const auto forced = LosslessJpegShift::shift (source.bytes.getData(), source.bytes.getSize(), shift.red, shift.green, shift.blue,
                                                              LosslessJpegShift::Method::coefficientsOnly);
                const auto image = ImageFileIO::loadFromMemory (forced.jpeg.getData(), forced.jpeg.getSize()).image;
                std::printf ("| %s | %g/%g/%g | %.1f | %.1f | %s |\n", source.name.toRawUTF8(), shift.red, shift.green, shift.blue,
                             TestHelpers::psnr (ideal, image), todays, result.jpeg.isEmpty() ? result.whyNot.toRawUTF8() : "kept");
            }

            if (result.jpeg.isEmpty())
            {
                EXPECT_TRUE (isClipReason (result.whyNot)) << what << ": " << result.whyNot;
                EXPECT_FALSE (shift.moderate && source.photo) << what << ": a moderate shift re-compressed";
                ++numRecompressed;
            }
            else
            {
                EXPECT_TRUE (result.patched ? source.mayBePatched : source.mayBeRecoded) << what << (result.patched ? ": patched" : ": re-coded");

                if (source.patchedOnlyUnshifted)
                {
                    EXPECT_EQ (result.patched, shift.red == 0 && shift.green == 0 && shift.blue == 0) << what;
                }

                numPatched += result.patched ? 1 : 0;

                const auto after = JpegCoefficientCheck::read (result.jpeg.getData(), result.jpeg.getSize());
                EXPECT_EQ (after.warnings, 0) << what;
                EXPECT_EQ (after.progressive, before.progressive) << what;
                EXPECT_EQ (after.restartInterval, before.restartInterval) << what;
                EXPECT_EQ (JpegCoefficientCheck::compare (before, after, result.census.deltas), "") << what;
                expectDeltasFitTheShift (before, result.census.deltas, shift, result.patched ? source.dcApprox : 0, what);

                // Never more than 1 % larger (re-coded with optimised tables it may be smaller).
                EXPECT_LE ((double) result.jpeg.getSize(), 1.01 * (double) source.bytes.getSize()) << what;

                if (source.photo)
                {
                    const auto lossless = ImageFileIO::loadFromMemory (result.jpeg.getData(), result.jpeg.getSize()).image;
                    EXPECT_GE (TestHelpers::psnr (ideal, lossless), todays) << what;
                }
            }

            // The patch and the re-coding alone, whatever the shift clips, pass the same check.
            const auto levels = JpegDcShift::levelShiftsFor (shift.red, shift.green, shift.blue);
            const auto patched = JpegScanPatcher::patch (static_cast<const std::uint8_t*> (source.bytes.getData()), source.bytes.getSize(), levels);

            if (patched.patched)
            {
                const auto afterPatch = JpegCoefficientCheck::read (patched.bytes.getData(), patched.bytes.getSize());
                EXPECT_EQ (afterPatch.warnings, 0) << what << " (patched)";
                EXPECT_EQ (JpegCoefficientCheck::compare (before, afterPatch, patched.census.deltas), "") << what << " (patched)";
            }

            const auto recoded = LosslessJpegShift::shift (source.bytes.getData(), source.bytes.getSize(), shift.red, shift.green, shift.blue,
                                                           LosslessJpegShift::Method::coefficientsOnly);
            ASSERT_FALSE (recoded.patched) << what;
            const auto afterRecoding = JpegCoefficientCheck::read (recoded.jpeg.getData(), recoded.jpeg.getSize());
            EXPECT_EQ (JpegCoefficientCheck::compare (before, afterRecoding, recoded.census.deltas), "") << what << " (re-coded)";
            expectDeltasFitTheShift (before, recoded.census.deltas, shift, 0, what + " (re-coded)");
        }

        // Every source whose tables allow it takes the fast way for some shifts (0 at least).
        EXPECT_TRUE (source.mayBePatched == (numPatched > 0)) << source.name << ": " << numPatched << " patched";
        recompressedAnywhere += numRecompressed;
    }

    EXPECT_GT (recompressedAnywhere, 0);
}

TEST (LosslessJpegShift, NamesWhatMustBeRecompressed)
{
    juce::MemoryBlock png;
    ASSERT_TRUE (ImageFileIO::encode (TestHelpers::makeRandomImage (juce::Image::RGB, 8, 8, 1), ImageFileIO::Format::png, png));

    struct Case { juce::MemoryBlock bytes; const char* why; };
    const auto file = [] (const char* name) { juce::MemoryBlock b; imageData (name).loadFileAsData (b); return b; };
    const Case cases[] = {
        { file ("cmyk-rose.jpg"),                      "YCCK JPEG" },
        { file ("im-rose-arithmetic.jpg"),             "arithmetic-coded JPEG" },
        { file ("im-logo-arithmetic-progressive.jpg"), "arithmetic-coded JPEG" },
        { png,                                         "not a JPEG source" },
        { file ("jpeg-baseline-grey.jpg"),             "greyscale JPEG with unequal shifts" },
    };

    for (const auto& c : cases)
    {
        const auto result = LosslessJpegShift::shift (c.bytes.getData(), c.bytes.getSize(), 10, 0, -5);
        EXPECT_EQ (result.whyNot, c.why);
        EXPECT_TRUE (result.jpeg.isEmpty()) << c.why;
    }
}

// A small picture is measured: when the lossless result is the less
// faithful though the shift clips next to nothing (a coarse DC quantiser,
// whose rounding weighs more than a re-encoding's loss), the reason says
// what was measured, not that the shift clips "under 1 %" of it.
TEST (LosslessJpegShift, AMeasuredReasonSaysWhatWasMeasured)
{
    const struct { int quality; double red; } cases[] = { { 10, 2 }, { 20, 3 } };

    for (const auto& c : cases)
    {
        const Layout layout { "coarse", 2, 2, false, c.quality, Scans::sequential, 0, false, false };
        const auto bytes = encodeFixture (layout, 96, 64);
        const auto result = LosslessJpegShift::shift (bytes.getData(), bytes.getSize(), c.red, 0, 0);
        EXPECT_TRUE (result.jpeg.isEmpty()) << c.quality;
        EXPECT_EQ (result.whyNot, "the ordinary save measured more faithful") << c.quality;
    }
}

TEST (JpegScanPatcher, RefusesWhatItCannotPatchExactly)
{
    const auto whole = encodeFixture ({ "", 2, 2, false, 90, Scans::sequential, 4, false, false }, 96, 64);
    const auto* b = static_cast<const std::uint8_t*> (whole.getData());
    const auto levels = JpegDcShift::levelShiftsFor (10, 10, 10);
    ASSERT_TRUE (JpegScanPatcher::patch (b, whole.getSize(), levels).patched);

    // Cut inside the scan, the end marker missing, a restart marker lost.
    std::vector<std::uint8_t> bytes (b, b + whole.getSize());
    EXPECT_FALSE (JpegScanPatcher::patch (bytes.data(), bytes.size() - 40, levels).patched);
    EXPECT_FALSE (JpegScanPatcher::patch (bytes.data(), bytes.size() - 2, levels).patched);

    for (size_t i = bytes.size() - 3; i > 2; --i)
    {
        if (bytes[i] == 0xff && bytes[i + 1] >= 0xd0 && bytes[i + 1] <= 0xd7)
        {
            bytes.erase (bytes.begin() + (long) i, bytes.begin() + (long) i + 2);
            break;
        }
    }

    EXPECT_FALSE (JpegScanPatcher::patch (bytes.data(), bytes.size(), levels).patched);
}

// Between segments the patch takes what libjpeg-turbo takes as a marker
// (fill bytes before one) and names what it refuses; damage there stops the
// shift, anything else leaves the file to the coefficient re-coding.
TEST (JpegScanPatcher, NamesWhatItFindsBetweenSegments)
{
    const auto fixture = encodeFixture ({ "", 2, 2, false, 90, Scans::sequential, 0, false, false }, 48, 32);
    const auto* p = static_cast<const std::uint8_t*> (fixture.getData());
    const std::vector<std::uint8_t> whole (p, p + fixture.getSize());
    const auto levels = JpegDcShift::levelShiftsFor (10, -5, 3);
    const auto second = 2 + 2 + (size_t) ((whole[4] << 8) | whole[5]);   // the segment after the first
    const auto insert = [&] (size_t at, std::initializer_list<std::uint8_t> extra)
    {
        auto b = whole;
        b.insert (b.begin() + (long) at, extra);
        return b;
    };

    struct Case { const char* name; std::vector<std::uint8_t> bytes; const char* whyNot; bool damaged; };
    const Case cases[] = {
        { "as encoded",                       whole,                                         "",                       false },
        { "fill bytes before a segment",      insert (second, { 0xff, 0xff }),               "",                       false },
        { "fill bytes before the end marker", insert (whole.size() - 2, { 0xff }),           "",                       false },
        { "a byte between segments",          insert (second, { 0x00 }),                     "bytes between markers",  true },
        { "a restart marker between them",    insert (second, { 0xff, 0xd0 }),               "a marker out of place",  false },
        { "a second start of image",          insert (second, { 0xff, 0xd8 }),               "a marker out of place",  false },
        { "a zero marker code",               insert (second, { 0xff, 0x00, 0x00, 0x02 }),   "a marker out of place",  false },
        { "cut inside fill bytes",            { whole.begin(), whole.begin() + (long) second + 1 }, "no end marker", true },
        { "cut inside a length",              { whole.begin(), whole.begin() + (long) second + 3 }, "a truncated marker", false },
        { "a length past the end",            { whole.begin(), whole.begin() + (long) second + 6 }, "a truncated marker", false },
        { "cut after a segment",              { whole.begin(), whole.begin() + (long) second },     "bytes between markers", true },
        { "not a JPEG",                       { 0xff, 0xd9, 0xff, 0xd8 },                   "not a JPEG",             false },
    };

    for (const auto& c : cases)
    {
        const auto result = JpegScanPatcher::patch (c.bytes.data(), c.bytes.size(), levels);
        EXPECT_EQ (result.patched, *c.whyNot == 0) << c.name;
        EXPECT_STREQ (result.whyNot, c.whyNot) << c.name;
        EXPECT_EQ (result.damaged, c.damaged) << c.name;
    }
}

//==============================================================================
namespace
{
    // Where the first scan's entropy-coded data begin and end (at the marker after them).
    std::pair<size_t, size_t> firstScanData (const std::vector<std::uint8_t>& b)
    {
        size_t pos = 2;

        while (pos + 4 <= b.size() && ! (b[pos] == 0xff && b[pos + 1] == 0xda))
            pos += 2 + (size_t) ((b[pos + 2] << 8) | b[pos + 3]);

        const auto start = pos + 2 + (size_t) ((b[pos + 2] << 8) | b[pos + 3]);
        auto end = start;

        while (end + 1 < b.size() && ! (b[end] == 0xff && b[end + 1] != 0 && (b[end + 1] < 0xd0 || b[end + 1] > 0xd7)))
            ++end;

        return { start, end };
    }

    using Bytes = std::vector<std::uint8_t>;

    Bytes bytesOf (const juce::MemoryBlock& m)
    {
        const auto* p = static_cast<const std::uint8_t*> (m.getData());
        return Bytes (p, p + m.getSize());
    }
}

// A source whose compressed data libjpeg-turbo reads only with a warning that
// they are damaged is never shifted without re-compression: the result would
// carry the damage as a file that looks whole. Damage it reads without a word
// (a flipped bit that still makes valid codes) is the source's picture, and
// the result holds exactly its coefficients.
TEST (LosslessJpegShift, RefusesSourcesWhoseCompressedDataAreDamaged)
{
    struct Damage
    {
        const char* name;
        std::function<void (Bytes&, size_t start, size_t end)> apply;
    };

    const Damage damages[] = {
        { "cut short",                 [] (Bytes& b, size_t s, size_t e) { b.erase (b.begin() + (long) ((s + e) / 2), b.end() - 2); } },
        { "cut with no end marker",    [] (Bytes& b, size_t s, size_t e) { b.erase (b.begin() + (long) ((s + e) / 2), b.end()); } },
        { "a stray restart marker",    [] (Bytes& b, size_t s, size_t e) { b.insert (b.begin() + (long) ((s + e) / 2), { 0xff, 0xd5 }); } },
        { "bytes after the last block", [] (Bytes& b, size_t, size_t e)   { b.insert (b.begin() + (long) e, { 0x12, 0x34, 0x56 }); } },
        { "a restart marker lost",     [] (Bytes& b, size_t s, size_t e)
                                       {
                                           for (auto i = (s + e) / 2; i + 1 < e; ++i)
                                               if (b[i] == 0xff && b[i + 1] >= 0xd0 && b[i + 1] <= 0xd7)
                                                   return (void) b.erase (b.begin() + (long) i, b.begin() + (long) i + 2);
                                       } },
        { "a garbled stretch",         [] (Bytes& b, size_t s, size_t e) { for (auto i = (s + e) / 2; i < (s + e) / 2 + 6; ++i) b[i] = (std::uint8_t) (b[i] ^ 0x5a); } },
    };

    // The large one is read while a thread of its own takes it out of its stuffing.
    struct Fixture { const char* name; Layout layout; int width, height; size_t bitsFlipped; };
    const Fixture fixtures[] = {
        { "no restart markers",    { "", 2, 2, false, 90, Scans::sequential,  0, false, false }, 160, 120, 0 },
        { "restart every 4 MCUs",  { "", 2, 2, false, 90, Scans::sequential,  4, false, false }, 160, 120, 0 },
        { "progressive",           { "", 2, 2, false, 90, Scans::progressive, 0, false, false }, 160, 120, 0 },
        { "large, no restart markers", { "", 2, 2, false, 95, Scans::sequential, 0, false, false }, 2000, 1400, 40 },
    };

    int refused = 0, refusedThoughReadCleanly = 0, takenAsItReads = 0;

    const auto check = [&] (const Bytes& damaged, const juce::String& what)
    {
        const auto before = JpegCoefficientCheck::read (damaged.data(), damaged.size());
        const auto result = LosslessJpegShift::shift (damaged.data(), damaged.size(), 10, -5, 3);

        if (! before.read || before.damageWarnings > 0)
        {
            ++refused;
            EXPECT_TRUE (result.jpeg.isEmpty()) << what;

            if (before.read)
                EXPECT_EQ (result.whyNot, JpegCoefficientShift::damagedDataReason) << what;
            else
                EXPECT_NE (result.whyNot, "") << what;

            return;
        }

        // Data left over after an interval's last block the library drops
        // unread when it has read them ahead; the patch, which must know
        // where the data end, takes that as the damage it is.
        const auto patched = JpegScanPatcher::patch (damaged.data(), damaged.size(), JpegDcShift::levelShiftsFor (10, -5, 3));

        if (! patched.patched)
        {
            ++refusedThoughReadCleanly;
            EXPECT_EQ (result.whyNot, JpegCoefficientShift::damagedDataReason) << what;
            EXPECT_STREQ (patched.whyNot, "data after an interval's last block") << what;
            return;
        }

        // A flipped bit may make wild block means that the shift clips.
        ++takenAsItReads;
        EXPECT_TRUE (! result.jpeg.isEmpty() || isClipReason (result.whyNot)) << what << ": " << result.whyNot;
        const auto after = JpegCoefficientCheck::read (patched.bytes.getData(), patched.bytes.getSize());
        EXPECT_EQ (after.damageWarnings, 0) << what;
        EXPECT_EQ (JpegCoefficientCheck::compare (before, after, patched.census.deltas), "") << what;
    };

    for (const auto& fixture : fixtures)
    {
        const auto whole = bytesOf (encodeFixture (fixture.layout, fixture.width, fixture.height));
        const auto [start, end] = firstScanData (whole);
        ASSERT_LT (start + 64, end) << fixture.name;

        for (const auto& damage : damages)
        {
            auto damaged = whole;
            damage.apply (damaged, start, end);

            if (damaged != whole)
                check (damaged, juce::String (fixture.name) + ", " + damage.name);
        }

        // One bit flipped, all through the first scan.
        const auto step = fixture.bitsFlipped > 0 ? (end - start) / fixture.bitsFlipped + 1 : 7;

        for (auto i = start; i < end; i += step)
        {
            auto damaged = whole;
            damaged[i] = (std::uint8_t) (damaged[i] ^ (1 << (i % 8)));
            check (damaged, juce::String (fixture.name) + ", bit flipped at " + juce::String ((int) i));
        }
    }

    EXPECT_GT (refused, 0);
    EXPECT_GT (refusedThoughReadCleanly, 0);
    EXPECT_GT (takenAsItReads, 0);
}

TEST (ExportStepLossless, ADamagedSourceIsSavedAsTheOrdinarySaveWouldSaveIt)
{
    TestHelpers::TempFolder temp;
    const auto whole = bytesOf (encodeFixture ({ "", 2, 2, false, 90, Scans::sequential, 0, false, false }, 160, 120));
    const auto [start, end] = firstScanData (whole);

    // Stray bytes the decoder skips: re-compressed, with the reason. Cut
    // short: the ordinary save's own failure.
    struct Case { const char* name; Bytes bytes; bool saved; };
    auto stray = whole;
    stray.insert (stray.begin() + (long) end, { 0x12, 0x34, 0x56 });
    auto cut = whole;
    cut.erase (cut.begin() + (long) ((start + end) / 2), cut.end() - 2);
    const Case cases[] = { { "stray.jpg", stray, true }, { "cut.jpg", cut, false } };

    for (const auto& c : cases)
    {
        ASSERT_TRUE ((temp / c.name).replaceWithData (c.bytes.data(), c.bytes.size()));
        const auto from = PathNames::fromFile (temp / c.name);
        const auto lossless = ExportStep::adjustFile (from, PathNames::fromFile (temp / "lossless.jpg"), 10, -5, 3, {}, true);
        const auto plain = ExportStep::adjustFile (from, PathNames::fromFile (temp / "plain.jpg"), 10, -5, 3, {});

        EXPECT_EQ (lossless.saved, c.saved) << c.name << ": " << lossless.error;
        EXPECT_EQ (plain.saved, c.saved) << c.name;
        EXPECT_EQ (lossless.error, plain.error) << c.name;
        EXPECT_EQ (lossless.recompressedNote, c.saved ? JpegCoefficientShift::damagedDataReason : "") << c.name;

        if (c.saved)
        {
            EXPECT_TRUE (CliTestHelpers::bytesOf (temp / "lossless.jpg") == CliTestHelpers::bytesOf (temp / "plain.jpg")) << c.name;
        }

        (temp / "lossless.jpg").deleteFile();
        (temp / "plain.jpg").deleteFile();
    }
}

//==============================================================================
namespace
{
    juce::Image loadUpright (const juce::File& file)   { return ImageFileIO::load (file).image; }

    struct ReadBack
    {
        juce::String make, creator, city;
        long orientation = 0;
        bool thumbnail = false, profile = false;
    };

    ReadBack readBack (const juce::File& file)
    {
        ReadBack r;
        auto image = Exiv2::ImageFactory::open (file.getFullPathName().toStdString());
        image->readMetadata();
        const auto& exif = image->exifData();

        if (auto i = exif.findKey (Exiv2::ExifKey ("Exif.Image.Make")); i != exif.end())                   r.make = i->toString();
        if (auto i = exif.findKey (Exiv2::ExifKey ("Exif.Image.Orientation")); i != exif.end())            r.orientation = i->toLong();
        if (auto i = image->xmpData().findKey (Exiv2::XmpKey ("Xmp.dc.creator")); i != image->xmpData().end()) r.creator = i->toString();
        if (auto i = image->iptcData().findKey (Exiv2::IptcKey ("Iptc.Application2.City")); i != image->iptcData().end()) r.city = i->toString();

        r.thumbnail = Exiv2::ExifThumbC (exif).copy().size_ > 0;
        r.profile = image->iccProfileDefined();
        return r;
    }
}

TEST (ExportStepLossless, CameraJpegKeepsItsCompressionAndMetadata)
{
    TestHelpers::TempFolder temp;
    CliTestHelpers::writeCameraJpeg (temp / "camera.jpg");
    const auto source = PathNames::fromFile (temp / "camera.jpg");

    const auto result = ExportStep::adjustFile (source, PathNames::fromFile (temp / "lossless.jpg"), 12, -6, 3, {}, true);
    ASSERT_TRUE (result.saved) << result.error;
    EXPECT_EQ (result.recompressedNote, "");
    EXPECT_EQ (result.metadataNote, "");

    const auto pixelPath = ExportStep::adjustFile (source, PathNames::fromFile (temp / "today.jpg"), 12, -6, 3, {});
    ASSERT_TRUE (pixelPath.saved);

    // Every tag but the thumbnail, the Orientation left to viewers.
    const auto meta = readBack (temp / "lossless.jpg");
    EXPECT_EQ (meta.make, "Canon");
    EXPECT_EQ (meta.orientation, 6);
    EXPECT_EQ (meta.creator, "Ann Example");
    EXPECT_EQ (meta.city, "Kiel");
    EXPECT_TRUE (meta.profile);
    EXPECT_FALSE (meta.thumbnail);

    // The picture: the source's size (less its thumbnail), and shown upright
    // closer to the ideal than today's save.
    auto withoutThumbnail = CliTestHelpers::bytesOf (temp / "camera.jpg");
    EXPECT_EQ (ImageMetadata::dropExifThumbnail (withoutThumbnail), "");
    EXPECT_NEAR ((double) (temp / "lossless.jpg").getSize(), (double) withoutThumbnail.getSize(), 0.01 * (double) withoutThumbnail.getSize());

    const auto ideal = ColourAdjust::adjust (loadUpright (temp / "camera.jpg"), 12, -6, 3);
    EXPECT_GE (TestHelpers::psnr (ideal, loadUpright (temp / "lossless.jpg")), TestHelpers::psnr (ideal, loadUpright (temp / "today.jpg")));
}

TEST (ExportStepLossless, MetadataSamplesKeepEverySegmentButTheThumbnail)
{
    // The metadata fuzz target's samples: camera files, and damaged blocks
    // the ordinary save leaves out, which this save keeps as they were.
    const auto corpus = juce::File (OCHRELLA_SOURCE_DIR).getChildFile ("fuzz/corpus/ImageMetadataFuzzer");
    struct Case { const char* name; const char* kept; };
    const Case cases[] = {
        { "valid-canon-camera.jpg",    "" },
        { "valid-nikon-makernote.jpg", "" },
        { "valid-exiftool-icc.jpg",    "" },
        { "exif-huge-count.jpg",       "the EXIF is damaged and kept as it was" },
        { "xmp-not-xml.jpg",           "the XMP is damaged and kept as it was" },
    };

    TestHelpers::TempFolder temp;

    for (const auto& c : cases)
    {
        ASSERT_TRUE (corpus.getChildFile (c.name).copyFileTo (temp / c.name)) << c.name;
        const auto source = PathNames::fromFile (temp / c.name);
        const auto lossless = ExportStep::adjustFile (source, PathNames::fromFile (temp / "lossless.jpg"), 6, 0, -4, {}, true);
        const auto today = ExportStep::adjustFile (source, PathNames::fromFile (temp / "today.jpg"), 6, 0, -4, {});
        ASSERT_TRUE (lossless.saved && today.saved) << c.name << ": " << lossless.error;
        EXPECT_EQ (lossless.recompressedNote, "") << c.name;
        EXPECT_EQ (lossless.metadataNote, "") << c.name;
        EXPECT_TRUE (lossless.metadataKeptNote.startsWith (c.kept) && (*c.kept != 0 || lossless.metadataKeptNote.isEmpty()))
            << c.name << ": " << lossless.metadataKeptNote;

        // Every application and comment segment as the source had it, but
        // an intact EXIF's thumbnail (a re-coded picture has tables of its own).
        const auto sourceSegments = CliTestHelpers::jpegMetadataSegments (temp / c.name);
        const auto savedSegments = CliTestHelpers::jpegMetadataSegments (temp / "lossless.jpg");
        const bool exifIntact = ! juce::String (c.kept).contains ("EXIF");
        ASSERT_EQ (savedSegments.size(), sourceSegments.size()) << c.name;

        for (size_t i = 0; i < sourceSegments.size(); ++i)
        {
            if (! (exifIntact && static_cast<const juce::uint8*> (sourceSegments[i].getData())[1] == 0xe1))
            {
                EXPECT_TRUE (savedSegments[i] == sourceSegments[i]) << c.name << ", segment " << (int) i;
            }
        }

        if (exifIntact)
        {
            EXPECT_EQ (readBack (temp / "lossless.jpg").make, readBack (temp / c.name).make) << c.name;
            EXPECT_EQ (readBack (temp / "lossless.jpg").orientation, readBack (temp / c.name).orientation) << c.name;
            EXPECT_FALSE (readBack (temp / "lossless.jpg").thumbnail) << c.name;
        }

        auto withoutThumbnail = CliTestHelpers::bytesOf (temp / c.name);
        EXPECT_EQ (ImageMetadata::dropExifThumbnail (withoutThumbnail), lossless.metadataKeptNote) << c.name;
        EXPECT_NEAR ((double) (temp / "lossless.jpg").getSize(), (double) withoutThumbnail.getSize(), 0.01 * (double) withoutThumbnail.getSize()) << c.name;

        const auto ideal = ColourAdjust::adjust (loadUpright (temp / c.name), 6, 0, -4);
        EXPECT_GE (TestHelpers::psnr (ideal, loadUpright (temp / "lossless.jpg")), TestHelpers::psnr (ideal, loadUpright (temp / "today.jpg"))) << c.name;
        (temp / "lossless.jpg").deleteFile();
        (temp / "today.jpg").deleteFile();
    }
}

TEST (ExportStepLossless, FallsBackToThePixelPathWithTheReason)
{
    TestHelpers::TempFolder temp;
    ASSERT_TRUE (imageData ("cmyk-rose.jpg").copyFileTo (temp / "cmyk.jpg"));
    ASSERT_TRUE (imageData ("im-rose-arithmetic.jpg").copyFileTo (temp / "arithmetic.jpg"));
    ASSERT_TRUE (imageData ("im-rose-420.jpg").copyFileTo (temp / "rose.jpg"));
    CliTestHelpers::writeImage (temp / "drawing.png", TestHelpers::makeRandomImage (juce::Image::RGB, 8, 8, 3), ImageFileIO::Format::png);

    struct Case { const char* from; const char* to; const char* note; };
    const Case cases[] = {
        { "cmyk.jpg",       "cmyk_adjusted.jpg",      "YCCK JPEG" },
        { "arithmetic.jpg", "arithmetic_adjusted.jpg", "arithmetic-coded JPEG" },
        { "drawing.png",    "drawing_adjusted.jpg",   "not a JPEG source" },
        { "rose.jpg",       "rose_adjusted.png",      "PNG destination" },
        { "drawing.png",    "drawing_adjusted.png",   "" },
    };

    for (const auto& c : cases)
    {
        const auto from = PathNames::fromFile (temp / c.from);
        const auto result = ExportStep::adjustFile (from, PathNames::fromFile (temp / c.to), 10, 0, -5, {}, true);
        ASSERT_TRUE (result.saved) << c.to << ": " << result.error;
        EXPECT_EQ (result.recompressedNote, c.note) << c.to;

        // Exactly what the save writes without the option.
        const auto plainName = juce::String ("plain-") + c.to;
        const auto plain = ExportStep::adjustFile (from, PathNames::fromFile (temp / plainName), 10, 0, -5, {});
        ASSERT_TRUE (plain.saved);
        EXPECT_TRUE (CliTestHelpers::bytesOf (temp / c.to) == CliTestHelpers::bytesOf (temp / plainName)) << c.to;
    }

    // An unreadable source fails as it does without the option.
    const auto missing = ExportStep::adjustFile (PathNames::fromFile (temp / "missing.jpg"), PathNames::fromFile (temp / "x.jpg"), 10, 0, 0, {}, true);
    EXPECT_FALSE (missing.saved);
    EXPECT_TRUE (missing.unreadable);
    EXPECT_EQ (missing.error, "the file does not exist");
}

TEST (ExportStepLossless, SaveMessagesSayWhatTheSaveLacks)
{
    struct Case { bool saved; const char* error; const char* recompressed; const char* metadata; const char* expected; };
    const Case cases[] = {
        { true,  "", "",          "",                         "Saved as x.jpg" },
        { true,  "", "CMYK JPEG", "",                         "Saved as x.jpg (re-compressed: CMYK JPEG)" },
        { true,  "", "",          "the metadata are damaged", "Saved as x.jpg (without its metadata: the metadata are damaged)" },
        { true,  "", "CMYK JPEG", "the metadata are damaged",
                 "Saved as x.jpg (re-compressed: CMYK JPEG; without its metadata: the metadata are damaged)" },
        { false, "the disk is full", "", "",                  "Could not save x.jpg: the disk is full" },
    };

    for (const auto& c : cases)
    {
        ExportResult r;
        r.saved = c.saved;
        r.error = c.error;
        r.recompressedNote = c.recompressed;
        r.metadataNote = c.metadata;
        EXPECT_EQ (ExportStep::saveMessageFor ("x.jpg", r), c.expected);
    }
}

#pragma GCC diagnostic pop
