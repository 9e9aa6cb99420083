/*
 * Finds the pixels that a colour shift drives to 255 or 0 and paints them in two flat colours on a
 * copy of the shifted picture, counting each kind. Both entry points first reduce the shift's
 * tables to reaches, so a shift that clips no value is answered without looking at a pixel.
 * anyClipped then needs only a histogram of the unshifted picture. mark goes over the pixels,
 * comparing the two pictures when both are RGB and otherwise looking the unshifted values up in
 * reaches.
 */
#include "image/ClippingMarks.h"
#include "image/PixelScan.h"

#include <cstring>
#include <vector>

namespace
{
    using Reaches = std::array<std::array<juce::uint8, 256>, 3>;

    // Per channel and value: 1 when the shift takes the value to 255 from
    // below, 2 when to 0 from above; and whether any value does either.
    bool reachesFor (const std::array<std::array<juce::uint8, 256>, 3>& tables, Reaches& reaches)
    {
        bool any = false;

        for (size_t c = 0; c < 3; ++c)
            for (size_t v = 0; v < 256; ++v)
            {
                // A value already at an end does not count: with a table that adds 10 and clamps,
                // 250 becomes 255 and gives 1, but 255 stays 255 and gives 0. The two codes are
                // separate bits, so markAny can OR the channels together.
                reaches[c][v] = (juce::uint8) ((v < 255 && tables[c][v] == 255) ? 1 : (v > 0 && tables[c][v] == 0) ? 2 : 0);
                any = any || reaches[c][v] != 0;
            }

        return any;
    }

    // Opaque RGB, the common case: where a channel of after is at an end that
    // it was not at in before, byte by byte over the line (the compiler
    // vectorises it), then only the pixels of 8-byte words that hold a mark.
    void markRGB (const juce::Image& before, const juce::Image& after, juce::Image& marked, ClippingMarks::Marked& result)
    {
        const juce::Image::BitmapData in (before, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData shifted (after, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData out (marked, juce::Image::BitmapData::readWrite);
        juce::PixelRGB high, low;
        high.set (ClippingMarks::highColour.getPixelARGB());
        low.set (ClippingMarks::lowColour.getPixelARGB());

        // Only the pixel bytes of a line are compared, not its padding. The buffers are rounded up
        // to whole 8-byte words, so 10 pixels (30 bytes) get 32, and the spare bytes stay 0 and
        // never look like a mark.
        const size_t bytes = (size_t) in.width * 3;
        std::vector<juce::uint8> toHigh ((bytes + 7) & ~(size_t) 7, 0), toLow (toHigh.size(), 0);

        for (int y = 0; y < in.height; ++y)
        {
            const auto* b = in.getLinePointer (y);
            const auto* a = shifted.getLinePointer (y);

            for (size_t i = 0; i < bytes; ++i)
            {
                // The single & avoids a branch per byte. Channel order does not matter here, as
                // any channel at an end marks the pixel.
                toHigh[i] = (juce::uint8) ((a[i] == 255) & (b[i] != 255));
                toLow[i] = (juce::uint8) ((a[i] == 0) & (b[i] != 0));
            }

            auto* target = reinterpret_cast<juce::PixelRGB*> (out.getLinePointer (y));
            size_t x = 0;   // the first pixel not looked at yet

            for (size_t word = 0; word < toHigh.size(); word += 8)
            {
                juce::uint64 h, l;
                // memcpy reads the eight flags as one number without alignment or aliasing
                // trouble; only whether it is zero matters, so byte order does not.
                std::memcpy (&h, toHigh.data() + word, 8);
                std::memcpy (&l, toLow.data() + word, 8);

                if ((h | l) == 0)
                    continue;

                // The pixels with a byte in this word, each once.
                for (x = juce::jmax (x, word / 3); x <= (word + 7) / 3 && x < (size_t) in.width; ++x)
                {
                    // A pixel can straddle two words: pixel 2 has bytes 6 to 8, in words 0 and 8.
                    // All three of its bytes are tested at the first marked word that touches it,
                    // and x then stands past it, so it is not counted twice.
                    const size_t i = x * 3;

                    if (toHigh[i] | toHigh[i + 1] | toHigh[i + 2])
                    {
                        target[x] = high;
                        ++result.high;
                    }
                    else if (toLow[i] | toLow[i + 1] | toLow[i + 2])
                    {
                        target[x] = low;
                        ++result.low;
                    }
                }
            }
        }
    }

    void markAny (const juce::Image& before, juce::Image& marked, const Reaches& reaches, ClippingMarks::Marked& result)
    {
        juce::Image::BitmapData out (marked, juce::Image::BitmapData::readWrite);
        // The scan hands over values without positions, so x and y are counted along; this relies
        // on it going row by row from the top left.
        int x = 0, y = 0;

        PixelScan::forEachRGB (before, before.getBounds(), [&] (juce::uint8 r, juce::uint8 g, juce::uint8 b)
        {
            const int mark = reaches[0][r] | reaches[1][g] | reaches[2][b];

            if (mark != 0)
            {
                // Bit 1 is tested first, so a pixel with one channel at 255 and another at 0 (mark
                // 3) counts as high only, as in markRGB.
                const bool isHigh = (mark & 1) != 0;
                out.setPixelColour (x, y, isHigh ? ClippingMarks::highColour : ClippingMarks::lowColour);
                ++(isHigh ? result.high : result.low);
            }

            if (++x == before.getWidth())
            {
                x = 0;
                ++y;
            }
        });
    }
}

bool ClippingMarks::anyClipped (const Histogram& before, const std::array<std::array<juce::uint8, 256>, 3>& tables)
{
    Reaches reaches;

    if (! reachesFor (tables, reaches))
        return false;

    // One pixel at a value that the shift takes to an end is enough.
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v)
            if (reaches[(size_t) c][(size_t) v] != 0 && before.count (c, v) > 0)
                return true;

    return false;
}

namespace
{
    // An image of after's size and format: reusable when nobody else holds it.
    juce::Image bufferFor (const juce::Image& after, juce::Image* reusable)
    {
        // A count of 1 means that only the caller's variable holds the pixels. If an earlier
        // result still shares them, painting here would change that result too, so a new image is
        // made.
        if (reusable != nullptr && reusable->isValid() && reusable->getBounds() == after.getBounds()
             && reusable->getFormat() == after.getFormat() && reusable->getReferenceCount() == 1)
            return *reusable;

        // The pixels are left uncleared, since copyOf overwrites every line.
        juce::Image fresh (after.getFormat(), after.getWidth(), after.getHeight(), false);

        if (reusable != nullptr)
            *reusable = fresh;

        return fresh;
    }

    juce::Image copyOf (const juce::Image& after, juce::Image* reusable)
    {
        auto buffer = bufferFor (after, reusable);

        const juce::Image::BitmapData from (after, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData to (buffer, juce::Image::BitmapData::writeOnly);

        // Copied line by line because the two images may pad their lines differently.
        for (int y = 0; y < from.height; ++y)
            std::memcpy (to.getLinePointer (y), from.getLinePointer (y), (size_t) (from.width * from.pixelStride));

        return buffer;
    }
}

ClippingMarks::Marked ClippingMarks::mark (const juce::Image& before, const juce::Image& after,
                                           const std::array<std::array<juce::uint8, 256>, 3>& tables, juce::Image* reusable)
{
    Marked result;

    if (! before.isValid() || ! after.isValid() || before.getBounds() != after.getBounds())
        return result;

    // Until a mark is made the result is the shifted picture itself, shared and not copied, with
    // both counts 0.
    result.image = after;
    Reaches reaches;

    if (! reachesFor (tables, reaches))
        return result;

    auto marked = copyOf (after, reusable);

    if (before.getFormat() == juce::Image::RGB && marked.getFormat() == juce::Image::RGB)
        markRGB (before, after, marked, result);
    else
        markAny (before, marked, reaches, result);

    // With nothing marked the copy is dropped from the result, though it stays in reusable for the
    // next call.
    if (result.high + result.low > 0)
        result.image = marked;

    return result;
}
