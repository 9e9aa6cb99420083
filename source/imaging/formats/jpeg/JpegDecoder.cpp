#include "imaging/formats/jpeg/JpegDecoder.h"
#include "imaging/files/ByteSource.h"
#include "imaging/formats/ImageFileIO.h"
#include "imaging/formats/PixelCap.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>

#include <jpeglib.h>
#include <jerror.h>

namespace ochrella::imaging
{

//==============================================================================
// libjpeg reports errors through error_exit, which must not return: it
// longjmps back here. Warnings that mean pixels are missing or wrong are
// treated as errors; harmless ones (stray bytes between markers) are not.
class JpegDecoder::Reader
{
    using Failure = DecodedImage::Failure;

public:
    Reader (ByteSource& s, const DecodedImage::Limits& l, DecodedImage& d, LineSink* lineSink = nullptr)
        : source (s), limits (l), out (d), sink (lineSink)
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

    ~Reader()   { jpeg_destroy_decompress (&cinfo); }

    void run()
    {
        if (! decodeGuarded() && out.failure == Failure::none)
            out.failure = source.readFailed              ? Failure::unreadable
                        : source.endOfData               ? Failure::incomplete
                        : lastCode == JERR_OUT_OF_MEMORY || lastCode == JERR_NO_BACKING_STORE ? Failure::outOfMemory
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
        readDensity();
        readCoding();

        if (! checkHeader() || ! chooseOutputColours())
            return false;

        jpeg_start_decompress (&cinfo);

        const auto width = (int) cinfo.output_width;
        const auto height = (int) cinfo.output_height;

        if (width <= 0 || height <= 0 || cinfo.output_components != (cinfo.out_color_space == JCS_CMYK ? 4 : 3))
            return fail (Failure::damaged);

        if (sink != nullptr)
        {
            if (! sink->start (width, height, out.encoding))
                return fail (Failure::unsupported);

            readBands();
            jpeg_finish_decompress (&cinfo);
            return true;
        }

        if (! createImage (width, height))
            return fail (Failure::outOfMemory);

        readRows();
        jpeg_finish_decompress (&cinfo);
        return true;
    }

    // The JFIF header's print density, when it gives one in dots per inch or
    // centimetre (unit 0 is only an aspect ratio).
    void readDensity()
    {
        if (cinfo.saw_JFIF_marker && (cinfo.density_unit == 1 || cinfo.density_unit == 2))
            out.encoding.resolution = { (double) cinfo.X_density, (double) cinfo.Y_density,
                                        cinfo.density_unit == 1 ? 2 : 3 };
    }

    // The tables and sampling a JPEG copy keeps, of a YCbCr or greyscale
    // file whose components all name a table it has.
    void readCoding()
    {
        const auto space = cinfo.jpeg_color_space;
        const int components = cinfo.num_components;

        if (! ((space == JCS_YCbCr && components == 3) || (space == JCS_GRAYSCALE && components == 1)))
            return;

        auto& coding = out.encoding.jpeg;
        JpegCoding read;
        read.components = components;
        read.width = (int) cinfo.image_width;
        read.height = (int) cinfo.image_height;

        for (int i = 0; i < components; ++i)
        {
            const auto& component = cinfo.comp_info[i];
            const auto* table = component.quant_tbl_no >= 0 && component.quant_tbl_no < JpegCoding::maxTables
                                  ? cinfo.quant_tbl_ptrs[component.quant_tbl_no] : nullptr;

            if (table == nullptr)
                return;

            read.tableOf[i] = component.quant_tbl_no;
            read.horizontal[i] = component.h_samp_factor;
            read.vertical[i] = component.v_samp_factor;
            read.hasTable[component.quant_tbl_no] = true;

            for (int k = 0; k < DCTSIZE2; ++k)
                read.tables[component.quant_tbl_no][k] = table->quantval[k];
        }

        coding = read;
    }

    // Refuses a picture over the pixel cap, or one with more blocks than the
    // file has bits for.
    bool checkHeader()
    {
        out.width = cinfo.image_width;
        out.height = cinfo.image_height;

        if (const auto failure = PixelCap::check (out.width, out.height, limits); failure != Failure::none)
            return fail (failure);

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

        return admitMemory();
    }

    // The picture, and libjpeg's own buffers: every coefficient of the
    // picture for a progressive file (libjpeg keeps them all until the last
    // scan), a band of lines for a sequential one. libjpeg is held to what
    // is left of the limit too, so that it fails rather than take more.
    bool admitMemory()
    {
        const auto width = (juce::int64) cinfo.image_width, height = (juce::int64) cinfo.image_height;
        juce::int64 coefficients = 0;

        for (int i = 0; i < cinfo.num_components; ++i)
            coefficients += (juce::int64) cinfo.comp_info[i].width_in_blocks * (juce::int64) cinfo.comp_info[i].height_in_blocks
                              * DCTSIZE2 * (juce::int64) sizeof (JCOEF);

        const auto bands = 2 * 16 * width * juce::jmax (4, cinfo.num_components) * 4;
        const auto library = (jpeg_has_multiple_scans (&cinfo) ? coefficients : 0) + bands + libraryOverhead;
        // Decoded in bands, the picture is the lines the sink holds.
        const auto picture = DecodedImage::imageBytes (width, sink != nullptr ? juce::jmin<juce::int64> (height, sink->linesHeld())
                                                                              : height, false);

        if (! out.admit (picture + library, picture, limits))
            return fail (out.failure);

        cinfo.mem->max_memory_to_use = (long) juce::jmin<juce::int64> (limits.memory - picture,
                                                                          std::numeric_limits<long>::max());
        return true;
    }

    static constexpr juce::int64 libraryOverhead = 1 << 20;   // tables, state, the input buffer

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
        while (cinfo.output_scanline < cinfo.output_height)
            readCmykRow (pixels + (size_t) cinfo.output_scanline * (size_t) lineStride);
    }

    void readCmykRow (juce::uint8* dest)
    {
        if (cmykRow == nullptr)
            cmykRow = (*cinfo.mem->alloc_sarray) (reinterpret_cast<j_common_ptr> (&cinfo), JPOOL_IMAGE,
                                                  (JDIMENSION) (cinfo.output_width * 4), 1);

        jpeg_read_scanlines (&cinfo, cmykRow, 1);
        copyCmykRow (cmykRow[0], dest, (int) cinfo.output_width);
    }

    // The same lines a band at a time into the sink's rows.
    void readBands()
    {
        const auto bandLines = (JDIMENSION) juce::jmax (1, sink->bandLines());
        constexpr JDIMENSION rowsPerCall = 16;
        JSAMPROW rows[rowsPerCall];

        while (cinfo.output_scanline < cinfo.output_height)
        {
            const auto first = cinfo.output_scanline;
            const auto count = juce::jmin (bandLines, cinfo.output_height - first);
            int stride = 0;
            auto* base = sink->rowsFor ((int) first, (int) count, stride);

            while (cinfo.output_scanline < first + count)
            {
                const auto y = cinfo.output_scanline;
                auto* row = base + (size_t) (y - first) * (size_t) stride;

                if (cinfo.out_color_space == JCS_CMYK)
                {
                    readCmykRow (row);
                    continue;
                }

                const auto n = juce::jmin (rowsPerCall, first + count - y);

                for (JDIMENSION i = 0; i < n; ++i)
                    rows[i] = row + (size_t) i * (size_t) stride;

                jpeg_read_scanlines (&cinfo, rows, n);
            }

            sink->filled ((int) first, (int) count);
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
        out.fail (f);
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

    static Reader& from (j_common_ptr c)      { return *static_cast<Reader*> (c->client_data); }
    static Reader& from (j_decompress_ptr c)  { return *static_cast<Reader*> (c->client_data); }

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
    const DecodedImage::Limits limits;
    DecodedImage& out;
    LineSink* sink = nullptr;
    JSAMPARRAY cmykRow = nullptr;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errorManager {};
    jpeg_source_mgr sourceManager {};
    jpeg_progress_mgr progress {};
    std::jmp_buf jump {};
    JOCTET buffer[65536];
    juce::uint8* pixels = nullptr;
    int lineStride = 0;
    int lastCode = 0;

    JUCE_DECLARE_NON_COPYABLE (Reader)
};

//==============================================================================
DecodedImage JpegDecoder::decode (ByteSource& source, const DecodedImage::Limits& limits)
{
    DecodedImage result;
    Reader (source, limits, result).run();
    return result;
}

DecodedImage JpegDecoder::decode (ByteSource& source, const DecodedImage::Limits& limits, LineSink& sink)
{
    DecodedImage result;
    Reader (source, limits, result, &sink).run();
    return result;
}

} // namespace ochrella::imaging
