/*
 * Sizes and sums the per-component histograms of DC values; component must be 0 to 3, and one
 * never prepared has no blocks.
 */
#include "imaging/lossless/JpegDcCensus.h"

namespace ochrella::imaging
{

void JpegDcCensus::prepareCounts (int component)
{
    counts[(std::size_t) component].assign ((std::size_t) countRange, 0);
}

std::int64_t JpegDcCensus::blocksOf (int component) const
{
    std::int64_t blocks = 0;

    for (auto n : counts[(std::size_t) component])
        blocks += n;

    return blocks;
}

} // namespace ochrella::imaging
