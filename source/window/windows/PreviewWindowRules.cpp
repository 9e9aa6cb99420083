/*
 * Turns an image's pixel size and the usable area into an opening size and resize limits. The
 * image's shape picks one of three cases, and the minimum side is applied after that.
 */
#include "window/windows/PreviewWindowRules.h"
#include <algorithm>

namespace ochrella::window
{

namespace PreviewWindowRules
{
    Size sizeFor (int imageWidth, int imageHeight, int areaWidth, int areaHeight)
    {
        areaWidth = std::max (areaWidth, minimumSide);
        areaHeight = std::max (areaHeight, minimumSide);

        int width = minimumSide, height = minimumSide;
        int maxWidth = areaWidth, maxHeight = areaHeight;

        if (imageWidth > 0 && imageHeight > 0)
        {
            // Integer division: 1000 x 2000 gives 0, 6000 x 2000 gives 3, which on 1920 x 1080
            // opens at 1920 x 360.
            const int ratio = imageWidth / imageHeight;

            if (ratio >= 1)
            {
                // The window may not be taller than the area shared out by the ratio.
                const int heightLimit = (int) ((double) areaHeight / (double) ratio);
                width = std::min (imageWidth, areaWidth);
                height = std::min (imageHeight, heightLimit);
                maxHeight = heightLimit;
            }
            else
            {
                // The 1.0 keeps small images from being enlarged; 1080 x 2160 on 1920 x 1080 gives
                // 0.5, so 540 x 1080.
                const double scale = std::min ({ 1.0, (double) areaWidth / imageWidth,
                                                 (double) areaHeight / imageHeight });
                width = (int) (imageWidth * scale);
                height = (int) (imageHeight * scale);
            }
        }

        Size s;
        s.width = s.minWidth = std::max (width, minimumSide);
        s.height = s.minHeight = std::max (height, minimumSide);
        s.maxWidth = std::max (maxWidth, s.minWidth);
        // A 4000 x 400 image on 1920 x 1080 has a height limit of 108; the minimum height of 160
        // lifts it.
        s.maxHeight = std::max (maxHeight, s.minHeight);
        return s;
    }
}

} // namespace ochrella::window
