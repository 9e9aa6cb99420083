/*
 * Decides whether a JPEG shifted on its DC coefficients is kept or gives way to an ordinary
 * re-encoding, and words the reason. reasonToRecompress leaves at once when no channel moves by a
 * whole level; it then measures small pictures by decoding both candidates and comparing their
 * squared errors against the ideal, and judges larger ones from the census's counts of DC values.
 * An empty string means the lossless result stays, which is also the answer when a decoding or
 * encoding fails during the measurement.
 */
#include "imaging/lossless/JpegClipRule.h"
#include "imaging/adjustment/ColourAdjust.h"
#include "imaging/formats/ImageFileIO.h"

#include <cmath>

namespace ochrella::imaging
{

namespace JpegClipRule
{
    namespace
    {
        constexpr double recompressAbove = 0.02;       // of a component's blocks pushed past the range
        // Inclusive: a 1000 x 1000 picture whose first component is at full size has 125 x 125 =
        // 15625 blocks, 64 pixels each, exactly this many, and is still measured.
        constexpr juce::int64 measuredUpTo = 1000000;   // pixels

        // The sum is not divided by the pixel count, so two results compare only when they come
        // from pictures of one size. The loops run over a's size, so b must be at least as large.
        // Alpha is ignored.
        double squaredError (const juce::Image& a, const juce::Image& b)
        {
            const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
            double sum = 0.0;

            for (int y = 0; y < da.height; ++y)
            {
                for (int x = 0; x < da.width; ++x)
                {
                    const auto p = da.getPixelColour (x, y), q = db.getPixelColour (x, y);
                    const auto dr = (int) p.getRed() - (int) q.getRed();
                    const auto dg = (int) p.getGreen() - (int) q.getGreen();
                    const auto dbl = (int) p.getBlue() - (int) q.getBlue();
                    // At most 3 x 255 x 255 = 195075 for a pixel, so the int arithmetic cannot
                    // overflow before the sum widens to double.
                    sum += (double) (dr * dr + dg * dg + dbl * dbl);
                }
            }

            return sum;
        }

        // The share of pixels the shift takes past 0..255 in some channel.
        double shareOfPixelsClipped (const juce::Image& source, double red, double green, double blue)
        {
            const double offsets[] = { ColourAdjust::offsetFor (red), ColourAdjust::offsetFor (green), ColourAdjust::offsetFor (blue) };
            const juce::Image::BitmapData d (source, juce::Image::BitmapData::readOnly);
            juce::int64 clipped = 0;

            for (int y = 0; y < d.height; ++y)
            {
                for (int x = 0; x < d.width; ++x)
                {
                    const auto c = d.getPixelColour (x, y);
                    const double v[] = { (double) c.getRed(), (double) c.getGreen(), (double) c.getBlue() };
                    bool out = false;

                    // The unrounded offset is tested and the ends themselves are in range: 250
                    // with an offset of 5.0 reaches 255 and does not count, with 5.1 it does. A
                    // pixel counts once however many channels leave.
                    for (int i = 0; i < 3; ++i)
                        out = out || v[i] + offsets[i] > 255.0 || v[i] + offsets[i] < 0.0;

                    clipped += out ? 1 : 0;
                }
            }

            // The floor of 1 keeps an empty picture from dividing by zero; its share is 0.
            return (double) clipped / juce::jmax (1.0, (double) d.width * d.height);
        }

        juce::String clipsText (double share)
        {
            // Rounded to whole percents: 0.234 gives "23", while 0.004 rounds to 0 and reads
            // "under 1".
            const auto percent = (int) std::lround (100.0 * share);
            return "the shift clips " + (percent < 1 ? juce::String ("under 1") : juce::String (percent)) + " % of the picture";
        }

        // Both ways measured: the ideal, the lossless result and the re-encoding decoded.
        juce::String measure (const void* source, size_t sourceSize, const juce::MemoryBlock& lossless,
                              double red, double green, double blue)
        {
            const auto decoded = ImageFileIO::loadFromMemory (source, sourceSize).image;
            const auto shifted = ImageFileIO::loadFromMemory (lossless.getData(), lossless.getSize()).image;

            if (! decoded.isValid() || ! shifted.isValid() || decoded.getBounds() != shifted.getBounds())
                return {};

            const auto ideal = ColourAdjust::adjust (decoded, red, green, blue);
            juce::MemoryBlock encoded;

            if (! ImageFileIO::encode (ideal, ImageFileIO::Format::jpeg, encoded))
                return {};

            const auto reencoded = ImageFileIO::loadFromMemory (encoded.getData(), encoded.getSize()).image;

            // A tie keeps the lossless result; the re-encoding has to be strictly closer to the
            // ideal.
            if (! reencoded.isValid() || squaredError (ideal, shifted) <= squaredError (ideal, reencoded))
                return {};

            // Measured, the reason is the measurement: the clipping may be
            // slight, and the DC step's rounding what weighed.
            const auto clipped = shareOfPixelsClipped (decoded, red, green, blue);
            return "the ordinary save measured more faithful"
                     + (std::lround (100.0 * clipped) >= 1 ? " (" + clipsText (clipped) + ")" : juce::String());
        }
    }

    double shareOfBlocksPushedOut (const JpegDcCensus& blocks, const JpegDcShift::LevelShifts& shifts, int margin)
    {
        double worst = 0.0;

        // The census holds four components at most, hence the second bound.
        for (int c = 0; c < blocks.numComponents && c < 4; ++c)
        {
            const auto& counts = blocks.counts[(size_t) c];
            const double q = blocks.quantisers[(size_t) c];
            const auto offset = JpegDcShift::componentOffset (shifts, c, blocks.numComponents);

            // A component the shift leaves alone cannot be pushed out. For a grey shift this
            // passes over Cb and Cr, unless rounding leaves them a tiny offset.
            if (q <= 0 || counts.empty() || offset == 0.0)
                continue;

            double all = 0.0, out = 0.0;

            for (size_t i = 0; i < counts.size(); ++i)
            {
                if (counts[i] == 0)
                    continue;

                // The DC coefficient is 8 times the block's mean less 128, divided by q. Index
                // 2148 is the value 100; with q = 8 the mean is 100 + 128 = 228, and an offset of
                // 30 takes it to 258, past the range.
                const auto mean = ((double) i - JpegDcCensus::countOffset) * q / 8.0 + 128.0 + offset;
                all += counts[i];

                // Only the end the shift moves towards is tested: with offset 10 and margin 0, a
                // shifted mean of 256 counts and one of -3 does not.
                if ((offset > 0 && mean > 255.0 - margin) || (offset < 0 && mean < (double) margin))
                    out += counts[i];
            }

            if (all > 0)
                worst = juce::jmax (worst, out / all);
        }

        return worst;
    }

    juce::String reasonToRecompress (const void* source, size_t sourceSize, const juce::MemoryBlock& lossless,
                                     const JpegDcCensus& blocks, double red, double green, double blue)
    {
        const auto shifts = JpegDcShift::levelShiftsFor (red, green, blue);

        // A small percentage can floor to zero levels in every channel; there is then nothing to
        // weigh.
        if (shifts.red == 0 && shifts.green == 0 && shifts.blue == 0)
            return {};

        // The picture's size, from its first component's blocks.
        if (64 * blocks.blocksOf (0) <= measuredUpTo)
            return measure (source, sourceSize, lossless, red, green, blue);

        const auto pushedOut = shareOfBlocksPushedOut (blocks, shifts, 0);
        // The worst component decides, and a share of exactly a fiftieth still keeps the lossless
        // result.
        return pushedOut > recompressAbove ? clipsText (pushedOut) : juce::String();
    }
}

} // namespace ochrella::imaging
