/*
 * Settles the white balance for one decoded photo, trying the cheapest source first: a value fixed
 * in the setting, then an automatic estimate, then the photo's neutral areas. The two measured
 * routes share a colour space built from the photo's ICC profile. Each route works on the deep
 * pixels when they are valid and on the 8-bit image otherwise, and neutral areas given as shares
 * are first turned into pixels of that same picture.
 */
#include "imaging/export/PhotoWhiteBalance.h"

#include "imaging/analysis/WhiteBalanceEstimate.h"

#include <cmath>

namespace ochrella::imaging
{

namespace PhotoWhiteBalance
{
    namespace
    {
        // Auto measures the picture as the window shows it: a deep photo
        // through a small 8-bit copy, every step-th pixel (enough for the
        // estimate, which reduces the picture much further).
        juce::Image eightBitCopy (const DeepImage& deep)
        {
            // Rounded up, so the copy's longer side never exceeds the limit: 6000 x 4000 gives
            // 7023 / 1024 = 6, and a photo of 1024 or less keeps step 1.
            const int step = std::max (1, (std::max (deep.width, deep.height) + autoCopyLongestSide - 1) / autoCopyLongestSide);
            // Also rounded up, which still keeps the last sample inside: 6000 / 6 gives 1000
            // columns, the last read at 999 * 6 = 5994.
            const int w = (deep.width + step - 1) / step, h = (deep.height + step - 1) / step;
            juce::Image copy (juce::Image::RGB, w, h, false);
            const juce::Image::BitmapData data (copy, juce::Image::BitmapData::writeOnly);
            const double scale = 255.0 / deep.maxValue();

            for (int y = 0; y < h; ++y)
            {
                const auto* line = deep.line (y * step);

                for (int x = 0; x < w; ++x)
                {
                    const auto* s = line + (size_t) (x * step) * (size_t) deep.channels;
                    data.setPixelColour (x, y, juce::Colour ((juce::uint8) std::lround (s[0] * scale),
                                                             (juce::uint8) std::lround (s[1] * scale),
                                                             (juce::uint8) std::lround (s[2] * scale)));
                }
            }

            return copy;
        }

        Chosen automatic (const ImageFileIO::Photo& photo, const PhotoColourSpace& space)
        {
            const auto estimate = photo.deep.isValid() ? WhiteBalanceEstimate::of (eightBitCopy (photo.deep), space.curve)
                                                       : WhiteBalanceEstimate::of (photo.image, space.curve);
            // Nothing can come out in two ways, no proposal or a light that ofLight turns down;
            // the abstention below tells them apart.
            const auto proposed = estimate.proposes() ? WhiteBalance::ofLight (estimate.white) : std::nullopt;

            if (proposed.has_value())
                return { { proposed, {}, {} }, {} };

            // Neutral rather than nothing, since an empty white balance means that the areas
            // failed.
            return { { WhiteBalance::neutral(), {}, {} },
                     estimate.proposes() ? juce::String (WhiteBalanceEstimate::beyondRange) : estimate.abstention };
        }

        std::vector<juce::Rectangle<int>> areasOf (const ImageFileIO::Photo& photo, const WhiteBalanceSetting& setting)
        {
            // Shares win: once there is one, the pixel areas are ignored.
            if (setting.neutralShares.empty())
                return setting.neutralAreas;

            const int width = photo.deep.isValid() ? photo.deep.width : photo.image.getWidth();
            const int height = photo.deep.isValid() ? photo.deep.height : photo.image.getHeight();
            std::vector<juce::Rectangle<int>> areas;

            for (const auto& share : setting.neutralShares)
                areas.push_back (areaOf (share, width, height));

            return areas;
        }
    }

    Chosen of (const ImageFileIO::Photo& photo, const WhiteBalanceSetting& setting)
    {
        // Leaves before the profile is read, as a fixed value needs nothing from the photo.
        if (! setting.measuredOnEachPhoto())
            return { { setting.value, setting.curves, {} }, {} };

        const auto space = PhotoColourSpace::fromProfile (photo.metadata.getIccProfile());

        if (setting.automatic)
            return automatic (photo, space);

        const auto areas = areasOf (photo, setting);

        // A share of a small photo may be too few pixels to trust.
        for (const auto& area : areas)
            if (area.getWidth() < NeutralArea::smallestSide || area.getHeight() < NeutralArea::smallestSide)
                return { { std::nullopt, {}, "the neutral area " + NeutralArea::describe (area) + " is too small (at least "
                                                 + juce::String (NeutralArea::smallestSide) + " x "
                                                 + juce::String (NeutralArea::smallestSide) + " pixels)" }, {} };

        return { photo.deep.isValid() ? NeutralArea::measureGreys (photo.deep, areas, space)
                                      : NeutralArea::measureGreys (photo.image, areas, space), {} };
    }

    juce::Rectangle<int> areaOf (const juce::Rectangle<double>& share, int width, int height)
    {
        // Clamped first, so a share reaching past the picture ends at its border.
        const auto edge = [] (double s, int size) { return (int) std::lround (juce::jlimit (0.0, 1.0, s) * size); };
        const int left = edge (share.getX(), width), top = edge (share.getY(), height);
        // Sizes are differences of rounded edges, so neighbouring shares meet exactly: halves of 5
        // pixels become 3 and 2, where rounding each width would give 3 and 3.
        return { left, top, edge (share.getRight(), width) - left, edge (share.getBottom(), height) - top };
    }
}

}   // namespace ochrella::imaging
