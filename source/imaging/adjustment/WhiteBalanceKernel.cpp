/*
 * Recolours pixels by turning each channel into linear light, multiplying by a 3x3 matrix derived
 * from the light's white, encoding the result again and, where given, sending it through one more
 * table per channel. The constructor settles the matrix and the lookup pointers; the methods after
 * it only read them, which is what lets bands of lines run on several threads. 8-bit pictures go
 * through applyToLines, or in two stages through linearise and applyToLinear, while deep ones go
 * through balanceDeep, which first builds a linear table for every sample value. The vector and
 * scalar loops share pixels of one line, so their arithmetic has to round alike.
 */
#include "imaging/adjustment/WhiteBalanceKernel.h"
#include "imaging/colour/ChromaticAdaptation.h"
#include "imaging/colour/LinearSrgb.h"
#include "imaging/work/ThreadBudget.h"

#if defined (__x86_64__) && (defined (__GNUC__) || defined (__clang__))
 #include <immintrin.h>
 // Says only that the vector functions can be compiled, which their target attributes allow
 // without a build flag; hasAvx2 decides at run time whether they are called.
 #define OCHRELLA_WHITE_BALANCE_AVX2 1
#else
 #define OCHRELLA_WHITE_BALANCE_AVX2 0
#endif

#include <atomic>
#include <cstring>
#include <cmath>
#include <thread>
#include <vector>

namespace ochrella::imaging
{

// With a neutral balance the constructor returns before it writes matrix or m. If the curves are
// bent, the kernel still runs its whole pipeline, so it then relies on the values these members
// were initialised with.
WhiteBalanceKernel::WhiteBalanceKernel (const WhiteBalance& whiteBalance, const PhotoColourSpace& space,
                                        const Curves& greyCurves)
    : bent (! (greyCurves[0].isIdentity() && greyCurves[1].isIdentity() && greyCurves[2].isIdentity())),
      curve (space.curve), greys (greyCurves)
{
    // Bent curves change pixels even under a neutral light, so the shortcuts taken for an identity
    // must be closed to them.
    identity = whiteBalance.isNeutral() && ! bent;

    if (bent)
    {
        // linearTables keeps raw pointers into these tables. They are on the heap under shared
        // ownership, so the pointers hold for as long as some owner of bentLinear does.
        auto tables = std::make_shared<BentTables>();

        for (int c = 0; c < 3; ++c)
            for (int v = 0; v < 256; ++v)
                (*tables)[(size_t) c][(size_t) v] = linearBent (c, (float) v / 255.0f);

        // Has to come before the next loop, which takes its pointers from bentLinear.
        bentLinear = std::move (tables);
    }

    for (int c = 0; c < 3; ++c)
    {
        linearTables[(size_t) c] = bent ? (*bentLinear)[(size_t) c].data() : curve.linearTable (c);
        // May be null for a curve without step tables; balanceLine and applyToLinear test for that
        // and encode through the curve instead.
        encodeSteps[(size_t) c] = curve.encode8Steps (c);
    }

    if (whiteBalance.isNeutral())
        return;

    const auto light = Chromaticity::xyzOf (whiteBalance.lightWhite());
    const auto inXyz = ChromaticAdaptation::inXyz (ChromaticAdaptation::Method::cat16, light, LinearSrgb::whiteXyz());
    // Applied right to left to a column of linear red, green and blue: into XYZ, adapted there,
    // then back into the picture's own space.
    matrix = space.toXyz.inverse() * inXyz * space.toXyz;

    if (bent)
        matrix = ChromaticAdaptation::keepingGreys (matrix);

    // Flattened row by row into floats for the pixel loops: row 1, column 2 lands in m[5], blue's
    // share of the new green.
    for (size_t row = 0; row < 3; ++row)
        for (size_t column = 0; column < 3; ++column)
            m[row * 3 + column] = (float) matrix.rows[row][column];
}

// The grey curve acts on the encoded value, before linearising. The 8-bit tables and the deep ones
// are both filled through here, with the sample divided by its full scale: 51 of 255 enters as
// 0.2.
float WhiteBalanceKernel::linearBent (int channel, float encoded) const noexcept
{
    return curve.linearise (channel, greys[(size_t) channel](encoded));
}

namespace
{
    // Below this many pixels (a view's picture) a second thread costs more
    // than it saves.
    constexpr juce::int64 pixelsForThreads = 1 << 20;

    // work (first, end) over bands of lines, on up to the threads a photo
    // may have. Where the system refuses a thread, those running and this
    // one share the bands: the same result, later.
    template <typename Work>
    void splitLines (int numLines, juce::int64 numPixels, Work&& work)
    {
        // A picture of 1200 x 800 has 960000 pixels, under the 1048576 of the limit, and stays on
        // one thread. Otherwise there are at most as many threads as lines.
        const int threads = numPixels < pixelsForThreads ? 1 : juce::jlimit (1, numLines, ThreadBudget::perPhoto());

        if (threads <= 1)
        {
            work (0, numLines);
            return;
        }

        // Several bands per thread, so that one held up does not hold up the rest.
        const int bandLines = juce::jmax (1, numLines / (threads * 4));
        // The next line nobody has taken. Each fetch_add hands a band to exactly one thread: 3000
        // lines on 8 threads give bands of 93 lines, the 33rd holding the last 24.
        std::atomic<int> next { 0 };

        // Runs on several threads at once, so work may write only what belongs to its own range.
        // It must not throw either: an exception leaving a helper thread ends the program.
        const auto worker = [&] {
            for (int first; (first = next.fetch_add (bandLines)) < numLines;)
                work (first, juce::jmin (numLines, first + bandLines));
        };

        std::vector<std::thread> helpers;
        helpers.reserve ((size_t) threads - 1);   // throws, if at all, before any thread runs

        // A thread the system refuses (or has no memory for) ends the
        // starting; the bands go to those that run.
        try
        {
            // Counts from 1 because the calling thread is a worker as well: 8 threads means 7
            // helpers.
            for (int i = 1; i < threads; ++i)
                helpers.emplace_back (worker);
        }
        catch (...) {}

        // The calling thread takes bands until none is left, so the work gets done even if no
        // helper could be started.
        worker();

        // The helpers hold references to next and work, which live in this call, so none may
        // outlast it.
        for (auto& t : helpers)
            t.join();
    }
}

namespace
{
   #if OCHRELLA_WHITE_BALANCE_AVX2
    bool hasAvx2() noexcept
    {
        // The processor is asked once, at the first call; later calls, one or more for each line,
        // read the stored answer.
        static const bool has = __builtin_cpu_supports ("avx2") != 0;
        return has;
    }

    // TransferCurve::encodeBySteps for eight values.
    __attribute__ ((target ("avx2"), always_inline))
    inline __m256i encodeEight (__m256 value, const juce::uint32* steps) noexcept
    {
        const auto zero = _mm256_setzero_ps(), one = _mm256_set1_ps (1.0f);
        // steps[0] is the bit pattern of the lowest float the table tells apart; the buckets'
        // entries start at steps[1].
        const auto lowest = _mm256_set1_epi32 ((int) steps[0]);
        const auto lowMask = _mm256_set1_epi32 ((1 << TransferCurve::encodeLowBits) - 1);
        // Zero, negative values and NaN fail the ordered comparison and are masked to 0; anything
        // above 1 is cut to 1. The bucket index computed below therefore stays within the range
        // from 0 to 1.
        const auto limited = _mm256_and_ps (_mm256_cmp_ps (value, zero, _CMP_GT_OQ), _mm256_min_ps (value, one));
        // Floats that are not negative sort the same way as their bit patterns read as integers
        // (0.5 is 0x3f000000, 1.0 is 0x3f800000), so integer operations suffice from here. Raising
        // to lowest keeps the subtraction below from going negative.
        const auto bits = _mm256_max_epi32 (_mm256_castps_si256 (limited), lowest);
        const auto bucket = _mm256_srli_epi32 (_mm256_sub_epi32 (bits, lowest), TransferCurve::encodeLowBits);
        // Eight loads rather than a gather instruction, which some processors
        // take far longer over.
        alignas (32) juce::uint32 index[8], looked[8];
        _mm256_store_si256 (reinterpret_cast<__m256i*> (index), bucket);

        for (size_t i = 0; i < 8; ++i)
            looked[i] = steps[1 + index[i]];

        const auto step = _mm256_load_si256 (reinterpret_cast<const __m256i*> (looked));
        // A step holds a code in its upper 16 bits and a threshold in its lower 16. With a step of
        // 0x00800010, low bits of 0x0010 give 128, and 0x0020 passes the threshold and gives 129.
        // Subtracting the mask of -1 is what adds the one.
        const auto above = _mm256_cmpgt_epi32 (_mm256_and_si256 (bits, lowMask), _mm256_and_si256 (step, _mm256_set1_epi32 (0xffff)));
        return _mm256_sub_epi32 (_mm256_srli_epi32 (step, 16), above);   // above is -1 or 0
    }

    // The 24 bytes of eight RGB pixels packed into out's first 12 bytes of
    // each half, written without touching the bytes after them.
    __attribute__ ((target ("avx2"), always_inline))
    inline void storeEightPixels (__m256i out, juce::uint8* dst) noexcept
    {
        // Stores 8 + 4 + 8 + 4 bytes. Two full 16-byte stores at 0 and 12 would reach byte 28 and
        // overwrite the start of the next pixels, which in place are still to be read, or run past
        // the line's end.
        const auto first = _mm256_castsi256_si128 (out), second = _mm256_extracti128_si256 (out, 1);
        _mm_storel_epi64 (reinterpret_cast<__m128i*> (dst), first);
        const auto firstTail = _mm_cvtsi128_si32 (_mm_srli_si128 (first, 8));
        std::memcpy (dst + 8, &firstTail, 4);
        _mm_storel_epi64 (reinterpret_cast<__m128i*> (dst + 12), second);
        const auto secondTail = _mm_cvtsi128_si32 (_mm_srli_si128 (second, 8));
        std::memcpy (dst + 20, &secondTail, 4);
    }

    // Eight RGB pixels (3 bytes each, no other bytes) at a time, by the same
    // steps as the scalar loop: the linear values from the curve's table,
    // the adaptation multiplied and added in the same order (no fused
    // multiply-add, which would round differently), encode8's lookup, the
    // tables after. Reads and writes exactly the pixels' bytes, so that in
    // place works. Returns the pixels done, a multiple of 8.
    __attribute__ ((target ("avx2")))
    int balanceEightAtATime (const juce::uint8* src, juce::uint8* dst, int numPixels, const int (&index)[3],
                             const float* const (&linear)[3], const juce::uint32* const (&steps)[3],
                             const std::array<float, 9>& k, const juce::uint32* const (&after)[3]) noexcept
    {
        // The 24 bytes of eight pixels as one pixel to a 32-bit lane.
        const auto spread = _mm256_setr_epi8 (0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,
                                              4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
        // Undoes spread: drops the empty fourth byte of each lane and closes up the rest, 12 bytes
        // in each half.
        const auto gather = _mm256_setr_epi8 (0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                              0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
        const auto byteMask = _mm256_set1_epi32 (0xff);
        __m256 m[9];

        for (size_t i = 0; i < 9; ++i)
            m[i] = _mm256_set1_ps (k[i]);

        int x = 0;

        // Up to 7 pixels are left for the caller's scalar loop: of 20 pixels, 16 are done here.
        for (; x + 8 <= numPixels; x += 8, src += 24, dst += 24)
        {
            const auto low = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (src));
            // Loaded from byte 8, not 12, so that the 16 bytes end exactly at byte 24 of the
            // group. The fifth pixel, at byte 12, thus sits at position 4 of this half, where
            // spread's second row begins.
            const auto high = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (src + 8));
            const auto pixels = _mm256_shuffle_epi8 (_mm256_set_m128i (high, low), spread);

            __m256 value[3];

            for (size_t c = 0; c < 3; ++c)
            {
                // index is the channel's byte position within the pixel: position 2 shifts by 16
                // bits. The mask leaves 0 to 255, the range of the linear table.
                const auto byte = _mm256_and_si256 (_mm256_srli_epi32 (pixels, 8 * index[c]), byteMask);
                value[c] = _mm256_i32gather_ps (linear[c], byte, 4);
            }

            __m256i encoded[3];

            for (size_t c = 0; c < 3; ++c)
            {
                // Summed as (red + green) + blue, the way the scalar expression groups. Another
                // grouping could round differently, and a pixel's result would then depend on
                // where in the line it falls.
                const auto mixed = _mm256_add_ps (_mm256_add_ps (_mm256_mul_ps (m[c * 3], value[0]), _mm256_mul_ps (m[c * 3 + 1], value[1])),
                                                  _mm256_mul_ps (m[c * 3 + 2], value[2]));
                encoded[c] = encodeEight (mixed, steps[c]);

                // The gather reads 32-bit entries, hence the widened tables; a null pointer means
                // the table changes nothing and the lookup is left out.
                if (after[c] != nullptr)
                    encoded[c] = _mm256_i32gather_epi32 (reinterpret_cast<const int*> (after[c]), encoded[c], 4);
            }

            // Each encoded value fits in one byte, so shifting the three to their positions and
            // joining them with or cannot make them overlap.
            auto out = _mm256_or_si256 (_mm256_or_si256 (_mm256_sll_epi32 (encoded[0], _mm_cvtsi32_si128 (8 * index[0])),
                                                         _mm256_sll_epi32 (encoded[1], _mm_cvtsi32_si128 (8 * index[1]))),
                                        _mm256_sll_epi32 (encoded[2], _mm_cvtsi32_si128 (8 * index[2])));
            out = _mm256_shuffle_epi8 (out, gather);
            storeEightPixels (out, dst);
        }

        return x;
    }

    // The same for values linear already, red's, green's and blue's eight
    // at a time from their planes, the tables after leaving each value as
    // it is.
    __attribute__ ((target ("avx2")))
    int balanceLinearEightAtATime (const float* const (&planes)[3], juce::uint8* dst, int numPixels, const int (&index)[3],
                                   const juce::uint32* const (&steps)[3], const std::array<float, 9>& k) noexcept
    {
        const auto gather = _mm256_setr_epi8 (0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                              0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
        __m256 m[9];

        for (size_t i = 0; i < 9; ++i)
            m[i] = _mm256_set1_ps (k[i]);

        int x = 0;

        for (; x + 8 <= numPixels; x += 8, dst += 24)
        {
            // A line of a plane can start at any float, so the loads are unaligned. x indexes the
            // planes here, whereas dst is moved along.
            const __m256 value[3] = { _mm256_loadu_ps (planes[0] + x), _mm256_loadu_ps (planes[1] + x), _mm256_loadu_ps (planes[2] + x) };
            __m256i out = _mm256_setzero_si256();

            for (size_t c = 0; c < 3; ++c)
            {
                const auto mixed = _mm256_add_ps (_mm256_add_ps (_mm256_mul_ps (m[c * 3], value[0]), _mm256_mul_ps (m[c * 3 + 1], value[1])),
                                                  _mm256_mul_ps (m[c * 3 + 2], value[2]));
                out = _mm256_or_si256 (out, _mm256_sll_epi32 (encodeEight (mixed, steps[c]), _mm_cvtsi32_si128 (8 * index[c])));
            }

            out = _mm256_shuffle_epi8 (out, gather);
            storeEightPixels (out, dst);
        }

        return x;
    }
   #endif

    bool isIdentityTable (const std::array<juce::uint8, 256>& table) noexcept
    {
        for (int v = 0; v < 256; ++v)
            if (table[(size_t) v] != v)
                return false;

        return true;
    }
}

// The tables after, widened for the vector loop (none where a table
// leaves every value as it is: the balanced view's).
struct WhiteBalanceKernel::WideTables
{
    explicit WideTables (const Tables& after)
    {
        for (size_t c = 0; c < 3; ++c)
        {
            // Leaves this channel's values unset and its pointer null, which the vector loop takes
            // as nothing to look up.
            if (isIdentityTable (after[c]))
                continue;

            for (size_t v = 0; v < 256; ++v)
                values[c][v] = after[c][v];

            pointers[c] = values[c].data();
        }
    }

    std::array<std::array<juce::uint32, 256>, 3> values;
    // These point into this object's own values, so a copy would still refer to the original. It
    // is passed by reference for that reason.
    const juce::uint32* pointers[3] {};
};

// Widens the tables anew for each call; for a whole picture applyToLines does this just once.
void WhiteBalanceKernel::applyToLine (const juce::uint8* src, juce::uint8* dst, int numPixels, Layout layout,
                                      const Tables& after) const noexcept
{
    balanceLine (src, dst, numPixels, layout, after, WideTables (after));
}

void WhiteBalanceKernel::balanceLine (const juce::uint8* src, juce::uint8* dst, int numPixels, Layout layout,
                                      const Tables& after, const WideTables& wide) const noexcept
{
    const auto& [stride, iR, iG, iB] = layout;
    const auto* tr = after[0].data();
    const auto* tg = after[1].data();
    const auto* tb = after[2].data();

    // Without step tables for all three channels each pixel goes through the single-pixel apply.
    // An identity kernel skips even that and only runs the tables after.
    if (identity || encodeSteps[0] == nullptr || encodeSteps[1] == nullptr || encodeSteps[2] == nullptr)
    {
        for (int x = 0; x < numPixels; ++x, src += stride, dst += stride)
        {
            juce::uint8 red = src[iR], green = src[iG], blue = src[iB];

            if (! identity)
                apply (red, green, blue);

            dst[iR] = tr[red];
            dst[iG] = tg[green];
            dst[iB] = tb[blue];
        }

        return;
    }

   #if OCHRELLA_WHITE_BALANCE_AVX2
    // The byte shuffles expect pixels packed at 3 bytes. Other strides take the scalar loop below,
    // which writes the three colour bytes and leaves any fourth one in dst alone.
    if (stride == 3 && hasAvx2())
    {
        const int index[3] = { iR, iG, iB };
        const float* const linear[3] = { linearTables[0], linearTables[1], linearTables[2] };
        const juce::uint32* const steps[3] = { encodeSteps[0], encodeSteps[1], encodeSteps[2] };
        const int done = balanceEightAtATime (src, dst, numPixels, index, linear, steps, m, wide.pointers);
        // Moves past the finished pixels, so that the scalar loop takes up the remainder, or the
        // whole line where no vector loop ran.
        src += done * 3;
        dst += done * 3;
        numPixels -= done;
    }
   #else
    juce::ignoreUnused (wide);
   #endif

    // apply's arithmetic, in the same order, with the tables at hand.
    const auto* lr = linearTables[0];
    const auto* lg = linearTables[1];
    const auto* lb = linearTables[2];
    const auto* er = encodeSteps[0];
    const auto* eg = encodeSteps[1];
    const auto* eb = encodeSteps[2];
    // Bytes written through dst could, as far as the compiler knows, overlap the member, so a
    // local copy spares reloading the coefficients for each pixel.
    const auto k = m;

    for (int x = 0; x < numPixels; ++x, src += stride, dst += stride)
    {
        // All three channels are read before any is written, since src and dst may be the same
        // line and each output needs all three inputs.
        const float r = lr[src[iR]], g = lg[src[iG]], b = lb[src[iB]];
        const float mixedR = k[0] * r + k[1] * g + k[2] * b;
        const float mixedG = k[3] * r + k[4] * g + k[5] * b;
        const float mixedB = k[6] * r + k[7] * g + k[8] * b;
        dst[iR] = tr[TransferCurve::encodeBySteps (er, mixedR)];
        dst[iG] = tg[TransferCurve::encodeBySteps (eg, mixedG)];
        dst[iB] = tb[TransferCurve::encodeBySteps (eb, mixedB)];
    }
}

void WhiteBalanceKernel::applyToLines (const juce::Image::BitmapData& src, const juce::Image::BitmapData& dst,
                                       Layout layout, const Tables& after) const
{
    jassert (src.width == dst.width && src.height == dst.height);
    // Built before the threads start and only read by them.
    const WideTables wide (after);

    splitLines (src.height, (juce::int64) src.width * src.height, [&] (int first, int end) {
        for (int y = first; y < end; ++y)
            balanceLine (src.getLinePointer (y), dst.getLinePointer (y), src.width, layout, after, wide);
    });
}

// Fills planes with all of red, then green, then blue, with no padding between lines. In a 4 x 2
// picture a plane has 8 values, and green at x = 1, y = 1 is at 8 + 4 + 1 = 13. The matrix plays
// no part, so the planes depend only on the curves and the picture.
void WhiteBalanceKernel::linearise (const juce::Image::BitmapData& src, Layout layout, std::vector<float>& planes) const
{
    const auto& [stride, iR, iG, iB] = layout;
    const auto planeSize = (size_t) src.width * (size_t) src.height;
    planes.resize (planeSize * 3);
    auto* r = planes.data();
    auto* g = r + planeSize;
    auto* b = g + planeSize;
    // The bend, where there is one, is in these tables.
    const auto* lr = linearTables[0] != nullptr ? linearTables[0] : curve.linearTable (0);
    const auto* lg = linearTables[1] != nullptr ? linearTables[1] : curve.linearTable (1);
    const auto* lb = linearTables[2] != nullptr ? linearTables[2] : curve.linearTable (2);

    for (int y = 0; y < src.height; ++y)
    {
        // Fetched for each line because a bitmap's lines may be padded, while the planes run on
        // without gaps.
        const auto* s = src.getLinePointer (y);

        for (int x = 0; x < src.width; ++x, s += stride)
        {
            *r++ = lr[s[iR]];
            *g++ = lg[s[iG]];
            *b++ = lb[s[iB]];
        }
    }
}

void WhiteBalanceKernel::applyToLinear (const std::vector<float>& planes, const juce::Image::BitmapData& dst,
                                        Layout layout) const
{
    // The planes must have been made for a picture of exactly dst's size, since the offsets below
    // are worked out from dst alone. The check is made in debug builds only.
    jassert (! identity && planes.size() == (size_t) dst.width * (size_t) dst.height * 3);
    const auto& [stride, iR, iG, iB] = layout;
    const auto planeSize = (size_t) dst.width * (size_t) dst.height;
    const bool byTables = encodeSteps[0] != nullptr && encodeSteps[1] != nullptr && encodeSteps[2] != nullptr;

    for (int y = 0; y < dst.height; ++y)
    {
        const auto start = (size_t) y * (size_t) dst.width;
        const float* line[3] = { planes.data() + start, planes.data() + planeSize + start, planes.data() + 2 * planeSize + start };
        auto* d = dst.getLinePointer (y);
        int x = 0;

       #if OCHRELLA_WHITE_BALANCE_AVX2
        if (byTables && stride == 3 && hasAvx2())
        {
            const int index[3] = { iR, iG, iB };
            const juce::uint32* const steps[3] = { encodeSteps[0], encodeSteps[1], encodeSteps[2] };
            // The scalar loop carries on from this x. Only d has to be moved, because the plane
            // pointers are indexed by x.
            x = balanceLinearEightAtATime (line, d, dst.width, index, steps, m);
            d += x * stride;
        }
       #endif

        for (; x < dst.width; ++x, d += stride)
        {
            const float r = line[0][x], g = line[1][x], b = line[2][x];
            const float mixed[3] = { m[0] * r + m[1] * g + m[2] * b, m[3] * r + m[4] * g + m[5] * b,
                                     m[6] * r + m[7] * g + m[8] * b };

            if (byTables)
            {
                d[iR] = TransferCurve::encodeBySteps (encodeSteps[0], mixed[0]);
                d[iG] = TransferCurve::encodeBySteps (encodeSteps[1], mixed[1]);
                d[iB] = TransferCurve::encodeBySteps (encodeSteps[2], mixed[2]);
            }
            else
            {
                d[iR] = curve.encode8 (0, mixed[0]);
                d[iG] = curve.encode8 (1, mixed[1]);
                d[iB] = curve.encode8 (2, mixed[2]);
            }
        }
    }
}

void WhiteBalanceKernel::apply (DeepImage& image) const
{
    if (! identity && image.isValid())
        balanceDeep (image, nullptr);
}

void WhiteBalanceKernel::apply (DeepImage& image, const DeepTables& after) const
{
    if (! image.isValid())
        return;

    // Samples index these tables directly, so each needs an entry for every value up to the
    // maximum: 1024 of them for 10 bits.
    jassert (after[0].size() == (size_t) image.maxValue() + 1 && after[1].size() == after[0].size()
             && after[2].size() == after[0].size());

    // An identity goes straight to the tables, sparing the samples the trip through linear floats
    // and back.
    if (! identity)
    {
        balanceDeep (image, &after);
        return;
    }

    splitLines (image.height, (juce::int64) image.width * image.height, [&] (int first, int end) {
        mapDeepLines (image, first, end, after);
    });
}

void WhiteBalanceKernel::mapDeepLines (DeepImage& image, int firstLine, int endLine, const DeepTables& after)
{
    const int maxValue = image.maxValue();
    const auto channels = (size_t) image.channels;
    const auto* r = after[0].data();
    const auto* g = after[1].data();
    const auto* b = after[2].data();

    for (int y = firstLine; y < endLine; ++y)
    {
        auto* p = image.line (y);
        auto* end = p + image.samplesPerLine();

        // Steps over whole pixels but writes three samples, so a fourth one keeps its value.
        for (; p < end; p += channels)
        {
            // A sample can hold more than the image's depth allows; it is capped so that it cannot
            // index past the table: 1500 in a 10-bit image reads entry 1023.
            p[0] = r[juce::jmin<int> (p[0], maxValue)];
            p[1] = g[juce::jmin<int> (p[1], maxValue)];
            p[2] = b[juce::jmin<int> (p[2], maxValue)];
        }
    }
}

void WhiteBalanceKernel::balanceDeep (DeepImage& image, const DeepTables* after) const
{
    // The linear value of every sample value, once per channel: a 16-bit
    // table is 256 KB, far less than the picture, and the curve is
    // evaluated once per value rather than once per sample (on the
    // threads too: that is 65536 evaluations a channel).
    const int maxValue = image.maxValue();
    const auto scale = (float) maxValue;
    DeepLinear linear;

    // Sized before the threads start, since they fill separate entries of the same vectors and a
    // resize would move them.
    for (auto& table : linear)
        table.resize ((size_t) maxValue + 1);

    // The range here is sample values, not lines. The picture's pixel count decides about threads,
    // as at most 65536 table entries would never reach the limit by themselves.
    splitLines (maxValue + 1, (juce::int64) image.width * image.height, [&] (int first, int end) {
        for (size_t c = 0; c < 3; ++c)
            for (int v = first; v < end; ++v)
                linear[c][(size_t) v] = bent ? linearBent ((int) c, (float) v / scale)
                                             : curve.linearise ((int) c, (float) v / scale);
    });

    // Starts only after the first split has joined its threads, so the linear tables are complete
    // by now.
    splitLines (image.height, (juce::int64) image.width * image.height, [&] (int first, int end) {
        applyToDeepLines (image, first, end, linear, after);
    });
}

void WhiteBalanceKernel::applyToDeepLines (DeepImage& image, int firstLine, int endLine, const DeepLinear& linear,
                                           const DeepTables* after) const
{
    const int maxValue = image.maxValue();
    const auto scale = (float) maxValue;

    const auto encoded = [&] (int channel, float value) noexcept {
        // Adding 0.5 makes the truncating conversion round to nearest: at 10 bits an encoded 0.5
        // gives 511.5 + 0.5 = 512. Full scale gives 1023.5, which the next line caps at 1023.
        const auto e = curve.encode (channel, value) * scale + 0.5f;
        return (juce::uint16) (e > 0.0f ? juce::jmin (e, scale) : 0.0f);   // NaN too
    };

    const auto channels = (size_t) image.channels;

    for (int y = firstLine; y < endLine; ++y)
    {
        auto* p = image.line (y);
        auto* end = p + image.samplesPerLine();

        for (; p < end; p += channels)
        {
            const float r = linear[0][juce::jmin<size_t> (p[0], (size_t) maxValue)];
            const float g = linear[1][juce::jmin<size_t> (p[1], (size_t) maxValue)];
            const float b = linear[2][juce::jmin<size_t> (p[2], (size_t) maxValue)];
            const float mixed[3] = { m[0] * r + m[1] * g + m[2] * b, m[3] * r + m[4] * g + m[5] * b,
                                     m[6] * r + m[7] * g + m[8] * b };

            p[0] = encoded (0, mixed[0]);
            p[1] = encoded (1, mixed[1]);
            p[2] = encoded (2, mixed[2]);

            if (after != nullptr)
            {
                // No cap is needed for the index here, because encoded has just limited the sample
                // to maxValue.
                p[0] = (*after)[0][p[0]];
                p[1] = (*after)[1][p[1]];
                p[2] = (*after)[2][p[2]];
            }
        }
    }
}

}   // namespace ochrella::imaging
