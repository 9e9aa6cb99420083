/*
 * Turns the first frame of a GIF into a juce image by driving giflib one record at a time.
 * GifDecoder::decode makes a Reader for a single run, and its steps hand on their state through
 * the open giflib handle, the palette and the result. The order of the steps is fixed, since
 * giflib reads the stream forwards and each step needs what the one before it left. The first step
 * to fail records its reason in the result and ends the chain.
 */
#include "imaging/formats/gif/GifDecoder.h"
#include "imaging/files/ByteSource.h"
#include "imaging/formats/PixelCap.h"

#include <vector>

#include <gif_lib.h>

namespace ochrella::imaging
{

//==============================================================================
// giflib reports errors by return codes. Like the framework's GIF loader this
// reads the first frame only, at the frame's own size, with the transparent
// colour of the graphic control extensions before it.
class GifDecoder::Reader
{
    using Failure = DecodedImage::Failure;

public:
    Reader (ByteSource& s, const DecodedImage::Limits& l, DecodedImage& d) : source (s), limits (l), out (d) {}

    ~Reader()
    {
        // Still null when DGifOpen failed. Closing waits until here because the steps read
        // gif->Error and the colour maps, which giflib owns.
        if (gif != nullptr)
            DGifCloseFile (gif, nullptr);
    }

    void run()
    {
        // A failure among the rows leaves a half-filled picture, which is dropped here; the
        // failure and any size already stored in out stay.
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

            // block[0] counts the data bytes after it, so 4 or more makes block[4] readable. Bit 0
            // of block[1] says whether that index is in use.
            if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4 && (block[1] & 1) != 0)
                transparent = block[4];

            // The extension's other sub-blocks have to be consumed, up to the null that ends them,
            // before giflib can read the next record type.
            while (block != nullptr)
                if (DGifGetExtensionNext (gif, &block) == GIF_ERROR)
                    return fail (gif->Error);
        }
    }

    // The claimed size is held against the bytes left: 100 bytes hold at most 800 one-bit codes,
    // so a frame of more than 3,276,800 pixels cannot be complete.
    bool readImageDescription()
    {
        if (DGifGetImageDesc (gif) == GIF_ERROR)
            return fail (gif->Error);

        const int width = gif->Image.Width, height = gif->Image.Height;
        // Stored ahead of the checks, so a refused frame still reports its size.
        out.width = width;
        out.height = height;

        if (const auto failure = PixelCap::check (width, height, limits); failure != Failure::none)
            return fail (failure);

        // One LZW code, at least one bit, stands for at most 4096 pixels.
        if ((juce::int64) width * height > 4096 * 8 * source.remaining())
            return fail (Failure::incomplete);

        // The picture, filled a line at a time.
        const auto picture = DecodedImage::imageBytes (width, height, true);

        if (! out.admit (picture + 4 * (juce::int64) width, picture, limits))
            return fail (out.failure);

        return true;
    }

    // The global, then the image's own colours; black for the rest.
    bool createImage (int transparent)
    {
        // A pixel is a byte and may lie beyond the maps' ends, so all 256 entries get a colour
        // first.
        for (auto& c : palette)
            c.setARGB (0xff, 0, 0, 0);

        // The later map overwrites the earlier: after a global map of 256 colours and a frame's
        // map of 4, entries 4 to 255 keep the global ones.
        for (auto* map : { gif->SColorMap, gif->Image.ColorMap })
            if (map != nullptr)
                for (int i = 0; i < juce::jmin (map->ColorCount, 256); ++i)
                    palette[i].setARGB (0xff, map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue);

        hasAlpha = transparent >= 0;

        // Done after the maps, which would otherwise make the entry opaque again. The index came
        // from one byte, so it fits the palette.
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

        // Interlaced rows arrive in four passes. For a height of 10 they are 0 and 8, then 4, then
        // 2 and 6, then 1, 3, 5, 7 and 9.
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
        // The source's own flags come first, because giflib sees only a short read and cannot tell
        // a failing file from one that ended.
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

    // giflib's read callback; the Reader is the user data given to DGifOpen. A partly met request
    // counts as 0 bytes, which giflib takes as an error.
    static int readData (GifFileType* g, GifByteType* dest, int numBytes)
    {
        if (numBytes <= 0)
            return 0;

        auto& source = static_cast<Reader*> (g->UserData)->source;
        return source.readExactly (dest, (size_t) numBytes) ? numBytes : 0;
    }

    ByteSource& source;
    const DecodedImage::Limits limits;
    DecodedImage& out;
    GifFileType* gif = nullptr;
    juce::PixelARGB palette[256];
    bool hasAlpha = false;

    JUCE_DECLARE_NON_COPYABLE (Reader)
};

//==============================================================================
DecodedImage GifDecoder::decode (ByteSource& source, const DecodedImage::Limits& limits)
{
    DecodedImage result;
    Reader (source, limits, result).run();
    return result;
}

} // namespace ochrella::imaging
