#include "imaging/formats/jpeg/JpegEncoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace ochrella::imaging
{

namespace
{
    struct ErrorManager
    {
        jpeg_error_mgr manager;
        std::jmp_buf jump;
    };

    [[noreturn]] void errorExit (j_common_ptr info)
    {
        std::longjmp (reinterpret_cast<ErrorManager*> (info->err)->jump, 1);
    }

    void noOutput (j_common_ptr) {}
    void noMessage (j_common_ptr, int) {}

    // One line as red, green, blue as the framework's Colour gives them:
    // unpremultiplied, alpha dropped.
    void unpremultiplyLine (const juce::Image::BitmapData& data, int y, unsigned char* out)
    {
        const auto* src = data.getLinePointer (y);

        for (int x = 0; x < data.width; ++x, src += data.pixelStride, out += 3)
        {
            auto p = *reinterpret_cast<const juce::PixelARGB*> (src);
            p.unpremultiply();
            out[0] = p.getRed();
            out[1] = p.getGreen();
            out[2] = p.getBlue();
        }
    }

    // One line's grey values (its green, which equals its red and blue).
    void greyLine (const juce::Image::BitmapData& data, int y, unsigned char* out)
    {
        const auto* src = data.getLinePointer (y);

        for (int x = 0; x < data.width; ++x, src += data.pixelStride)
            out[x] = data.pixelFormat == juce::Image::RGB ? reinterpret_cast<const juce::PixelRGB*> (src)->getGreen()
                                                          : reinterpret_cast<const juce::PixelARGB*> (src)->getUnpremultiplied().getGreen();
    }

    template <typename Pixel>
    bool isGreyPixel (const Pixel& p) noexcept   { return p.getRed() == p.getGreen() && p.getBlue() == p.getGreen(); }

    bool isGrey (const juce::Image::BitmapData& data)
    {
        for (int y = 0; y < data.height; ++y)
        {
            const auto* src = data.getLinePointer (y);

            for (int x = 0; x < data.width; ++x, src += data.pixelStride)
                if (! (data.pixelFormat == juce::Image::RGB ? isGreyPixel (*reinterpret_cast<const juce::PixelRGB*> (src))
                                                            : isGreyPixel (reinterpret_cast<const juce::PixelARGB*> (src)->getUnpremultiplied())))
                    return false;
        }

        return true;
    }

    // How the picture is coded: at a quality, or with a source's tables
    // and sampling (source null: at the quality).
    struct Coding
    {
        int quality = JpegEncoder::defaultQuality;
        const JpegCoding* source = nullptr;
        bool grey = false;      // one component
        bool turned = false;    // the source was turned a quarter: its sampling and tables too
    };

    // The source's tables, in the components that used them.
    void useSourceTables (jpeg_compress_struct& cinfo, const Coding& coding)
    {
        const auto& source = *coding.source;

        for (int t = 0; t < JpegCoding::maxTables; ++t)
        {
            if (! source.hasTable[t])
                continue;

            unsigned int table[DCTSIZE2];

            for (int k = 0; k < DCTSIZE2; ++k)
                table[k] = source.tables[t][coding.turned ? (k % 8) * 8 + k / 8 : k];

            // Not forced to 8-bit values: a 16-bit table stays as it was.
            jpeg_add_quant_table (&cinfo, t, table, 100, FALSE);
        }

        for (int i = 0; i < cinfo.num_components; ++i)
        {
            auto& component = cinfo.comp_info[i];
            component.quant_tbl_no = source.tableOf[i];
            component.h_samp_factor = coding.turned ? source.vertical[i] : source.horizontal[i];
            component.v_samp_factor = coding.turned ? source.horizontal[i] : source.vertical[i];
        }
    }

    // Everything that touches the codec, apart from the caller's objects, so
    // that a longjmp out of it skips no destructor.
    bool compress (jpeg_compress_struct& cinfo, const juce::Image::BitmapData& data, const Coding& coding,
                   unsigned char* lineBuffer)
    {
        cinfo.image_width = (JDIMENSION) data.width;
        cinfo.image_height = (JDIMENSION) data.height;
        cinfo.input_components = coding.grey ? 1 : 3;
        cinfo.in_color_space = coding.grey ? JCS_GRAYSCALE : JCS_RGB;

        jpeg_set_defaults (&cinfo);
        // The integer DCT: libjpeg-turbo's SIMD and plain code give the same
        // coefficients, so a photo gives the same file on every machine (the
        // float DCT's results change with the instruction set).
        cinfo.dct_method = JDCT_ISLOW;
        cinfo.optimize_coding = TRUE;

        if (coding.source != nullptr)
            useSourceTables (cinfo, coding);
        else
            jpeg_set_quality (&cinfo, coding.quality, TRUE);

        // Set after the defaults, which choose the colour space's conversion
        // from it: the same conversion, reading the bytes in stored order.
        const bool opaqueLayout = data.pixelFormat == juce::Image::RGB && ! coding.grey;

        if (! coding.grey)
            cinfo.in_color_space = opaqueLayout ? JCS_EXT_BGR : JCS_RGB;

        jpeg_start_compress (&cinfo, TRUE);

        while (cinfo.next_scanline < cinfo.image_height)
        {
            const int y = (int) cinfo.next_scanline;
            JSAMPROW row;

            if (opaqueLayout)
            {
                row = const_cast<JSAMPROW> (data.getLinePointer (y));
            }
            else
            {
                if (coding.grey)
                    greyLine (data, y, lineBuffer);
                else
                    unpremultiplyLine (data, y, lineBuffer);

                row = lineBuffer;
            }

            jpeg_write_scanlines (&cinfo, &row, 1);
        }

        jpeg_finish_compress (&cinfo);
        return true;
    }
}

namespace
{
bool encodeWith (const juce::Image& image, juce::MemoryBlock& result, Coding coding)
{
    if (! image.isValid() || image.getWidth() > JPEG_MAX_DIMENSION || image.getHeight() > JPEG_MAX_DIMENSION)
        return false;

    const auto source = image.getFormat() == juce::Image::SingleChannel ? image.convertedToFormat (juce::Image::ARGB)
                                                                         : image;
    const juce::Image::BitmapData data (source, juce::Image::BitmapData::readOnly);

    // A greyscale source keeps its one table only while the picture is grey
    // (an equal shift of every channel); in colour it is coded as any
    // other source.
    if (coding.source != nullptr && coding.source->components == 1)
    {
        coding.grey = isGrey (data);

        if (! coding.grey)
            coding.source = nullptr;
    }
    std::vector<unsigned char> lineBuffer ((size_t) data.width * 3);

    jpeg_compress_struct cinfo {};
    ErrorManager errors {};
    cinfo.err = jpeg_std_error (&errors.manager);
    errors.manager.error_exit = errorExit;
    errors.manager.output_message = noOutput;
    errors.manager.emit_message = noMessage;

    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    volatile bool done = false;

    if (setjmp (errors.jump) == 0)
    {
        jpeg_create_compress (&cinfo);
        jpeg_mem_dest (&cinfo, &buffer, &size);
        done = compress (cinfo, data, coding, lineBuffer.data());
    }

    const bool outOfMemory = ! done && errors.manager.msg_code == JERR_OUT_OF_MEMORY;
    jpeg_destroy_compress (&cinfo);
    const std::unique_ptr<unsigned char, decltype (&std::free)> written (buffer, &std::free);

    // As every other step that cannot get its memory says it: the photo
    // fails for that reason, not as one the codec could not take.
    if (outOfMemory)
        throw std::bad_alloc();

    if (done && buffer != nullptr && size > 0)
        result.replaceAll (buffer, (size_t) size);

    return done && size > 0;
}
} // namespace

bool JpegEncoder::encode (const juce::Image& image, juce::MemoryBlock& result, int quality)
{
    Coding coding;
    coding.quality = juce::jlimit (0, 100, quality);
    return encodeWith (image, result, coding);
}

bool JpegEncoder::encode (const juce::Image& image, juce::MemoryBlock& result, const JpegCoding& source)
{
    Coding coding;

    if (source.isKnown())
    {
        coding.source = &source;
        coding.turned = image.getWidth() != image.getHeight()
                          && image.getWidth() == source.height && image.getHeight() == source.width;
    }

    return encodeWith (image, result, coding);
}

} // namespace ochrella::imaging
