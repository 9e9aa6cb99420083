/*
 * Gives tests throwaway folders, repeatable pictures and ways to judge a result. The generators
 * draw from a seeded random source, and results are compared by exact bytes or by signal-to-noise
 * ratio. Samples of 16 bits travel to and from picture files through ImageMagick's convert
 * command, by way of a raw big-endian file that is deleted afterwards. The folders go away with
 * the objects that made them, so those objects must outlive every use of their paths.
 */
#include "TestHelpers.h"
#include "imaging/colour/ChromaticAdaptation.h"
#include "imaging/colour/TransferCurve.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace TestHelpers
{
    // Points HOME at a fresh folder for the whole process, so it has to run before anything looks
    // up a path below the home folder. When no folder can be made, HOME keeps its value and ok is
    // not set.
    PrivateHome::PrivateHome()
    {
        // mkdtemp writes the chosen name over the six X, so this must be a writable array and not
        // a pointer to a literal.
        char homeTemplate[] = "/tmp/ochrella-test-home-XXXXXX";

        if (const char* home = ::mkdtemp (homeTemplate))
        {
            ::setenv ("HOME", home, 1);
            folder = juce::File (home);
            ok = true;
        }
    }

    PrivateHome::~PrivateHome()
    {
        // HOME goes on naming the deleted folder, so the object should live until the tests are
        // over.
        if (ok)
            folder.deleteRecursively();
    }

    TempFolder::TempFolder()
    {
        // mkdtemp, not "find a free name, then create it": ctest runs test
        // processes side by side, and two of them could both find the same
        // free name, share the folder and delete each other's files.
        const auto base = juce::File::getSpecialLocation (juce::File::tempDirectory);
        auto pattern = base.getChildFile ("ochrella-test-XXXXXX").getFullPathName().toStdString();

        if (::mkdtemp (pattern.data()) == nullptr)
            throw std::runtime_error ("cannot make a temporary folder in " + base.getFullPathName().toStdString());

        // By now pattern holds the real name, as mkdtemp filled it in.
        folder = juce::File (juce::String::fromUTF8 (pattern.c_str()));
    }

    TempFolder::~TempFolder()
    {
        // Tests may have made things read-only; make them writable to clean up.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*",
                                                                juce::File::findFilesAndDirectories))
            entry.getFile().setReadOnly (false);
        // The iterator lists only what lies inside, and a read-only folder would not let its
        // entries be removed.
        folder.setReadOnly (false);
        folder.deleteRecursively();
    }

    juce::Image makePhotoLikeImage (juce::Image::PixelFormat format, int width, int height, juce::uint32 seed)
    {
        juce::Image image (format, width, height, false);
        juce::Random random ((juce::int64) seed);
        // About 3 to 7 waves across the picture and 2 to 6 down it, whatever its size.
        const double fx = 3.0 + random.nextDouble() * 4.0, fy = 2.0 + random.nextDouble() * 4.0;

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const double u = x / (double) width, v = y / (double) height;
                auto channel = [&] (double phase)
                {
                    // Stays between 0.05 and 0.95, so the value runs from 11 to 218 before the
                    // noise of -3 to 3 and is not clipped at either end.
                    const double shade = 0.5 + 0.25 * std::sin (fx * u * 6.28 + phase) + 0.2 * std::cos (fy * v * 6.28 - phase * 2.0);
                    return (juce::uint8) juce::jlimit (0, 255, (int) (shade * 230.0) + random.nextInt (7) - 3);
                };
                // Alpha climbs from 128 at the left edge to 255 at the right one; jmax avoids a
                // division by zero when the picture is one pixel wide.
                const auto alpha = format == juce::Image::ARGB ? (juce::uint8) (128 + (x * 127) / juce::jmax (1, width - 1)) : (juce::uint8) 255;
                image.setPixelAt (x, y, juce::Colour (channel (0.0), channel (1.3), channel (2.6), alpha));
            }

        return image;
    }

    juce::Image makeRandomImage (juce::Image::PixelFormat format, int width, int height, juce::uint32 seed)
    {
        juce::Image image (format, width, height, false);
        juce::Random random ((juce::int64) seed);
        juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < height; ++y)
        {
            auto* line = data.getLinePointer (y);
            for (int x = 0; x < width * data.pixelStride; ++x)
                line[x] = (juce::uint8) random.nextInt (256);

            if (format == juce::Image::ARGB)
            {
                // Keep the data valid premultiplied ARGB: no colour above alpha.
                for (int x = 0; x < width; ++x)
                {
                    auto* p = reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (x, y));
                    const auto a = p->getAlpha();
                    // With alpha 100, a red of 180 is lowered to 100 and a red of 60 stays.
                    p->setARGB (a, (juce::uint8) juce::jmin<int> (a, p->getRed()),
                                   (juce::uint8) juce::jmin<int> (a, p->getGreen()),
                                   (juce::uint8) juce::jmin<int> (a, p->getBlue()));
                }
            }
        }

        return image;
    }

    bool imagesIdentical (const juce::Image& a, const juce::Image& b)
    {
        // An invalid image is what a failed decode or a failed adjustment
        // returns: it never counts as equal to anything, itself included.
        if (! a.isValid() || ! b.isValid())
            return false;
        if (a.getFormat() != b.getFormat() || a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
            return false;

        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
        // Only the pixels' own bytes count: padding at the end of a row may differ between equal
        // pictures.
        const auto rowBytes = (size_t) (a.getWidth() * da.pixelStride);

        for (int y = 0; y < a.getHeight(); ++y)
            if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), rowBytes) != 0)
                return false;

        return true;
    }

    // b must hold at least as many samples as a; only the length of a is looked at.
    double psnr (const std::vector<juce::uint16>& a, const std::vector<juce::uint16>& b, int maxValue)
    {
        double sum = 0;

        for (size_t i = 0; i < a.size(); ++i)
            sum += (double) (a[i] - b[i]) * (double) (a[i] - b[i]);

        // Equal samples, or none, would divide by zero and score 200 instead. With a maxValue of
        // 255 and each sample off by one, the mean square is 1 and the result about 48.1 dB.
        return sum == 0 ? 200.0 : 10.0 * std::log10 ((double) maxValue * maxValue * (double) a.size() / sum);
    }

    // Compares the colour channels as 8-bit values and leaves alpha out. Pictures that are invalid
    // or differ in size score 0, which fails a test asking for a minimum, and identical ones score
    // 100.
    double psnr (const juce::Image& a, const juce::Image& b)
    {
        if (! a.isValid() || ! b.isValid() || a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
            return 0.0;

        double sum = 0.0;

        for (int y = 0; y < a.getHeight(); ++y)
        {
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);

                for (const auto d : { p.getRed() - q.getRed(), p.getGreen() - q.getGreen(), p.getBlue() - q.getBlue() })
                    sum += (double) (d * d);
            }
        }

        const auto meanSquare = sum / (3.0 * a.getWidth() * a.getHeight());
        return meanSquare == 0.0 ? 100.0 : 10.0 * std::log10 (255.0 * 255.0 / meanSquare);
    }

    // Walks the segments after the start marker and joins the quantisation tables and the frame
    // header (SOF0 to SOF2), markers included. Since the frame header also holds the picture's
    // size, files of different sizes give different strings. Huffman tables are left out.
    std::string jpegCodingTables (const juce::MemoryBlock& jpeg)
    {
        const auto* bytes = static_cast<const unsigned char*> (jpeg.getData());
        const auto size = jpeg.getSize();
        std::string tables;

        for (size_t i = 2; i + 4 <= size && bytes[i] == 0xff;)
        {
            const auto marker = bytes[i + 1];
            const auto length = (size_t) ((bytes[i + 2] << 8) | bytes[i + 3]);

            if (marker == 0xda || i + 2 + length > size)   // the scan's data follows
                break;

            if (marker == 0xdb || (marker >= 0xc0 && marker <= 0xc2))
                tables.append (reinterpret_cast<const char*> (bytes + i), length + 2);

            // The length counts its own two bytes but not the marker's: a segment of length 67
            // takes 69 bytes in the file.
            i += 2 + length;
        }

        return tables;
    }

// Runs the command through the shell, so pipes and quoting work. A command that cannot start or
// exits with an error gives an empty string, the same as one that prints nothing.
juce::String commandOutput (const juce::String& command)
{
    juce::ChildProcess process;

    if (! process.start (juce::StringArray { "/bin/sh", "-c", command }, juce::ChildProcess::wantStdOut))
        return {};

    // Output is read before the exit code is asked for, since a command with much to say would
    // otherwise wait on a full pipe.
    auto out = process.readAllProcessOutput();
    return process.getExitCode() == 0 ? out : juce::String();
}

std::vector<juce::uint16> randomSamples (size_t count, juce::uint32 seed)
{
    juce::Random random ((juce::int64) seed);
    std::vector<juce::uint16> samples (count);

    for (auto& s : samples)
        s = (juce::uint16) random.nextInt (65536);

    return samples;
}

// map names the raw channel order, and so the number of samples per pixel: with three channels,
// samples needs width * height * 3 values. The raw file lies beside the target under its name plus
// ".raw", replacing any file already there.
bool writeWithImageMagick (const juce::File& file, int width, int height, const juce::String& map,
                           const std::vector<juce::uint16>& samples, const juce::String& options)
{
    juce::MemoryOutputStream raw;

    for (auto s : samples)
    {
        // High byte first on every machine, to match "-endian MSB": 0x1234 goes out as 12 34.
        raw.writeByte ((char) (s >> 8));
        raw.writeByte ((char) (s & 0xff));
    }

    const auto rawFile = file.getSiblingFile (file.getFileName() + ".raw");

    if (! rawFile.replaceWithData (raw.getData(), raw.getDataSize()))
        return false;

    const auto status = std::system (("convert -size " + juce::String (width) + "x" + juce::String (height)
                                       + " -depth 16 -endian MSB " + map + ":" + rawFile.getFullPathName().quoted()
                                       + " " + options + " " + file.getFullPathName().quoted()).toRawUTF8());
    rawFile.deleteFile();
    return status == 0;
}

// The samples come back interleaved in map's order, and a failed conversion gives an empty list.
std::vector<juce::uint16> readWithImageMagick (const juce::File& file, const juce::String& map)
{
    const auto raw = juce::File::createTempFile (".raw");
    std::vector<juce::uint16> samples;

    if (std::system (("convert " + file.getFullPathName().quoted() + " -depth 16 -endian MSB " + map + ":"
                      + raw.getFullPathName().quoted()).toRawUTF8()) == 0)
    {
        juce::MemoryBlock bytes;
        raw.loadFileAsData (bytes);
        const auto* b = static_cast<const juce::uint8*> (bytes.getData());

        // Joins byte pairs, high byte first; an odd byte at the end is dropped.
        for (size_t i = 0; i + 1 < bytes.getSize(); i += 2)
            samples.push_back ((juce::uint16) ((b[i] << 8) | b[i + 1]));
    }

    raw.deleteFile();
    return samples;
}

// The value a shift should give: the percentage is taken of the full range, the sum cut toward
// zero and then clamped. At 8 bits, 10 percent adds 25.5, so 100 becomes 125 and 240 stops at 255.
int shiftedValue (int v, double percentage, int bits)
{
    const auto maxValue = (1 << bits) - 1;
    const auto sum = std::trunc ((double) v + percentage / 100.0 * (double) maxValue);
    return (int) std::min ((double) maxValue, std::max (0.0, sum));
}

// Opens all elements before closing any, so each holds the next; a depth of 0 gives an empty
// string.
std::string nestedXml (int depth)
{
    std::string s;

    for (int i = 0; i < depth; ++i)
        s += "<a>";

    for (int i = 0; i < depth; ++i)
        s += "</a>";

    return s;
}

    // Renders a grey card, a white area and four coloured strips as if recorded under a warm
    // light, as interleaved RGB samples.
    std::vector<juce::uint16> warmScene (int width, int height, int bits)
    {
        using namespace ochrella::imaging;
        const auto light = Chromaticity::xyOf (Matrix3::Vector { 1.0985, 1.0, 0.3558 });
        const auto cast = ChromaticAdaptation::fromD65InLinearSrgb (ChromaticAdaptation::Method::huntPointerEstevez, light);
        const auto castWhite = cast * Matrix3::Vector { 0.85, 0.85, 0.85 };
        // Brings the white area's strongest channel to 0.97 of full scale, so the cast does not
        // clip it.
        const auto exposure = 0.97 / std::max ({ castWhite[0], castWhite[1], castWhite[2] });
        const Matrix3::Vector patches[] = { { 0.3, 0.15, 0.12 }, { 0.12, 0.25, 0.15 }, { 0.12, 0.15, 0.3 }, { 0.25, 0.25, 0.15 } };
        const auto curve = TransferCurve::srgb();
        const int maxValue = (1 << bits) - 1;
        std::vector<juce::uint16> samples;

        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
            {
                const juce::Point<double> at ((x + 0.5) / width, (y + 0.5) / height);
                // The card is tested first and wins where the two areas overlap. Elsewhere at.x is
                // below 1, so at.x * 4 picks strip 0 to 3: 0.6 gives strip 2.
                const auto scene = warmSceneCard.contains (at)  ? Matrix3::Vector { 0.18, 0.18, 0.18 }
                                 : warmSceneWhite.contains (at) ? Matrix3::Vector { 0.85, 0.85, 0.85 }
                                                                : patches[(size_t) (at.x * 4.0)];
                // The cast works on linear light, so it has to come before the transfer curve.
                const auto recorded = cast * scene;

                for (size_t c = 0; c < 3; ++c)
                {
                    const auto encoded = curve.encode ((int) c, (float) (recorded[c] * exposure));
                    // Rounds to the wanted depth first, then spreads over 16 bits: at 8 bits the
                    // factor is 257, so 128 becomes 32896 and 255 becomes 65535.
                    samples.push_back ((juce::uint16) (std::lround (encoded * maxValue) * (65535 / maxValue)));
                }
            }
        }

        return samples;
    }
}
