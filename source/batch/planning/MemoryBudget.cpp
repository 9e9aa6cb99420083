/*
 * Takes headroom off the memory the system reports; an unlimited amount passes unchanged.
 */
#include "batch/planning/MemoryBudget.h"

#include "imaging/work/SystemMemory.h"

using namespace ochrella::imaging;

namespace ochrella::batch
{

namespace MemoryBudget
{
    juce::int64 within (juce::int64 available) noexcept
    {
        if (available == SystemMemory::unlimited)
            return available;

        constexpr juce::int64 kept = (juce::int64) 128 << 20;
        // 8192 MB leave 8192 - 1024 - 128 = 7040 MB; 100 MB would go negative, so the result is 1
        // byte.
        return juce::jmax<juce::int64> (1, available - available / 8 - kept);
    }

    juce::int64 forBatch()
    {
        return within (SystemMemory::available());
    }
}

} // namespace ochrella::batch
