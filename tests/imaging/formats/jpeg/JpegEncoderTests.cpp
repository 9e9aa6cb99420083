// JPEG saves of JPEG sources: the copy keeps the source's quantisation
// tables and sampling, read back by libjpeg-turbo; the sources are made by
// libjpeg-turbo's cjpeg (and turned by exiv2's EXIF Orientation).
#include "TestHelpers.h"
#include "imaging/files/PathNames.h"
#include "imaging/export/ExportStep.h"
#include "imaging/formats/jpeg/JpegEncoder.h"

#include <array>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

using namespace ochrella::imaging;

namespace
{
constexpr int width = 96, height = 64;

juce::String quoted (const juce::File& file) { return file.getFullPathName().quoted(); }

bool run (const juce::String& command)
{
    return std::system ((command + " >/dev/null 2>&1").toRawUTF8()) == 0;
}

// What a JPEG file's frame says of its coding: per component its sampling
// factors and the table it is quantised by (in natural order).
struct Coding
{
    struct Component
    {
        int horizontal = 0, vertical = 0;
        std::array<unsigned, 64> table {};

        bool operator== (const Component& o) const { return horizontal == o.horizontal && vertical == o.vertical && table == o.table; }
    };

    int width = 0, height = 0;
    std::vector<Component> components;
};

Coding codingOf (const juce::File& file)
{
    Coding coding;
    auto* f = std::fopen (file.getFullPathName().toRawUTF8(), "rb");

    if (f == nullptr)
        return coding;

    jpeg_decompress_struct cinfo {};
    jpeg_error_mgr errors {};
    cinfo.err = jpeg_std_error (&errors);
    jpeg_create_decompress (&cinfo);
    jpeg_stdio_src (&cinfo, f);
    jpeg_read_header (&cinfo, TRUE);
    coding.width = (int) cinfo.image_width;
    coding.height = (int) cinfo.image_height;

    for (int i = 0; i < cinfo.num_components; ++i)
    {
        const auto& c = cinfo.comp_info[i];
        Coding::Component component { c.h_samp_factor, c.v_samp_factor, {} };

        for (int k = 0; k < 64; ++k)
            component.table[(size_t) k] = cinfo.quant_tbl_ptrs[c.quant_tbl_no]->quantval[k];

        coding.components.push_back (component);
    }

    jpeg_destroy_decompress (&cinfo);
    std::fclose (f);
    return coding;
}

// The coding turned a quarter: sampling across for down, tables transposed.
Coding turned (Coding coding)
{
    std::swap (coding.width, coding.height);

    for (auto& c : coding.components)
    {
        std::swap (c.horizontal, c.vertical);
        const auto table = c.table;

        for (size_t k = 0; k < 64; ++k)
            c.table[k] = table[(k % 8) * 8 + k / 8];
    }

    return coding;
}

// A photo-like picture as a binary PPM or PGM, for cjpeg.
bool writeNetpbm (const juce::File& file, bool grey)
{
    const auto image = TestHelpers::makePhotoLikeImage (juce::Image::RGB, width, height, 7);
    juce::MemoryOutputStream out;
    out << (grey ? "P5\n" : "P6\n") << width << " " << height << "\n255\n";

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto p = image.getPixelAt (x, y);

            if (grey)
                out.writeByte ((char) p.getGreen());
            else
                out.writeByte ((char) p.getRed()), out.writeByte ((char) p.getGreen()), out.writeByte ((char) p.getBlue());
        }

    return file.replaceWithData (out.getData(), out.getDataSize());
}

struct Source
{
    const char* name;
    int quality;
    const char* sampling;   // cjpeg's -sample; empty for greyscale
    bool turned = false;    // EXIF Orientation 6: the copy is turned upright
};
}   // namespace

// A JPEG source's copy is quantised by the source's own tables, with its
// sampling (turned with the picture when the picture is turned), and a
// greyscale source shifted alike in every channel stays one component.
TEST (JpegCopy, ACopyOfAJpegKeepsItsTablesAndSampling)
{
    const Source sources[] = {
        { "quality 75, 4:2:0", 75, "2x2,1x1,1x1" },
        { "quality 90, 4:2:2", 90, "2x1,1x1,1x1" },
        { "quality 98, 4:4:4", 98, "1x1,1x1,1x1" },
        { "quality 90, greyscale", 90, "" },
        { "quality 95, 4:2:2, turned", 95, "2x1,1x1,1x1", true },
    };

    for (const auto& s : sources)
    {
        SCOPED_TRACE (s.name);
        TestHelpers::TempFolder temp;
        const bool grey = juce::String (s.sampling).isEmpty();
        const auto netpbm = temp / "source.pnm";
        const auto source = temp / "source.jpg";
        const auto saved = temp / "saved.jpg";
        ASSERT_TRUE (writeNetpbm (netpbm, grey));
        ASSERT_TRUE (run ("cjpeg -dct int -quality " + juce::String (s.quality)
                          + (grey ? juce::String (" -grayscale") : " -sample " + juce::String (s.sampling))
                          + " -outfile " + quoted (source) + " " + quoted (netpbm)));

        if (s.turned)
        {
            ASSERT_TRUE (run ("exiv2 -M'set Exif.Image.Orientation 6' " + quoted (source)));
        }

        const auto shift = grey ? 6.0 : -4.0;
        const auto result = ExportStep::adjustFile (PathNames::fromFile (source), PathNames::fromFile (saved),
                                                    grey ? shift : 5.0, shift, grey ? shift : 2.0, {});
        ASSERT_TRUE (result.saved) << result.error;

        const auto expected = s.turned ? turned (codingOf (source)) : codingOf (source);
        const auto got = codingOf (saved);
        ASSERT_EQ (expected.components.size(), grey ? 1u : 3u);
        EXPECT_EQ (got.width, expected.width);
        EXPECT_EQ (got.height, expected.height);
        EXPECT_TRUE (got.components == expected.components);
    }
}

// Whatever else is saved as a JPEG is coded at quality 85, 4:2:0: a PNG, a
// CMYK JPEG, one coded as RGB rather than YCbCr, and a greyscale JPEG that
// the shift has coloured.
TEST (JpegCopy, OtherSourcesAreCodedAtTheDefaultQuality)
{
    TestHelpers::TempFolder temp;
    const auto reference = temp / "reference.jpg";
    juce::MemoryBlock bytes;
    ASSERT_TRUE (JpegEncoder::encode (TestHelpers::makePhotoLikeImage (juce::Image::RGB, width, height, 3), bytes));
    ASSERT_TRUE (reference.replaceWithData (bytes.getData(), bytes.getSize()));
    const auto expected = codingOf (reference).components;
    ASSERT_EQ (expected.size(), 3u);
    EXPECT_EQ (expected[0].horizontal, 2);
    EXPECT_EQ (expected[0].vertical, 2);

    const auto png = temp / "source.png";
    const auto netpbm = temp / "grey.pgm";
    const auto colour = temp / "colour.ppm";
    const auto greyJpeg = temp / "grey.jpg";
    const auto cmykJpeg = temp / "cmyk.jpg";
    const auto rgbJpeg = temp / "rgb.jpg";
    ASSERT_TRUE (writeNetpbm (netpbm, true));
    ASSERT_TRUE (writeNetpbm (colour, false));
    ASSERT_TRUE (run ("cjpeg -quality 95 -grayscale -outfile " + quoted (greyJpeg) + " " + quoted (netpbm)));
    ASSERT_TRUE (run ("cjpeg -quality 95 -rgb -outfile " + quoted (rgbJpeg) + " " + quoted (colour)));
    ASSERT_TRUE (run ("convert " + quoted (colour) + " -colorspace CMYK -quality 95 " + quoted (cmykJpeg)));
    ASSERT_TRUE (run ("convert " + quoted (netpbm) + " " + quoted (png)));

    for (const auto& source : { png, greyJpeg, cmykJpeg, rgbJpeg })
    {
        SCOPED_TRACE (source.getFileName());
        const auto saved = temp / ("saved-" + source.getFileNameWithoutExtension() + ".jpg");
        const auto result = ExportStep::adjustFile (PathNames::fromFile (source), PathNames::fromFile (saved), 5.0, -4.0, 2.0, {});
        ASSERT_TRUE (result.saved) << result.error;
        EXPECT_TRUE (codingOf (saved).components == expected);
    }
}
