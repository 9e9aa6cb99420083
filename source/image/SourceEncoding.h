#pragma once

// How a source file was compressed, as far as a save to the same format
// needs it to keep what the photographer chose: a TIFF's scheme, whether a
// WebP, HEIF, AVIF or JPEG XL was coded without loss, and how many bits a
// lossy one spent per pixel, so that its copy comes out about as large (and
// as good) rather than at some fixed quality.
struct SourceEncoding
{
    int tiffCompression = 0;     // libtiff's COMPRESSION_ number of a TIFF source; 0 for others
    bool associatedAlpha = false;   // a TIFF source stored its colours premultiplied by alpha
    bool lossless = false;       // a WebP, HEIF, AVIF or JPEG XL source coded without loss
    double bitsPerPixel = 0.0;   // the source's compressed size per pixel; 0 when unknown
    int chromaSubsampling = 0;   // a HEIF or AVIF source's: 420, 422 or 444; 0 when unknown
    int otherPages = 0;          // a TIFF's pages after the first: a save writes the first alone
};
