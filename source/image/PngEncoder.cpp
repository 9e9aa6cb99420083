#include "image/PngEncoder.h"

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include <zlib.h>

namespace
{
    using Bytes = std::vector<unsigned char>;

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
        Bytes filtered;     // the strip's rows as the zlib stream holds them
        Bytes deflated;     // raw deflate data
        uLong adler = 1;
        bool ok = false;
    };

    void filterStrip (const juce::Image::BitmapData& data, bool withAlpha, Strip& strip)
    {
        const int bpp = withAlpha ? 4 : 3;
        const int length = data.width * bpp;
        Bytes line ((size_t) length), previous ((size_t) length, 0), scratch;
        strip.filtered.resize ((size_t) strip.numRows * (size_t) (length + 1));

        if (strip.firstRow > 0)
            readLine (data, strip.firstRow - 1, withAlpha, previous.data());

        for (int r = 0; r < strip.numRows; ++r)
        {
            readLine (data, strip.firstRow + r, withAlpha, line.data());
            filterLine (line.data(), previous.data(), length, bpp,
                        strip.filtered.data() + (size_t) r * (size_t) (length + 1), scratch);
            std::swap (line, previous);
        }
    }

    // Deflates the strip's rows as a piece of one raw deflate stream, primed
    // with the end of the strip before (dictionary; may be empty).
    void deflateStrip (Strip& strip, const unsigned char* dictionary, size_t dictionarySize, bool last, int level)
    {
        z_stream z {};

        if (deflateInit2 (&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return;

        if (dictionarySize > 0)
            deflateSetDictionary (&z, dictionary, (uInt) dictionarySize);

        strip.deflated.resize (deflateBound (&z, (uLong) strip.filtered.size()) + 16);
        z.next_in = strip.filtered.data();
        z.avail_in = (uInt) strip.filtered.size();
        z.next_out = strip.deflated.data();
        z.avail_out = (uInt) strip.deflated.size();

        const int result = deflate (&z, last ? Z_FINISH : Z_SYNC_FLUSH);
        strip.ok = last ? result == Z_STREAM_END : (result == Z_OK && z.avail_in == 0);
        strip.deflated.resize (z.total_out);
        deflateEnd (&z);

        strip.adler = adler32 (1, strip.filtered.data(), (uInt) strip.filtered.size());
    }

    void put32 (Bytes& out, uLong v)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back ((unsigned char) ((v >> shift) & 0xff));
    }

    void putChunk (Bytes& out, const char* type, const unsigned char* data, size_t size)
    {
        put32 (out, (uLong) size);
        const size_t typeAt = out.size();
        out.insert (out.end(), type, type + 4);
        out.insert (out.end(), data, data + size);
        put32 (out, crc32 (0, out.data() + typeAt, (uInt) (size + 4)));
    }

    // The zlib stream cut into IDAT chunks of at most chunkSize bytes.
    void putImageData (Bytes& out, const Bytes& stream)
    {
        constexpr size_t chunkSize = 1 << 22;

        for (size_t at = 0; at < stream.size(); at += chunkSize)
            putChunk (out, "IDAT", stream.data() + at, std::min (chunkSize, stream.size() - at));
    }

    // A small picture is still cut into this many strips, so that the cores
    // of a large machine share it out.
    constexpr int minStrips = 16;

    std::vector<Strip> cutIntoStrips (int height, int width, const PngEncoder::Options& options)
    {
        // Strips of a few megabytes: enough of them to keep every core busy,
        // large enough that the restart at each costs next to nothing. The
        // cut never depends on the machine's cores, so that a picture gives
        // the same file on every machine.
        int rows = options.rowsPerStrip;

        if (rows <= 0)
        {
            rows = juce::jlimit (16, juce::jmax (16, height), (4 << 20) / juce::jmax (1, width * 3));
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

bool PngEncoder::encode (const juce::Image& image, juce::MemoryBlock& result, const Options& options)
{
    if (! image.isValid())
        return false;

    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    const bool withAlpha = image.hasAlphaChannel();
    const int threads = options.threads > 0 ? options.threads : juce::jmax (1, (int) std::thread::hardware_concurrency());
    const int level = juce::jlimit (1, 9, options.zlibLevel);
    auto strips = cutIntoStrips (data.height, data.width, options);

    // Filtering first (each strip reads the row above it from the image),
    // then deflating (each strip reads the end of the one before it).
    std::atomic<size_t> next { 0 };
    auto runAll = [&] (auto work)
    {
        next = 0;
        auto worker = [&]
        {
            for (size_t i; (i = next++) < strips.size();)
                work (i);
        };

        std::vector<std::thread> pool;

        for (int t = 1; t < juce::jmin (threads, (int) strips.size()); ++t)
            pool.emplace_back (worker);

        worker();

        for (auto& t : pool)
            t.join();
    };

    runAll ([&] (size_t i) { filterStrip (data, withAlpha, strips[i]); });
    runAll ([&] (size_t i)
    {
        const unsigned char* dictionary = nullptr;
        size_t dictionarySize = 0;

        if (i > 0)
        {
            const auto& before = strips[i - 1].filtered;
            dictionarySize = std::min<size_t> (32768, before.size());
            dictionary = before.data() + before.size() - dictionarySize;
        }

        deflateStrip (strips[i], dictionary, dictionarySize, i + 1 == strips.size(), level);
    });

    Bytes stream { 0x78, 0x01 };   // deflate, 32 KB window, no dictionary, check bits
    uLong adler = 1;

    for (auto& s : strips)
    {
        if (! s.ok)
            return false;

        stream.insert (stream.end(), s.deflated.begin(), s.deflated.end());
        adler = adler32_combine (adler, s.adler, (z_off_t) s.filtered.size());
        Bytes().swap (s.filtered);
    }

    put32 (stream, adler);

    Bytes png { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    Bytes header;
    put32 (header, (uLong) data.width);
    put32 (header, (uLong) data.height);
    header.insert (header.end(), { 8, (unsigned char) (withAlpha ? 6 : 2), 0, 0, 0 });
    putChunk (png, "IHDR", header.data(), header.size());
    putImageData (png, stream);
    putChunk (png, "IEND", nullptr, 0);

    result.replaceAll (png.data(), png.size());
    return true;
}
