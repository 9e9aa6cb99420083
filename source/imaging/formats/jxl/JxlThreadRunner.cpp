#include "imaging/formats/jxl/JxlThreadRunner.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace ochrella::imaging
{

void JxlThreadRunner::setThreads (size_t threads) noexcept
{
    numThreads = std::max<size_t> (1, threads);
}

JxlParallelRetCode JxlThreadRunner::run (void* runner, void* jpegxlOpaque, JxlParallelRunInit init,
                                         JxlParallelRunFunction function, uint32_t startRange, uint32_t endRange)
{
    if (startRange >= endRange)
        return 0;

    const auto& self = *static_cast<const JxlThreadRunner*> (runner);
    const auto workers = (size_t) std::min<uint64_t> (self.numThreads, (uint64_t) endRange - startRange);

    if (init (jpegxlOpaque, workers) != 0)
        return JXL_PARALLEL_RET_RUNNER_ERROR;

    std::atomic<uint64_t> next { startRange };
    std::atomic<bool> failed { false };

    // A task that cannot get its memory ends the run, not the process: the
    // other threads stop taking tasks and libjxl is told the run failed.
    const auto work = [&] (size_t thread)
    {
        try
        {
            for (auto value = next.fetch_add (1); value < endRange; value = next.fetch_add (1))
                function (jpegxlOpaque, (uint32_t) value, thread);
        }
        catch (...)
        {
            failed = true;
            next = endRange;
        }
    };

    std::vector<std::thread> helpers;

    // Fewer threads than wanted (when the system has none to give) only
    // leave more of the work to this one.
    try
    {
        helpers.reserve (workers - 1);

        for (size_t thread = 1; thread < workers; ++thread)
            helpers.emplace_back (work, thread);
    }
    catch (const std::exception&)
    {
    }

    work (0);

    for (auto& helper : helpers)
        helper.join();

    return failed ? JXL_PARALLEL_RET_RUNNER_ERROR : 0;
}

} // namespace ochrella::imaging
