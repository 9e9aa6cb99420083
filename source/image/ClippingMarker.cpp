#include "image/ClippingMarker.h"

#include <cstring>

#if defined (__SSE2__)
 #include <emmintrin.h>
 #define OCHRELLA_MARKER_SSE2 1
#else
 #define OCHRELLA_MARKER_SSE2 0
#endif

namespace
{
    // A pixel's byte of channel c (juce's RGB byte order).
    constexpr size_t byteOf[3] = { juce::PixelRGB::indexR, juce::PixelRGB::indexG, juce::PixelRGB::indexB };

    // The values of a channel that the table takes to one end (255 from
    // below, or 0 from above), as one range (empty when none); false when
    // they are not one range, which a table of a shift never gives.
    bool rangeTo (const std::array<juce::uint8, 256>& table, bool high, int& from, int& to)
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

    // Without a loop whose length varies (and is mispredicted) from block to block.
    int bitsIn (unsigned v) noexcept
    {
        v = v - ((v >> 1) & 0x55555555u);
        v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
        v = (v + (v >> 4)) & 0x0f0f0f0fu;
        return (int) ((v * 0x01010101u) >> 24);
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

    unsigned matching (const Test* tests, size_t count, int x) noexcept
    {
        auto any = _mm_setzero_si128();

        for (size_t i = 0; i < count; ++i)
        {
            const auto v = _mm_sub_epi8 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (tests[i].plane + x)), tests[i].from);
            any = _mm_or_si128 (any, _mm_cmpeq_epi8 (_mm_max_epu8 (v, tests[i].span), tests[i].span));
        }

        return (unsigned) _mm_movemask_epi8 (any);
    }
   #endif
}

void ClippingMarker::index (const juce::Image& before)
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

void ClippingMarker::clear()
{
    indexed = {};
    width = height = 0;

    for (auto& plane : planes)
        std::vector<juce::uint8>().swap (plane);
}

void ClippingMarker::markRow (int y, const std::vector<Range>& high, const std::vector<Range>& low,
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
    const auto& table = spread();

    // Sixteen pixels (48 bytes) at a time: copied as they are, their
    // colours laid in where the tests say so. The last block of a row may
    // overlap the one before it: its pixels come out the same, and are
    // counted once.
    for (int done = 0; done < width && width >= 16; done = x + 16)
    {
        x = juce::jmin (done, width - 16);
        const auto* from = reinterpret_cast<const __m128i*> (in + 3 * x);
        auto* to = reinterpret_cast<__m128i*> (out + 3 * x);
        __m128i a[3] = { _mm_loadu_si128 (from), _mm_loadu_si128 (from + 1), _mm_loadu_si128 (from + 2) };
        const auto h = matching (highTests, high.size(), x);
        const auto l = matching (lowTests, low.size(), x) & ~h;   // where both, 255 wins

        if ((h | l) != 0)
        {
            const auto counted = 0xffffu << (done - x);
            result.high += bitsIn (h & counted);
            result.low += bitsIn (l & counted);
            __m128i hm[3], lm[3];
            table.of (h, hm[0], hm[1], hm[2]);
            table.of (l, lm[0], lm[1], lm[2]);

            for (int i = 0; i < 3; ++i)
            {
                a[i] = _mm_xor_si128 (a[i], _mm_and_si128 (_mm_xor_si128 (a[i], patterns[0].part[i]), hm[i]));
                a[i] = _mm_xor_si128 (a[i], _mm_and_si128 (_mm_xor_si128 (a[i], patterns[1].part[i]), lm[i]));
            }
        }

        for (int i = 0; i < 3; ++i)
            _mm_storeu_si128 (to + i, a[i]);
    }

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

ClippingMarks::Marked ClippingMarker::mark (const juce::Image& after, const Tables& tables, juce::Image* reusable) const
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
