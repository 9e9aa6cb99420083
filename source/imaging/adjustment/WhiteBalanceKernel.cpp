#include "imaging/adjustment/WhiteBalanceKernel.h"
#include "imaging/colour/ChromaticAdaptation.h"
#include "imaging/colour/LinearSrgb.h"
#include "imaging/work/ThreadBudget.h"

#include <atomic>
#include <cmath>
#include <system_error>
#include <thread>
#include <vector>

namespace ochrella::imaging
{

WhiteBalanceKernel::WhiteBalanceKernel (const WhiteBalance& whiteBalance, const PhotoColourSpace& space,
                                        const Curves& greyCurves)
    : bent (! (greyCurves[0].isIdentity() && greyCurves[1].isIdentity() && greyCurves[2].isIdentity())),
      curve (space.curve), greys (greyCurves)
{
    identity = whiteBalance.isNeutral() && ! bent;

    for (int c = 0; c < 3; ++c)
    {
        linearTables[(size_t) c] = curve.linearTable (c);
        encodeSteps[(size_t) c] = curve.encode8Steps (c);
    }

    if (whiteBalance.isNeutral())
        return;

    const auto light = Chromaticity::xyzOf (whiteBalance.lightWhite());
    const auto inXyz = ChromaticAdaptation::inXyz (ChromaticAdaptation::Method::cat16, light, LinearSrgb::whiteXyz());
    matrix = space.toXyz.inverse() * inXyz * space.toXyz;

    for (size_t row = 0; row < 3; ++row)
        for (size_t column = 0; column < 3; ++column)
            m[row * 3 + column] = (float) matrix.rows[row][column];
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
        const int threads = numPixels < pixelsForThreads ? 1 : juce::jlimit (1, numLines, ThreadBudget::perPhoto());

        if (threads <= 1)
        {
            work (0, numLines);
            return;
        }

        // Several bands per thread, so that one held up does not hold up the rest.
        const int bandLines = juce::jmax (1, numLines / (threads * 4));
        std::atomic<int> next { 0 };

        const auto worker = [&] {
            for (int first; (first = next.fetch_add (bandLines)) < numLines;)
                work (first, juce::jmin (numLines, first + bandLines));
        };

        std::vector<std::thread> helpers;

        try
        {
            for (int i = 1; i < threads; ++i)
                helpers.emplace_back (worker);
        }
        catch (const std::system_error&) {}

        worker();

        for (auto& t : helpers)
            t.join();
    }
}

void WhiteBalanceKernel::applyToLine (const juce::uint8* src, juce::uint8* dst, int numPixels, Layout layout,
                                      const Tables& after) const noexcept
{
    const auto& [stride, iR, iG, iB] = layout;
    const auto* tr = after[0].data();
    const auto* tg = after[1].data();
    const auto* tb = after[2].data();

    if (identity || bent || encodeSteps[0] == nullptr || encodeSteps[1] == nullptr || encodeSteps[2] == nullptr)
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

    // apply's arithmetic, in the same order, with the tables at hand.
    const auto* lr = linearTables[0];
    const auto* lg = linearTables[1];
    const auto* lb = linearTables[2];
    const auto* er = encodeSteps[0];
    const auto* eg = encodeSteps[1];
    const auto* eb = encodeSteps[2];
    const auto k = m;

    for (int x = 0; x < numPixels; ++x, src += stride, dst += stride)
    {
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

    splitLines (src.height, (juce::int64) src.width * src.height, [&] (int first, int end) {
        for (int y = first; y < end; ++y)
            applyToLine (src.getLinePointer (y), dst.getLinePointer (y), src.width, layout, after);
    });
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

    jassert (after[0].size() == (size_t) image.maxValue() + 1 && after[1].size() == after[0].size()
             && after[2].size() == after[0].size());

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

        for (; p < end; p += channels)
        {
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

    for (auto& table : linear)
        table.resize ((size_t) maxValue + 1);

    splitLines (maxValue + 1, (juce::int64) image.width * image.height, [&] (int first, int end) {
        for (size_t c = 0; c < 3; ++c)
            for (int v = first; v < end; ++v)
                linear[c][(size_t) v] = curve.linearise ((int) c, (float) v / scale);
    });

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
            float mixed[3] = { m[0] * r + m[1] * g + m[2] * b, m[3] * r + m[4] * g + m[5] * b,
                               m[6] * r + m[7] * g + m[8] * b };

            if (bent)
                for (int c = 0; c < 3; ++c)
                    mixed[c] = greys[(size_t) c](mixed[c]);

            p[0] = encoded (0, mixed[0]);
            p[1] = encoded (1, mixed[1]);
            p[2] = encoded (2, mixed[2]);

            if (after != nullptr)
            {
                p[0] = (*after)[0][p[0]];
                p[1] = (*after)[1][p[1]];
                p[2] = (*after)[2][p[2]];
            }
        }
    }
}

}   // namespace ochrella::imaging
