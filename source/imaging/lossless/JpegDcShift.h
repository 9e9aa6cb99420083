#pragma once

#include <array>

namespace ochrella::imaging
{

// The arithmetic shared by the two ways a JPEG is shifted without being
// re-compressed: adding the same red, green and blue offset to every pixel
// adds a constant to each of Y, Cb and Cr (the JFIF colour transform is
// linear), and a constant added to a block moves only its DC coefficient,
// by 8 x offset / q in the component's quantised units.
namespace JpegDcShift
{
    // The whole levels the pixel path (ColourAdjust) adds to a channel that
    // does not clip: int (v + offset) truncates toward zero, which for any
    // sum that stays in 0..255 is v + floor (offset).
    struct LevelShifts
    {
        int red = 0, green = 0, blue = 0;

        bool isGrey() const noexcept   { return red == green && green == blue; }
    };

    LevelShifts levelShiftsFor (double redPercent, double greenPercent, double bluePercent) noexcept;

    // The shift in levels of a component: index 0, 1, 2 are Y, Cb, Cr of a
    // three-component JPEG; a greyscale JPEG's one component takes the common
    // shift (the caller checks isGrey first).
    double componentOffset (const LevelShifts& shifts, int component, int numComponents) noexcept;

    // The change of a quantised DC coefficient for an offset in levels,
    // rounded to a multiple of 2^successiveApproximation (a progressive DC
    // scan sends only the bits above that; the refinement scans keep theirs).
    int dcDelta (double offset, int quantiser, int successiveApproximation = 0) noexcept;
}

} // namespace ochrella::imaging
