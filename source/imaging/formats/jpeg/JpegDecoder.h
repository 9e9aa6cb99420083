#pragma once

#include "imaging/formats/DecodedImage.h"

namespace ochrella::imaging
{

class ByteSource;

// Decodes a JPEG with libjpeg-turbo into the RGB image the framework's
// loader gives (CMYK files are converted here). The header is checked
// against the pixel cap and the file's length before any pixel memory is
// allocated, progressive files may have at most ImageFileIO::maxJpegScans
// scans, and the file must be intact up to its end marker.
class JpegDecoder
{
public:
    // Reads source from its start; when failure is set there is no image.
    static DecodedImage decode (ByteSource& source, const DecodedImage::Limits& limits);

    // Where a decode in bands puts its lines: RGB rows in the order an
    // RGB image stores its bytes, a band at a time, with no picture held.
    class LineSink
    {
    public:
        virtual ~LineSink() = default;

        // How many lines a band has, and how many lines the sink holds at
        // most (the memory a decode admits instead of the picture's).
        virtual int bandLines() const noexcept = 0;
        virtual int linesHeld() const noexcept = 0;

        // Before the first line, with the header read: false stops the
        // decode (Failure::unsupported) before any line is decoded.
        virtual bool start (int width, int height, const SourceEncoding& encoding) = 0;

        // Where lines firstLine .. firstLine + count - 1 go (count at most
        // bandLines), and then that they are there.
        virtual juce::uint8* rowsFor (int firstLine, int count, int& lineStride) = 0;
        virtual void filled (int firstLine, int count) = 0;
    };

    // As decode, the lines handed to sink band by band: the result has no
    // image, only its failure (none when every line was given), size and
    // encoding. A line may have reached the sink before a later fault.
    static DecodedImage decode (ByteSource& source, const DecodedImage::Limits& limits, LineSink& sink);

private:
    class Reader;   // the libjpeg state, kept out of this header

    JpegDecoder() = delete;
};

} // namespace ochrella::imaging
