/*
 * Finds the pixels that a colour shift drives to 255 or 0 in some channel, paints them in a mark's
 * colour over the shifted picture's pixels in a separate buffer, and counts them.
 * ClippingMarks::mark first asks the tables whether any value can reach an end at all. RGB pairs
 * then go through markRGB, which compares the two pictures byte by byte, in blocks of five pixels
 * where SSE2 is there; other formats are copied and marked from the tables' flags. Either way a
 * value already at an end before the shift does not count, and a pixel adds to one count at most.
 * anyClipped answers yes or no from a histogram alone.
 */
#include "imaging/analysis/ClippingMarks.h"
#include "imaging/pixels/PixelScan.h"

#include <cstring>

#if defined (__SSE2__)
 #include <emmintrin.h>
 #define OCHRELLA_MARKS_SSE2 1
#else
 #define OCHRELLA_MARKS_SSE2 0
#endif

namespace ochrella::imaging
{

namespace
{
    using Reaches = ColourAdjust::ChannelTables;

    // Per channel and value: 1 when the shift takes the value to 255 from
    // below, 2 when to 0 from above; and whether any value does either.
    bool reachesFor (const ColourAdjust::ChannelTables& tables, Reaches& reaches)
    {
        bool any = false;

        for (size_t c = 0; c < 3; ++c)
            for (size_t v = 0; v < 256; ++v)
            {
                // The flags are separate bits, so that markAny can join three channels with an or.
                // With a table that adds 20 and limits at 255, the values 235 to 254 get 1, while
                // 255 gets 0 because it was there already.
                reaches[c][v] = (juce::uint8) ((v < 255 && tables[c][v] == 255) ? 1 : (v > 0 && tables[c][v] == 0) ? 2 : 0);
                any = any || reaches[c][v] != 0;
            }

        return any;
    }

    // One pixel of opaque RGB: after's, or a mark's colour.
    inline void markPixel (const juce::uint8* b, const juce::uint8* a, juce::uint8* o,
                           const juce::PixelRGB& high, const juce::PixelRGB& low, ClippingMarks::Marked& result)
    {
        // Works from the two pictures without the tables, so it agrees with the flags only while
        // after is before taken through those tables.
        const bool toHigh = (a[0] == 255 && b[0] != 255) || (a[1] == 255 && b[1] != 255) || (a[2] == 255 && b[2] != 255);
        const bool toLow = (a[0] == 0 && b[0] != 0) || (a[1] == 0 && b[1] != 0) || (a[2] == 0 && b[2] != 0);
        auto* pixel = reinterpret_cast<juce::PixelRGB*> (o);

        if (toHigh)
        {
            *pixel = high;
            ++result.high;
        }
        else if (toLow)
        {
            *pixel = low;
            ++result.low;
        }
        else
        {
            std::memcpy (o, a, 3);
        }
    }

   #if OCHRELLA_MARKS_SSE2
    // Five pixels (15 bytes; 16 are read and written, the last one being the
    // next pixel's, written with after's value) at a time: a channel that
    // reached an end it was not at, per byte; then each pixel's three bytes
    // joined, spread back over them, and the colours laid in.
    struct FivePixels
    {
        explicit FivePixels (const juce::PixelRGB& high, const juce::PixelRGB& low)
        {
            // Aligned for the _mm_load_si128 calls below. Byte 15 already belongs to a sixth
            // pixel, so first leaves it out: its set lanes are 0, 3, 6, 9 and 12.
            alignas (16) juce::uint8 h[16], l[16], first[16];

            for (int i = 0; i < 16; ++i)
            {
                h[i] = reinterpret_cast<const juce::uint8*> (&high)[i % 3];
                l[i] = reinterpret_cast<const juce::uint8*> (&low)[i % 3];
                first[i] = (juce::uint8) ((i % 3 == 0 && i < 15) ? 0xff : 0);
            }

            highPattern = _mm_load_si128 (reinterpret_cast<const __m128i*> (h));
            lowPattern = _mm_load_si128 (reinterpret_cast<const __m128i*> (l));
            firstLanes = _mm_load_si128 (reinterpret_cast<const __m128i*> (first));
        }

        void mark (const juce::uint8* b, const juce::uint8* a, juce::uint8* o, ClippingMarks::Marked& result) const
        {
            const auto ones = _mm_set1_epi8 (-1), zero = _mm_setzero_si128();
            // Unaligned loads and stores, since blocks start 15 bytes apart.
            const auto av = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (a));
            const auto bv = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (b));
            const auto hi = _mm_andnot_si128 (_mm_cmpeq_epi8 (bv, ones), _mm_cmpeq_epi8 (av, ones));
            const auto lo = _mm_andnot_si128 (_mm_cmpeq_epi8 (bv, zero), _mm_cmpeq_epi8 (av, zero));

            // 0x7fff drops the 16th byte: a clip there belongs to the next pixel, which the next
            // block or the single-pixel loop tests and counts.
            if ((_mm_movemask_epi8 (_mm_or_si128 (hi, lo)) & 0x7fff) == 0)
            {
                _mm_storeu_si128 (reinterpret_cast<__m128i*> (o), av);
                return;
            }

            auto joined = [this] (__m128i v)
            {
                // Shifting right by one and two bytes brings a pixel's second and third byte down
                // to its first lane. A clip in byte 4, the middle of the second pixel, lands in
                // lane 3; what lands in other lanes is masked away.
                return _mm_and_si128 (_mm_or_si128 (v, _mm_or_si128 (_mm_srli_si128 (v, 1), _mm_srli_si128 (v, 2))), firstLanes);
            };
            // The reverse: a flag in lane 3 fills lanes 3, 4 and 5. The last flag, in lane 12,
            // reaches lane 14 at most, so the 16th byte is always kept from after.
            auto spread = [] (__m128i v) { return _mm_or_si128 (v, _mm_or_si128 (_mm_slli_si128 (v, 1), _mm_slli_si128 (v, 2))); };

            const auto h = joined (hi);
            const auto l = _mm_andnot_si128 (h, joined (lo));   // where both, 255 wins
            result.high += pixelsIn (_mm_movemask_epi8 (h));
            result.low += pixelsIn (_mm_movemask_epi8 (l));

            const auto hs = spread (h), ls = spread (l);
            const auto keep = _mm_andnot_si128 (_mm_or_si128 (hs, ls), ones);
            const auto marked = _mm_or_si128 (_mm_and_si128 (av, keep),
                                               _mm_or_si128 (_mm_and_si128 (hs, highPattern), _mm_and_si128 (ls, lowPattern)));
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (o), marked);
        }

        // The flags of a mask that can only be set at the five pixels' first lanes.
        static int pixelsIn (int mask) noexcept
        {
            // Each flagged lane is one pixel, so bits 0, 3, 6, 9 and 12 add up to the block's
            // count.
            return (mask & 1) + ((mask >> 3) & 1) + ((mask >> 6) & 1) + ((mask >> 9) & 1) + ((mask >> 12) & 1);
        }

        __m128i highPattern, lowPattern, firstLanes;
    };
   #endif

    // Opaque RGB, the common case, writing every byte of the result (it
    // needs no copy of after beforehand).
    void markRGB (const juce::Image& before, const juce::Image& after, juce::Image& marked, ClippingMarks::Marked& result)
    {
        const juce::Image::BitmapData in (before, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData shifted (after, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData out (marked, juce::Image::BitmapData::writeOnly);
        juce::PixelRGB high, low;
        high.set (ClippingMarks::highColour.getPixelARGB());
        low.set (ClippingMarks::lowColour.getPixelARGB());
        const size_t lineBytes = (size_t) in.width * 3;

       #if OCHRELLA_MARKS_SSE2
        const FivePixels five (high, low);
        // The 16th byte of a block may lie past a line's pixels, in the
        // pictures' own memory only while another line follows, and at the
        // same place in all three only when their lines are as long.
        const bool sameLayout = in.lineStride == shifted.lineStride && in.lineStride == out.lineStride
                                  && in.pixelStride == 3 && shifted.pixelStride == 3 && out.pixelStride == 3;
       #endif

        for (int y = 0; y < in.height; ++y)
        {
            const auto* b = in.getLinePointer (y);
            const auto* a = shifted.getLinePointer (y);
            auto* o = out.getLinePointer (y);
            size_t i = 0;

           #if OCHRELLA_MARKS_SSE2
            if (sameLayout)
            {
                // How far from a line's start a block may read and write: into the padding or up
                // to the next line, but on the last line no further than its pixels. With 10
                // pixels (30 bytes) and a stride of 32, an earlier line takes two blocks; on the
                // last line the second would need byte 31, so its five pixels go one by one.
                const size_t reachable = y + 1 < in.height ? (size_t) in.lineStride : lineBytes;

                for (; i + 16 <= reachable && i + 15 <= lineBytes; i += 15)
                    five.mark (b + i, a + i, o + i, result);
            }
           #endif

            // Takes up where the blocks stopped, or does the whole line when none ran.
            for (; i < lineBytes; i += 3)
                markPixel (b + i, a + i, o + i, high, low, result);
        }
    }

    // Expects marked to hold after's pixels already, since it writes only the clipped ones. The
    // flags are looked up by before's values, so after itself is not needed.
    void markAny (const juce::Image& before, juce::Image& marked, const Reaches& reaches, ClippingMarks::Marked& result)
    {
        juce::Image::BitmapData out (marked, juce::Image::BitmapData::readWrite);
        // The scan hands over values without a position, so x and y are counted along; this relies
        // on pixels coming row by row, from left to right.
        int x = 0, y = 0;

        PixelScan::forEachRGB (before, before.getBounds(), [&] (juce::uint8 r, juce::uint8 g, juce::uint8 b)
        {
            // A pixel with one channel reaching 255 and another reaching 0 gives 1 | 2 = 3; bit 0
            // is tested first, so it is marked and counted as high.
            const int mark = reaches[0][r] | reaches[1][g] | reaches[2][b];

            if (mark != 0)
            {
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

bool ClippingMarks::anyClipped (const Histogram& before, const ColourAdjust::ChannelTables& tables)
{
    Reaches reaches;

    // Spares the histogram when no value can reach an end, as with tables that change nothing.
    if (! reachesFor (tables, reaches))
        return false;

    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v)
            if (reaches[(size_t) c][(size_t) v] != 0 && before.count (c, v) > 0)
                return true;

    return false;
}

namespace
{
    juce::Image copyOf (const juce::Image& after, juce::Image* reusable)
    {
        auto buffer = ClippingMarks::bufferFor (after, reusable);

        const juce::Image::BitmapData from (after, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData to (buffer, juce::Image::BitmapData::writeOnly);

        // Line by line, because the two pictures may pad their lines differently.
        for (int y = 0; y < from.height; ++y)
            std::memcpy (to.getLinePointer (y), from.getLinePointer (y), (size_t) (from.width * from.pixelStride));

        return buffer;
    }
}

juce::Image ClippingMarks::bufferFor (const juce::Image& after, juce::Image* reusable)
{
    // A reference count of 1 means that only reusable holds these pixels. If an earlier result
    // still shared them, writing here would change that picture too, so a new one is made instead.
    if (reusable != nullptr && reusable->isValid() && reusable->getBounds() == after.getBounds()
         && reusable->getFormat() == after.getFormat() && reusable->getReferenceCount() == 1)
        return *reusable;

    // Not cleared, and a reused buffer still holds its old pixels: the caller must write every
    // pixel.
    juce::Image fresh (after.getFormat(), after.getWidth(), after.getHeight(), false);

    if (reusable != nullptr)
        *reusable = fresh;

    return fresh;
}

ClippingMarks::Marked ClippingMarks::mark (const juce::Image& before, const juce::Image& after,
                                           const ColourAdjust::ChannelTables& tables, juce::Image* reusable)
{
    Marked result;

    // Pictures that are invalid or differ in size give a result with nothing counted and its image
    // left unset.
    if (! before.isValid() || ! after.isValid() || before.getBounds() != after.getBounds())
        return result;

    result.image = after;
    Reaches reaches;

    // No value can reach an end, so after is returned itself, without a buffer or a copy.
    if (! reachesFor (tables, reaches))
        return result;

    if (before.getFormat() == juce::Image::RGB && after.getFormat() == juce::Image::RGB)
    {
        auto marked = ClippingMarks::bufferFor (after, reusable);
        markRGB (before, after, marked, result);
        // With nothing marked the buffer merely equals after. Returning after lets go of the
        // buffer, so that reusable can serve the next call.
        result.image = result.high + result.low > 0 ? marked : after;
        return result;
    }

    auto marked = copyOf (after, reusable);
    markAny (before, marked, reaches, result);

    if (result.high + result.low > 0)
        result.image = marked;

    return result;
}

} // namespace ochrella::imaging
