/*
 * Works out a preview window's starting size and resize limits from the picture and the free
 * screen area. With a picture the minimum equals the starting size, so the window can grow but not
 * shrink.
 */
#include "PreviewWindowRules.h"
#include <algorithm>

namespace PreviewWindowRules
{
    Size sizeFor (int imageWidth, int imageHeight, int areaWidth, int areaHeight)
    {
        Size s;
        // Also keeps the lower bound of the clamps below from exceeding the upper.
        areaWidth = std::max (areaWidth, minimumSide);
        areaHeight = std::max (areaHeight, minimumSide);

        if (imageWidth <= 0 || imageHeight <= 0)
        {
            s.width = s.height = s.minWidth = s.minHeight = minimumSide;
            s.maxWidth = areaWidth;
            s.maxHeight = areaHeight;
            return s;
        }

        // Whole-number division: 6000 x 2000 gives 3, and an area of 1920 x 1080 then yields 1920
        // x 360.
        const int ratio = imageWidth / imageHeight;

        if (ratio >= 1)
        {
            const int heightLimit = (int) ((double) areaHeight / (double) ratio);
            s.width = s.minWidth = std::min (imageWidth, areaWidth);
            s.height = s.minHeight = std::min (imageHeight, heightLimit);
            s.maxWidth = areaWidth;
            s.maxHeight = heightLimit;
            return s;
        }

        const double scale = std::min ({ 1.0, (double) areaWidth / imageWidth, (double) areaHeight / imageHeight });
        s.width = s.minWidth = std::clamp ((int) (imageWidth * scale), minimumSide, areaWidth);
        s.height = s.minHeight = std::clamp ((int) (imageHeight * scale), minimumSide, areaHeight);
        s.maxWidth = areaWidth;
        s.maxHeight = areaHeight;
        return s;
    }
}
