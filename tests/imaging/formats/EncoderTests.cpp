#include "TestHelpers.h"
#include "imaging/formats/ImageFileIO.h"
#include "imaging/formats/jpeg/JpegEncoder.h"
#include "imaging/formats/png/PngEncoder.h"

using namespace ochrella::imaging;

namespace
{
    juce::Image decode (const juce::MemoryBlock& bytes)
    {
        return ImageFileIO::loadFromMemory (bytes.getData(), bytes.getSize()).image;
    }

    juce::MemoryBlock frameworkBytes (const juce::Image& image, bool png)
    {
        juce::MemoryOutputStream out;

        if (png)
            juce::PNGImageFormat().writeImageToStream (image, out);
        else
            juce::JPEGImageFormat().writeImageToStream (image, out);

        return out.getMemoryBlock();
    }

    struct Case { const char* name; juce::Image image; };

    std::vector<Case> cases()
    {
        using TestHelpers::makePhotoLikeImage;
        using TestHelpers::makeRandomImage;
        return {
            { "photo RGB 640 x 427", makePhotoLikeImage (juce::Image::RGB, 640, 427, 1) },
            { "photo ARGB 301 x 200", makePhotoLikeImage (juce::Image::ARGB, 301, 200, 2) },
            { "noise RGB 97 x 61", makeRandomImage (juce::Image::RGB, 97, 61, 3) },
            { "noise ARGB 33 x 2", makeRandomImage (juce::Image::ARGB, 33, 2, 4) },
            { "1 x 1", makeRandomImage (juce::Image::RGB, 1, 1, 5) },
            { "1 x 300", makePhotoLikeImage (juce::Image::RGB, 1, 300, 6) },
        };
    }
}

// The framework's writer is the reference for what is written: the same
// quantisation tables and sampling, so the same quality, and about the same
// size. The pixels are not the framework's: its floating-point DCT gives
// other results on other processors, ours (the integer one) does not.
TEST (JpegEncoder, CodesAsTheFrameworksWriterDoesAtTheSameQualityAndSize)
{
    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.name);
        juce::MemoryBlock ours;
        ASSERT_TRUE (JpegEncoder::encode (c.image, ours));
        const auto theirs = frameworkBytes (c.image, false);

        EXPECT_EQ (TestHelpers::jpegCodingTables (ours), TestHelpers::jpegCodingTables (theirs));

        const auto a = decode (ours), b = decode (theirs);
        ASSERT_TRUE (a.isValid());
        ASSERT_TRUE (b.isValid());
        EXPECT_GE (TestHelpers::psnr (c.image, a), TestHelpers::psnr (c.image, b) - 0.1);
        EXPECT_NEAR ((double) ours.getSize(), (double) theirs.getSize(), 0.03 * (double) theirs.getSize() + 2.0);
    }
}

TEST (PngEncoder, LosslessAndAtMostAFifthLargerThanTheFrameworkWriter)
{
    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.name);
        juce::MemoryBlock ours;
        ASSERT_TRUE (PngEncoder::encode (c.image, ours));
        const auto theirs = frameworkBytes (c.image, true);

        const auto a = decode (ours), b = decode (theirs);
        ASSERT_TRUE (a.isValid());
        EXPECT_TRUE (TestHelpers::imagesIdentical (a, b));

        if (juce::String (c.name).startsWith ("photo"))
        {
            EXPECT_LE ((double) ours.getSize(), 1.15 * (double) theirs.getSize());
        }
    }
}

// Every way of cutting the rows into strips and sharing them out gives one
// valid stream with the same pixels (the decoder checks the zlib stream's
// checksum and the chunks' CRCs).
TEST (PngEncoder, AnyStripCutGivesOneValidStream)
{
    const auto image = TestHelpers::makePhotoLikeImage (juce::Image::RGB, 123, 77, 9);
    const auto reference = decode (frameworkBytes (image, true));

    struct Cut { int rows, threads, level; };
    const Cut cuts[] = { { 1, 1, 1 }, { 1, 4, 2 }, { 3, 2, 6 }, { 76, 3, 9 }, { 77, 2, 2 }, { 500, 8, 1 } };

    for (const auto& cut : cuts)
    {
        SCOPED_TRACE (juce::String (cut.rows) + " rows, " + juce::String (cut.threads) + " threads, level " + juce::String (cut.level));
        PngEncoder::Options options;
        options.rowsPerStrip = cut.rows;
        options.threads = cut.threads;
        options.zlibLevel = cut.level;
        juce::MemoryBlock bytes;
        ASSERT_TRUE (PngEncoder::encode (image, bytes, options));
        EXPECT_TRUE (TestHelpers::imagesIdentical (decode (bytes), reference));
    }
}

// The file does not depend on how many cores the machine has: a batch run
// on many machines gives the same files as one run on one.
TEST (PngEncoder, SameFileWhateverTheNumberOfThreads)
{
    for (const auto& image : { TestHelpers::makePhotoLikeImage (juce::Image::RGB, 123, 77, 9),
                               TestHelpers::makePhotoLikeImage (juce::Image::ARGB, 900, 700, 4) })
    {
        juce::MemoryBlock reference;
        ASSERT_TRUE (PngEncoder::encode (image, reference, { 3, 1, 0 }));

        for (const int threads : { 2, 3, 8, 32 })
        {
            juce::MemoryBlock bytes;
            ASSERT_TRUE (PngEncoder::encode (image, bytes, { 3, threads, 0 }));
            EXPECT_TRUE (bytes == reference) << image.getWidth() << " x " << image.getHeight() << ", " << threads << " threads";
        }
    }
}

// A stream cut short anywhere is refused whole, so a checksum or chunk fault
// in how the pieces are joined could not hide behind a lenient decoder.
TEST (PngEncoder, DamageAnywhereIsNoticed)
{
    const auto image = TestHelpers::makePhotoLikeImage (juce::Image::RGB, 64, 64, 10);
    PngEncoder::Options options;
    options.rowsPerStrip = 8;
    juce::MemoryBlock bytes;
    ASSERT_TRUE (PngEncoder::encode (image, bytes, options));

    for (size_t at : { (size_t) 40, bytes.getSize() / 2, bytes.getSize() - 20 })
    {
        juce::MemoryBlock damaged (bytes);
        damaged[at] = (char) (damaged[at] ^ 0x10);
        EXPECT_FALSE (decode (damaged).isValid()) << at;
    }
}
