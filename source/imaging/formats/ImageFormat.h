#pragma once

#include "imaging/formats/DecodedImage.h"
#include "imaging/formats/SourceEncoding.h"
#include "imaging/metadata/MetadataBlocks.h"
#include "imaging/pixels/DeepImage.h"

#include <juce_graphics/juce_graphics.h>

namespace ochrella::imaging
{

class ByteSource;

// The formats the program knows, in no particular order (FormatTable keeps
// the order files are recognised in). end is not a format: it lets
// FormatTable check at compile time that every id has exactly one row.
enum class FormatId { none, png, jpeg, gif, tiff, webp, heif, avif, jxl, end };

// One image format: what the program says and lists about it, how it is
// recognised, and its decoder and encoders, all behind one shape. A format
// is one class deriving from this in its own folder plus one row in
// FormatTable; ImageFileIO holds no per-format code.
class ImageFormat
{
public:
    struct Facts
    {
        FormatId id = FormatId::none;
        juce::String name;               // as messages give it: "PNG", "JPEG XL"
        juce::StringArray extensions;    // lower case, without the dot; matched in any letter case
        juce::StringArray mimeTypes;     // the types the desktop entry offers to open
        bool listed = true;              // listed in folders, offered by the dialogs, taken by a batch
        bool writable = true;            // false: "<name> images cannot be saved"
        bool holdsDeepSamples = false;   // its encoder takes deep samples (encodeDeep)
        bool embedsMetadataBlocks = false;   // its encoder embeds them, where exiv2 cannot write the format
        int maxSide = 1000000;           // the longest side it holds; by default a limit that keeps a
                                         // line's buffers and the row count within plain int arithmetic
        // A batch save's peak over opening alone (ImageFileIO::memoryToOpen),
        // in sixteenths: the larger of the growth in address space and in
        // resident size that one job adds to an idle process, at 8 and 16
        // bits where the format holds both, rounded up (measured at 24 MP on
        // one job, whose codecs take every core; scripts/batch-memory.sh).
        int saveMemorySixteenths = 64;
    };

    explicit ImageFormat (Facts formatFacts) : facts (std::move (formatFacts)) {}
    virtual ~ImageFormat() = default;

    ImageFormat (const ImageFormat&) = delete;
    ImageFormat& operator= (const ImageFormat&) = delete;

    const Facts facts;

    // True when the first n bytes of a file (n may be anything from 1 up)
    // look like this format. The first row of FormatTable that says so
    // decodes the file.
    virtual bool sniff (const juce::uint8* header, size_t n) const noexcept = 0;

    // Reads source from its start: at Depth::eightBits the picture the
    // window shows (or deep samples, which ImageFileIO turns into it), at
    // Depth::deep the deep samples where the format keeps them. A failure
    // comes without a picture, whatever the decoder had made of it.
    DecodedImage decode (ByteSource& source, const DecodedImage::Limits& limits, DecodedImage::Depth depth) const;

    // Encodes the picture the window shows, valid and within maxSide. By
    // default through its 8-bit samples (encodeDeep); false when it fails.
    virtual bool encodePicture (const juce::Image& image, const SourceEncoding& sourceEncoding,
                                const MetadataBlocks& metadata, juce::MemoryBlock& result) const;

    // Encodes deep samples already at depthWrittenFor their depth; false
    // by default (a format that does not hold them).
    virtual bool encodeDeep (const DeepImage& image, const SourceEncoding& sourceEncoding,
                             const MetadataBlocks& metadata, juce::MemoryBlock& result) const;

    // The depth it writes samples of the given depth at: their own where it
    // holds it, else the nearest it holds. 8 by default.
    virtual int depthWrittenFor (int bitsPerSample) const noexcept;

    // True when a save that keeps depth reads this file's deep samples
    // rather than the picture shown, from the file's first n bytes (up to
    // 26, which reach past a PNG's header chunk). By default holdsDeepSamples.
    virtual bool savesReadDeep (const juce::uint8* header, size_t n) const noexcept;

    // What the file's size says of its coding, for a decoder that does not
    // say it itself (bitsPerPixel is set already): by default lossless.
    virtual void codingFromSize (SourceEncoding& encoding) const noexcept;

    // What the file's header says of its coding beyond that, for a save
    // from its picture decoded already to code it as a save from the file
    // does (read from source's start): nothing by default.
    virtual void codingFromHeader (ByteSource& source, SourceEncoding& encoding) const;

protected:
    // The format's decoder, as decode describes it; a picture it leaves
    // beside a failure (the rows decoded before the fault) is dropped.
    virtual DecodedImage decodeWithCodec (ByteSource& source, const DecodedImage::Limits& limits,
                                          DecodedImage::Depth depth) const = 0;
};

} // namespace ochrella::imaging
