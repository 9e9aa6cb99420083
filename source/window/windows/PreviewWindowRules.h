#pragma once

namespace ochrella::window
{

// Size and resize limits of the preview window for an image on a display
// whose usable area is areaWidth x areaHeight. Plain arithmetic, so it can be
// checked without a window.
namespace PreviewWindowRules
{
    struct Size
    {
        int width = 0, height = 0;
        int minWidth = 0, minHeight = 0;
        int maxWidth = 0, maxHeight = 0;
    };

    // No preview window is narrower or lower than this (unless the area is):
    // a smaller one would show little more than its title bar.
    constexpr int minimumSide = 160;

    // Landscape and square images (whole-number ratio r = width / height >= 1):
    // width min(image, area width), height min(image, area height / r); the
    // window may grow to area width x (area height / r) but not shrink.
    // Portrait images (r = 0): the image fitted into the area with its
    // proportions kept; the window may grow to the whole area.
    // No image (it could not be decoded): a minimumSide square, growable to
    // the whole area.
    // In every case each side is at least minimumSide, the window opens at its
    // minimum size, and the maximum is never below the minimum.
    Size sizeFor (int imageWidth, int imageHeight, int areaWidth, int areaHeight);
}

} // namespace ochrella::window
