#include "batch/running/AllocatorArenas.h"

#include <algorithm>
#include <cstddef>

#include <dlfcn.h>

namespace ochrella::batch
{

namespace AllocatorArenas
{
    namespace
    {
        using Mallctl = int (*) (const char*, void*, size_t*, void*, size_t);

        // Looked up rather than linked: the libraries do not depend on the
        // allocator the program chose.
        Mallctl findMallctl() noexcept
        {
            return reinterpret_cast<Mallctl> (::dlsym (RTLD_DEFAULT, "mallctl"));
        }
    }

    void prepare (int threads) noexcept
    {
        const auto mallctl = findMallctl();

        if (mallctl == nullptr)
            return;

        unsigned automatic = 0, own = 0;
        size_t size = sizeof (unsigned);

        if (mallctl ("opt.narenas", &automatic, &size, nullptr, 0) != 0
             || mallctl ("thread.arena", &own, &size, nullptr, 0) != 0)
            return;

        // Moving this thread to an arena makes it when it does not exist yet.
        const auto wanted = std::min (automatic, (unsigned) std::max (1, threads));

        for (unsigned arena = 0; arena < wanted; ++arena)
            (void) mallctl ("thread.arena", nullptr, nullptr, &arena, sizeof (arena));

        (void) mallctl ("thread.arena", nullptr, nullptr, &own, sizeof (own));
    }

    void releaseFreed() noexcept
    {
        // 4096 names every arena (MALLCTL_ARENAS_ALL).
        if (const auto mallctl = findMallctl())
            (void) mallctl ("arena.4096.purge", nullptr, nullptr, nullptr, 0);
    }
}

} // namespace ochrella::batch
