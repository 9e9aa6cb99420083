#include "image/ImageFileIO.h"
#include "image/ByteSource.h"
#include "image/DecodedImage.h"
#include "image/PngDecoder.h"
#include "image/JpegEncoder.h"
#include "image/PngEncoder.h"
#include "image/ImageMetadata.h"
#include "image/ImageOrientation.h"
#include "files/AtomicFileWriter.h"
#include "files/PathNames.h"

#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>
#include <jerror.h>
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
// libjpeg reports errors through error_exit, which must not return: it
// longjmps back here. Warnings that mean pixels are missing or wrong are
// treated as errors; harmless ones (stray bytes between markers) are not.
class JpegDecoder
{
public:
    JpegDecoder (ByteSource& s, juce::int64 limit, DecodedImage& d) : source (s), pixelLimit (limit), out (d)
    {
        std::memset (&cinfo, 0, sizeof (cinfo));
        cinfo.err = jpeg_std_error (&errorManager);
        errorManager.error_exit = onError;
        errorManager.emit_message = onMessage;
        errorManager.output_message = [] (j_common_ptr) {};
        cinfo.client_data = this;

        sourceManager.init_source = [] (j_decompress_ptr) {};
        sourceManager.fill_input_buffer = fillInputBuffer;
        sourceManager.skip_input_data = skipInputData;
        sourceManager.resync_to_restart = jpeg_resync_to_restart;
        sourceManager.term_source = [] (j_decompress_ptr) {};
        sourceManager.next_input_byte = buffer;
        sourceManager.bytes_in_buffer = 0;

        progress.progress_monitor = onProgress;
    }

    ~JpegDecoder()   { jpeg_destroy_decompress (&cinfo); }

    void run()
    {
        if (! decodeGuarded() && out.failure == Failure::none)
            out.failure = source.readFailed              ? Failure::unreadable
                        : source.endOfData               ? Failure::incomplete
                        : lastCode == JERR_OUT_OF_MEMORY ? Failure::outOfMemory
                                                         : Failure::damaged;

        if (out.failure != Failure::none)
            out.image = {};
    }

private:
    bool decodeGuarded()
    {
        if (setjmp (jump) != 0)
            return false;

        jpeg_create_decompress (&cinfo);
        cinfo.client_data = this;
        cinfo.src = &sourceManager;
        cinfo.progress = &progress;
        return decode();
    }

    // Mirrors the framework's JPEG loader: default decompression settings
    // (islow DCT, fancy upsampling) with RGB output. The steps run inside
    // decodeGuarded's setjmp and hold no C++ objects of their own.
    bool decode()
    {
        jpeg_read_header (&cinfo, TRUE);

        if (! checkHeader() || ! chooseOutputColours())
            return false;

        jpeg_start_decompress (&cinfo);

        const auto width = (int) cinfo.output_width;
        const auto height = (int) cinfo.output_height;

        if (width <= 0 || height <= 0 || cinfo.output_components != (cinfo.out_color_space == JCS_CMYK ? 4 : 3))
            return fail (Failure::damaged);

        if (! createImage (width, height))
            return fail (Failure::outOfMemory);

        readRows();
        jpeg_finish_decompress (&cinfo);
        return true;
    }

    // Refuses a picture over the pixel cap, or one with more blocks than the
    // file has bits for.
    bool checkHeader()
    {
        out.width = cinfo.image_width;
        out.height = cinfo.image_height;

        if ((juce::int64) cinfo.image_width * (juce::int64) cinfo.image_height > pixelLimit)
            return fail (Failure::tooLarge);

        // Huffman coding spends at least one bit on every block's DC value.
        // (Arithmetic coding has no such bound; the pixel cap limits it.)
        if (! cinfo.arith_code)
        {
            juce::int64 blocks = 0;

            for (int i = 0; i < cinfo.num_components; ++i)
                blocks += (juce::int64) cinfo.comp_info[i].width_in_blocks * (juce::int64) cinfo.comp_info[i].height_in_blocks;

            if (blocks > 8 * source.totalSize)
                return fail (Failure::incomplete);
        }

        return true;
    }

    bool chooseOutputColours()
    {
        const auto space = cinfo.jpeg_color_space;

        if (space == JCS_GRAYSCALE || space == JCS_YCbCr || space == JCS_RGB)
            cinfo.out_color_space = imageByteOrder;   // the RGB conversion, in the image's own byte order
        else if (space == JCS_CMYK || space == JCS_YCCK)
            cinfo.out_color_space = JCS_CMYK;   // libjpeg has no CMYK to RGB conversion
        else
            return fail (Failure::unsupported);

        return true;
    }

    // RGB rows go straight into the image; CMYK rows through a line of their own.
    void readRows()
    {
        if (cinfo.out_color_space == JCS_CMYK)
            return readCmykRows();

        constexpr JDIMENSION rowsPerCall = 16;
        JSAMPROW rows[rowsPerCall];

        while (cinfo.output_scanline < cinfo.output_height)
        {
            const auto y = cinfo.output_scanline;
            const auto count = juce::jmin (rowsPerCall, cinfo.output_height - y);

            for (JDIMENSION i = 0; i < count; ++i)
                rows[i] = pixels + (size_t) (y + i) * (size_t) lineStride;

            jpeg_read_scanlines (&cinfo, rows, count);
        }
    }

    void readCmykRows()
    {
        const auto width = (int) cinfo.output_width;
        auto rows = (*cinfo.mem->alloc_sarray) (reinterpret_cast<j_common_ptr> (&cinfo), JPOOL_IMAGE,
                                                 (JDIMENSION) (width * 4), 1);

        while (cinfo.output_scanline < cinfo.output_height)
        {
            const auto y = (size_t) cinfo.output_scanline;
            jpeg_read_scanlines (&cinfo, rows, 1);
            copyCmykRow (rows[0], pixels + y * (size_t) lineStride, width);
        }
    }

    void copyCmykRow (const juce::uint8* src, juce::uint8* dest, int width) const
    {
        // Photoshop, the main writer of CMYK JPEGs, stores the values inverted.
        const bool inverted = cinfo.saw_Adobe_marker;

        for (int x = 0; x < width; ++x, src += 4, dest += 3)
        {
            const int k = inverted ? src[3] : 255 - src[3];
            auto channel = [&] (int v) { return (juce::uint8) (((inverted ? v : 255 - v) * k + 127) / 255); };
            reinterpret_cast<juce::PixelRGB*> (dest)->setARGB (0xff, channel (src[0]), channel (src[1]), channel (src[2]));
        }
    }

    bool fail (Failure f)
    {
        out.image = {};
        out.failure = f;
        return false;
    }

    bool createImage (int width, int height)
    {
        out.image = juce::Image (juce::Image::RGB, width, height, false);
        out.image.getProperties()->set ("originalImageHadAlpha", false);

        const juce::Image::BitmapData data (out.image, juce::Image::BitmapData::writeOnly);
        pixels = data.data;
        lineStride = data.lineStride;
        return pixels != nullptr;
    }

    // libjpeg-turbo writes the channels in the order an RGB image stores them.
    static constexpr J_COLOR_SPACE imageByteOrder = juce::PixelRGB::indexB == 0 ? JCS_EXT_BGR : JCS_EXT_RGB;
    static_assert (juce::PixelRGB::indexG == 1 && (juce::PixelRGB::indexB == 0 || juce::PixelRGB::indexB == 2));

    static JpegDecoder& from (j_common_ptr c)      { return *static_cast<JpegDecoder*> (c->client_data); }
    static JpegDecoder& from (j_decompress_ptr c)  { return *static_cast<JpegDecoder*> (c->client_data); }

    // A marker where entropy-coded data should go means the data is cut or
    // corrupt; libjpeg would fill the rest of the picture with grey.
    static bool isFatalWarning (int code)
    {
        return code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER
            || code == JWRN_HUFF_BAD_CODE || code == JWRN_ARITH_BAD_CODE
            || code == JWRN_MUST_RESYNC || code == JWRN_BOGUS_PROGRESSION
            || code == JWRN_NOT_SEQUENTIAL;
    }

    [[noreturn]] static void onError (j_common_ptr c)
    {
        auto& self = from (c);
        self.lastCode = c->err->msg_code;
        std::longjmp (self.jump, 1);
    }

    static void onMessage (j_common_ptr c, int level)
    {
        if (level < 0 && isFatalWarning (c->err->msg_code))
            onError (c);
    }

    static void onProgress (j_common_ptr c)
    {
        auto* d = reinterpret_cast<j_decompress_ptr> (c);

        if (d->input_scan_number > ImageFileIO::maxJpegScans)
        {
            from (c).out.failure = Failure::damaged;
            onError (c);
        }
    }

    static boolean fillInputBuffer (j_decompress_ptr c)
    {
        auto& self = from (c);
        const auto n = self.source.read (self.buffer, sizeof (self.buffer));

        if (n == 0)
        {
            self.source.endOfData = ! self.source.readFailed;
            ERREXIT (c, JERR_INPUT_EOF);
        }

        c->src->next_input_byte = self.buffer;
        c->src->bytes_in_buffer = n;
        return TRUE;
    }

    static void skipInputData (j_decompress_ptr c, long numBytes)
    {
        if (numBytes <= 0)
            return;

        auto* src = c->src;

        if ((size_t) numBytes <= src->bytes_in_buffer)
        {
            src->next_input_byte += numBytes;
            src->bytes_in_buffer -= (size_t) numBytes;
            return;
        }

        const auto rest = (juce::int64) numBytes - (juce::int64) src->bytes_in_buffer;
        src->bytes_in_buffer = 0;
        from (c).source.skip (rest);   // running out shows at the next fill
    }

    ByteSource& source;
    const juce::int64 pixelLimit;
    DecodedImage& out;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errorManager {};
    jpeg_source_mgr sourceManager {};
    jpeg_progress_mgr progress {};
    std::jmp_buf jump {};
    JOCTET buffer[65536];
    juce::uint8* pixels = nullptr;
    int lineStride = 0;
    int lastCode = 0;

    JUCE_DECLARE_NON_COPYABLE (JpegDecoder)
};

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
        JpegDecoder (source, pixelLimit, result).run();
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
