#include "batch/planning/PhotoMemoryEstimate.h"

using namespace ochrella::imaging;

namespace ochrella::batch
{

namespace PhotoMemoryEstimate
{
    namespace
    {
        // What any photo takes besides its pixels: the allocator's arenas
        // for its threads, the codecs' tables, a thread's stack.
        constexpr juce::int64 base = (juce::int64) 48 << 20;

        // The whole save over opening alone, in sixteenths: the larger of
        // the growth in address space and in resident size that one job
        // adds to an idle process, over ImageFileIO::memoryToOpen, at 8 and
        // 16 bits where the format holds both, rounded up (measured at 24 MP
        // on one job, whose codecs take every core: the most threads, each
        // with its stack; scripts/batch-memory.sh).
        int sixteenthsFor (ImageFileIO::Format format) noexcept
        {
            using Format = ImageFileIO::Format;

            switch (format)
            {
                case Format::jpeg:  return 26;   // 1.52
                case Format::png:   return 42;   // 2.42 (its strip threads' stacks)
                case Format::tiff:  return 40;   // 2.38
                case Format::webp:  return 26;   // 1.54
                case Format::heif:  return 64;   // 3.79 (x265's pool)
                case Format::avif:  return 60;   // 3.54
                case Format::jxl:   return 60;   // 3.52
                case Format::gif:
                case Format::none:
                default:            return 64;   // not written by a batch: the largest
            }
        }
    }

    juce::int64 forOpening (ImageFileIO::Format format, juce::int64 openingNeed)
    {
        if (openingNeed > ImageFileIO::memoryLimit())
            return base;

        return base + openingNeed / 16 * sixteenthsFor (format);
    }

    juce::int64 forPhoto (const std::filesystem::path& source)
    {
        const auto format = ImageFileIO::formatForPath (source);
        const auto depth = ImageFileIO::holdsDeepSamples (format) ? ImageFileIO::Depth::own : ImageFileIO::Depth::eightBits;
        return forOpening (format, ImageFileIO::memoryToOpen (source, depth));
    }
}

} // namespace ochrella::batch
