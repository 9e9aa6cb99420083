#include "imaging/adjustment/ColourAdjust.h"
#include "imaging/adjustment/WhiteBalanceKernel.h"

#include <cmath>
#include <cstring>

#if defined (__SSE2__) || defined (_M_X64) || (defined (_M_IX86_FP) && _M_IX86_FP >= 2)
 #include <emmintrin.h>
 #define OCHRELLA_COLOUR_ADJUST_SSE2 1
#else
 #define OCHRELLA_COLOUR_ADJUST_SSE2 0
#endif

namespace ochrella::imaging
{

namespace
{
    using juce::uint8;

    //==========================================================================
    // What Image::getPixelAt and Image::setPixelAt do to a channel of an ARGB
    // pixel, stored premultiplied, taken from JUCE's own code so that the
    // tables can never disagree with it.
    struct PremultiplyTables
    {
        // unpremultiplied[a][p]: the straight value read from stored value p under alpha a.
        uint8 unpremultiplied[256][256];
        // premultiplied[a][v]: the stored value written for straight value v under alpha a.
        uint8 premultiplied[256][256];

        PremultiplyTables()
        {
            for (int a = 0; a < 256; ++a)
            {
                for (int v = 0; v < 256; ++v)
                {
                    const auto alpha = (uint8) a, value = (uint8) v;

                    juce::PixelARGB stored;
                    stored.setARGB (alpha, value, value, value);
                    unpremultiplied[a][v] = juce::Colour (stored.getUnpremultiplied()).getRed();

                    premultiplied[a][v] = juce::Colour (value, value, value, alpha).getPixelARGB().getRed();
                }
            }
        }
    };

    const PremultiplyTables& premultiplyTables()
    {
        static const PremultiplyTables tables;
        return tables;
    }

    //==========================================================================
    // The straight value each straight value becomes, for one channel.
    struct ShiftTable
    {
        explicit ShiftTable (double percentage)
            : values (ColourAdjust::channelTable (percentage))
        {
            plainShift = findPlainShift();
        }

        uint8 operator[] (int v) const noexcept   { return values[(size_t) v]; }

        // Almost every table is v -> clamp (v + k, 0, 255) for a whole number k,
        // which a saturating add computes; floating-point rounding of the sum can
        // make a table differ from that, so it is checked, not assumed.
        std::optional<int> findPlainShift() const noexcept
        {
            std::optional<int> k;

            for (int v = 0; v < 256 && ! k.has_value(); ++v)
                if (values[(size_t) v] > 0 && values[(size_t) v] < 255)
                    k = values[(size_t) v] - v;

            if (! k.has_value())
            {
                if (values[255] == 0)         k = -255;
                else if (values[0] == 255)    k = 255;
                else                          return std::nullopt;
            }

            for (int v = 0; v < 256; ++v)
                if (values[(size_t) v] != juce::jlimit (0, 255, v + *k))
                    return std::nullopt;

            return k;
        }

        ColourAdjust::ChannelTable values;
        std::optional<int> plainShift;
    };

    struct ShiftTables
    {
        ShiftTables (double red, double green, double blue)
            : r (red), g (green), b (blue)
        {}

        ShiftTable r, g, b;
    };

    //==========================================================================
   #if OCHRELLA_COLOUR_ADJUST_SSE2
    // Saturating adds for a run of RGB pixels, 3 bytes each: 48 bytes (16
    // pixels) at a time, the channel pattern repeating every 48 bytes.
    struct SaturatingShift
    {
        SaturatingShift (const ShiftTables& t)
        {
            int shiftAt[3] = {};
            shiftAt[juce::PixelRGB::indexR] = *t.r.plainShift;
            shiftAt[juce::PixelRGB::indexG] = *t.g.plainShift;
            shiftAt[juce::PixelRGB::indexB] = *t.b.plainShift;

            for (int j = 0; j < 3; ++j)
            {
                alignas (16) uint8 up[16], down[16];

                for (int i = 0; i < 16; ++i)
                {
                    const auto k = shiftAt[(16 * j + i) % 3];
                    up[i] = (uint8) juce::jmax (0, k);
                    down[i] = (uint8) juce::jmax (0, -k);
                }

                add[j] = _mm_load_si128 (reinterpret_cast<const __m128i*> (up));
                subtract[j] = _mm_load_si128 (reinterpret_cast<const __m128i*> (down));
            }
        }

        // Returns the number of bytes done, a multiple of 48.
        int run (const uint8* src, uint8* dst, int numBytes) const noexcept
        {
            int i = 0;

            for (; i + 48 <= numBytes; i += 48)
            {
                for (int j = 0; j < 3; ++j)
                {
                    auto v = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (src + i + 16 * j));
                    v = _mm_subs_epu8 (_mm_adds_epu8 (v, add[j]), subtract[j]);
                    _mm_storeu_si128 (reinterpret_cast<__m128i*> (dst + i + 16 * j), v);
                }
            }

            return i;
        }

        __m128i add[3], subtract[3];
    };
   #endif

    //==========================================================================
    // A pixel's straight values white-balanced, then shifted.
    void balanceAndShift (const WhiteBalanceKernel& whiteBalance, const ShiftTables& t,
                          uint8& red, uint8& green, uint8& blue) noexcept
    {
        whiteBalance.apply (red, green, blue);
        red = t.r[red];
        green = t.g[green];
        blue = t.b[blue];
    }

    void shiftRGB (const juce::Image::BitmapData& src, const juce::Image::BitmapData& dst,
                   const ShiftTables& t, const WhiteBalanceKernel& whiteBalance)
    {
        constexpr int iR = juce::PixelRGB::indexR, iG = juce::PixelRGB::indexG, iB = juce::PixelRGB::indexB;
        const int stride = src.pixelStride;
        jassert (dst.pixelStride == stride);

        if (! whiteBalance.isIdentity())
        {
            whiteBalance.applyToLines (src, dst, { stride, iR, iG, iB }, { t.r.values, t.g.values, t.b.values });
            return;
        }

       #if OCHRELLA_COLOUR_ADJUST_SSE2
        std::optional<SaturatingShift> simd;

        if (stride == 3 && t.r.plainShift && t.g.plainShift && t.b.plainShift)
            simd.emplace (t);
       #endif

        for (int y = 0; y < src.height; ++y)
        {
            const uint8* s = src.getLinePointer (y);
            uint8* d = dst.getLinePointer (y);
            int x = 0;

           #if OCHRELLA_COLOUR_ADJUST_SSE2
            if (simd)
                x = simd->run (s, d, src.width * 3) / 3;
           #endif

            for (s += x * stride, d += x * stride; x < src.width; ++x, s += stride, d += stride)
            {
                const auto red = t.r[s[iR]], green = t.g[s[iG]], blue = t.b[s[iB]];
                d[iR] = red;
                d[iG] = green;
                d[iB] = blue;
            }
        }
    }

    // Stored premultiplied: under alpha a, stored value p becomes
    // premultiplied[a][shift[unpremultiplied[a][p]]]. One row of 3 x 256
    // entries per alpha, built when the first pixel with that alpha comes
    // (a photo with an alpha channel mostly has only a few alphas, and a
    // view-sized image is too small to pay for all 256 rows).
    void buildAlphaRow (uint8* row, int a, const ShiftTables& t)
    {
        const auto& pm = premultiplyTables();

        for (int p = 0; p < 256; ++p)
        {
            const auto v = pm.unpremultiplied[a][p];
            row[p]       = pm.premultiplied[a][t.r[v]];
            row[256 + p] = pm.premultiplied[a][t.g[v]];
            row[512 + p] = pm.premultiplied[a][t.b[v]];
        }
    }

    // Where the byte at index i of a pixel lands in the pixel read as a uint32.
    constexpr int bitOfByte (int index) noexcept
    {
       #if JUCE_BIG_ENDIAN
        return 8 * (3 - index);
       #else
        return 8 * index;
       #endif
    }

    // With a white balance the three channels depend on each other, so no
    // table per alpha can hold the result: each pixel's straight values are
    // read, balanced, shifted and stored premultiplied again, as
    // getPixelAt and setPixelAt would.
    void balanceAndShiftARGB (const juce::Image::BitmapData& src, const juce::Image::BitmapData& dst,
                              const ShiftTables& t, const WhiteBalanceKernel& whiteBalance)
    {
        constexpr int iA = juce::PixelARGB::indexA, iR = juce::PixelARGB::indexR,
                      iG = juce::PixelARGB::indexG, iB = juce::PixelARGB::indexB;
        const auto& pm = premultiplyTables();
        const int stride = src.pixelStride;
        jassert (dst.pixelStride == stride && stride >= 4);

        for (int y = 0; y < src.height; ++y)
        {
            const uint8* s = src.getLinePointer (y);
            uint8* d = dst.getLinePointer (y);

            for (int x = 0; x < src.width; ++x, s += stride, d += stride)
            {
                const auto a = s[iA];
                uint8 red = pm.unpremultiplied[a][s[iR]], green = pm.unpremultiplied[a][s[iG]],
                      blue = pm.unpremultiplied[a][s[iB]];
                balanceAndShift (whiteBalance, t, red, green, blue);
                d[iA] = a;
                d[iR] = pm.premultiplied[a][red];
                d[iG] = pm.premultiplied[a][green];
                d[iB] = pm.premultiplied[a][blue];
            }
        }
    }

    void shiftARGB (const juce::Image::BitmapData& src, const juce::Image::BitmapData& dst,
                    const ShiftTables& t)
    {
        constexpr int bitA = bitOfByte (juce::PixelARGB::indexA), bitR = bitOfByte (juce::PixelARGB::indexR),
                      bitG = bitOfByte (juce::PixelARGB::indexG), bitB = bitOfByte (juce::PixelARGB::indexB);
        const int stride = src.pixelStride;
        jassert (dst.pixelStride == stride && stride >= 4);

        // Locals that no pixel write can alias, so they stay in registers.
        juce::HeapBlock<uint8> rowStorage (256 * 768);
        uint8* const rows = rowStorage.get();
        bool built[256] = {};

        const auto shiftPixel = [&] (const uint8* s, uint8* d)
        {
            juce::uint32 pixel;
            std::memcpy (&pixel, s, 4);
            const auto a = (pixel >> bitA) & 0xffu;

            if (! built[a])
            {
                buildAlphaRow (rows + a * 768, (int) a, t);
                built[a] = true;
            }

            const auto* row = rows + a * 768;
            const auto out = (a << bitA)
                           | ((juce::uint32) row[(pixel >> bitR) & 0xffu] << bitR)
                           | ((juce::uint32) row[256 + ((pixel >> bitG) & 0xffu)] << bitG)
                           | ((juce::uint32) row[512 + ((pixel >> bitB) & 0xffu)] << bitB);
            std::memcpy (d, &out, 4);
        };

       #if OCHRELLA_COLOUR_ADJUST_SSE2
        // Opaque pixels store their straight values, so where the tables are
        // plain shifts, four opaque pixels at a time take a saturating add.
        const bool simd = stride == 4 && t.r.plainShift && t.g.plainShift && t.b.plainShift;
        __m128i add = _mm_setzero_si128(), subtract = _mm_setzero_si128(), notAlpha = _mm_setzero_si128();

        if (simd)
        {
            alignas (16) uint8 up[16] = {}, down[16] = {}, mask[16] = {};

            for (int i = 0; i < 16; i += 4)
            {
                for (const auto& [index, k] : { std::pair<int, int> { juce::PixelARGB::indexR, *t.r.plainShift },
                                                std::pair<int, int> { juce::PixelARGB::indexG, *t.g.plainShift },
                                                std::pair<int, int> { juce::PixelARGB::indexB, *t.b.plainShift } })
                {
                    up[i + index] = (uint8) juce::jmax (0, k);
                    down[i + index] = (uint8) juce::jmax (0, -k);
                    mask[i + index] = 0xff;
                }
            }

            add = _mm_load_si128 (reinterpret_cast<const __m128i*> (up));
            subtract = _mm_load_si128 (reinterpret_cast<const __m128i*> (down));
            notAlpha = _mm_load_si128 (reinterpret_cast<const __m128i*> (mask));
        }
       #endif

        for (int y = 0; y < src.height; ++y)
        {
            const uint8* s = src.getLinePointer (y);
            uint8* d = dst.getLinePointer (y);
            int x = 0;

           #if OCHRELLA_COLOUR_ADJUST_SSE2
            if (simd)
            {
                const auto allOnes = _mm_set1_epi8 ((char) -1);

                for (; x + 4 <= src.width; x += 4, s += 16, d += 16)
                {
                    const auto v = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (s));
                    const auto opaque = _mm_cmpeq_epi8 (_mm_or_si128 (v, notAlpha), allOnes);

                    if (_mm_movemask_epi8 (opaque) == 0xffff)
                    {
                        _mm_storeu_si128 (reinterpret_cast<__m128i*> (d),
                                          _mm_subs_epu8 (_mm_adds_epu8 (v, add), subtract));
                    }
                    else
                    {
                        for (int i = 0; i < 16; i += 4)
                            shiftPixel (s + i, d + i);
                    }
                }
            }
           #endif

            for (; x < src.width; ++x, s += stride, d += stride)
                shiftPixel (s, d);
        }
    }

    // A single-channel image has only alpha, which the adjustment keeps.
    void copyAlpha (const juce::Image::BitmapData& src, const juce::Image::BitmapData& dst)
    {
        for (int y = 0; y < src.height; ++y)
            for (int x = 0; x < src.width; ++x)
                *dst.getPixelPointer (x, y) = *src.getPixelPointer (x, y);
    }

    void shiftPixels (const juce::Image::BitmapData& src, const juce::Image::BitmapData& dst,
                      double red, double green, double blue, const WhiteBalanceKernel& whiteBalance)
    {
        switch (src.pixelFormat)
        {
            case juce::Image::RGB:           shiftRGB  (src, dst, ShiftTables (red, green, blue), whiteBalance); break;
            case juce::Image::ARGB:
                if (whiteBalance.isIdentity())
                    shiftARGB (src, dst, ShiftTables (red, green, blue));
                else
                    balanceAndShiftARGB (src, dst, ShiftTables (red, green, blue), whiteBalance);
                break;
            case juce::Image::SingleChannel: copyAlpha (src, dst); break;
            case juce::Image::UnknownFormat:
            default:                         jassertfalse; break;
        }
    }
}

//==============================================================================
juce::Image ColourAdjust::newImageLike (const juce::Image& image)
{
    return juce::Image (image.getFormat(), image.getWidth(), image.getHeight(), false,
                        *image.getPixelData()->createType());
}

double ColourAdjust::offsetFor (double percentage) noexcept
{
    if (std::isnan (percentage))
        return 0.0;

    return (percentage / 100.0) * 255.0;
}

void ColourAdjust::applyShift (DeepImage& image, double red, double green, double blue)
{
    applyShift (image, red, green, blue, WhiteBalanceKernel());
}

void ColourAdjust::applyShift (DeepImage& image, double red, double green, double blue,
                               const WhiteBalanceKernel& whiteBalance)
{
    if (! image.isValid())
        return;

    // One table per channel, as for 8 bits: a 16-bit table is 128 KB, far
    // less than the picture, and the same sum is computed once per value.
    // The white balance takes them in its pass.
    const int maxValue = image.maxValue();
    WhiteBalanceKernel::DeepTables tables;
    const double percentages[3] = { red, green, blue };

    for (size_t c = 0; c < 3; ++c)
    {
        const auto offset = std::isnan (percentages[c]) ? 0.0 : (percentages[c] / 100.0) * (double) maxValue;
        tables[c].resize ((size_t) maxValue + 1);

        for (int v = 0; v <= maxValue; ++v)
            tables[c][(size_t) v] = (juce::uint16) (int) juce::jlimit (0.0, (double) maxValue, (double) v + offset);
    }

    whiteBalance.apply (image, tables);
}

ColourAdjust::ChannelTable ColourAdjust::channelTable (double percentage) noexcept
{
    const auto offset = offsetFor (percentage);
    ChannelTable values {};

    for (int v = 0; v < 256; ++v)
    {
        // Limiting in double before truncating gives the same as truncating
        // and then limiting, for every sum, and cannot overflow an int.
        const auto sum = (double) v + offset;
        values[(size_t) v] = (juce::uint8) (int) juce::jlimit (0.0, 255.0, sum);
    }

    return values;
}

juce::Rectangle<int> ColourAdjust::fittedSize (int width, int height, juce::Rectangle<int> fitBox) noexcept
{
    if (fitBox.getWidth() <= 0 || fitBox.getHeight() <= 0 || width <= 0 || height <= 0)
        return {};

    const auto w = (double) width, h = (double) height;
    const auto boxW = (double) fitBox.getWidth(), boxH = (double) fitBox.getHeight();

    if (w <= boxW && h <= boxH)
        return { width, height };

    const auto s = std::max (h / boxH, w / boxW);

    // A very long, thin image would otherwise lose its short side altogether.
    return { juce::jmax (1, (int) (w / s)), juce::jmax (1, (int) (h / s)) };
}

juce::Image ColourAdjust::fitToBox (const juce::Image& source, juce::Rectangle<int> fitBox)
{
    if (! source.isValid())
        return {};

    const auto size = fittedSize (source.getWidth(), source.getHeight(), fitBox);

    if (size.isEmpty())
        return {};

    if (size == source.getBounds().withZeroOrigin())
        return source;

    // What Image::rescaled does, but on a cleared image: rescaled leaves an RGB
    // destination uninitialised, and the filter blends a trace of that memory
    // into the last column, which then differs from one call to the next.
    juce::Image reduced (source.getFormat(), size.getWidth(), size.getHeight(), true,
                         *source.getPixelData()->createType());

    {
        juce::Graphics g (reduced);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImageTransformed (source, juce::AffineTransform::scale ((float) size.getWidth()  / (float) source.getWidth(),
                                                                      (float) size.getHeight() / (float) source.getHeight()),
                                false);
    }

    return reduced;
}

void ColourAdjust::applyShift (const juce::Image& source, const juce::Image& destination,
                               double red, double green, double blue)
{
    applyShift (source, destination, red, green, blue, WhiteBalanceKernel());
}

void ColourAdjust::applyShift (const juce::Image& source, const juce::Image& destination,
                               double red, double green, double blue, const WhiteBalanceKernel& whiteBalance)
{
    if (! source.isValid() || ! destination.isValid()
         || source.getFormat() != destination.getFormat()
         || source.getBounds() != destination.getBounds())
    {
        jassertfalse;
        return;
    }

    if (source.getPixelData() == destination.getPixelData())
    {
        const juce::Image::BitmapData data (destination, juce::Image::BitmapData::readWrite);
        shiftPixels (data, data, red, green, blue, whiteBalance);
        return;
    }

    const juce::Image::BitmapData src (source, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData dst (destination, juce::Image::BitmapData::writeOnly);
    shiftPixels (src, dst, red, green, blue, whiteBalance);
}

juce::Image ColourAdjust::adjust (const juce::Image& source, double red, double green, double blue,
                                  std::optional<juce::Rectangle<int>> fitBox)
{
    return adjust (source, red, green, blue, WhiteBalanceKernel(), fitBox);
}

juce::Image ColourAdjust::adjust (const juce::Image& source, double red, double green, double blue,
                                  const WhiteBalanceKernel& whiteBalance, std::optional<juce::Rectangle<int>> fitBox)
{
    if (! source.isValid())
        return {};

    auto working = fitBox.has_value() ? fitToBox (source, *fitBox) : source;

    if (! working.isValid())
        return {};

    if (working.getPixelData() != source.getPixelData() && working.getReferenceCount() == 1)
    {
        // A freshly reduced image is private already: shift it in place.
        applyShift (working, working, red, green, blue, whiteBalance);
        return working;
    }

    auto result = newImageLike (working);
    applyShift (working, result, red, green, blue, whiteBalance);
    return result;
}

} // namespace ochrella::imaging
