#pragma once

#include "imaging/formats/ImageFileIO.h"

#include <filesystem>

namespace ochrella::batch
{

// About the most memory one photo of a batch takes while it is read,
// shifted and written again in its own format, worked out before it is
// read: what opening it takes (ImageFileIO::memoryToOpen, from its header),
// times what the whole save takes beside it for that format (the shift
// works in place; the encoder's buffers, the compressed file and the
// metadata come on top), measured on 24 MP photos of every format and
// depth (see the README's table and scripts/batch-memory.sh).
//
// A photo the decoder refuses for its memory (more than the per-photo
// limit) needs next to nothing: it is refused before anything is allocated.
namespace PhotoMemoryEstimate
{
    juce::int64 forPhoto (const std::filesystem::path& source);

    // The same from what opening a photo of that format takes.
    juce::int64 forOpening (imaging::ImageFileIO::Format format, juce::int64 openingNeed);
}

} // namespace ochrella::batch
