#include "imaging/formats/png/PngEncoder.h"

#include "imaging/work/ThreadBudget.h"

#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

#include <zlib.h>

namespace ochrella::imaging
{

namespace
{
    // Vectors of bytes that are not zeroed when they grow: every buffer here
    // is written whole before it is read, and zeroing tens of megabytes
    // would cost a pass of its own.
    template <typename T>
    struct UninitialisedAllocator : std::allocator<T>
    {
        template <typename U> struct rebind { using other = UninitialisedAllocator<U>; };
        using std::allocator<T>::allocator;

        template <typename U>
        void construct (U* p) noexcept   { ::new (static_cast<void*> (p)) U; }

        template <typename U, typename... Args>
        void construct (U* p, Args&&... args)   { ::new (static_cast<void*> (p)) U (std::forward<Args> (args)...); }
    };

    using Bytes = std::vector<unsigned char, UninitialisedAllocator<unsigned char>>;

    // One image line in the PNG's byte order: R G B (A).
    void readLine (const juce::Image::BitmapData& data, int y, bool withAlpha, unsigned char* out)
    {
        const auto* src = data.getLinePointer (y);

        if (! withAlpha)
        {
            for (int x = 0; x < data.width; ++x, src += data.pixelStride, out += 3)
            {
                const auto* p = reinterpret_cast<const juce::PixelRGB*> (src);
                out[0] = p->getRed();
                out[1] = p->getGreen();
                out[2] = p->getBlue();
            }
            return;
        }

        for (int x = 0; x < data.width; ++x, src += data.pixelStride, out += 4)
        {
            auto p = data.pixelFormat == juce::Image::ARGB ? *reinterpret_cast<const juce::PixelARGB*> (src)
                                                           : juce::PixelARGB (*src, *src, *src, *src);
            p.unpremultiply();
            out[0] = p.getRed();
            out[1] = p.getGreen();
            out[2] = p.getBlue();
            out[3] = p.getAlpha();
        }
    }

    // The picture as the encoder reads it: lines in the PNG's byte order, from
    // an 8-bit image or from 16-bit samples.
    struct Lines
    {
        int width = 0, height = 0;
        int bytesPerPixel = 3;
        std::function<void (int y, unsigned char* out)> read;

        size_t lineBytes() const noexcept   { return (size_t) width * (size_t) bytesPerPixel; }
    };

    Lines linesOf (const juce::Image::BitmapData& data, bool withAlpha)
    {
        return { data.width, data.height, withAlpha ? 4 : 3,
                 [&data, withAlpha] (int y, unsigned char* out) { readLine (data, y, withAlpha, out); } };
    }

    // 16-bit samples go into the file big-endian; 8-bit ones as bytes.
    Lines linesOf (const DeepImage& image)
    {
        if (image.bitsPerSample == 8)
            return { image.width, image.height, image.channels,
                     [&image] (int y, unsigned char* out)
                     {
                         const auto* in = image.line (y);

                         for (size_t i = 0; i < image.samplesPerLine(); ++i)
                             out[i] = (unsigned char) in[i];
                     } };

        return { image.width, image.height, image.channels * 2,
                 [&image] (int y, unsigned char* out)
                 {
                     const auto* in = image.line (y);

                     for (size_t i = 0; i < image.samplesPerLine(); ++i, out += 2)
                     {
                         out[0] = (unsigned char) (in[i] >> 8);
                         out[1] = (unsigned char) (in[i] & 0xff);
                     }
                 } };
    }

    inline int paeth (int a, int b, int c)
    {
        const int p = a + b - c;
        const int pa = std::abs (p - a), pb = std::abs (p - b), pc = std::abs (p - c);
        return pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
    }

    // The filtered byte's distance from zero, read as signed.
    inline unsigned magnitude (unsigned char v)   { return v < 128 ? v : 256u - v; }

    // Filters line (previous: the line above, all zero for the first) and
    // writes the filter type byte and the filtered line to out: all five
    // filters in one pass, keeping the one whose bytes, read as signed, sum
    // smallest (libpng's rule).
    void filterLine (const unsigned char* line, const unsigned char* previous, int length, int bpp,
                     unsigned char* out, Bytes& scratch)
    {
        scratch.resize ((size_t) length * 4);
        unsigned char* rows[5] = { nullptr, scratch.data(), scratch.data() + length,
                                   scratch.data() + 2 * length, scratch.data() + 3 * length };
        unsigned sums[5] = { 0, 0, 0, 0, 0 };

        for (int i = 0; i < length; ++i)
        {
            const int x = line[i], b = previous[i];
            const int a = i >= bpp ? line[i - bpp] : 0;
            const int c = i >= bpp ? previous[i - bpp] : 0;
            const auto paethByte = (unsigned char) (x - paeth (a, b, c));
            const auto sub = (unsigned char) (x - a), up = (unsigned char) (x - b),
                       average = (unsigned char) (x - ((a + b) >> 1));
            rows[1][i] = sub;
            rows[2][i] = up;
            rows[3][i] = average;
            rows[4][i] = paethByte;
            sums[0] += magnitude ((unsigned char) x);
            sums[1] += magnitude (sub);
            sums[2] += magnitude (up);
            sums[3] += magnitude (average);
            sums[4] += magnitude (paethByte);
        }

        int best = 0;

        for (int type = 1; type < 5; ++type)
            if (sums[type] < sums[best])
                best = type;

        out[0] = (unsigned char) best;
        const auto* chosen = best == 0 ? line : rows[best];
        std::copy (chosen, chosen + length, out + 1);
    }

    struct Strip
    {
        int firstRow = 0, numRows = 0;
        Bytes chunk;        // the strip's IDAT chunk: length, type, data, CRC
        uLong adler = 1;    // Adler-32 of the strip's filtered rows
        size_t filteredSize = 0;
        bool ok = false;
    };

    constexpr size_t deflateWindow = 32768;
    constexpr size_t chunkHeaderSize = 8, crcSize = 4, adlerSize = 4;
    constexpr unsigned char zlibHeader[] = { 0x78, 0x01 };   // deflate, 32 KB window, no dictionary, check bits

    // Filters numRows rows from firstRow on into out, row by row (filter type byte, filtered line).
    void filterRows (const Lines& lines, int firstRow, int numRows, unsigned char* out)
    {
        const int bpp = lines.bytesPerPixel;
        const int length = (int) lines.lineBytes();
        Bytes line ((size_t) length), previous ((size_t) length, 0), scratch;

        if (firstRow > 0)
            lines.read (firstRow - 1, previous.data());

        for (int r = 0; r < numRows; ++r)
        {
            lines.read (firstRow + r, line.data());
            filterLine (line.data(), previous.data(), length, bpp, out + (size_t) r * (size_t) (length + 1), scratch);
            std::swap (line, previous);
        }
    }

    void put32 (unsigned char* out, uLong v)
    {
        for (int i = 0; i < 4; ++i)
            out[i] = (unsigned char) ((v >> (24 - 8 * i)) & 0xff);
    }

    // Closes a chunk whose length field, type and data are in place: its length and CRC.
    void finishChunk (Bytes& chunk)
    {
        const size_t dataSize = chunk.size() - chunkHeaderSize;
        put32 (chunk.data(), (uLong) dataSize);
        chunk.resize (chunk.size() + crcSize);
        put32 (chunk.data() + chunkHeaderSize + dataSize, crc32 (0, chunk.data() + 4, (uInt) (dataSize + 4)));
    }

    // One strip, on its own: its rows filtered and deflated as a piece of one
    // raw deflate stream, primed with the 32 KB of filtered rows before it
    // (filtered again here, so no strip waits for another), in an IDAT chunk
    // of its own. The first strip's chunk begins with the zlib header; the
    // last one's deflate piece ends the stream, and its chunk is left open
    // for the stream's checksum (see encode).
    void encodeStrip (const Lines& lines, Strip& strip, bool last, int level)
    {
        const size_t rowBytes = lines.lineBytes() + 1;
        const int primeRows = juce::jmin (strip.firstRow, (int) ((deflateWindow + rowBytes - 1) / rowBytes));
        strip.filteredSize = (size_t) strip.numRows * rowBytes;

        Bytes filtered ((size_t) (primeRows + strip.numRows) * rowBytes);
        filterRows (lines, strip.firstRow - primeRows, primeRows + strip.numRows, filtered.data());
        const auto* rows = filtered.data() + (size_t) primeRows * rowBytes;
        const size_t dictionarySize = juce::jmin (deflateWindow, (size_t) primeRows * rowBytes);

        z_stream z {};

        if (deflateInit2 (&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return;

        if (dictionarySize > 0)
            deflateSetDictionary (&z, rows - dictionarySize, (uInt) dictionarySize);

        const size_t headerSize = chunkHeaderSize + (strip.firstRow == 0 ? sizeof (zlibHeader) : 0);
        strip.chunk.resize (headerSize + deflateBound (&z, (uLong) strip.filteredSize) + 16 + adlerSize + crcSize);
        std::copy ((const unsigned char*) "IDAT", (const unsigned char*) "IDAT" + 4, strip.chunk.data() + 4);
        std::copy (zlibHeader, zlibHeader + (headerSize - chunkHeaderSize), strip.chunk.data() + chunkHeaderSize);

        z.next_in = const_cast<unsigned char*> (rows);
        z.avail_in = (uInt) strip.filteredSize;
        z.next_out = strip.chunk.data() + headerSize;
        z.avail_out = (uInt) (strip.chunk.size() - headerSize);

        const int result = deflate (&z, last ? Z_FINISH : Z_SYNC_FLUSH);
        strip.ok = last ? result == Z_STREAM_END : (result == Z_OK && z.avail_in == 0);
        strip.chunk.resize (headerSize + z.total_out);
        deflateEnd (&z);

        strip.adler = adler32 (1, rows, (uInt) strip.filteredSize);

        if (! last)
            finishChunk (strip.chunk);
    }

    // A whole chunk, for the small ones.
    Bytes makeChunk (const char* type, const unsigned char* data, size_t size)
    {
        Bytes chunk (chunkHeaderSize);
        std::copy (type, type + 4, chunk.begin() + 4);
        chunk.insert (chunk.end(), data, data + size);
        finishChunk (chunk);
        return chunk;
    }

    // A small picture is still cut into this many strips, so that the cores
    // of a large machine share it out.
    constexpr int minStrips = 16;

    std::vector<Strip> cutIntoStrips (int height, size_t lineBytes, const PngEncoder::Options& options)
    {
        // Strips of a few megabytes: enough of them to keep every core busy,
        // large enough that the restart at each costs next to nothing. The
        // cut never depends on the machine's cores, so that a picture gives
        // the same file on every machine.
        int rows = options.rowsPerStrip;

        if (rows <= 0)
        {
            rows = juce::jlimit (16, juce::jmax (16, height), (int) ((4u << 20) / juce::jmax<size_t> (1, lineBytes)));
            rows = juce::jmin (rows, juce::jmax (1, (height + minStrips - 1) / minStrips));
        }

        std::vector<Strip> strips;

        for (int y = 0; y < height; y += rows)
        {
            Strip s;
            s.firstRow = y;
            s.numRows = juce::jmin (rows, height - y);
            strips.push_back (std::move (s));
        }

        return strips;
    }
}

namespace
{
    // PNG's colour types for RGB and RGBA.
    constexpr unsigned char rgbColourType = 2, rgbaColourType = 6;

    bool encodeLines (const Lines& lines, int bitDepth, unsigned char colourType, juce::MemoryBlock& result,
                      const PngEncoder::Options& options)
    {
        const int threads = options.threads > 0 ? options.threads : ThreadBudget::perPhoto();
        const int level = juce::jlimit (1, 9, options.zlibLevel);
        auto strips = cutIntoStrips (lines.height, lines.lineBytes(), options);

        // Each strip on its own: they share the cores, in any order. A strip
        // that cannot get its memory stops every thread; the failure is
        // raised here once they have all returned, as without the threads.
        std::atomic<size_t> next { 0 };
        std::mutex failureLock;
        std::exception_ptr failure;

        auto worker = [&]
        {
            try
            {
                for (size_t i; (i = next++) < strips.size();)
                    encodeStrip (lines, strips[i], i + 1 == strips.size(), level);
            }
            catch (...)
            {
                next = strips.size();
                const std::lock_guard<std::mutex> guard (failureLock);

                if (failure == nullptr)
                    failure = std::current_exception();
            }
        };

        std::vector<std::thread> pool;

        // Where the system refuses more threads (a low ulimit -u, or no
        // memory for one more), the threads already running and this one
        // share the strips: the same file, later.
        try
        {
            const int helpers = juce::jmax (0, juce::jmin (threads, (int) strips.size()) - 1);
            pool.reserve ((size_t) helpers);

            for (int t = 0; t < helpers; ++t)
                pool.emplace_back (worker);
        }
        catch (const std::exception&) {}

        worker();

        for (auto& t : pool)
            t.join();

        if (failure != nullptr)
            std::rethrow_exception (failure);

        uLong adler = 1;

        for (const auto& s : strips)
        {
            if (! s.ok)
                return false;

            adler = adler32_combine (adler, s.adler, (z_off_t) s.filteredSize);
        }

        // The stream's checksum closes the last strip's chunk.
        auto& lastChunk = strips.back().chunk;
        const auto at = lastChunk.size();
        lastChunk.resize (at + adlerSize);
        put32 (lastChunk.data() + at, adler);
        finishChunk (lastChunk);

        unsigned char header[13];
        put32 (header, (uLong) lines.width);
        put32 (header + 4, (uLong) lines.height);
        const unsigned char rest[] = { (unsigned char) bitDepth, colourType, 0, 0, 0 };
        std::copy (rest, rest + 5, header + 8);

        const unsigned char signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
        const auto headerChunk = makeChunk ("IHDR", header, sizeof (header));
        const auto endChunk = makeChunk ("IEND", nullptr, 0);

        size_t total = sizeof (signature) + headerChunk.size() + endChunk.size();

        for (const auto& s : strips)
            total += s.chunk.size();

        result.setSize (total, false);
        auto* out = static_cast<unsigned char*> (result.getData());
        auto append = [&out] (const unsigned char* bytes, size_t size) { std::copy (bytes, bytes + size, out); out += size; };

        append (signature, sizeof (signature));
        append (headerChunk.data(), headerChunk.size());

        for (auto& s : strips)
        {
            append (s.chunk.data(), s.chunk.size());
            Bytes().swap (s.chunk);
        }

        append (endChunk.data(), endChunk.size());
        return true;
    }
}

bool PngEncoder::encode (const juce::Image& image, juce::MemoryBlock& result, const Options& options)
{
    if (! image.isValid())
        return false;

    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    const bool withAlpha = image.hasAlphaChannel();
    return encodeLines (linesOf (data, withAlpha), 8, withAlpha ? rgbaColourType : rgbColourType, result, options);
}

bool PngEncoder::encode (const DeepImage& image, juce::MemoryBlock& result, const Options& options)
{
    if (! image.isValid() || (image.bitsPerSample != 16 && image.bitsPerSample != 8))
        return false;

    return encodeLines (linesOf (image), image.bitsPerSample, image.hasAlpha() ? rgbaColourType : rgbColourType, result, options);
}

} // namespace ochrella::imaging
