#include "batch/planning/PhotoMemoryEstimate.h"
#include "imaging/formats/FormatTable.h"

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

        // The whole save over opening alone, in sixteenths, as the format's
        // row gives it; a format a batch does not write counts as the largest.
        int sixteenthsFor (ImageFileIO::Format format) noexcept
        {
            const auto* row = FormatTable::find (format);
            return row != nullptr && row->facts.writable ? row->facts.saveMemorySixteenths : 64;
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
        const auto depth = ImageFileIO::holdsDeepSamples (format) ? ImageFileIO::Depth::deep : ImageFileIO::Depth::eightBits;
        return forOpening (format, ImageFileIO::memoryToOpen (source, depth));
    }
}

} // namespace ochrella::batch
