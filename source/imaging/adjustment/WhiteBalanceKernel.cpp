#include "imaging/adjustment/WhiteBalanceKernel.h"
#include "imaging/colour/ChromaticAdaptation.h"
#include "imaging/colour/LinearSrgb.h"

#include <cmath>
#include <vector>

namespace ochrella::imaging
{

WhiteBalanceKernel::WhiteBalanceKernel (const WhiteBalance& whiteBalance, const PhotoColourSpace& space,
                                        const Curves& greyCurves)
    : bent (! (greyCurves[0].isIdentity() && greyCurves[1].isIdentity() && greyCurves[2].isIdentity())),
      curve (space.curve), greys (greyCurves)
{
    identity = whiteBalance.isNeutral() && ! bent;

    if (bent)
        for (int c = 0; c < 3; ++c)
            for (int v = 0; v < 256; ++v)
                bentLinear[(size_t) c][(size_t) v] = linearBent (c, (float) v / 255.0f);

    if (whiteBalance.isNeutral())
        return;

    const auto light = Chromaticity::xyzOf (whiteBalance.lightWhite());
    const auto inXyz = ChromaticAdaptation::inXyz (ChromaticAdaptation::Method::cat16, light, LinearSrgb::whiteXyz());
    matrix = space.toXyz.inverse() * inXyz * space.toXyz;

    if (bent)
        matrix = ChromaticAdaptation::keepingGreys (matrix);

    for (size_t row = 0; row < 3; ++row)
        for (size_t column = 0; column < 3; ++column)
            m[row * 3 + column] = (float) matrix.rows[row][column];
}

float WhiteBalanceKernel::linearBent (int channel, float encoded) const noexcept
{
    return curve.linearise (channel, greys[(size_t) channel](encoded));
}

void WhiteBalanceKernel::apply (DeepImage& image) const
{
    if (identity || ! image.isValid())
        return;

    // The linear value of every sample value, once per channel: a 16-bit
    // table is 256 KB, far less than the picture, and the curve is
    // evaluated once per value rather than once per sample.
    const int maxValue = image.maxValue();
    const auto scale = (float) maxValue;
    std::vector<float> linear[3];

    for (int c = 0; c < 3; ++c)
    {
        linear[c].resize ((size_t) maxValue + 1);

        for (int v = 0; v <= maxValue; ++v)
            linear[c][(size_t) v] = bent ? linearBent (c, (float) v / scale) : curve.linearise (c, (float) v / scale);
    }

    const auto encoded = [&] (int channel, float value) noexcept {
        const auto e = curve.encode (channel, value) * scale + 0.5f;
        return (juce::uint16) (e > 0.0f ? juce::jmin (e, scale) : 0.0f);   // NaN too
    };

    const auto channels = (size_t) image.channels;

    for (int y = 0; y < image.height; ++y)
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
        }
    }
}

}   // namespace ochrella::imaging
