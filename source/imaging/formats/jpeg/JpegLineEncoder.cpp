#include "imaging/formats/jpeg/JpegLineEncoder.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdio>
#include <cstdlib>
#include <new>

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

    // The source's tables, in the components that used them.
    void useSourceTables (jpeg_compress_struct& cinfo, const JpegLineEncoder::Coding& coding)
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

    // The codec's calls, apart from any C++ object, so that a longjmp out
    // of them skips no destructor.
    void configure (jpeg_compress_struct& cinfo, int width, int height, const JpegLineEncoder::Coding& coding,
                    JpegLineEncoder::Layout layout)
    {
        using Layout = JpegLineEncoder::Layout;
        const bool grey = layout == Layout::grey;
        cinfo.image_width = (JDIMENSION) width;
        cinfo.image_height = (JDIMENSION) height;
        cinfo.input_components = grey ? 1 : 3;
        cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;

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
        static_assert (juce::PixelRGB::indexG == 1 && (juce::PixelRGB::indexB == 0 || juce::PixelRGB::indexB == 2));

        if (layout == Layout::stored)
            cinfo.in_color_space = juce::PixelRGB::indexB == 0 ? JCS_EXT_BGR : JCS_EXT_RGB;

        jpeg_start_compress (&cinfo, TRUE);
    }
}

struct JpegLineEncoder::State
{
    jpeg_compress_struct cinfo {};
    ErrorManager errors {};
    unsigned char* buffer = nullptr;
    unsigned long size = 0;

    State()
    {
        cinfo.err = jpeg_std_error (&errors.manager);
        errors.manager.error_exit = errorExit;
        errors.manager.output_message = noOutput;
        errors.manager.emit_message = noMessage;
    }

    ~State()
    {
        jpeg_destroy_compress (&cinfo);
        std::free (buffer);
    }
};

JpegLineEncoder::JpegLineEncoder() : state (std::make_unique<State>()) {}
JpegLineEncoder::~JpegLineEncoder() = default;

void JpegLineEncoder::checkMemory()
{
    if (failed && state->errors.manager.msg_code == JERR_OUT_OF_MEMORY)
        throw std::bad_alloc();
}

bool JpegLineEncoder::start (int width, int height, const Coding& coding, Layout layout)
{
    auto& s = *state;

    if (setjmp (s.errors.jump) == 0)
    {
        jpeg_create_compress (&s.cinfo);
        jpeg_mem_dest (&s.cinfo, &s.buffer, &s.size);
        configure (s.cinfo, width, height, coding, layout);
    }
    else
    {
        failed = true;
    }

    checkMemory();
    return ! failed;
}

bool JpegLineEncoder::write (const juce::uint8* const* rows, int count)
{
    auto& s = *state;

    if (failed)
        return false;

    if (setjmp (s.errors.jump) == 0)
        jpeg_write_scanlines (&s.cinfo, const_cast<JSAMPARRAY> (rows), (JDIMENSION) count);
    else
        failed = true;

    checkMemory();
    return ! failed;
}

bool JpegLineEncoder::finish (juce::MemoryBlock& result)
{
    auto& s = *state;

    if (failed || s.cinfo.next_scanline < s.cinfo.image_height)
        return false;

    if (setjmp (s.errors.jump) == 0)
        jpeg_finish_compress (&s.cinfo);
    else
        failed = true;

    checkMemory();

    if (failed || s.buffer == nullptr || s.size == 0)
        return false;

    result.replaceAll (s.buffer, (size_t) s.size);
    return true;
}

} // namespace ochrella::imaging
