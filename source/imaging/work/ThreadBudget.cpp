/*
 * Divides the cores among the photos in progress through one process-wide atomic count, which
 * Share objects raise while they live.
 */
#include "imaging/work/ThreadBudget.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include <sched.h>

namespace ochrella::imaging
{

namespace
{
    std::atomic<int> sharing { 0 };
}

int ThreadBudget::numCores()
{
    cpu_set_t set;

    if (::sched_getaffinity (0, sizeof (set), &set) == 0 && CPU_COUNT (&set) > 0)
        return CPU_COUNT (&set);

    return std::max (1, (int) std::thread::hardware_concurrency());
}

int ThreadBudget::perPhoto()
{
    // Eight cores and three photos give 2 threads each; sixteen photos still give 1.
    return std::max (1, numCores() / std::max (1, sharing.load()));
}

int ThreadBudget::photosSharing() noexcept
{
    return sharing.load();
}

ThreadBudget::Share::Share (int photosAtOnce) noexcept
    : photos (std::max (1, photosAtOnce))
{
    sharing += photos;
}

ThreadBudget::Share::~Share()
{
    sharing -= photos;
}

void ThreadBudget::Share::setPhotos (int photosAtOnce) noexcept
{
    const int now = std::max (1, photosAtOnce);
    // Only the difference is added, so other shares stay counted.
    sharing += now - photos;
    photos = now;
}

} // namespace ochrella::imaging
