/*
 * Opens, decodes and encodes pictures, and turns failures into sentences for the user. A read goes
 * from openRegularFile to a FileSource that owns the descriptor, then to decode, which picks the
 * format row by the first bytes; metadata and orientation are applied afterwards. A save looks up
 * the row by id, checks the picture against it, encodes into memory and hands the finished bytes
 * to AtomicFileWriter. The calls share one atomic memory limit, which is read afresh for each
 * decode.
 */
#include "imaging/formats/ImageFileIO.h"
#include "imaging/files/AtomicFileWriter.h"
#include "imaging/files/ByteSource.h"
#include "imaging/files/PathNames.h"
#include "imaging/formats/DecodedImage.h"
#include "imaging/formats/FormatTable.h"
#include "imaging/metadata/ImageMetadata.h"
#include "imaging/pixels/DeepImageConversion.h"
#include "imaging/pixels/ImageOrientation.h"

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ochrella::imaging
{

namespace
{
//==============================================================================
using Failure = DecodedImage::Failure;

// "not a PNG, JPEG, ... or JPEG XL image": every row's name.
juce::String notAnImageReason()
{
    juce::StringArray names;

    for (const auto* format : FormatTable::rows())
        names.add (format->facts.name);

    // The last name is taken off the list so that it can follow "or" instead of a comma: A, B and
    // C read "not a A, B or C image".
    const auto last = names.strings.getLast();
    names.remove (names.size() - 1);
    return "not a " + names.joinIntoString (", ") + " or " + last + " image";
}

juce::String reasonFor (const DecodedImage& d)
{
    // Failure::none gives empty text, which is how a Photo or LoadResult shows success. The return
    // after the switch serves values outside the enum.
    switch (d.failure)
    {
        case Failure::none:         return {};
        case Failure::empty:        return "the file is empty";
        case Failure::notAnImage:   return notAnImageReason();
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

// What a save to another format needs to come out about as large, or
// without loss when the source had none, for a file whose decoder does not
// say (the newer formats' decoders say so themselves): its bits per pixel,
// and whether it was coded without loss, as its format's row tells.
void encodingFromSize (SourceEncoding& encoding, const ImageFormat* format, juce::int64 fileSize, juce::int64 pixels)
{
    // A file of 3,000,000 bytes with 12,000,000 pixels comes to 2 bits per pixel. The minimum of
    // one pixel keeps a zero count from dividing by zero.
    encoding.bitsPerPixel = (double) fileSize * 8.0 / (double) juce::jmax<juce::int64> (1, pixels);

    // An unrecognised format counts as lossless.
    if (format != nullptr)
        format->codingFromSize (encoding);
    else
        encoding.lossless = true;
}

// Reads on several threads may use this while it is being set. A decode copies it into its Limits
// at the start, so a change affects only later ones.
std::atomic<juce::int64> memoryLimitForAll { ImageFileIO::defaultMemoryLimit };

// The first row of the format table that recognises the first bytes
// decodes the file, as the framework picks its loader.
DecodedImage decode (ByteSource& source, const DecodedImage::Limits& limits,
                     DecodedImage::Depth depth = DecodedImage::Depth::eightBits)
{
    DecodedImage result;
    juce::uint8 header[12] = {};
    // A file shorter than the header is no error here: n says how many bytes are real, and the
    // rows are told.
    const auto n = source.read (header, sizeof (header));
    const auto* format = FormatTable::sniff (header, n);

    // readFailed is tested before the count, because a failed read may also return no bytes and
    // would pass for an empty file. The rewind must succeed before a row decodes, since the header
    // bytes have already been consumed.
    if (source.readFailed)
        result.failure = Failure::unreadable;
    else if (n == 0)
        result.failure = Failure::empty;
    else if (! source.rewind())
        result.failure = Failure::unreadable;
    else if (format == nullptr)
        result.failure = Failure::notAnImage;
    else
        result = format->decode (source, limits, depth);

    // Fills in the encoding only for decoders that left bitsPerPixel unset. The pixels are counted
    // from whichever picture was given, in 64 bits so that the product cannot overflow an int.
    if (result.failure == Failure::none && result.encoding.bitsPerPixel <= 0.0)
        encodingFromSize (result.encoding, format, source.totalSize,
                          result.image.isValid() ? (juce::int64) result.image.getWidth() * result.image.getHeight()
                                                 : (juce::int64) result.deep.width * result.deep.height);

    // A decoder may give only its samples; the window is shown 8 bits.
    if (result.failure == Failure::none && depth == DecodedImage::Depth::eightBits
         && ! result.image.isValid() && result.deep.isValid())
    {
        // The deep samples are let go as soon as the 8-bit picture exists, so a caller asking for
        // eightBits never gets both.
        result.image = DeepImageConversion::toDisplayImage (result.deep);
        result.deep = {};

        if (! result.image.isValid())
            result.failure = Failure::outOfMemory;
    }

    // After these two branches, failure is none exactly when there is a picture. Callers can
    // therefore test either one. The sizes and memory figures are kept on failure, because
    // reasonFor and memoryToOpen need them.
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

// Enough of the file for each row to tell from its header (a PNG's reaches
// past its header chunk).
bool peekDeepSamples (ByteSource& source)
{
    juce::uint8 header[26] = {};
    // A failed or short read only lowers n, and the answer then depends on what the rows make of
    // fewer bytes. Nothing is decoded, so the source is not rewound.
    const auto n = source.read (header, sizeof (header));
    const auto* format = FormatTable::sniff (header, n);
    return format != nullptr && format->savesReadDeep (header, n);
}

ImageFileIO::LoadResult toLoadResult (const DecodedImage& d)
{
    return { d.image, reasonFor (d) };
}


//==============================================================================
bool setError (juce::String* error, const juce::String& text)
{
    // Always returns false, so that a caller can store the text and fail in one return statement.
    // A null error means the caller does not want the text.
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
    // On success the caller owns the returned descriptor and info describes the file behind it. On
    // failure the result is -1 and reason points to a string literal, so it needs no freeing.
    if (path.empty())
    {
        reason = "the file does not exist";
        return -1;
    }

    if (::stat (path.c_str(), &info) != 0)
    {
        // ENOTDIR means that a part of the path before its last name is not a directory, so
        // nothing can exist there. errno must be read before another system call can change it.
        reason = errno == ENOENT || errno == ENOTDIR ? "the file does not exist"
               : errno == EACCES ? "no permission to read the file" : "cannot read the file";
        return -1;
    }

    if (! S_ISREG (info.st_mode))
    {
        reason = "not a regular file";
        return -1;
    }

    // O_NONBLOCK keeps the open from hanging should a FIFO have taken the name since the stat, and
    // O_NOCTTY keeps a terminal from becoming the controlling one. O_CLOEXEC stops programs
    // started later from inheriting the descriptor.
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

    // info now comes from fstat, so the size and permissions used by callers belong to the opened
    // file and not to whatever the name pointed to earlier.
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

    // Keeps the read, write and execute bits and drops the file type, set-id and sticky bits:
    // 0100644 becomes 0644.
    photo.permissions = (unsigned int) (info.st_mode & 0777);
    // From here the source owns fd and closes it on return. It has to outlive the metadata reads
    // below, which use the same descriptor.
    FileSource source (fd, (juce::int64) info.st_size);
    // The limits leave estimating at its default of false, so this is a real decode.
    auto decoded = decode (source, { ImageFileIO::maxPixels, ImageFileIO::memoryLimit() }, depth);
    photo.error = reasonFor (decoded);

    if (decoded.hasPicture() && upright && ! decoded.upright)
    {
        // The metadata has to be read first, since the orientation comes from it. A picture its
        // decoder has already turned takes the other branch, which reads the metadata but turns
        // nothing; doing both would turn it twice.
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

    // Has to follow the branches above: they assign the whole metadata object and would discard a
    // profile set earlier. When upright is false, the metadata holds nothing but what this call
    // adds.
    photo.metadata.useProfileIfNone (decoded.iccProfile);

    // A juce::Image shares its pixels when copied, so this is cheap, while the deep samples are
    // moved.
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
    // A value below minMemoryLimit is raised to it, so a limit of 0 or less cannot shut out every
    // picture.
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

    // 0 stands for a file that cannot be opened; the reason is not passed on.
    if (fd < 0)
        return 0;

    FileSource source (fd, (juce::int64) info.st_size);
    // The third value sets estimating, so admit notes the figures and stops with needsMemory even
    // when they are within the limit. That failure is expected here and is not looked at.
    const auto decoded = decode (source, { maxPixels, memoryLimit(), true }, depth);

    // Turning the picture upright as its EXIF says makes a copy of it, once
    // the decoder's own buffers have gone.
    const auto upright = 2 * decoded.pictureMemory;
    // The peaks come one after the other, so the largest counts and not their sum. A decoder
    // needing 500 MB for a 400 MB picture gives 800 MB, because the upright copy exists beside the
    // original. If the decoder stopped before noting any figures, the file's size is the answer.
    return juce::jmax (decoded.memoryNeeded, upright, (juce::int64) info.st_size);
}

juce::String ImageFileIO::needsMemoryReason (juce::int64 bytes)
{
    constexpr double gigabyte = (double) (1 << 30), megabyte = (double) (1 << 20);
    const auto gigabytes = (double) bytes / gigabyte;
    // Large amounts lose their decimals: 12.4 gives "12 GB", 1.5 gives "1.5 GB", and 0.25 gives
    // "256 MB". Anything under one megabyte is shown as 1 MB, never 0. The units are powers of
    // two.
    const auto amount = gigabytes >= 10.0 ? juce::String (juce::roundToInt (gigabytes)) + " GB"
                      : gigabytes >= 1.0  ? juce::String (gigabytes, 1) + " GB"
                                          : juce::String (juce::jmax (1, juce::roundToInt ((double) bytes / megabyte))) + " MB";
    return "the image needs about " + amount + " to open";
}

ImageFileIO::FileBytes ImageFileIO::readBytes (const std::filesystem::path& file)
{
    // Returns the file as stored, without recognising or decoding it, so the bytes need not be a
    // picture.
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

    // Tested before the block is sized, so an empty file gets its own reason and no read is tried.
    if (info.st_size <= 0)
    {
        result.error = "the file is empty";
        return result;
    }

    result.bytes.setSize ((size_t) info.st_size);

    // readExactly fails on any short read, and position then tells how much arrived. If fstat gave
    // 1000 bytes and 600 came before the end, the block is cut to 600 and the error stays empty.
    // After a read error the block is cut the same way, but the error is set.
    if (! source.readExactly (result.bytes.getData(), result.bytes.getSize()))
    {
        // A file cut short meanwhile is read as far as it goes, as the decoder would.
        result.error = source.readFailed ? "cannot read the file" : juce::String();
        result.bytes.setSize ((size_t) source.position);

        // The file was emptied between fstat and the read. Without this the caller would get no
        // bytes and no error.
        if (result.error.isEmpty() && result.bytes.isEmpty())
            result.error = "the file is empty";
    }

    return result;
}

ImageFileIO::Photo ImageFileIO::readFromMemory (const void* data, size_t size, Depth depth)
{
    Photo photo;
    // The source only points at data, and the metadata is read from it again below, so the buffer
    // must stay unchanged until this returns.
    MemorySource source (data, size);
    auto decoded = decode (source, { maxPixels, memoryLimit() }, depth);
    photo.error = reasonFor (decoded);

    if (decoded.hasPicture())
    {
        // Read for a picture that is already upright too, because the caller receives the
        // metadata; only the turning below depends on decoded.upright.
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
    // Passing false leaves out the orientation, so width and height are those of the stored
    // picture. The metadata is not read either.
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
    // The depth defaults to eightBits, so a successful decode has its picture in image and the
    // deep member can be ignored.
    const auto decoded = decode (source, { pixelLimit, memoryLimit() });
    auto result = toLoadResult (decoded);

    // The metadata is parsed only for its orientation and then dropped, and not at all when the
    // decoder has turned the picture itself.
    if (result.image.isValid() && ! decoded.upright)
        result.image = ImageOrientation::makeUpright (result.image, ImageMetadata::readFromMemory (data, size).getOrientation());

    return result;
}

ImageFileIO::Format ImageFileIO::formatForFile (const juce::File& file)
{
    return formatForPath (PathNames::fromFile (file));
}

ImageFileIO::Format ImageFileIO::formatForPath (const std::filesystem::path& file)
{
    // Goes by the name alone: the file is not opened and need not exist, which suits a save
    // destination.
    const auto* format = FormatTable::forPath (file);
    return format != nullptr ? format->facts.id : Format::none;
}

juce::String ImageFileIO::formatName (Format format)
{
    const auto* row = FormatTable::find (format);
    return row != nullptr ? row->facts.name : juce::String();
}

bool ImageFileIO::hasListedExtension (const std::filesystem::path& file)
{
    const auto* format = FormatTable::forPath (file);
    return format != nullptr && format->facts.listed;
}

juce::String ImageFileIO::listedFilePatterns()
{
    juce::StringArray patterns;

    // Extensions are stored without a dot, so a row with jpg and jpeg adds "*.jpg;*.jpeg". The
    // patterns keep the order of the table.
    for (const auto* format : FormatTable::rows())
        if (format->facts.listed)
            for (const auto& extension : format->facts.extensions)
                patterns.add ("*." + extension);

    return patterns.joinIntoString (";");
}

bool ImageFileIO::encode (const juce::Image& image, Format format, juce::MemoryBlock& result, juce::String* error,
                          const SourceEncoding& sourceEncoding, const MetadataBlocks& metadata)
{
    const auto* row = FormatTable::find (format);

    // A known format that cannot be written is tested first so that the message can name it; an
    // unknown id has no row to take a name from.
    if (row != nullptr && ! row->facts.writable)
        return setError (error, row->facts.name + " images cannot be saved");

    if (row == nullptr)
        return setError (error, "no image format for this file name");

    if (! image.isValid())
        return setError (error, "there is no image to save");

    // The limit applies to each side separately and is the format's own, so a picture that fits
    // one format may be refused by another.
    if (image.getWidth() > row->facts.maxSide || image.getHeight() > row->facts.maxSide)
        return setError (error, "the image is too large to save");

    // Single-channel images are written as the framework's writers would
    // write them after conversion: as four channels.
    const auto source = image.getFormat() == juce::Image::SingleChannel ? image.convertedToFormat (juce::Image::ARGB)
                                                                         : image;
    // Encoding goes into a local block that is moved to result at the very end. Every failure
    // before that leaves the caller's block as it was.
    juce::MemoryBlock bytes;

    // An encoder that reports success but gives no bytes is treated as a failure, so an empty file
    // is never passed on as a picture.
    if (! row->encodePicture (source, sourceEncoding, metadata, bytes) || bytes.isEmpty())
        return setError (error, "the image could not be encoded");

    result = std::move (bytes);
    return true;
}

bool ImageFileIO::canWrite (Format format) noexcept
{
    const auto* row = FormatTable::find (format);
    // FormatId::none has no row and so answers false, as in the two queries below.
    return row != nullptr && row->facts.writable;
}

bool ImageFileIO::holdsDeepSamples (Format format) noexcept
{
    const auto* row = FormatTable::find (format);
    return row != nullptr && row->facts.holdsDeepSamples;
}

bool ImageFileIO::embedsMetadataBlocks (Format format) noexcept
{
    const auto* row = FormatTable::find (format);
    return row != nullptr && row->facts.embedsMetadataBlocks;
}

int ImageFileIO::depthWrittenFor (Format format, int bitsPerSample) noexcept
{
    const auto* row = FormatTable::find (format);
    // An id without a row gets 8, the depth of ordinary pictures.
    return row != nullptr ? row->depthWrittenFor (bitsPerSample) : 8;
}

bool ImageFileIO::encodeDeep (const DeepImage& image, Format format, juce::MemoryBlock& result, juce::String* error,
                              const SourceEncoding& sourceEncoding, const MetadataBlocks& metadata)
{
    const auto* row = FormatTable::find (format);

    // One test covers both an unknown id and a format that stores only 8 bits. Callers can ask
    // holdsDeepSamples first and use encode for the latter.
    if (row == nullptr || ! row->facts.holdsDeepSamples)
        return setError (error, "no image format for this file name");

    if (! image.isValid())
        return setError (error, "there is no image to save");

    if (image.width > row->facts.maxSide || image.height > row->facts.maxSide)
        return setError (error, "the image is too large to save");

    juce::MemoryBlock bytes;
    // The row chooses the depth it will store. If it answers 16 for a 10-bit picture, the samples
    // are converted to 16 bits before encoding; if it answers 10, they go in without a copy.
    const auto depth = row->depthWrittenFor (image.bitsPerSample);
    // Stays false when the depth conversion gives no valid picture, so that case ends in the same
    // error as a failed encoder.
    bool encoded = false;

    if (depth == image.bitsPerSample)
        encoded = row->encodeDeep (image, sourceEncoding, metadata, bytes);
    else if (const auto converted = DeepImageConversion::withDepth (image, depth); converted.isValid())
        encoded = row->encodeDeep (converted, sourceEncoding, metadata, bytes);

    if (! encoded || bytes.isEmpty())
        return setError (error, "the image could not be encoded");

    result = std::move (bytes);
    return true;
}

bool ImageFileIO::readsDeepSamples (const std::filesystem::path& file)
{
    struct stat info {};
    const char* reason = nullptr;
    const int fd = openRegularFile (file, info, reason);

    if (fd < 0)
        return false;

    // Closes the descriptor when the function returns. Only the header is read, so the cost does
    // not grow with the file.
    FileSource source (fd, (juce::int64) info.st_size);
    return peekDeepSamples (source);
}

SourceEncoding ImageFileIO::encodingOf (const std::filesystem::path& file, juce::int64 pixels)
{
    SourceEncoding encoding;
    struct stat info {};
    const char* reason = nullptr;
    const int fd = openRegularFile (file, info, reason);

    // A file that cannot be opened or read gives the default encoding and no error, so a caller
    // cannot tell the two apart from the result.
    if (fd < 0)
        return encoding;

    FileSource source (fd, (juce::int64) info.st_size);
    juce::uint8 header[12] = {};
    const auto n = source.read (header, sizeof (header));

    if (source.readFailed || n == 0)
        return encoding;

    const auto* format = FormatTable::sniff (header, n);
    // The estimate from the size comes first, so that a row which can read the real settings from
    // the header may replace it. pixels comes from the caller because nothing is decoded here.
    encodingFromSize (encoding, format, source.totalSize, pixels);

    // The sniff consumed the first bytes, so the row may read only after a successful rewind.
    // Otherwise the estimate stands.
    if (format != nullptr && source.rewind())
        format->codingFromHeader (source, encoding);

    return encoding;
}

bool ImageFileIO::write (const juce::File& destination, const juce::Image& image, Format format, juce::String* error)
{
    juce::MemoryBlock bytes;
    // The whole picture is encoded before the destination is touched; if encoding fails,
    // writeBytes is not called and an existing file stays as it is.
    return encode (image, format, bytes, error) && writeBytes (destination, bytes, error);
}

bool ImageFileIO::writeBytes (const juce::File& destination, const juce::MemoryBlock& bytes, juce::String* error)
{
    // The usual way in; the overload below lets a caller choose the kind of temporary file.
    return writeBytes (destination, bytes, error, TemporaryFile::unnamedWhenPossible);
}

bool ImageFileIO::writeBytes (const juce::File& destination, const juce::MemoryBlock& bytes, juce::String* error,
                              TemporaryFile temporaryFile)
{
    AtomicFileWriter::Rules rules;
    rules.temporaryFile = temporaryFile;
    const auto result = AtomicFileWriter::write (PathNames::fromFile (destination), bytes.getData(), bytes.getSize(), rules);
    // setError runs only when the write failed, so a successful save leaves the caller's error
    // text alone.
    return result.written() || setError (error, result.error);
}

} // namespace ochrella::imaging
