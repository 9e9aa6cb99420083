#pragma once

#include <jxl/parallel_runner.h>

#include <cstddef>

namespace ochrella::imaging
{

// The threads libjxl's decoder and encoder split their work over, at most a
// few (several saves may run at once). Each run starts its threads and
// joins them before returning, so that everything a run's tasks write is
// ordered before what follows, as the thread sanitizer sees it too (libjxl's
// own runners hand work over through atomics it cannot see into).
class JxlThreadRunner
{
public:
    explicit JxlThreadRunner (size_t threads) noexcept   { setThreads (threads); }

    void setThreads (size_t threads) noexcept;

    // libjxl's JxlParallelRunner, with a JxlThreadRunner as runner_opaque.
    static JxlParallelRetCode run (void* runner, void* jpegxlOpaque, JxlParallelRunInit init,
                                   JxlParallelRunFunction function, uint32_t startRange, uint32_t endRange);

private:
    size_t numThreads = 1;
};

} // namespace ochrella::imaging
