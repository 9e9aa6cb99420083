#include "imaging/analysis/ClippingMarkLayer.h"

#include <cstring>

#if defined (__SSE2__)
 #include <emmintrin.h>
 #define OCHRELLA_MARKER_SSE2 1
#else
 #define OCHRELLA_MARKER_SSE2 0
#endif

namespace ochrella::imaging
{

namespace
{
    // A pixel's byte of channel c (juce's RGB byte order).
    constexpr size_t byteOf[3] = { juce::PixelRGB::indexR, juce::PixelRGB::indexG, juce::PixelRGB::indexB };

    // The values of a channel that the table takes to one end (255 from
    // below, or 0 from above), as one range (empty when none); false when
    // they are not one range, which a table of a shift never gives.
    bool rangeTo (const ColourAdjust::ChannelTable& table, bool high, int& from, int& to)
    {
        from = 0;
        to = -1;

        for (int v = 0; v < 256; ++v)
        {
            if (! (high ? (v < 255 && table[(size_t) v] == 255) : (v > 0 && table[(size_t) v] == 0)))
                continue;

            if (to >= 0 && to != v - 1)
                return false;

            from = to >= 0 ? from : v;
            to = v;
        }

        return true;
    }

   #if OCHRELLA_MARKER_SSE2
    // For each set of 8 pixels (a bit each), the 24 bytes of their RGB
    // layout with 0xff in the bytes of the pixels in the set.
    struct Spread
    {
        Spread()
        {
            for (int set = 0; set < 256; ++set)
                for (int i = 0; i < 24; ++i)
                    bytes[set][i] = (set >> (i / 3)) & 1 ? 0xff : 0;
        }

        // The 48 bytes of sixteen pixels from a 16-bit set.
        void of (unsigned set, __m128i& a, __m128i& b, __m128i& c) const
        {
            const auto* low = bytes[set & 0xff];
            const auto* high = bytes[set >> 8];
            a = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (low));
            b = _mm_unpacklo_epi64 (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (low + 16)),
                                    _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (high)));
            c = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (high + 8));
        }

        alignas (16) juce::uint8 bytes[256][24 + 8];   // padded: each row read as 16 + 8 + 16 bytes from 0, 16 and 8
    };

    const Spread& spread()
    {
        static const Spread table;
        return table;
    }

    // A colour repeated over 48 bytes (sixteen pixels).
    struct Pattern
    {
        explicit Pattern (const juce::PixelRGB& pixel)
        {
            alignas (16) juce::uint8 bytes[48];

            for (int i = 0; i < 48; ++i)
                bytes[i] = reinterpret_cast<const juce::uint8*> (&pixel)[i % 3];

            for (int i = 0; i < 3; ++i)
                part[i] = _mm_load_si128 (reinterpret_cast<const __m128i*> (bytes + 16 * i));
        }

        __m128i part[3];
    };

    // Per range: its start, and its length less one, as bytes: a value is in
    // it when value - from, wrapping, is at most to - from.
    struct Test
    {
        const juce::uint8* plane;
        __m128i from, span;
    };

    // 0xff in the byte of each pixel that some test takes in.
    template <int count>
    __m128i matching (const Test* tests, int x) noexcept
    {
        auto any = _mm_setzero_si128();

        for (int i = 0; i < count; ++i)
        {
            const auto v = _mm_sub_epi8 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (tests[i].plane + x)), tests[i].from);
            any = _mm_or_si128 (any, _mm_cmpeq_epi8 (_mm_max_epu8 (v, tests[i].span), tests[i].span));
        }

        return any;
    }

    // One row's blocks of sixteen pixels, after the row was copied: the
    // tests' results, and only where some pixel clips, its colours laid in.
    // The last block may overlap the one before it: laying a colour twice
    // changes nothing, and its pixels are counted once.
    struct Blocks
    {
        int width;
        juce::uint8* out;
        const Test* high;
        const Test* low;
        const Pattern* patterns;
        const juce::uint8* countedFrom;
    };

    template <int numHigh, int numLow>
    void markBlocks (const Blocks& b, __m128i& highSums, __m128i& lowSums)
    {
        const auto zero = _mm_setzero_si128();
        const auto& table = spread();

        for (int done = 0, x = 0; done < b.width; done = x + 16)
        {
            x = juce::jmin (done, b.width - 16);
            const auto hv = matching<numHigh> (b.high, x);
            const auto lv = numLow == 0 ? zero : _mm_andnot_si128 (hv, matching<numLow> (b.low, x));   // where both, 255 wins
            const auto h = (unsigned) _mm_movemask_epi8 (hv), l = (unsigned) _mm_movemask_epi8 (lv);

            if ((h | l) == 0)
                continue;

            // Counted as sums of the masks' bytes (255 each), over the pixels not done before.
            const auto counted = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (b.countedFrom + 16 - (done - x)));
            highSums = _mm_add_epi64 (highSums, _mm_sad_epu8 (_mm_and_si128 (hv, counted), zero));
            lowSums = _mm_add_epi64 (lowSums, _mm_sad_epu8 (_mm_and_si128 (lv, counted), zero));
            __m128i hm[3], lm[3];
            table.of (h, hm[0], hm[1], hm[2]);
            table.of (l, lm[0], lm[1], lm[2]);
            auto* block = reinterpret_cast<__m128i*> (b.out + 3 * x);

            for (int i = 0; i < 3; ++i)
            {
                auto a = _mm_loadu_si128 (block + i);
                a = _mm_xor_si128 (a, _mm_and_si128 (_mm_xor_si128 (a, b.patterns[0].part[i]), hm[i]));
                a = _mm_xor_si128 (a, _mm_and_si128 (_mm_xor_si128 (a, b.patterns[1].part[i]), lm[i]));
                _mm_storeu_si128 (block + i, a);
            }
        }
    }
   #endif
}

void ClippingMarkLayer::index (const juce::Image& before)
{
    clear();
    indexed = before;

    if (! before.isValid() || before.getFormat() != juce::Image::RGB)
        return;

    const juce::Image::BitmapData data (before, juce::Image::BitmapData::readOnly);
    width = data.width;
    height = data.height;

    for (auto& plane : planes)
        plane.resize ((size_t) width * (size_t) height);

    for (int y = 0; y < height; ++y)
    {
        const auto* p = data.getLinePointer (y);
        const auto start = (size_t) y * (size_t) width;

        for (size_t x = 0; x < (size_t) width; ++x, p += 3)
            for (size_t c = 0; c < 3; ++c)
                planes[c][start + x] = p[byteOf[c]];
    }
}

void ClippingMarkLayer::clear()
{
    indexed = {};
    width = height = 0;

    for (auto& plane : planes)
        std::vector<juce::uint8>().swap (plane);
}

void ClippingMarkLayer::markRow (int y, const std::vector<Range>& high, const std::vector<Range>& low,
                              const juce::uint8* in, juce::uint8* out, ClippingMarks::Marked& result) const
{
    juce::PixelRGB highPixel, lowPixel;
    highPixel.set (ClippingMarks::highColour.getPixelARGB());
    lowPixel.set (ClippingMarks::lowColour.getPixelARGB());
    const auto start = (size_t) y * (size_t) width;
    int x = 0;

   #if OCHRELLA_MARKER_SSE2
    Test highTests[3], lowTests[3];

    for (size_t i = 0; i < high.size(); ++i)
        highTests[i] = { planes[(size_t) high[i].channel].data() + start, _mm_set1_epi8 ((char) high[i].from),
                         _mm_set1_epi8 ((char) (high[i].to - high[i].from)) };

    for (size_t i = 0; i < low.size(); ++i)
        lowTests[i] = { planes[(size_t) low[i].channel].data() + start, _mm_set1_epi8 ((char) low[i].from),
                        _mm_set1_epi8 ((char) (low[i].to - low[i].from)) };

    static const Pattern* const patterns = [] (const juce::PixelRGB& h, const juce::PixelRGB& l)
    {
        static const Pattern both[2] { Pattern (h), Pattern (l) };
        return both;
    } (highPixel, lowPixel);
    auto highSums = _mm_setzero_si128(), lowSums = _mm_setzero_si128();
    // Sixteen zero bytes, then sixteen of 0xff: read from 16 - n, the lanes
    // from n on, those of a block that the block before did not cover.
    static const juce::uint8 countedFrom[32] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                                 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff };

    // The row copied whole first (the library's copy is faster than any
    // blend), then its blocks of sixteen pixels tested, with the number of
    // tests known to the compiler (one range is the common case).
    if (width >= 16)
    {
        std::memcpy (out, in, (size_t) width * 3);
        const Blocks blocks { width, out, highTests, lowTests, patterns, countedFrom };
        using Run = void (*) (const Blocks&, __m128i&, __m128i&);
        static const Run runs[4][4] = { { markBlocks<0, 0>, markBlocks<0, 1>, markBlocks<0, 2>, markBlocks<0, 3> },
                                        { markBlocks<1, 0>, markBlocks<1, 1>, markBlocks<1, 2>, markBlocks<1, 3> },
                                        { markBlocks<2, 0>, markBlocks<2, 1>, markBlocks<2, 2>, markBlocks<2, 3> },
                                        { markBlocks<3, 0>, markBlocks<3, 1>, markBlocks<3, 2>, markBlocks<3, 3> } };
        runs[high.size()][low.size()] (blocks, highSums, lowSums);
    }

    const auto total = [] (__m128i sums)
    {
        alignas (16) juce::uint64 halves[2];
        _mm_store_si128 (reinterpret_cast<__m128i*> (halves), sums);
        return (juce::int64) ((halves[0] + halves[1]) / 255);
    };
    result.high += total (highSums);
    result.low += total (lowSums);
    x = width >= 16 ? width : 0;
   #endif

    for (; x < width; ++x)
    {
        const auto at = start + (size_t) x;
        bool toHigh = false, toLow = false;

        for (const auto& r : high)
            toHigh = toHigh || (planes[(size_t) r.channel][at] >= r.from && planes[(size_t) r.channel][at] <= r.to);

        for (const auto& r : low)
            toLow = toLow || (planes[(size_t) r.channel][at] >= r.from && planes[(size_t) r.channel][at] <= r.to);

        if (toHigh || toLow)
        {
            ++(toHigh ? result.high : result.low);
            std::memcpy (out + 3 * x, toHigh ? &highPixel : &lowPixel, 3);
        }
        else
        {
            std::memcpy (out + 3 * x, in + 3 * x, 3);
        }
    }
}

ClippingMarks::Marked ClippingMarkLayer::mark (const juce::Image& after, const ColourAdjust::ChannelTables& tables, juce::Image* reusable) const
{
    if (planes[0].empty() || ! after.isValid() || after.getFormat() != juce::Image::RGB
         || after.getBounds() != indexed.getBounds())
        return ClippingMarks::mark (indexed, after, tables, reusable);

    // Each channel's values that reach an end.
    std::vector<Range> high, low;
    high.reserve (3);
    low.reserve (3);

    for (int c = 0; c < 3; ++c)
    {
        for (const bool toHigh : { true, false })
        {
            Range r { c };

            if (! rangeTo (tables[(size_t) c], toHigh, r.from, r.to))
                return ClippingMarks::mark (indexed, after, tables, reusable);

            if (r.to >= r.from)
                (toHigh ? high : low).push_back (r);
        }
    }

    ClippingMarks::Marked result;
    result.image = after;

    if (high.empty() && low.empty())
        return result;

    auto marked = ClippingMarks::bufferFor (after, reusable);
    const juce::Image::BitmapData in (after, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData out (marked, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < height; ++y)
        markRow (y, high, low, in.getLinePointer (y), out.getLinePointer (y), result);

    if (result.high + result.low > 0)
        result.image = marked;

    return result;
}

} // namespace ochrella::imaging
