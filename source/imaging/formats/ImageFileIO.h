#pragma once

#include <juce_graphics/juce_graphics.h>

#include "imaging/files/AtomicFileWriter.h"
#include "imaging/formats/DecodedImage.h"
#include "imaging/formats/ImageFormat.h"
#include "imaging/metadata/ImageMetadata.h"
#include "imaging/metadata/MetadataBlocks.h"
#include "imaging/formats/SourceEncoding.h"

#include <filesystem>

namespace ochrella::imaging
{

// Reading and writing image files safely. Every image the program reads comes
// from outside, so decoding never crashes, hangs or allocates without bound,
// and writing never leaves a half-written or lost file behind.
//
// The formats are the rows of FormatTable (PNG, JPEG, GIF, TIFF, WebP, HEIF,
// AVIF, JPEG XL), each an ImageFormat in its folder under formats/ with its
// own decoder and encoders, on libpng, libjpeg-turbo, giflib, libtiff,
// libwebp, libheif and libjxl (never the framework's own loaders, which
// crash or spin on damaged files). This class walks the table: a file is
// decoded by the first row that recognises its first bytes, written by the
// row its name's extension names, and it holds no per-format code. For valid
// files the decoders give exactly the pixels the framework's loaders give:
// an RGB image for opaque pictures, a premultiplied ARGB image when the file
// has alpha or a transparent colour. Only the first frame of a GIF, WebP or
// JPEG XL animation is read, and only the first page of a TIFF.
//
// A file that is cut short or damaged gives no image at all, never the part
// that decoded: a half-grey picture could otherwise be adjusted and saved as
// if it were whole. A PNG must be intact up to its IEND chunk, a JPEG up to
// its end marker, every strip or tile of a TIFF inside the file; of a GIF
// only the first frame is read, so damage after it does not matter. Flaws
// that cost no pixel are tolerated as the libraries tolerate them (a bad
// checksum in a PNG's text chunk, stray bytes between JPEG markers, surplus
// compressed data).
//
// Before any pixel memory is allocated the header is checked against the
// pixel cap and against the file's length (a file too short to hold that many
// pixels, even at the best compression its format allows, is incomplete), so
// the memory and time spent on any input are bounded. Progressive JPEGs may
// have at most maxJpegScans scans. Each decoder works out from the header
// what decoding will take at its peak (the picture, the library's own
// buffers, tiles, strips, the grid of a HEIF, the file itself) and refuses a
// file that needs more than memoryLimit(); a file whose coded picture is
// larger than the size it declares is damaged.
//
// "Deep" samples are a picture as its file stores it (DeepImage): at the
// file's depth, 8 bits included, with straight alpha; the window shows an
// 8-bit premultiplied copy, and a save to a format that holds them reads and
// writes the deep samples instead.
//
// The reasons given when nothing can be shown are these exact texts:
//   "the file does not exist", "not a regular file" (folders, FIFOs, devices
//   are never opened for reading), "no permission to read the file",
//   "cannot read the file", "the file is empty",
//   "not a PNG, JPEG, GIF, TIFF, WebP, HEIF, AVIF or JPEG XL image" (every
//   row's name), "the file is damaged",
//   "the file is incomplete", "the image is too large (W × H pixels)",
//   "the image uses an unsupported colour format",
//   "not enough memory to open the image",
//   "the image needs about N GB to open" (N MB below a gigabyte; beyond the
//   memory limit), "the image is made of too many pieces to open" (a HEIF
//   grid of more tiles than libheif decodes).
class ImageFileIO
{
public:
    // A format by its row's id in FormatTable (none: no format).
    using Format = FormatId;

    struct LoadResult
    {
        juce::Image image;    // invalid when the file could not be shown
        juce::String error;   // short reason when image is invalid
    };

    // The largest image decoded, in pixels: the biggest camera photos open,
    // absurd headers do not. 200 megapixels lets 100+ MP camera photos (and
    // 16000 x 12000 panoramas) open, while a 65500 x 65500 header (4.3
    // gigapixels, 17 GB as ARGB) is refused before anything is allocated.
    static constexpr juce::int64 maxPixels = 200 * 1000 * 1000;

    // More scans than any encoder writes for a real picture (one scan per
    // coefficient per component is 192); each scan costs a pass over the image.
    static constexpr int maxJpegScans = 256;

    // The memory one photo may take while it is decoded, for the whole
    // program (ochrella-cli's --memory-limit, the window's setting): 3 GB
    // unless set. Every 24-megapixel photo of any format and depth opens
    // within the default, and so does every 8-bit one within the pixel cap
    // but a JPEG XL (libjxl holds the whole frame as floating point).
    static constexpr juce::int64 defaultMemoryLimit = (juce::int64) 3 << 30;
    static constexpr juce::int64 minMemoryLimit = (juce::int64) 16 << 20;

    static void setMemoryLimit (juce::int64 bytes) noexcept;   // kept at minMemoryLimit at least
    static juce::int64 memoryLimit() noexcept;

    // About how many bytes opening the file at that depth takes at its peak,
    // worked out from its header as the decoder works it out, without
    // decoding any pixel, or what turning it upright takes (a copy of the
    // picture) when that is more;
    // a file that cannot be opened at all needs about its length. For a
    // batch, to admit photos within the memory it has.
    static juce::int64 memoryToOpen (const std::filesystem::path& file,
                                     DecodedImage::Depth depth = DecodedImage::Depth::deep);

    // The reason given for a photo that needs more than the limit.
    static juce::String needsMemoryReason (juce::int64 bytes);

    // Decodes by content (the first row of FormatTable that recognises the
    // file's first bytes, whatever its name says) and turns the picture
    // upright as the file's EXIF Orientation says (see ImageOrientation), so
    // that everything downstream sees the picture as it is meant to be seen.
    static LoadResult load (const juce::File& file);

    // What a save needs of its source, all from one opening of the file (a
    // file put in its place meanwhile cannot mix in): the picture upright,
    // its metadata and its permission bits. The path is taken as the bytes
    // it is.
    using Depth = DecodedImage::Depth;

    struct Photo
    {
        juce::Image image;
        DeepImage deep;   // instead of image: read with Depth::deep from a file a save reads deep (readsDeepSamples)
        SourceEncoding encoding;   // how the source was compressed, for a save to its format to keep
        juce::String error;
        ImageMetadata metadata;
        unsigned int permissions = 0666;
    };

    static Photo read (const std::filesystem::path& file, Depth depth = Depth::eightBits);

    // True when a save that keeps depth reads the file's deep samples rather
    // than the picture shown, as its format's row tells from the header: a
    // PNG deeper than 8 bits or with an alpha channel, and any TIFF, WebP,
    // HEIF, AVIF or JPEG XL (their depth, straight alpha and compression kept).
    static bool readsDeepSamples (const std::filesystem::path& file);

    // How file was compressed, for a save from its picture decoded already
    // (the window saving the photo it shows) to come out as a save from the
    // file does: its size per pixel of the picture's pixels, and whether it
    // lost nothing (a PNG or GIF) or is a JPEG, and a JPEG's tables and
    // sampling. Unknown (all zero) when the file cannot be read. A file
    // readsDeepSamples takes is read again by such a save, whose decoder
    // says more.
    static SourceEncoding encodingOf (const std::filesystem::path& file, juce::int64 pixels);

    // A file's bytes, read as read reads a file (the same reasons when it
    // cannot be), for a save that works on the encoded file itself.
    struct FileBytes
    {
        juce::MemoryBlock bytes;
        juce::String error;
        unsigned int permissions = 0666;
    };

    static FileBytes readBytes (const std::filesystem::path& file);

    // As read, from a file's bytes read already (permissions left at 0666).
    static Photo readFromMemory (const void* data, size_t size, Depth depth = Depth::eightBits);
    static LoadResult loadFromMemory (const void* data, size_t size);

    // As above with another pixel cap (the fuzz target keeps each run small).
    static LoadResult loadFromMemory (const void* data, size_t size, juce::int64 pixelLimit);

    // Decodes only: the pixels as stored, whatever the Orientation.
    static LoadResult loadAsStored (const juce::File& file);

    // The format whose row lists a file name's extension (letter case ignored).
    static Format formatForFile (const juce::File& file);
    static Format formatForPath (const std::filesystem::path& file);

    // The format's name as messages give it (its row's: "PNG", "JPEG XL";
    // empty for none).
    static juce::String formatName (Format format);

    // True for the files the program lists in a folder, offers in its
    // dialogs and adjusts in a batch: the extensions of the rows marked
    // listed (every format but GIF), letter case ignored (cameras write
    // IMG_0042.JPG).
    static bool hasListedExtension (const std::filesystem::path& file);

    // Those extensions as the dialogs' pattern, in the table's order:
    // "*.png;*.jpg;*.jpeg;*.tif;...".
    static juce::String listedFilePatterns();

    // Encodes into memory with the format's row: JPEG as the framework's
    // writer does it but without its per-pixel conversion (JpegEncoder), PNG
    // losslessly on all cores (PngEncoder); GIF cannot be written. TIFF,
    // WebP, HEIF, AVIF and JPEG XL keep what like says of the source (a
    // TIFF's compression, a lossless source saved without loss, a lossy one
    // at about its bits per pixel). The formats that embed metadata blocks
    // (embedsMetadataBlocks) carry metadata themselves, as exiv2 cannot write
    // them; the others get theirs through ImageMetadata::writeInto afterwards.
    static bool encode (const juce::Image& image, Format format,
                        juce::MemoryBlock& result, juce::String* error = nullptr,
                        const SourceEncoding& sourceEncoding = {}, const MetadataBlocks& metadata = {});

    // True for the formats encode writes (all but GIF; false for none).
    static bool canWrite (Format format) noexcept;

    // True for the formats whose encoders take deep samples (DeepImage):
    // all that can be written but JPEG.
    static bool holdsDeepSamples (Format format) noexcept;

    // True for the formats whose encoders embed the metadata blocks
    // themselves (WebP, HEIF, AVIF, JPEG XL: exiv2 writes none of them).
    static bool embedsMetadataBlocks (Format format) noexcept;

    // The depth a format writes samples of the given depth at: their own
    // where it holds it (PNG and TIFF 8 or 16, HEIF and AVIF 8, 10 or 12,
    // JPEG XL up to 16, WebP 8), else the nearest it holds.
    static int depthWrittenFor (Format format, int bitsPerSample) noexcept;

    // Encodes deep samples, at the depth the format writes them at
    // (depthWrittenFor; the reasons as above).
    static bool encodeDeep (const DeepImage& image, Format format,
                            juce::MemoryBlock& result, juce::String* error = nullptr,
                            const SourceEncoding& sourceEncoding = {}, const MetadataBlocks& metadata = {});

    // Encodes and writes the file whole through AtomicFileWriter, replacing
    // what is there (a symbolic link is replaced as a link, its target is not
    // touched); on failure error says why. The reasons (encode gives the
    // first five): "<name> images cannot be saved" (GIF), "no image format for this
    // file name", "there is no image to save", "the image is too large to
    // save", "the image could not be encoded", and AtomicFileWriter's.
    static bool write (const juce::File& destination, const juce::Image& image,
                       Format format, juce::String* error = nullptr);

    // As write, for bytes encoded already (the reasons from "the destination
    // is a folder" on).
    static bool writeBytes (const juce::File& destination, const juce::MemoryBlock& bytes,
                            juce::String* error = nullptr);

    // How writeBytes makes its temporary file; namedOnly skips the unnamed
    // file, as on a file system without one (the tests cover both ways).
    using TemporaryFile = AtomicFileWriter::TemporaryFile;

    static bool writeBytes (const juce::File& destination, const juce::MemoryBlock& bytes,
                            juce::String* error, TemporaryFile temporaryFile);
};

} // namespace ochrella::imaging
