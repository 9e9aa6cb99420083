#pragma once

namespace ochrella::imaging
{

// How a source file was compressed, as far as a save to the same format
// needs it to keep what the photographer chose: a TIFF's scheme, whether a
// WebP, HEIF, AVIF or JPEG XL was coded without loss, and how many bits a
// lossy one spent per pixel, so that its copy comes out about as large (and
// as good) rather than at some fixed quality.
// The size a source declared for print: pixels per unit across (x) and down
// (y), as TIFF's and EXIF's XResolution, YResolution and ResolutionUnit
// hold it (unit 1: none, only the aspect; 2: inch; 3: centimetre). 0 where
// it declared none.
struct PrintResolution
{
    double x = 0.0, y = 0.0;
    int unit = 0;

    bool isDeclared() const noexcept   { return x > 0.0 || y > 0.0; }
};

// A JPEG source's coding, for a JPEG copy to keep its quality: the
// quantisation tables (in natural order, as libjpeg holds them), and each
// component's table and sampling factors. Only a YCbCr or greyscale source's
// is kept (components 3 or 1); 0 for any other source.
struct JpegCoding
{
    static constexpr int maxTables = 4, maxComponents = 3;

    int components = 0;
    int width = 0, height = 0;   // the source's as stored, before it was turned upright
    bool hasTable[maxTables] {};
    unsigned short tables[maxTables][64] {};
    int tableOf[maxComponents] {}, horizontal[maxComponents] {}, vertical[maxComponents] {};

    bool isKnown() const noexcept   { return components == 1 || components == 3; }
};

struct SourceEncoding
{
    // A colour space named by its parts rather than carried as a profile, as
    // a JPEG XL names Display P3 (libjxl's JxlColorEncoding, field by field),
    // for a JPEG XL copy to name the same one.
    struct NamedColours
    {
        bool known = false;   // false: sRGB, or a profile (carried as the metadata's ICC)
        int colourSpace = 0, whitePoint = 0, primaries = 0, transfer = 0, intent = 0;
        double white[2] {}, red[2] {}, green[2] {}, blue[2] {}, gamma = 0.0;
    };

    int tiffCompression = 0;     // libtiff's COMPRESSION_ number of a TIFF source; 0 for others
    bool associatedAlpha = false;   // a TIFF source stored its colours premultiplied by alpha
    bool lossless = false;       // a WebP, HEIF, AVIF or JPEG XL source coded without loss
    double bitsPerPixel = 0.0;   // the source's compressed size per pixel; 0 when unknown
    int chromaSubsampling = 0;   // a HEIF or AVIF source's: 420, 422 or 444; 0 when unknown
    int otherPages = 0;          // a TIFF's pages after the first: a save writes the first alone
    PrintResolution resolution;  // for a TIFF destination, which holds it in its own tags
    NamedColours colours;        // a JPEG XL source's colour space, when it names one other than sRGB
    JpegCoding jpeg;             // a JPEG source's tables and sampling
};

} // namespace ochrella::imaging
