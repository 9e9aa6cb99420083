/*
 * Adds the frame to a client size: 200 x 100 with borders 30, 4, 4, 4 gives 208 x 134.
 */
#include "window/windows/WindowLimits.h"

namespace ochrella::window
{

namespace WindowLimits
{
    juce::Point<int> minimumWindowSize (int clientWidth, int clientHeight, juce::BorderSize<int> frame)
    {
        return { clientWidth + frame.getLeftAndRight(), clientHeight + frame.getTopAndBottom() };
    }
}

} // namespace ochrella::window
