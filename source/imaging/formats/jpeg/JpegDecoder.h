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

private:
    class Reader;   // the libjpeg state, kept out of this header

    JpegDecoder() = delete;
};

} // namespace ochrella::imaging
