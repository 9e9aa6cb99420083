#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ochrella::imaging
{

// What a shift of a JPEG's DC coefficients did, and what it found, per frame
// component: the delta added to each DC coefficient, the DC quantiser, and
// how many blocks have each DC value - the blocks' means, from which
// JpegClipRule judges what a shift clips. The scan patch and the coefficient
// re-coding both fill it; values are in the component's quantised units.
struct JpegDcCensus
{
    // The DC values an 8-bit frame can code, counted at value + countOffset.
    static constexpr int countOffset = 2048;
    static constexpr int countRange = 2 * countOffset;

    int numComponents = 0;
    std::array<int, 4> deltas {};
    std::array<int, 4> quantisers {};
    std::array<std::vector<std::uint32_t>, 4> counts;   // countRange each, for the components counted

    // Room, all zero, to count every DC value of a component.
    void prepareCounts (int component);

    // How many blocks of a component were counted: the picture's size in blocks.
    std::int64_t blocksOf (int component) const;
};

} // namespace ochrella::imaging
