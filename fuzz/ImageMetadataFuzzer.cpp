// Feeds arbitrary bytes, as a source file, to the metadata path: reading the
// metadata and the Orientation, then copying them into a freshly encoded JPEG
// and PNG as a save does. Any crash, sanitizer report, leak or hang is a
// fault; so is a result that breaks the promises callers rely on: an
// Orientation outside 1 to 8, contents alongside a problem, a failed copy
// that changed the file or gave no reason, or a copy whose picture no longer
// decodes exactly as it did without the metadata. The same bytes, as a JPEG
// saved without re-compression, lose at most their EXIF thumbnail: every
// segment stays, and all from the first scan on is as it was.
#include "imaging/formats/ImageFileIO.h"
#include "imaging/metadata/ImageMetadata.h"
#include "imaging/pixels/ImageOrientation.h"
#include "imaging/formats/jpeg/JpegSegments.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace ochrella::imaging;

namespace
{
struct Target
{
    ImageFileIO::Format format;
    juce::MemoryBlock encoded;
    juce::Image decoded;
};

// A small picture, encoded once in each format the program writes.
const std::vector<Target>& targets()
{
    static const auto made = []
    {
        juce::Image picture (juce::Image::RGB, 8, 6, false);

        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
                picture.setPixelAt (x, y, juce::Colour ((juce::uint8) (x * 30), (juce::uint8) (y * 40), 90));

        std::vector<Target> result;

        for (auto format : { ImageFileIO::Format::jpeg, ImageFileIO::Format::png })
        {
            Target t { format, {}, {} };

            if (! ImageFileIO::encode (picture, format, t.encoded))
                __builtin_trap();

            t.decoded = ImageFileIO::loadFromMemory (t.encoded.getData(), t.encoded.getSize()).image;
            result.push_back (std::move (t));
        }

        return result;
    }();

    return made;
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (! a.isValid() || ! b.isValid() || a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto metadata = ImageMetadata::readFromMemory (data, size);

    if (! ImageOrientation::isValid (metadata.getOrientation()))
        __builtin_trap();

    if (metadata.hasContents() && metadata.getProblem().isNotEmpty())
        __builtin_trap();

    for (const auto& target : targets())
    {
        auto copy = target.encoded;
        juce::String reason;

        if (! metadata.writeInto (copy, 8, 6, reason))
        {
            if (reason.isEmpty() || copy != target.encoded)
                __builtin_trap();

            continue;
        }

        if (reason.isNotEmpty())
            __builtin_trap();

        // The copy's Orientation is 1 (or absent), so it opens as it was.
        const auto reopened = ImageFileIO::loadFromMemory (copy.getData(), copy.getSize());

        if (! samePixels (reopened.image, target.decoded))
            __builtin_trap();
    }

    const auto segments = JpegSegments::header (data, size);

    if (! segments.empty())
    {
        juce::MemoryBlock jpeg (data, size);
        ImageMetadata::dropExifThumbnail (jpeg);
        const auto* b = static_cast<const std::uint8_t*> (jpeg.getData());
        const auto after = JpegSegments::header (b, jpeg.getSize());
        const auto scan = segments.back().start + segments.back().size;

        if (after.size() != segments.size() || jpeg.getSize() > size)
            __builtin_trap();

        const auto scanAfter = after.back().start + after.back().size;

        if (jpeg.getSize() - scanAfter != size - scan || std::memcmp (b + scanAfter, data + scan, size - scan) != 0)
            __builtin_trap();
    }

    return 0;
}
