/*
 * Reads a whole TIFF into memory, opens it through libtiff and copies its strips or tiles into
 * either an 8-bit image or a deep one. Reader works in a fixed order, each step using the fields
 * set before it: layout, check of the data's place in the file, memory admission, allocation, then
 * decoding. Both decoding loops hand their rows to putRun, which picks the target. Failures are
 * recorded in the DecodedImage that decode() returns; the steps themselves answer true or false.
 */
#include "imaging/formats/tiff/TiffDecoder.h"
#include "imaging/files/ByteSource.h"
#include "imaging/formats/PixelCap.h"
#include "imaging/formats/tiff/TiffMemoryFile.h"
#include "imaging/formats/tiff/TiffSampleLayout.h"
#include "imaging/pixels/DeepImageConversion.h"
#include "imaging/pixels/DisplayPixels.h"

#include <cstring>
#include <iterator>

namespace ochrella::imaging
{

//==============================================================================
class TiffDecoder::Reader
{
    using Failure = DecodedImage::Failure;

public:
    Reader (ByteSource& s, const DecodedImage::Limits& l, DecodedImage::Depth d, DecodedImage& o)
        : source (s), limits (l), depth (d), out (o) {}

    void run()
    {
        if (! readWholeFile())
            return;

        // libtiff's own buffers (a strip's compressed bytes, mostly) are held
        // within what the limit leaves beside the file.
        TiffMemoryFile file (bytes.getData(), bytes.getSize());
        // The file's bytes are taken off the limit first: a limit of 100 MB with a 30 MB file
        // leaves libtiff 70 MB. The floor of 1 keeps the figure positive when the file alone
        // reaches the limit.
        tiff = file.open ((tmsize_t) juce::jmax<juce::int64> (1, limits.memory - (juce::int64) bytes.getSize()));

        // Two signs make an unopened file incomplete instead of damaged: an error from the memory
        // file on a source of under 64 bytes, or a directory that runs past the end.
        if (tiff == nullptr)
            return fail ((file.hadError() && source.totalSize < 64) || directoryCutShort() ? Failure::incomplete
                                                                                         : Failure::damaged);

        // The order matters: the data check bounds the byte counts that admitMemory looks through,
        // and no pixel memory is allocated before the sum is admitted. Each step records its own
        // failure.
        if (! readLayout() || ! checkDataInsideFile() || ! admitMemory() || ! allocate())
            return;

        // A buffer that could not be had, ours or libtiff's, is not damage.
        if (! (TIFFIsTiled (tiff) ? readTiles() : readStrips()) && out.failure == Failure::none)
            return fail (file.hadMemoryError() ? Failure::outOfMemory : Failure::damaged);
    }

private:
    // libtiff seeks back and forth, so the file is read whole first.
    bool readWholeFile()
    {
        const auto failure = readWholeSource (source, bytes);
        return failure == Failure::none || (fail (failure), false);
    }

    bool readLayout()
    {
        juce::uint32 w = 0, h = 0;
        TIFFGetField (tiff, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField (tiff, TIFFTAG_IMAGELENGTH, &h);
        out.width = w;
        out.height = h;

        if (const auto failure = PixelCap::check (w, h, limits); failure != Failure::none)
            return fail (failure), false;

        const auto layout = TiffSampleLayout::read (tiff);
        samplesPerPixel = layout.samplesPerPixel;
        bits = layout.bits;
        out.encoding.tiffCompression = layout.compression;
        out.encoding.otherPages = layout.otherPages;
        // 0 marks a photometric kind that is refused below. readAlphaKind needs this count and
        // samplesPerPixel, so both are set first.
        colours = layout.photometric == PHOTOMETRIC_RGB ? 3 : layout.photometric == PHOTOMETRIC_MINISBLACK ? 1 : 0;
        readAlphaKind();

        // With fewer samples than colours, say RGB with 2, putRun would read past the end of a
        // pixel.
        if (colours == 0 || ! layout.readsAsIntegers() || samplesPerPixel < colours)
            return fail (Failure::unsupported), false;

        return true;
    }

    // The first extra sample is alpha when the file says so; other extra
    // samples are not part of the picture.
    void readAlphaKind()
    {
        juce::uint16 count = 0;
        juce::uint16* kinds = nullptr;

        // Extra samples follow the colours, so kinds[0] describes sample 3 of an RGB pixel and
        // sample 1 of a grey one. The array belongs to libtiff and is not freed here.
        if (samplesPerPixel > colours && TIFFGetField (tiff, TIFFTAG_EXTRASAMPLES, &count, &kinds) && count > 0)
        {
            alpha = kinds[0] == EXTRASAMPLE_ASSOCALPHA || kinds[0] == EXTRASAMPLE_UNASSALPHA;
            associated = kinds[0] == EXTRASAMPLE_ASSOCALPHA;
            out.encoding.associatedAlpha = associated;
        }
    }

    // Each strip or tile ends inside the file; one that does not means the
    // file was cut short.
    bool checkDataInsideFile()
    {
        const auto pieces = TIFFNumberOfStrips (tiff);   // tiles too

        for (juce::uint32 i = 0; i < pieces; ++i)
        {
            const auto offset = TIFFGetStrileOffset (tiff, i), size = TIFFGetStrileByteCount (tiff, i);

            // Subtracting avoids a sum of offset and size that could wrap. In a file of 1000 bytes
            // a piece at 900 may take 100 bytes; 101 is refused.
            if (offset > (juce::uint64) source.totalSize || size > (juce::uint64) source.totalSize - offset)
                return fail (Failure::incomplete), false;
        }

        return pieces > 0 || (fail (Failure::damaged), false);
    }

    // The file, the picture, the strip or tile decoded at a time, and
    // libtiff's copy of the largest strip's or tile's compressed bytes (a
    // codec's state is small beside it).
    bool admitMemory()
    {
        const auto pieces = TIFFNumberOfStrips (tiff);
        juce::uint64 largestPiece = 0;

        for (juce::uint32 i = 0; i < pieces; ++i)
            largestPiece = juce::jmax (largestPiece, (juce::uint64) TIFFGetStrileByteCount (tiff, i));

        const auto picture = DecodedImage::pictureBytes (out.width, out.height, alpha, depth);
        const auto need = (juce::int64) bytes.getSize() + picture + pieceBytes() + (juce::int64) largestPiece + libraryOverhead;

        return out.admit (need, picture, limits) || (fail (out.failure), false);
    }

    static constexpr juce::int64 libraryOverhead = 1 << 20;

    // What readStrips' or readTiles' buffer takes.
    juce::int64 pieceBytes() const
    {
        const auto pixelBytes = (juce::int64) samplesPerPixel * (bits / 8);

        if (TIFFIsTiled (tiff))
        {
            juce::uint32 tileWidth = 0, tileHeight = 0;
            TIFFGetField (tiff, TIFFTAG_TILEWIDTH, &tileWidth);
            TIFFGetField (tiff, TIFFTAG_TILELENGTH, &tileHeight);
            return (juce::int64) tileWidth * tileHeight * pixelBytes;
        }

        juce::uint32 rowsPerStrip = 0;
        // libtiff's default for a missing tag is the largest 32-bit number, meaning one strip for
        // the picture, so the value is held to the height. An RGB picture of 1000 by 600 at 8 bits
        // then needs 1000 x 3 x 600 = 1,800,000 bytes.
        TIFFGetFieldDefaulted (tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        return out.width * pixelBytes * juce::jlimit<juce::int64> (1, out.height, rowsPerStrip);
    }

    // True when the first directory, its entries or the values they point
    // at lie beyond the end of the file: the file was cut short (libtiff
    // writes the directory after the picture's data, so a cut loses it).
    bool directoryCutShort() const
    {
        const auto* d = static_cast<const juce::uint8*> (bytes.getData());
        const auto size = (juce::uint64) bytes.getSize();

        if (size < 8)
            return true;

        // The byte order decides where the version's low byte lies: byte 2 for little-endian, byte
        // 3 for big-endian. 43 means BigTIFF, with its wider fields.
        const bool little = d[0] == 'I', big = (little ? d[2] : d[3]) == 43;

        // Reads count bytes as an unsigned number in the file's byte order; big-endian 01 02 gives
        // 0x0102 = 258. It does not check the range, so the code below first makes sure the bytes
        // exist.
        const auto number = [&] (juce::uint64 at, int count) -> juce::uint64
        {
            juce::uint64 v = 0;

            for (int i = 0; i < count; ++i)
                v |= (juce::uint64) d[at + (juce::uint64) (little ? i : count - 1 - i)] << (8 * i);

            return v;
        };

        const int offsetBytes = big ? 8 : 4, countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12;

        if (size < (juce::uint64) (big ? 16 : 8))
            return true;

        const auto directory = number (big ? 8 : 4, offsetBytes);

        if (directory > size || size - directory < (juce::uint64) countBytes)
            return true;

        const auto entries = number (directory, countBytes);

        // Dividing the room left avoids an overflow from a huge entry count. With 200 bytes, a
        // classic directory at 8 has room for (200 - 8 - 2) / 12 = 15 whole entries, so 16 means a
        // cut.
        if (entries > size || (size - directory - (juce::uint64) countBytes) / (juce::uint64) entryBytes < entries)
            return true;

        // Bytes per value, indexed by the entry's field type; a type with 0 here, or beyond the
        // table, is not checked.
        static constexpr int typeBytes[] = { 0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 0, 0, 8, 8, 8 };

        for (juce::uint64 i = 0; i < entries; ++i)
        {
            const auto at = directory + (juce::uint64) countBytes + i * (juce::uint64) entryBytes;
            const auto type = number (at + 2, 2);
            const auto count = number (at + 4, offsetBytes);
            const auto valueBytes = type < std::size (typeBytes) ? (juce::uint64) typeBytes[type] * count : 0;

            // Values that fit in the entry's own offset field are stored there and need no check;
            // three 2-byte values make 6 bytes, over the classic 4, so the field holds an offset.
            // The limit on count keeps out products that wrapped, and valueBytes > size comes
            // first so that the subtraction cannot wrap.
            if (count <= size && valueBytes > (juce::uint64) offsetBytes
                 && (valueBytes > size || number (at + 4 + (juce::uint64) offsetBytes, offsetBytes) > size - valueBytes))
                return true;
        }

        return false;
    }

    bool allocate()
    {
        const int w = (int) out.width, h = (int) out.height;

        if (depth == DecodedImage::Depth::deep)
        {
            if (! out.deep.allocate (w, h, alpha ? 4 : 3, bits))
                return fail (Failure::outOfMemory), false;

            return true;
        }

        // The pixels are left uncleared because the strips or tiles that follow cover the whole
        // picture.
        out.image = juce::Image (alpha ? juce::Image::ARGB : juce::Image::RGB, w, h, false);
        out.image.getProperties()->set ("originalImageHadAlpha", alpha);
        const juce::Image::BitmapData data (out.image, juce::Image::BitmapData::writeOnly);

        if (data.data == nullptr)
            return fail (Failure::outOfMemory), false;

        return true;
    }

    // A false without a recorded failure means libtiff returned fewer bytes than asked, or an
    // error; run() then chooses between outOfMemory and damaged.
    bool readStrips()
    {
        juce::uint32 rowsPerStrip = 0;
        TIFFGetFieldDefaulted (tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        rowsPerStrip = juce::jlimit<juce::uint32> (1, (juce::uint32) out.height, rowsPerStrip);
        const auto rowBytes = (size_t) out.width * samplesPerPixel * (bits / 8);
        std::vector<juce::uint8> strip;

        if (! reserve (strip, rowBytes * rowsPerStrip))
            return false;

        for (juce::uint32 y = 0; y < (juce::uint32) out.height; y += rowsPerStrip)
        {
            // The last strip may be short: 600 rows in strips of 256 start at 0, 256 and 512, and
            // the last holds 88.
            const auto rows = juce::jmin (rowsPerStrip, (juce::uint32) out.height - y);

            if (TIFFReadEncodedStrip (tiff, TIFFComputeStrip (tiff, y, 0), strip.data(), (tmsize_t) (rowBytes * rows))
                  != (tmsize_t) (rowBytes * rows))
                return false;

            for (juce::uint32 r = 0; r < rows; ++r)
                putRun (strip.data() + r * rowBytes, 0, (int) (y + r), (int) out.width);
        }

        return true;
    }

    bool readTiles()
    {
        juce::uint32 tileWidth = 0, tileHeight = 0;
        TIFFGetField (tiff, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField (tiff, TIFFTAG_TILELENGTH, &tileHeight);

        // A tile larger than the picture many times over is a hostile header.
        if (tileWidth == 0 || tileHeight == 0 || tileWidth > 65536 || tileHeight > 65536)
            return false;

        const auto pixelBytes = (size_t) samplesPerPixel * (bits / 8);
        const auto tileBytes = (size_t) tileWidth * tileHeight * pixelBytes;
        std::vector<juce::uint8> tile;

        if (! reserve (tile, tileBytes))
            return false;

        for (juce::uint32 y = 0; y < (juce::uint32) out.height; y += tileHeight)
            for (juce::uint32 x = 0; x < (juce::uint32) out.width; x += tileWidth)
            {
                if (TIFFReadEncodedTile (tiff, TIFFComputeTile (tiff, x, y, 0, 0), tile.data(), (tmsize_t) tileBytes)
                      != (tmsize_t) tileBytes)
                    return false;

                // Edge tiles are stored at full size with padding, so the whole tile is decoded
                // and the part inside the picture copied. At width 1000 with tiles of 256, the
                // column at x = 768 gives 232 pixels.
                const auto rows = juce::jmin (tileHeight, (juce::uint32) out.height - y);
                const auto count = juce::jmin (tileWidth, (juce::uint32) out.width - x);

                for (juce::uint32 r = 0; r < rows; ++r)
                    putRun (tile.data() + r * tileWidth * pixelBytes, (int) x, (int) (y + r), (int) count);
            }

        return true;
    }

    bool reserve (std::vector<juce::uint8>& buffer, size_t size)
    {
        try
        {
            buffer.resize (size);
        }
        catch (const std::bad_alloc&)
        {
            fail (Failure::outOfMemory);
            return false;
        }

        return true;
    }

    // One decoded sample, at the depth the target holds.
    int sampleAt (const juce::uint8* pixel, int index) const noexcept
    {
        if (bits == 8)
            return pixel[index];

        // libtiff has already put 16-bit samples in the machine's byte order. memcpy avoids
        // reading a byte buffer through a 16-bit pointer.
        juce::uint16 v;
        std::memcpy (&v, pixel + 2 * index, 2);
        return v;
    }

    // count pixels of decoded samples into row y of the target, from column x.
    void putRun (const juce::uint8* samples, int x, int y, int count)
    {
        const auto pixelBytes = (size_t) samplesPerPixel * (size_t) (bits / 8);

        if (out.deep.isValid())
            return putDeepRun (samples, pixelBytes, x, y, count);

        const juce::Image::BitmapData data (out.image, x, y, count, 1, juce::Image::BitmapData::writeOnly);

        // 16 bits shown through their high byte, as a PNG's are; associated
        // alpha is what the image stores already.
        auto run = bits == 16 ? DisplayPixels::highBytes (samples, pixelBytes) : DisplayPixels::Samples { samples, pixelBytes };
        run.colours = colours;
        run.alpha = alpha;
        run.premultiplied = associated;
        DisplayPixels::putRun (run, data.data, data.pixelStride, count);
    }

    void putDeepRun (const juce::uint8* samples, size_t pixelBytes, int x, int y, int count)
    {
        const auto channels = (size_t) out.deep.channels;
        auto* const first = out.deep.line (y) + (size_t) x * channels;
        auto* dest = first;

        for (int i = 0; i < count; ++i, samples += pixelBytes, dest += channels)
        {
            // The samples are stored unscaled, with grey repeated in all three colours. Alpha sits
            // right after the colours, at index 3 for RGB and 1 for grey; later extra samples are
            // stepped over by pixelBytes.
            const int r = sampleAt (samples, 0);
            dest[0] = (juce::uint16) r;
            dest[1] = (juce::uint16) (colours == 3 ? sampleAt (samples, 1) : r);
            dest[2] = (juce::uint16) (colours == 3 ? sampleAt (samples, 2) : r);

            if (alpha)
                dest[3] = (juce::uint16) sampleAt (samples, colours);
        }

        // The deep image holds straight alpha. The run is converted in place from first, since
        // dest has moved past its end.
        if (alpha && associated)
            DeepImageConversion::unpremultiply (first, (size_t) count, out.deep.maxValue());
    }

    void fail (Failure f)
    {
        out.fail (f);
    }

    ByteSource& source;
    const DecodedImage::Limits limits;
    const DecodedImage::Depth depth;
    DecodedImage& out;
    // libtiff reads from this block through the TiffMemoryFile, so it must stay unchanged while
    // run() works.
    juce::MemoryBlock bytes;
    TIFF* tiff = nullptr;   // owned by the TiffMemoryFile of run()
    juce::uint16 samplesPerPixel = 1, bits = 8;
    int colours = 0;
    bool alpha = false, associated = false;

    JUCE_DECLARE_NON_COPYABLE (Reader)
};

//==============================================================================
DecodedImage TiffDecoder::decode (ByteSource& source, const DecodedImage::Limits& limits, DecodedImage::Depth depth)
{
    DecodedImage result;
    Reader (source, limits, depth, result).run();
    return result;
}

} // namespace ochrella::imaging
