/*
 * Reads image files or bytes into pictures and writes pictures back out as PNG, JPEG or TIFF.
 * Reading goes by the first bytes of the content: the file is opened and checked, decode picks a
 * decoder, and the picture is then turned upright by its metadata unless it is wanted as stored.
 * Writing goes by a format, which callers can get from the file name through one extension table.
 * Pictures are encoded fully in memory before the atomic writer touches the destination. Failures
 * come back as short texts for the user, not as exceptions.
 */
#include "image/ImageFileIO.h"
#include "image/ByteSource.h"
#include "image/DecodedImage.h"
#include "image/GifDecoder.h"
#include "image/JpegDecoder.h"
#include "image/PngDecoder.h"
#include "image/TiffDecoder.h"
#include "image/TiffEncoder.h"
#include "image/JpegEncoder.h"
#include "image/PngEncoder.h"
#include "image/ImageMetadata.h"
#include "image/ImageOrientation.h"
#include "files/AtomicFileWriter.h"
#include "files/PathNames.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>   // JPEG_MAX_DIMENSION, the largest side a JPEG can hold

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
        case Failure::notAnImage:   return "not a PNG, JPEG, GIF or TIFF image";
        case Failure::damaged:      return "the file is damaged";
        case Failure::incomplete:   return "the file is incomplete";
        case Failure::unreadable:   return "cannot read the file";
        case Failure::unsupported:  return "the image uses an unsupported colour format";
        case Failure::outOfMemory:  return "not enough memory to open the image";
        case Failure::tooLarge:
            // juce::String takes plain char text as ASCII, so the sign between the two sizes has
            // to go through CharPointer_UTF8.
            return "the image is too large (" + juce::String (d.width)
                     + juce::String (juce::CharPointer_UTF8 (" \xc3\x97 "))
                     + juce::String (d.height) + " pixels)";
    }

    // Reached only by a value outside the enum; the switch has no default, so a compiler can warn
    // when a new failure lacks its text.
    return "the file is damaged";
}

//==============================================================================
// Classic and big TIFF, in either byte order.
bool isTiff (const juce::uint8* header, size_t n)
{
    // The length test comes first, so a shorter file never matches. The version number follows the
    // byte order: 42 is stored as 42, 0 after II and as 0, 42 after MM.
    return n >= 4 && ((header[0] == 'I' && header[1] == 'I' && (header[2] == 42 || header[2] == 43) && header[3] == 0)
                   || (header[0] == 'M' && header[1] == 'M' && header[2] == 0 && (header[3] == 42 || header[3] == 43)));
}

// Picks the decoder from the first bytes, as the framework does.
DecodedImage decode (ByteSource& source, juce::int64 pixelLimit,
                     DecodedImage::Depth depth = DecodedImage::Depth::eightBits)
{
    DecodedImage result;
    juce::uint8 header[4] = {};
    const auto n = source.read (header, sizeof (header));

    // A failed read is told apart before the count is looked at, since it may also have given no
    // bytes and would pass for an empty file. The rewind must come before any decoder runs, as
    // each expects to start at the first byte.
    if (source.readFailed)
        result.failure = Failure::unreadable;
    else if (n == 0)
        result.failure = Failure::empty;
    else if (! source.rewind())
        result.failure = Failure::unreadable;
    else if (n >= 4 && header[1] == 'P' && header[2] == 'N' && header[3] == 'G')
        result = PngDecoder::decode (source, pixelLimit, depth);
    else if (n >= 3 && header[0] == 0xff && header[1] == 0xd8 && header[2] == 0xff)
        result = JpegDecoder::decode (source, pixelLimit);
    else if (n >= 3 && header[0] == 'G' && header[1] == 'I' && header[2] == 'F')
        result = GifDecoder::decode (source, pixelLimit);
    else if (isTiff (header, n))
        result = TiffDecoder::decode (source, pixelLimit, depth);
    else
        result.failure = Failure::notAnImage;

    // Whatever a decoder returns, the caller gets either a picture with no failure or a failure
    // with no picture: a partly decoded picture is dropped here, and a decoder that reports
    // success without one counts as damaged.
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

// A PNG's depth is in its header chunk, which the format puts first; a
// TIFF's samples are read as stored whatever their depth.
bool peekStoredSamples (ByteSource& source)
{
    // 25 bytes reach just as far as the PNG bit depth: 8 of signature, 4 of chunk length, 4 of
    // chunk type, 4 each of width and height, then the depth at index 24.
    juce::uint8 header[25] = {};
    const auto n = source.read (header, sizeof (header));

    // A 16-bit PNG answers true, one of 8 bits or fewer false. A PNG too short for the whole
    // header falls through to the TIFF test, which it fails.
    if (n == sizeof (header) && header[1] == 'P' && header[2] == 'N'
         && header[3] == 'G' && std::memcmp (header + 12, "IHDR", 4) == 0)
        return header[24] > 8;

    return isTiff (header, n);
}

ImageFileIO::LoadResult toLoadResult (const DecodedImage& d)
{
    return { d.image, reasonFor (d) };
}


//==============================================================================
bool setError (juce::String* error, const juce::String& text)
{
    // Callers that want no text pass null. The result is always false, so that a caller can report
    // and fail in one return statement.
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
    // On success the caller owns the descriptor, and info describes the file actually opened,
    // because the later fstat overwrites what stat found. On failure the result is -1 and reason
    // points to a literal, which needs no freeing.
    if (path.empty())
    {
        reason = "the file does not exist";
        return -1;
    }

    if (::stat (path.c_str(), &info) != 0)
    {
        // ENOTDIR means that a part of the path before the name is a file, so nothing can exist
        // under it.
        reason = errno == ENOENT || errno == ENOTDIR ? "the file does not exist"
               : errno == EACCES ? "no permission to read the file" : "cannot read the file";
        return -1;
    }

    if (! S_ISREG (info.st_mode))
    {
        reason = "not a regular file";
        return -1;
    }

    // O_NONBLOCK keeps the open from hanging if a FIFO has taken the name since the stat. O_NOCTTY
    // keeps a terminal from becoming the controlling one, and O_CLOEXEC keeps the descriptor out
    // of programs started later.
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

    // Only the permission bits are kept: a mode of 0100644 gives 0644, without the file type or
    // the set-id bits.
    photo.permissions = (unsigned int) (info.st_mode & 0777);
    // From here on the source owns fd, so no path below closes it. It has to outlive the metadata
    // read, which uses the same descriptor.
    FileSource source (fd, (juce::int64) info.st_size);
    auto decoded = decode (source, ImageFileIO::maxPixels, depth);
    photo.error = reasonFor (decoded);

    // For a picture wanted as stored the metadata is not read at all, so photo.metadata stays at
    // its default.
    if (decoded.hasPicture() && upright)
    {
        photo.metadata = ImageMetadata::readFromDescriptor (fd);
        decoded.image = ImageOrientation::makeUpright (decoded.image, photo.metadata.getOrientation());
        decoded.deep = ImageOrientation::makeDeepUpright (std::move (decoded.deep), photo.metadata.getOrientation());
    }

    // The source closes fd: closing it here as well could close a file
    // another thread has just been given the same number for.
    photo.image = decoded.image;
    photo.deep = std::move (decoded.deep);
    photo.tiffCompression = decoded.tiffCompression;
    return photo;
}
} // namespace

ImageFileIO::Photo ImageFileIO::read (const std::filesystem::path& file, Depth depth)
{
    return readPhoto (file, true, depth);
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
    // Made before the size is checked, so that the early return for an empty file closes the
    // descriptor too.
    FileSource source (fd, (juce::int64) info.st_size);

    if (info.st_size <= 0)
    {
        result.error = "the file is empty";
        return result;
    }

    result.bytes.setSize ((size_t) info.st_size);

    // The size from fstat is only what the file had when opened, so a short read is possible. If
    // the file merely shrank, the bytes that were there are returned without an error; a read
    // error sets the text, and the bytes read before it are still kept.
    if (! source.readExactly (result.bytes.getData(), result.bytes.getSize()))
    {
        // A file cut short meanwhile is read as far as it goes, as the decoder would.
        result.error = source.readFailed ? "cannot read the file" : juce::String();
        // position is how far the source got, so the unfilled rest of the block is cut off.
        result.bytes.setSize ((size_t) source.position);

        if (result.error.isEmpty() && result.bytes.isEmpty())
            result.error = "the file is empty";
    }

    return result;
}

// Does for bytes in memory what read does for a file, always turning the picture upright. There is
// no file here, so the permissions are left as they are by default.
ImageFileIO::Photo ImageFileIO::readFromMemory (const void* data, size_t size, Depth depth)
{
    Photo photo;
    MemorySource source (data, size);
    auto decoded = decode (source, maxPixels, depth);
    photo.error = reasonFor (decoded);

    if (decoded.hasPicture())
    {
        photo.metadata = ImageMetadata::readFromMemory (data, size);
        decoded.image = ImageOrientation::makeUpright (decoded.image, photo.metadata.getOrientation());
        decoded.deep = ImageOrientation::makeDeepUpright (std::move (decoded.deep), photo.metadata.getOrientation());
    }

    photo.image = decoded.image;
    photo.deep = std::move (decoded.deep);
    photo.tiffCompression = decoded.tiffCompression;
    return photo;
}

ImageFileIO::LoadResult ImageFileIO::loadAsStored (const juce::File& file)
{
    // The false leaves the picture as its pixels are stored, whatever orientation its metadata
    // gives.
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
    auto result = toLoadResult (decode (source, pixelLimit));

    // The metadata is parsed only once a picture exists, and only its orientation is used; the
    // rest is dropped.
    if (result.image.isValid())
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
    { "gif",  ImageFileIO::Format::gif,  false },
};

// The extension as the framework takes it: what follows the name's last
// dot, a hidden file's leading one included; nothing when there is no dot.
const KnownExtension* knownExtensionOf (const std::filesystem::path& file)
{
    const auto name = file.filename().native();
    const auto dot = name.rfind ('.');

    // A name without a dot has no extension. A dot at index 0 does count, so a file named just
    // .png is taken as a PNG, while a name ending in a dot gives an empty extension that matches
    // no entry.
    if (dot == std::string::npos)
        return nullptr;

    auto extension = name.substr (dot + 1);

    // The table is in lower case, so PHOTO.JPG is found as jpg. The cast is needed because tolower
    // is undefined for negative values, which bytes above 127 can be when char is signed.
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

// Narrower than formatForPath: a .gif name has a format but is not listed, because it can be
// opened and not written.
bool ImageFileIO::hasListedExtension (const std::filesystem::path& file)
{
    const auto* known = knownExtensionOf (file);
    return known != nullptr && known->listed;
}

juce::String ImageFileIO::listedFilePatterns()
{
    juce::StringArray patterns;

    // Gives the patterns in table order: *.png;*.jpg;*.jpeg;*.tif;*.tiff.
    for (const auto& known : knownExtensions)
        if (known.listed)
            patterns.add (juce::String ("*.") + known.extension);

    return patterns.joinIntoString (";");
}

bool ImageFileIO::encode (const juce::Image& image, Format format, juce::MemoryBlock& result, juce::String* error,
                          int tiffCompression)
{
    // GIF and no format are refused before anything else, which is why the last branch of the
    // encoder choice below can only mean JPEG.
    if (format == Format::gif)
        return setError (error, "GIF images cannot be saved");

    if (format == Format::none)
        return setError (error, "no image format for this file name");

    if (! image.isValid())
        return setError (error, "there is no image to save");

    // JPEG cannot hold more than its maximum side; the PNG limit keeps a
    // single line's buffers and the row count within plain int arithmetic.
    const int maxSide = format == Format::jpeg ? (int) JPEG_MAX_DIMENSION : 1000000;

    if (image.getWidth() > maxSide || image.getHeight() > maxSide)
        return setError (error, "the image is too large to save");

    // Single-channel images are written as the framework's writers would
    // write them after conversion: as four channels.
    const auto source = image.getFormat() == juce::Image::SingleChannel ? image.convertedToFormat (juce::Image::ARGB)
                                                                         : image;
    // Encoded into a local block, so the caller's result is replaced only on success and keeps its
    // old content on every failure.
    juce::MemoryBlock bytes;
    const bool written = format == Format::png  ? PngEncoder::encode (source, bytes)
                       : format == Format::tiff ? TiffEncoder::encode (source, bytes, tiffCompression)
                                                : JpegEncoder::encode (source, bytes);

    if (! written || bytes.isEmpty())
        return setError (error, "the image could not be encoded");

    result = std::move (bytes);
    return true;
}

bool ImageFileIO::holdsDeepSamples (Format format) noexcept
{
    // encodeDeep relies on this to leave just two formats, so that whatever is not TIFF there is
    // PNG. A format added here needs its own encoder branch in that method.
    return format == Format::png || format == Format::tiff;
}

bool ImageFileIO::encodeDeep (const DeepImage& image, Format format, juce::MemoryBlock& result, juce::String* error,
                              int tiffCompression)
{
    if (! holdsDeepSamples (format))
        return setError (error, "no image format for this file name");

    if (! image.isValid())
        return setError (error, "there is no image to save");

    // The same side limit as encode uses for PNG and TIFF; JPEG's smaller one is not needed, since
    // JPEG was refused above.
    if (image.width > 1000000 || image.height > 1000000)
        return setError (error, "the image is too large to save");

    juce::MemoryBlock bytes;

    const bool encoded = format == Format::tiff ? TiffEncoder::encode (image, bytes, tiffCompression)
                                                : PngEncoder::encode (image, bytes);

    if (! encoded || bytes.isEmpty())
        return setError (error, "the image could not be encoded");

    result = std::move (bytes);
    return true;
}

// Looks only at the first bytes and decodes nothing, so it is cheap to ask before a full read. A
// file that cannot be opened answers false, with the reason dropped.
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

bool ImageFileIO::write (const juce::File& destination, const juce::Image& image, Format format, juce::String* error)
{
    juce::MemoryBlock bytes;
    // When encoding fails, && skips the write, so the destination is not touched and error keeps
    // the encoder's reason.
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
    // setError runs only when the write failed and returns false, so error is left alone on
    // success.
    return result.written() || setError (error, result.error);
}
