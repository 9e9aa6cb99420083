#pragma once

namespace ochrella::batch
{

// The memory allocator (jemalloc, which both programs use outside the
// sanitizer builds) gives each new thread an arena, made on the thread's
// first allocation. jemalloc ends the process when it cannot make one, so
// under a memory limit a thread started once memory has run out (a codec's
// helper) would take the whole batch down instead of failing its photo.
// Made beforehand, while memory is there, the arenas are found ready: a
// thread takes one no other thread uses before a new one is made.
namespace AllocatorArenas
{
    // Makes sure at least `threads` arenas exist (at most as many as the
    // allocator has); nothing where the allocator is not jemalloc.
    void prepare (int threads) noexcept;

    // Hands the pages freed in every arena back to the system. Each arena
    // keeps what its threads freed for them to use again, out of reach of
    // a photo on another thread: where photos wait for memory, what the
    // finished ones held must be there for them.
    void releaseFreed() noexcept;
}

} // namespace ochrella::batch
