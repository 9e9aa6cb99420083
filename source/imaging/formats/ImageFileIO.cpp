#include "imaging/formats/ImageFileIO.h"
#include "imaging/files/ByteSource.h"
#include "imaging/formats/DecodedImage.h"
#include "imaging/formats/gif/GifDecoder.h"
#include "imaging/formats/jpeg/JpegDecoder.h"
#include "imaging/formats/png/PngDecoder.h"
#include "imaging/formats/tiff/TiffDecoder.h"
#include "imaging/formats/tiff/TiffEncoder.h"
#include "imaging/formats/webp/WebpDecoder.h"
#include "imaging/formats/webp/WebpEncoder.h"
#include "imaging/formats/heif/HeifDecoder.h"
#include "imaging/formats/heif/HeifEncoder.h"
#include "imaging/formats/jxl/JxlDecoder.h"
#include "imaging/formats/jxl/JxlEncoder.h"
#include "imaging/pixels/DeepImageConversion.h"
#include "imaging/formats/jpeg/JpegEncoder.h"
#include "imaging/formats/png/PngEncoder.h"
#include "imaging/metadata/ImageMetadata.h"
#include "imaging/pixels/ImageOrientation.h"
#include "imaging/files/AtomicFileWriter.h"
#include "imaging/files/PathNames.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>   // JPEG_MAX_DIMENSION, the largest side a JPEG can hold
#include <webp/encode.h>   // WEBP_MAX_DIMENSION, a WebP's

namespace ochrella::imaging
{

namespace
{
//==============================================================================
using Failure = DecodedImage::Failure;

juce::String reasonFor (const DecodedImage& d)
{
    switch (d.failure)
    {
        case Failure::none:         return {};
        case Failure::empty:        return "the file is empty";
        case Failure::notAnImage:   return "not a PNG, JPEG, GIF, TIFF, WebP, HEIF, AVIF or JPEG XL image";
        case Failure::damaged:      return "the file is damaged";
        case Failure::incomplete:   return "the file is incomplete";
        case Failure::unreadable:   return "cannot read the file";
        case Failure::unsupported:  return "the image uses an unsupported colour format";
        case Failure::outOfMemory:  return "not enough memory to open the image";
        case Failure::needsMemory:  return ImageFileIO::needsMemoryReason (d.memoryNeeded);
        case Failure::tooManyPieces: return "the image is made of too many pieces to open";
        case Failure::tooLarge:
            return "the image is too large (" + juce::String (d.width)
                     + juce::String (juce::CharPointer_UTF8 (" \xc3\x97 "))
                     + juce::String (d.height) + " pixels)";
    }

    return "the file is damaged";
}

//==============================================================================
// Classic and big TIFF, in either byte order.
bool isTiff (const juce::uint8* header, size_t n)
{
    return n >= 4 && ((header[0] == 'I' && header[1] == 'I' && (header[2] == 42 || header[2] == 43) && header[3] == 0)
                   || (header[0] == 'M' && header[1] == 'M' && header[2] == 0 && (header[3] == 42 || header[3] == 43)));
}

// "RIFF", its size, "WEBP".
bool isWebp (const juce::uint8* header, size_t n)
{
    return n >= 12 && std::memcmp (header, "RIFF", 4) == 0 && std::memcmp (header + 8, "WEBP", 4) == 0;
}

// An ISO base media file whose major brand is one of HEIF's or AVIF's;
// libheif then reads what the file holds.
bool isHeif (const juce::uint8* header, size_t n)
{
    if (n < 12 || std::memcmp (header + 4, "ftyp", 4) != 0)
        return false;

    static constexpr const char* brands[] = { "heic", "heix", "hevc", "hevx", "heim", "heis", "hevm", "hevs",
                                              "mif1", "msf1", "avif", "avis" };

    for (const auto* brand : brands)
        if (std::memcmp (header + 8, brand, 4) == 0)
            return true;

    return false;
}

// A bare codestream, or the container's signature box.
bool isJxl (const juce::uint8* header, size_t n)
{
    static constexpr juce::uint8 container[] = { 0, 0, 0, 0x0c, 'J', 'X', 'L', ' ', 0x0d, 0x0a, 0x87, 0x0a };
    return (n >= 2 && header[0] == 0xff && header[1] == 0x0a)
        || (n >= sizeof (container) && std::memcmp (header, container, sizeof (container)) == 0);
}

// What a save to another format needs to come out about as large, or
// without loss when the source had none, for a file whose decoder does not
// say (the newer formats' decoders say so themselves): its bits per pixel,
// and whether it is a JPEG (or a JPEG-compressed TIFF).
void encodingFromSize (SourceEncoding& encoding, const juce::uint8* header, size_t n, juce::int64 fileSize,
                       juce::int64 pixels)
{
    encoding.bitsPerPixel = (double) fileSize * 8.0 / (double) juce::jmax<juce::int64> (1, pixels);

    if (! isWebp (header, n) && ! isHeif (header, n) && ! isJxl (header, n))
        encoding.lossless = ! (n >= 3 && header[0] == 0xff && header[1] == 0xd8)
                         && encoding.tiffCompression != 7;   // COMPRESSION_JPEG
}

std::atomic<juce::int64> memoryLimitForAll { ImageFileIO::defaultMemoryLimit };

// Picks the decoder from the first bytes, as the framework does.
DecodedImage decode (ByteSource& source, const DecodedImage::Limits& limits,
                     DecodedImage::Depth depth = DecodedImage::Depth::eightBits)
{
    DecodedImage result;
    juce::uint8 header[12] = {};
    const auto n = source.read (header, sizeof (header));

    if (source.readFailed)
        result.failure = Failure::unreadable;
    else if (n == 0)
        result.failure = Failure::empty;
    else if (! source.rewind())
        result.failure = Failure::unreadable;
    else if (n >= 4 && header[1] == 'P' && header[2] == 'N' && header[3] == 'G')
        result = PngDecoder::decode (source, limits, depth);
    else if (n >= 3 && header[0] == 0xff && header[1] == 0xd8 && header[2] == 0xff)
        result = JpegDecoder::decode (source, limits);
    else if (n >= 3 && header[0] == 'G' && header[1] == 'I' && header[2] == 'F')
        result = GifDecoder::decode (source, limits);
    else if (isTiff (header, n))
        result = TiffDecoder::decode (source, limits, depth);
    else if (isWebp (header, n))
        result = WebpDecoder::decode (source, limits, depth);
    else if (isHeif (header, n))
        result = HeifDecoder::decode (source, limits, depth);
    else if (isJxl (header, n))
        result = JxlDecoder::decode (source, limits, depth);
    else
        result.failure = Failure::notAnImage;

    if (result.failure == Failure::none && result.encoding.bitsPerPixel <= 0.0)
        encodingFromSize (result.encoding, header, n, source.totalSize,
                          result.image.isValid() ? (juce::int64) result.image.getWidth() * result.image.getHeight()
                                                 : (juce::int64) result.deep.width * result.deep.height);

    // A decoder may give only its samples; the window is shown 8 bits.
    if (result.failure == Failure::none && depth == DecodedImage::Depth::eightBits
         && ! result.image.isValid() && result.deep.isValid())
    {
        result.image = DeepImageConversion::toDisplayImage (result.deep);
        result.deep = {};

        if (! result.image.isValid())
            result.failure = Failure::outOfMemory;
    }

    if (result.failure != Failure::none)
    {
        result.image = {};
        result.deep = {};
    }
    else if (! result.hasPicture())
    {
        result.failure = Failure::damaged;
    }

    return result;
}

// A PNG's depth and colour type are in its header chunk, which the format puts first; the
// samples of a TIFF, WebP, HEIF, AVIF or JPEG XL are read as stored whatever
// their depth.
bool peekStoredSamples (ByteSource& source)
{
    juce::uint8 header[26] = {};
    const auto n = source.read (header, sizeof (header));

    // An 8-bit one with an alpha channel too: the picture shown is premultiplied.
    if (n == sizeof (header) && header[1] == 'P' && header[2] == 'N'
         && header[3] == 'G' && std::memcmp (header + 12, "IHDR", 4) == 0)
        return header[24] > 8 || (header[24] == 8 && (header[25] == 4 || header[25] == 6));

    return isTiff (header, n) || isWebp (header, n) || isHeif (header, n) || isJxl (header, n);
}

ImageFileIO::LoadResult toLoadResult (const DecodedImage& d)
{
    return { d.image, reasonFor (d) };
}


//==============================================================================
bool setError (juce::String* error, const juce::String& text)
{
    if (error != nullptr)
        *error = text;

    return false;
}

} // namespace

//==============================================================================
namespace
{
// Opens a regular file for reading, or says why not. Looks before opening:
// opening a FIFO blocks and opening a device can have side effects.
int openRegularFile (const std::filesystem::path& path, struct stat& info, const char*& reason)
{
    if (path.empty())
    {
        reason = "the file does not exist";
        return -1;
    }

    if (::stat (path.c_str(), &info) != 0)
    {
        reason = errno == ENOENT || errno == ENOTDIR ? "the file does not exist"
               : errno == EACCES ? "no permission to read the file" : "cannot read the file";
        return -1;
    }

    if (! S_ISREG (info.st_mode))
    {
        reason = "not a regular file";
        return -1;
    }

    const int fd = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);

    if (fd < 0)
    {
        reason = errno == ENOENT ? "the file does not exist"
               : errno == EACCES ? "no permission to read the file" : "cannot read the file";
        return -1;
    }

    // The name may have been swapped for something else since the look.
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        reason = "not a regular file";
        return -1;
    }

    return fd;
}

// Decodes the open file and, to turn it upright, reads its metadata from the
// same descriptor, so that both come from one file even if the name is given
// to another one meanwhile.
ImageFileIO::Photo readPhoto (const std::filesystem::path& path, bool upright, DecodedImage::Depth depth)
{
    ImageFileIO::Photo photo;
    struct stat info {};
    const char* reason = nullptr;
    const int fd = openRegularFile (path, info, reason);

    if (fd < 0)
    {
        photo.error = reason;
        return photo;
    }

    photo.permissions = (unsigned int) (info.st_mode & 0777);
    FileSource source (fd, (juce::int64) info.st_size);
    auto decoded = decode (source, { ImageFileIO::maxPixels, ImageFileIO::memoryLimit() }, depth);
    photo.error = reasonFor (decoded);

    if (decoded.hasPicture() && upright && ! decoded.upright)
    {
        photo.metadata = ImageMetadata::readFromDescriptor (fd);
        decoded.image = ImageOrientation::makeUpright (decoded.image, photo.metadata.getOrientation());
        decoded.deep = ImageOrientation::makeDeepUpright (std::move (decoded.deep), photo.metadata.getOrientation());
    }

    // The source closes fd: closing it here as well could close a file
    // another thread has just been given the same number for.
    else if (decoded.hasPicture() && upright)
    {
        photo.metadata = ImageMetadata::readFromDescriptor (fd);
    }

    photo.metadata.useProfileIfNone (decoded.iccProfile);

    photo.image = decoded.image;
    photo.deep = std::move (decoded.deep);
    photo.encoding = decoded.encoding;
    return photo;
}
} // namespace

ImageFileIO::Photo ImageFileIO::read (const std::filesystem::path& file, Depth depth)
{
    return readPhoto (file, true, depth);
}

void ImageFileIO::setMemoryLimit (juce::int64 bytes) noexcept
{
    memoryLimitForAll = juce::jmax (minMemoryLimit, bytes);
}

juce::int64 ImageFileIO::memoryLimit() noexcept
{
    return memoryLimitForAll;
}

// Every decoder checks what it needs before it allocates anything the size
// of the picture: estimating, it stops there and says how much.
juce::int64 ImageFileIO::memoryToOpen (const std::filesystem::path& file, Depth depth)
{
    struct stat info {};
    const char* reason = nullptr;
    const int fd = openRegularFile (file, info, reason);

    if (fd < 0)
        return 0;

    FileSource source (fd, (juce::int64) info.st_size);
    const auto decoded = decode (source, { maxPixels, memoryLimit(), true }, depth);

    // Turning the picture upright as its EXIF says makes a copy of it, once
    // the decoder's own buffers have gone.
    const auto upright = 2 * decoded.pictureMemory;
    return juce::jmax (decoded.memoryNeeded, upright, (juce::int64) info.st_size);
}

juce::String ImageFileIO::needsMemoryReason (juce::int64 bytes)
{
    constexpr double gigabyte = (double) (1 << 30), megabyte = (double) (1 << 20);
    const auto gigabytes = (double) bytes / gigabyte;
    const auto amount = gigabytes >= 10.0 ? juce::String (juce::roundToInt (gigabytes)) + " GB"
                      : gigabytes >= 1.0  ? juce::String (gigabytes, 1) + " GB"
                                          : juce::String (juce::jmax (1, juce::roundToInt ((double) bytes / megabyte))) + " MB";
    return "the image needs about " + amount + " to open";
}

ImageFileIO::FileBytes ImageFileIO::readBytes (const std::filesystem::path& file)
{
    FileBytes result;
    struct stat info {};
    const char* reason = nullptr;
    const int fd = openRegularFile (file, info, reason);

    if (fd < 0)
    {
        result.error = reason;
        return result;
    }

    result.permissions = (unsigned int) (info.st_mode & 0777);
    FileSource source (fd, (juce::int64) info.st_size);

    if (info.st_size <= 0)
    {
        result.error = "the file is empty";
        return result;
    }

    result.bytes.setSize ((size_t) info.st_size);

    if (! source.readExactly (result.bytes.getData(), result.bytes.getSize()))
    {
        // A file cut short meanwhile is read as far as it goes, as the decoder would.
        result.error = source.readFailed ? "cannot read the file" : juce::String();
        result.bytes.setSize ((size_t) source.position);

        if (result.error.isEmpty() && result.bytes.isEmpty())
            result.error = "the file is empty";
    }

    return result;
}

ImageFileIO::Photo ImageFileIO::readFromMemory (const void* data, size_t size, Depth depth)
{
    Photo photo;
    MemorySource source (data, size);
    auto decoded = decode (source, { maxPixels, memoryLimit() }, depth);
    photo.error = reasonFor (decoded);

    if (decoded.hasPicture())
    {
        photo.metadata = ImageMetadata::readFromMemory (data, size);
        photo.metadata.useProfileIfNone (decoded.iccProfile);
    }

    if (decoded.hasPicture() && ! decoded.upright)
    {
        decoded.image = ImageOrientation::makeUpright (decoded.image, photo.metadata.getOrientation());
        decoded.deep = ImageOrientation::makeDeepUpright (std::move (decoded.deep), photo.metadata.getOrientation());
    }

    photo.image = decoded.image;
    photo.deep = std::move (decoded.deep);
    photo.encoding = decoded.encoding;
    return photo;
}

ImageFileIO::LoadResult ImageFileIO::loadAsStored (const juce::File& file)
{
    auto photo = readPhoto (PathNames::fromFile (file), false, Depth::eightBits);
    return { photo.image, photo.error };
}

ImageFileIO::LoadResult ImageFileIO::load (const juce::File& file)
{
    auto photo = read (PathNames::fromFile (file));
    return { photo.image, photo.error };
}

ImageFileIO::LoadResult ImageFileIO::loadFromMemory (const void* data, size_t size)
{
    return loadFromMemory (data, size, maxPixels);
}

ImageFileIO::LoadResult ImageFileIO::loadFromMemory (const void* data, size_t size, juce::int64 pixelLimit)
{
    MemorySource source (data, size);
    const auto decoded = decode (source, { pixelLimit, memoryLimit() });
    auto result = toLoadResult (decoded);

    if (result.image.isValid() && ! decoded.upright)
        result.image = ImageOrientation::makeUpright (result.image, ImageMetadata::readFromMemory (data, size).getOrientation());

    return result;
}

namespace
{
struct KnownExtension
{
    const char* extension;
    ImageFileIO::Format format;
    bool listed;   // listed in folders, offered by the dialogs, taken by a batch: the formats written
};

// Every file name extension the program knows, the one list of them.
constexpr KnownExtension knownExtensions[] = {
    { "png",  ImageFileIO::Format::png,  true },
    { "jpg",  ImageFileIO::Format::jpeg, true },
    { "jpeg", ImageFileIO::Format::jpeg, true },
    { "tif",  ImageFileIO::Format::tiff, true },
    { "tiff", ImageFileIO::Format::tiff, true },
    { "webp", ImageFileIO::Format::webp, true },
    { "heic", ImageFileIO::Format::heif, true },
    { "heif", ImageFileIO::Format::heif, true },
    { "avif", ImageFileIO::Format::avif, true },
    { "jxl",  ImageFileIO::Format::jxl,  true },
    { "gif",  ImageFileIO::Format::gif,  false },
};

// The extension as the framework takes it: what follows the name's last
// dot, a hidden file's leading one included; nothing when there is no dot.
const KnownExtension* knownExtensionOf (const std::filesystem::path& file)
{
    const auto name = file.filename().native();
    const auto dot = name.rfind ('.');

    if (dot == std::string::npos)
        return nullptr;

    auto extension = name.substr (dot + 1);

    for (auto& c : extension)
        c = (char) std::tolower ((unsigned char) c);

    for (const auto& known : knownExtensions)
        if (extension == known.extension)
            return &known;

    return nullptr;
}
} // namespace

ImageFileIO::Format ImageFileIO::formatForFile (const juce::File& file)
{
    return formatForPath (PathNames::fromFile (file));
}

ImageFileIO::Format ImageFileIO::formatForPath (const std::filesystem::path& file)
{
    const auto* known = knownExtensionOf (file);
    return known != nullptr ? known->format : Format::none;
}

juce::String ImageFileIO::formatName (Format format)
{
    switch (format)
    {
        case Format::png:   return "PNG";
        case Format::jpeg:  return "JPEG";
        case Format::gif:   return "GIF";
        case Format::tiff:  return "TIFF";
        case Format::webp:  return "WebP";
        case Format::heif:  return "HEIF";
        case Format::avif:  return "AVIF";
        case Format::jxl:   return "JPEG XL";
        case Format::none:  break;
    }

    return {};
}

bool ImageFileIO::hasListedExtension (const std::filesystem::path& file)
{
    const auto* known = knownExtensionOf (file);
    return known != nullptr && known->listed;
}

juce::String ImageFileIO::listedFilePatterns()
{
    juce::StringArray patterns;

    for (const auto& known : knownExtensions)
        if (known.listed)
            patterns.add (juce::String ("*.") + known.extension);

    return patterns.joinIntoString (";");
}

namespace
{
// The longest side a format holds: JPEG's and WebP's own limits; for the
// others a limit that keeps a single line's buffers and the row count
// within plain int arithmetic.
int maxSideFor (ImageFileIO::Format format) noexcept
{
    return format == ImageFileIO::Format::jpeg ? (int) JPEG_MAX_DIMENSION
         : format == ImageFileIO::Format::webp ? WEBP_MAX_DIMENSION
                                               : 1000000;
}

// The encoders of the formats that take samples as stored, at the depth
// storedDepthFor gives.
bool encodeSamples (const DeepImage& image, ImageFileIO::Format format, const SourceEncoding& like,
                    const MetadataBlocks& metadata, juce::MemoryBlock& bytes)
{
    using Format = ImageFileIO::Format;

    switch (format)
    {
        case Format::png:   return PngEncoder::encode (image, bytes);
        case Format::tiff:  return TiffEncoder::encode (image, bytes, like.tiffCompression, like.associatedAlpha, like.resolution);
        case Format::webp:  return WebpEncoder::encode (image, like, metadata, bytes);
        case Format::heif:  return HeifEncoder::encode (image, like, metadata, bytes, false);
        case Format::avif:  return HeifEncoder::encode (image, like, metadata, bytes, true);
        case Format::jxl:   return JxlEncoder::encode (image, like, metadata, bytes);
        case Format::none:
        case Format::jpeg:
        case Format::gif:   break;
    }

    return false;
}
} // namespace

bool ImageFileIO::encode (const juce::Image& image, Format format, juce::MemoryBlock& result, juce::String* error,
                          const SourceEncoding& like, const MetadataBlocks& metadata)
{
    if (format == Format::gif)
        return setError (error, "GIF images cannot be saved");

    if (format == Format::none)
        return setError (error, "no image format for this file name");

    if (! image.isValid())
        return setError (error, "there is no image to save");

    if (image.getWidth() > maxSideFor (format) || image.getHeight() > maxSideFor (format))
        return setError (error, "the image is too large to save");

    // Single-channel images are written as the framework's writers would
    // write them after conversion: as four channels.
    const auto source = image.getFormat() == juce::Image::SingleChannel ? image.convertedToFormat (juce::Image::ARGB)
                                                                         : image;
    juce::MemoryBlock bytes;
    bool written = false;

    if (format == Format::png)
        written = PngEncoder::encode (source, bytes);
    else if (format == Format::tiff)
        written = TiffEncoder::encode (source, bytes, like.tiffCompression, like.resolution);
    else if (format == Format::jpeg)
        written = JpegEncoder::encode (source, bytes);
    else if (const auto samples = DeepImageConversion::fromImage (source); samples.isValid())
        written = encodeSamples (samples, format, like, metadata, bytes);

    if (! written || bytes.isEmpty())
        return setError (error, "the image could not be encoded");

    result = std::move (bytes);
    return true;
}

bool ImageFileIO::holdsDeepSamples (Format format) noexcept
{
    return format == Format::png || format == Format::tiff || embedsMetadataBlocks (format);
}

bool ImageFileIO::embedsMetadataBlocks (Format format) noexcept
{
    return format == Format::webp || format == Format::heif || format == Format::avif || format == Format::jxl;
}

int ImageFileIO::storedDepthFor (Format format, int bitsPerSample) noexcept
{
    switch (format)
    {
        case Format::png:
        case Format::tiff:  return bitsPerSample <= 8 ? 8 : 16;
        case Format::heif:
        case Format::avif:  return bitsPerSample <= 8 ? 8 : juce::jmin (12, juce::jmax (10, bitsPerSample));
        case Format::jxl:   return juce::jlimit (8, 16, bitsPerSample);
        case Format::webp:
        case Format::jpeg:
        case Format::gif:
        case Format::none:  break;
    }

    return 8;
}

bool ImageFileIO::encodeDeep (const DeepImage& image, Format format, juce::MemoryBlock& result, juce::String* error,
                              const SourceEncoding& like, const MetadataBlocks& metadata)
{
    if (! holdsDeepSamples (format))
        return setError (error, "no image format for this file name");

    if (! image.isValid())
        return setError (error, "there is no image to save");

    if (image.width > maxSideFor (format) || image.height > maxSideFor (format))
        return setError (error, "the image is too large to save");

    juce::MemoryBlock bytes;
    const auto depth = storedDepthFor (format, image.bitsPerSample);
    bool encoded = false;

    if (depth == image.bitsPerSample)
        encoded = encodeSamples (image, format, like, metadata, bytes);
    else if (const auto converted = DeepImageConversion::withDepth (image, depth); converted.isValid())
        encoded = encodeSamples (converted, format, like, metadata, bytes);

    if (! encoded || bytes.isEmpty())
        return setError (error, "the image could not be encoded");

    result = std::move (bytes);
    return true;
}

bool ImageFileIO::readsStoredSamples (const std::filesystem::path& file)
{
    struct stat info {};
    const char* reason = nullptr;
    const int fd = openRegularFile (file, info, reason);

    if (fd < 0)
        return false;

    FileSource source (fd, (juce::int64) info.st_size);
    return peekStoredSamples (source);
}

SourceEncoding ImageFileIO::encodingOf (const std::filesystem::path& file, juce::int64 pixels)
{
    SourceEncoding encoding;
    struct stat info {};
    const char* reason = nullptr;
    const int fd = openRegularFile (file, info, reason);

    if (fd < 0)
        return encoding;

    FileSource source (fd, (juce::int64) info.st_size);
    juce::uint8 header[12] = {};
    const auto n = source.read (header, sizeof (header));

    if (! source.readFailed && n > 0)
        encodingFromSize (encoding, header, n, source.totalSize, pixels);

    return encoding;
}

bool ImageFileIO::write (const juce::File& destination, const juce::Image& image, Format format, juce::String* error)
{
    juce::MemoryBlock bytes;
    return encode (image, format, bytes, error) && writeBytes (destination, bytes, error);
}

bool ImageFileIO::writeBytes (const juce::File& destination, const juce::MemoryBlock& bytes, juce::String* error)
{
    return writeBytes (destination, bytes, error, TemporaryFile::unnamedWhenPossible);
}

bool ImageFileIO::writeBytes (const juce::File& destination, const juce::MemoryBlock& bytes, juce::String* error,
                              TemporaryFile temporaryFile)
{
    AtomicFileWriter::Rules rules;
    rules.temporaryFile = temporaryFile;
    const auto result = AtomicFileWriter::write (PathNames::fromFile (destination), bytes.getData(), bytes.getSize(), rules);
    return result.written() || setError (error, result.error);
}

} // namespace ochrella::imaging
