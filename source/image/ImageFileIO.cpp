#include "image/ImageFileIO.h"
#include "image/ByteSource.h"
#include "image/DecodedImage.h"
#include "image/JpegDecoder.h"
#include "image/PngDecoder.h"
#include "image/JpegEncoder.h"
#include "image/PngEncoder.h"
#include "image/ImageMetadata.h"
#include "image/ImageOrientation.h"
#include "files/AtomicFileWriter.h"
#include "files/PathNames.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>   // JPEG_MAX_DIMENSION, the largest side a JPEG can hold
#include <gif_lib.h>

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
        case Failure::notAnImage:   return "not a PNG, JPEG or GIF image";
        case Failure::damaged:      return "the file is damaged";
        case Failure::incomplete:   return "the file is incomplete";
        case Failure::unreadable:   return "cannot read the file";
        case Failure::unsupported:  return "the image uses an unsupported colour format";
        case Failure::outOfMemory:  return "not enough memory to open the image";
        case Failure::tooLarge:
            return "the image is too large (" + juce::String (d.width)
                     + juce::String (juce::CharPointer_UTF8 (" \xc3\x97 "))
                     + juce::String (d.height) + " pixels)";
    }

    return "the file is damaged";
}

//==============================================================================
// giflib reports errors by return codes. Like the framework's GIF loader this
// reads the first frame only, at the frame's own size, with the transparent
// colour of the graphic control extensions before it.
class GifDecoder
{
public:
    GifDecoder (ByteSource& s, juce::int64 limit, DecodedImage& d) : source (s), pixelLimit (limit), out (d) {}

    ~GifDecoder()
    {
        if (gif != nullptr)
            DGifCloseFile (gif, nullptr);
    }

    void run()
    {
        if (! decode())
            out.image = {};
    }

private:
    bool decode()
    {
        int error = 0;
        gif = DGifOpen (this, readData, &error);

        if (gif == nullptr)
            return fail (error);

        int transparent = -1;

        return skipToFirstImage (transparent)
            && readImageDescription()
            && createImage (transparent)
            && readRows();
    }

    // Extensions up to the first image; a graphic control extension on the
    // way names the transparent colour.
    bool skipToFirstImage (int& transparent)
    {
        for (;;)
        {
            GifRecordType type = UNDEFINED_RECORD_TYPE;

            if (DGifGetRecordType (gif, &type) == GIF_ERROR)
                return fail (gif->Error);

            if (type == IMAGE_DESC_RECORD_TYPE)
                return true;

            if (type != EXTENSION_RECORD_TYPE)
                return fail (Failure::damaged);   // no image before the end

            int code = 0;
            GifByteType* block = nullptr;

            if (DGifGetExtension (gif, &code, &block) == GIF_ERROR)
                return fail (gif->Error);

            if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4 && (block[1] & 1) != 0)
                transparent = block[4];

            while (block != nullptr)
                if (DGifGetExtensionNext (gif, &block) == GIF_ERROR)
                    return fail (gif->Error);
        }
    }

    bool readImageDescription()
    {
        if (DGifGetImageDesc (gif) == GIF_ERROR)
            return fail (gif->Error);

        const int width = gif->Image.Width, height = gif->Image.Height;
        out.width = width;
        out.height = height;

        if (width <= 0 || height <= 0)
            return fail (Failure::damaged);

        if ((juce::int64) width * height > pixelLimit)
            return fail (Failure::tooLarge);

        // One LZW code, at least one bit, stands for at most 4096 pixels.
        if ((juce::int64) width * height > 4096 * 8 * source.remaining())
            return fail (Failure::incomplete);

        return true;
    }

    // The global, then the image's own colours; black for the rest.
    bool createImage (int transparent)
    {
        for (auto& c : palette)
            c.setARGB (0xff, 0, 0, 0);

        for (auto* map : { gif->SColorMap, gif->Image.ColorMap })
            if (map != nullptr)
                for (int i = 0; i < juce::jmin (map->ColorCount, 256); ++i)
                    palette[i].setARGB (0xff, map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue);

        hasAlpha = transparent >= 0;

        if (hasAlpha)
            palette[transparent].setARGB (0, 0, 0, 0);

        out.image = juce::Image (hasAlpha ? juce::Image::ARGB : juce::Image::RGB,
                                 gif->Image.Width, gif->Image.Height, hasAlpha);
        out.image.getProperties()->set ("originalImageHadAlpha", hasAlpha);
        return true;
    }

    bool readRows()
    {
        const juce::Image::BitmapData data (out.image, juce::Image::BitmapData::writeOnly);

        if (data.data == nullptr)
            return fail (Failure::outOfMemory);

        const int width = gif->Image.Width, height = gif->Image.Height;
        std::vector<GifPixelType> line ((size_t) width);

        auto readRow = [&] (int y)
        {
            if (DGifGetLine (gif, line.data(), width) == GIF_ERROR)
                return false;

            auto* p = data.getLinePointer (y);

            for (int x = 0; x < width; ++x, p += data.pixelStride)
            {
                if (hasAlpha)
                    reinterpret_cast<juce::PixelARGB*> (p)->set (palette[line[(size_t) x]]);
                else
                    reinterpret_cast<juce::PixelRGB*> (p)->set (palette[line[(size_t) x]]);
            }

            return true;
        };

        static constexpr int passStart[] = { 0, 4, 2, 1 }, passStep[] = { 8, 8, 4, 2 };
        const bool interlaced = gif->Image.Interlace;

        for (int pass = 0; pass < (interlaced ? 4 : 1); ++pass)
            for (int y = interlaced ? passStart[pass] : 0; y < height; y += interlaced ? passStep[pass] : 1)
                if (! readRow (y))
                    return fail (gif->Error);

        return true;
    }

    bool fail (int gifError)
    {
        return fail (source.readFailed                     ? Failure::unreadable
                   : source.endOfData                      ? Failure::incomplete
                   : gifError == D_GIF_ERR_NOT_ENOUGH_MEM  ? Failure::outOfMemory
                                                           : Failure::damaged);
    }

    bool fail (Failure f)
    {
        out.failure = f;
        return false;
    }

    static int readData (GifFileType* g, GifByteType* dest, int numBytes)
    {
        if (numBytes <= 0)
            return 0;

        auto& source = static_cast<GifDecoder*> (g->UserData)->source;
        return source.readExactly (dest, (size_t) numBytes) ? numBytes : 0;
    }

    ByteSource& source;
    const juce::int64 pixelLimit;
    DecodedImage& out;
    GifFileType* gif = nullptr;
    juce::PixelARGB palette[256];
    bool hasAlpha = false;

    JUCE_DECLARE_NON_COPYABLE (GifDecoder)
};

//==============================================================================
// Picks the decoder from the first bytes, as the framework does.
DecodedImage decode (ByteSource& source, juce::int64 pixelLimit)
{
    DecodedImage result;
    juce::uint8 header[4] = {};
    const auto n = source.read (header, sizeof (header));

    if (source.readFailed)
        result.failure = Failure::unreadable;
    else if (n == 0)
        result.failure = Failure::empty;
    else if (! source.rewind())
        result.failure = Failure::unreadable;
    else if (n >= 4 && header[1] == 'P' && header[2] == 'N' && header[3] == 'G')
        result = PngDecoder::decode (source, pixelLimit);
    else if (n >= 3 && header[0] == 0xff && header[1] == 0xd8 && header[2] == 0xff)
        result = JpegDecoder::decode (source, pixelLimit);
    else if (n >= 3 && header[0] == 'G' && header[1] == 'I' && header[2] == 'F')
        GifDecoder (source, pixelLimit, result).run();
    else
        result.failure = Failure::notAnImage;

    if (result.failure != Failure::none)
        result.image = {};
    else if (! result.image.isValid())
        result.failure = Failure::damaged;

    return result;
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

// Decodes the open file, and reads its metadata from the same descriptor
// when asked, so that both come from one file even if the name is given to
// another one meanwhile.
ImageFileIO::Photo readPhoto (const std::filesystem::path& path, bool withMetadata, bool upright)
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
    auto loaded = toLoadResult (decode (source, ImageFileIO::maxPixels));
    photo.error = loaded.error;

    if (loaded.image.isValid() && (withMetadata || upright))
    {
        photo.metadata = ImageMetadata::readFromDescriptor (fd);

        if (upright)
            loaded.image = ImageOrientation::makeUpright (loaded.image, photo.metadata.getOrientation());
    }

    photo.image = loaded.image;
    ::close (fd);
    return photo;
}
} // namespace

ImageFileIO::Photo ImageFileIO::read (const std::filesystem::path& file)
{
    return readPhoto (file, true, true);
}

ImageFileIO::LoadResult ImageFileIO::loadAsStored (const juce::File& file)
{
    auto photo = readPhoto (PathNames::fromFile (file), false, false);
    return { photo.image, photo.error };
}

ImageFileIO::LoadResult ImageFileIO::load (const juce::File& file)
{
    auto photo = readPhoto (PathNames::fromFile (file), false, true);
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

    if (result.image.isValid())
        result.image = ImageOrientation::makeUpright (result.image, ImageMetadata::readFromMemory (data, size).getOrientation());

    return result;
}

ImageFileIO::Format ImageFileIO::formatForFile (const juce::File& file)
{
    // The framework's rule and order: PNG, then JPEG, then GIF.
    if (file.hasFileExtension ("png"))        return Format::png;
    if (file.hasFileExtension ("jpeg;jpg"))   return Format::jpeg;
    if (file.hasFileExtension ("gif"))        return Format::gif;
    return Format::none;
}

ImageFileIO::Format ImageFileIO::formatForPath (const std::filesystem::path& file)
{
    auto extension = file.extension().native();

    for (auto& c : extension)
        c = (char) std::tolower ((unsigned char) c);

    // The same rule and order as formatForFile.
    if (extension == ".png")                          return Format::png;
    if (extension == ".jpeg" || extension == ".jpg")  return Format::jpeg;
    if (extension == ".gif")                          return Format::gif;
    return Format::none;
}

bool ImageFileIO::encode (const juce::Image& image, Format format, juce::MemoryBlock& result, juce::String* error)
{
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
    juce::MemoryBlock bytes;
    const bool written = format == Format::png ? PngEncoder::encode (source, bytes)
                                               : JpegEncoder::encode (source, bytes);

    if (! written || bytes.isEmpty())
        return setError (error, "the image could not be encoded");

    result = std::move (bytes);
    return true;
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
