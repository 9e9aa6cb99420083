#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace ochrella::imaging
{

// The memory this process may still take, as the system would let it:
// the smallest of what its control group allows beyond what the group uses
// (cgroup v2's memory.max, v1's memory.limit_in_bytes, the tightest of the
// group and the groups above it), what the system has available
// (MemAvailable), and what the address-space and data limits (ulimit -v,
// ulimit -d) leave beyond what the process has mapped.
//
// A batch admits photos within it; a codec that ends the process when an
// allocation fails (libjxl, x265) is not called when what it needs is not
// there.
class SystemMemory
{
public:
    static constexpr juce::int64 unlimited = std::numeric_limits<juce::int64>::max();

    // Bytes; unlimited when nothing bounds it, none when even the files
    // that say cannot be read for want of memory.
    static juce::int64 available() noexcept;

    // The same from another root (a test's copy of /proc and /sys/fs/cgroup
    // laid out under one folder) and the given process limits
    // (RLIM_INFINITY as the system gives it for none).
    struct Limits
    {
        juce::uint64 addressSpace, data;
    };

    static juce::int64 available (const std::string& root, Limits limits);

    // True under ulimit -v or ulimit -d: the only bounds under which an
    // allocation fails rather than the process being killed when memory
    // runs out (the system overcommits; a cgroup's limit kills).
    static bool allocationsCanFail() noexcept;

    // Throws std::bad_alloc when fewer than `bytes` are available: for the
    // step before a library that cannot fail an allocation gracefully.
    static void require (juce::int64 bytes);
};

} // namespace ochrella::imaging
