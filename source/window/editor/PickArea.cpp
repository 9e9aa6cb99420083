/*
 * Maps a press and release on a view to a rectangle of whole photo pixels. shownRectangle gives
 * the fitted picture's place in the view, and inPhoto takes such a rectangle and scales the two
 * points by photo size over shown size. Both answer unusable sizes with an empty rectangle.
 */
#include "window/editor/PickArea.h"
#include <cmath>

namespace ochrella::window
{

juce::Rectangle<float> PickArea::shownRectangle (juce::Rectangle<int> viewBounds, juce::Point<int> pictureSize)
{
    if (pictureSize.x <= 0 || pictureSize.y <= 0)
        return {};

    // The origin is dropped, so the result is relative to the view's own corner, not its parent's.
    return juce::RectanglePlacement (juce::RectanglePlacement::centred)
             .appliedTo (juce::Rectangle<float> ((float) pictureSize.x, (float) pictureSize.y),
                         viewBounds.withZeroOrigin().toFloat());
}

juce::Rectangle<int> PickArea::inPhoto (juce::Rectangle<float> shown, juce::Point<int> photoSize,
                                        juce::Point<float> from, juce::Point<float> to)
{
    // Only the press must lie on the picture; a drag may be released outside it and is cut to the
    // photo below.
    if (shown.isEmpty() || photoSize.x <= 0 || photoSize.y <= 0 || ! shown.contains (from))
        return {};

    const double scale = photoSize.x / (double) shown.getWidth();
    auto toPhoto = [&] (juce::Point<float> p)
    {
        return juce::Point<double> ((p.x - shown.getX()) * scale, (p.y - shown.getY()) * (photoSize.y / (double) shown.getHeight()));
    };

    const auto a = toPhoto (from), b = toPhoto (to);
    juce::Rectangle<double> area;

    if (from.getDistanceFrom (to) <= 3.0f)
    {
        // With a 4000 px wide photo shown 400 wide, scale is 10 and a click covers 50 px; at scale
        // 1 the 5 px would be too few, so it covers 9.
        const double side = juce::jmax ((double) minimumSide, std::ceil (clickSideInView * scale));
        area = juce::Rectangle<double> (side, side).withCentre (a);
    }
    else
    {
        // What the drag covered of the photo, widened to the smallest side.
        area = juce::Rectangle<double> (a, b).getIntersection ({ 0.0, 0.0, (double) photoSize.x, (double) photoSize.y });
        area = area.withSizeKeepingCentre (juce::jmax (area.getWidth(), (double) minimumSide),
                                           juce::jmax (area.getHeight(), (double) minimumSide));
    }

    // Whole pixels, moved (not cut) to lie within the photo where it is large enough.
    auto pixels = area.toNearestInt();
    // The size is limited first, so that the move that follows can always fit: a photo 6 px wide
    // gives an area 6 px wide.
    pixels = pixels.withWidth (juce::jmin (pixels.getWidth(), photoSize.x))
                   .withHeight (juce::jmin (pixels.getHeight(), photoSize.y));
    return pixels.constrainedWithin ({ 0, 0, photoSize.x, photoSize.y });
}

} // namespace ochrella::window
