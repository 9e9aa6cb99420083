#pragma once

#include <juce_core/juce_core.h>

namespace ochrella::batch
{

// The memory a batch admits its photos within: what the system lets this
// process take when the batch starts (SystemMemory: its control group's
// limit, MemAvailable, ulimit -v and -d, the smallest of them), less
// headroom for what no photo's estimate counts (the allocator's own pages,
// the libraries' tables, other programs starting meanwhile).
namespace MemoryBudget
{
    juce::int64 forBatch();

    // The budget left out of `available` bytes: an eighth of them, and 128 MB, kept back.
    juce::int64 within (juce::int64 available) noexcept;
}

} // namespace ochrella::batch
