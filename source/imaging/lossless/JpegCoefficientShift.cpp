#include "imaging/lossless/JpegCoefficientShift.h"
#include "imaging/formats/ImageFileIO.h"
#include "imaging/formats/jpeg/JpegSegments.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace ochrella::imaging
{

namespace
{
//==============================================================================
// libjpeg reports errors through error_exit, which must not return: it
// longjmps back to the guarded step, which holds no C++ object of its own.
// Warnings that mean coefficients are missing or wrong count as errors, as
// in the pixel decoder.
struct ErrorManager
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    int lastCode = 0;
    bool damagedData = false;   // a warning that the compressed data are damaged
};

[[noreturn]] void errorExit (j_common_ptr c)
{
    auto* e = reinterpret_cast<ErrorManager*> (c->err);
    e->lastCode = c->err->msg_code;
    std::longjmp (e->jump, 1);
}

bool isFatalWarning (int code)
{
    return code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER
        || code == JWRN_HUFF_BAD_CODE || code == JWRN_ARITH_BAD_CODE
        || code == JWRN_MUST_RESYNC || code == JWRN_BOGUS_PROGRESSION
        || code == JWRN_NOT_SEQUENTIAL;
}

// Bytes where the decoder expected a marker: it skips them, so nothing is
// missing, but they are damage all the same.
bool isDamageWarning (int code)
{
    return isFatalWarning (code) || code == JWRN_EXTRANEOUS_DATA;
}

void emitMessage (j_common_ptr c, int level)
{
    if (level >= 0)
        return;

    if (isDamageWarning (c->err->msg_code))
        reinterpret_cast<ErrorManager*> (c->err)->damagedData = true;

    if (isFatalWarning (c->err->msg_code))
        errorExit (c);
}

void noOutput (j_common_ptr) {}

void limitScans (j_common_ptr c)
{
    if (reinterpret_cast<j_decompress_ptr> (c)->input_scan_number > ImageFileIO::maxJpegScans)
        errorExit (c);
}

void prepareErrors (jpeg_error_mgr& manager)
{
    jpeg_std_error (&manager);
    manager.error_exit = errorExit;
    manager.emit_message = emitMessage;
    manager.output_message = noOutput;
}

//==============================================================================
// A decompressor on bytes in memory; destroyed with its owner.
struct Source
{
    jpeg_decompress_struct cinfo {};
    ErrorManager errors {};
    jpeg_progress_mgr progress {};

    Source()
    {
        cinfo.err = &errors.manager;
        prepareErrors (errors.manager);
        progress.progress_monitor = limitScans;
    }

    ~Source()   { jpeg_destroy_decompress (&cinfo); }

    // Runs inside the caller's setjmp.
    void open (const void* data, size_t size, bool keepMarkers)
    {
        jpeg_create_decompress (&cinfo);
        cinfo.progress = &progress;
        jpeg_mem_src (&cinfo, static_cast<const unsigned char*> (data), (unsigned long) size);

        if (keepMarkers)
        {
            jpeg_save_markers (&cinfo, JPEG_COM, 0xffff);

            for (int i = 0; i < 16; ++i)
                jpeg_save_markers (&cinfo, JPEG_APP0 + i, 0xffff);
        }

        jpeg_read_header (&cinfo, TRUE);
    }
};

bool hasJpegSignature (const void* data, size_t size)
{
    const auto* b = static_cast<const unsigned char*> (data);
    return data != nullptr && size >= 3 && b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff;
}

// Why a header read this far cannot be shifted on its coefficients.
juce::String whyNotFor (const jpeg_decompress_struct& cinfo, const JpegDcShift::LevelShifts& shifts)
{
    if (cinfo.arith_code)
        return "arithmetic-coded JPEG";

    if ((juce::int64) cinfo.image_width * cinfo.image_height > ImageFileIO::maxPixels)
        return "damaged JPEG";

    const auto space = cinfo.jpeg_color_space;

    if (space == JCS_YCbCr)      return {};
    if (space == JCS_GRAYSCALE)  return shifts.isGrey() ? juce::String() : juce::String ("greyscale JPEG with unequal shifts");
    if (space == JCS_CMYK)       return "CMYK JPEG";
    if (space == JCS_YCCK)       return "YCCK JPEG";
    if (space == JCS_RGB)        return "RGB JPEG";

    return "JPEG in an unusual colour space";
}

juce::String whyNotForError (int code)
{
    switch (code)
    {
        case JERR_BAD_PRECISION:    return "12-bit JPEG";
        case JERR_SOF_UNSUPPORTED:  return "lossless JPEG";
        case JERR_NOT_COMPILED:     return "arithmetic-coded JPEG";
        default:                    return "damaged JPEG";
    }
}

//==============================================================================
// The source's scans as a script for the compressor, read from its SOS
// headers; empty when they cannot be read (the library then picks its own).
// component_index holds the components' ids until indexScanScript.
std::vector<jpeg_scan_info> scanScriptOf (const unsigned char* data, size_t size)
{
    std::vector<jpeg_scan_info> scans;
    size_t pos = 2;

    while (pos + 4 <= size && scans.size() <= (size_t) ImageFileIO::maxJpegScans)
    {
        const auto marker = JpegSegments::markerAt (data, size, pos);

        if (marker.kind == JpegSegments::Marker::Kind::notAMarker)
            return {};

        // The end marker, or the file's end, stops the script where it is.
        if (marker.codeAt + 3 > size || marker.code == 0xd9)
            break;

        if (marker.end == 0)
            return {};

        pos = marker.end;

        if (marker.code != 0xda)
            continue;

        const auto* s = marker.payload (data);
        const int n = marker.payloadSize() > 0 ? s[0] : 0;

        if (n < 1 || n > MAX_COMPS_IN_SCAN || marker.length != 6 + 2 * (size_t) n)
            return {};

        jpeg_scan_info scan {};
        scan.comps_in_scan = n;

        for (int i = 0; i < n; ++i)
            scan.component_index[i] = s[1 + 2 * i];

        scan.Ss = s[1 + 2 * n];
        scan.Se = s[2 + 2 * n];
        scan.Ah = s[3 + 2 * n] >> 4;
        scan.Al = s[3 + 2 * n] & 15;
        scans.push_back (scan);
        pos = JpegSegments::endOfScanData (data, size, pos);
    }

    return scans;
}

// Turns the ids into the frame's component indices; false when one is not in the frame.
bool indexScanScript (std::vector<jpeg_scan_info>& script, const jpeg_decompress_struct& cinfo)
{
    for (auto& scan : script)
    {
        for (int i = 0; i < scan.comps_in_scan; ++i)
        {
            int index = 0;

            while (index < cinfo.num_components && cinfo.comp_info[index].component_id != scan.component_index[i])
                ++index;

            if (index == cinfo.num_components)
                return false;

            scan.component_index[i] = index;
        }
    }

    return true;
}

//==============================================================================
struct Shifted
{
    unsigned char* buffer = nullptr;   // malloc'd by libjpeg's memory destination
    unsigned long size = 0;
    JpegDcCensus census;               // its counts made before the guarded steps
    bool outOfRange = false;
};

constexpr int dcCountOffset = JpegDcCensus::countOffset;

// Moves every DC coefficient; false when one would leave what a JPEG can code.
bool moveDcCoefficients (jpeg_decompress_struct& cinfo, jvirt_barray_ptr* coefficients, Shifted& shifted,
                         const JpegDcShift::LevelShifts& shifts)
{
    for (int ci = 0; ci < cinfo.num_components; ++ci)
    {
        const auto* comp = cinfo.comp_info + ci;
        const auto offset = JpegDcShift::componentOffset (shifts, ci, cinfo.num_components);
        const int delta = comp->quant_table != nullptr ? JpegDcShift::dcDelta (offset, comp->quant_table->quantval[0]) : 0;
        shifted.census.deltas[(size_t) ci] = delta;
        shifted.census.quantisers[(size_t) ci] = comp->quant_table != nullptr ? comp->quant_table->quantval[0] : 0;
        auto* counts = ci < 4 ? shifted.census.counts[(size_t) ci].data() : nullptr;

        for (JDIMENSION row = 0; row < comp->height_in_blocks; ++row)
        {
            auto rows = (*cinfo.mem->access_virt_barray) ((j_common_ptr) &cinfo, coefficients[ci], row, 1, TRUE);

            for (JDIMENSION col = 0; col < comp->width_in_blocks; ++col)
            {
                if (counts != nullptr)
                    ++counts[juce::jlimit (0, 2 * dcCountOffset - 1, rows[0][col][0] + dcCountOffset)];

                const int value = rows[0][col][0] + delta;

                if (value < -2047 || value > 2047)
                    return false;

                rows[0][col][0] = (JCOEF) value;
            }
        }
    }

    return true;
}

// Writes the moved coefficients with the source's parameters and markers.
// Runs inside its own setjmp: false when libjpeg gave up.
bool writeShifted (jpeg_decompress_struct& src, jvirt_barray_ptr* coefficients, const std::vector<jpeg_scan_info>& script,
                   Shifted& shifted)
{
    jpeg_compress_struct dst {};
    ErrorManager errors {};
    dst.err = &errors.manager;
    prepareErrors (errors.manager);
    volatile bool done = false;

    if (setjmp (errors.jump) == 0)
    {
        jpeg_create_compress (&dst);
        jpeg_mem_dest (&dst, &shifted.buffer, &shifted.size);
        jpeg_copy_critical_parameters (&src, &dst);

        dst.restart_interval = src.restart_interval;
        dst.optimize_coding = TRUE;
        // The source's own JFIF and Adobe markers are copied below.
        dst.write_JFIF_header = FALSE;
        dst.write_Adobe_marker = FALSE;

        if (! script.empty())
        {
            dst.scan_info = script.data();
            dst.num_scans = (int) script.size();
        }
        else if (src.progressive_mode)
        {
            jpeg_simple_progression (&dst);
        }

        jpeg_write_coefficients (&dst, coefficients);

        for (auto* m = src.marker_list; m != nullptr; m = m->next)
            jpeg_write_marker (&dst, m->marker, m->data, m->data_length);

        jpeg_finish_compress (&dst);
        done = true;
    }

    jpeg_destroy_compress (&dst);

    if (! done)
    {
        std::free (shifted.buffer);
        shifted.buffer = nullptr;
        shifted.size = 0;
    }

    return done;
}
} // namespace

//==============================================================================
JpegCoefficientShift::Header JpegCoefficientShift::inspect (const void* data, size_t size, const JpegDcShift::LevelShifts& shifts)
{
    Header header;

    if (! hasJpegSignature (data, size))
    {
        header.whyNot = "not a JPEG source";
        return header;
    }

    Source source;

    if (setjmp (source.errors.jump) == 0)
    {
        source.open (data, size, false);
        header.progressive = source.cinfo.progressive_mode;
        header.whyNot = whyNotFor (source.cinfo, shifts);
    }
    else
    {
        header.whyNot = whyNotForError (source.errors.lastCode);
    }

    return header;
}

bool JpegCoefficientShift::decodesCleanly (const void* data, size_t size)
{
    if (! hasJpegSignature (data, size))
        return false;

    Source source;

    if (setjmp (source.errors.jump) == 0)
    {
        source.open (data, size, false);

        if ((juce::int64) source.cinfo.image_width * source.cinfo.image_height > ImageFileIO::maxPixels)
            return false;

        if (jpeg_read_coefficients (&source.cinfo) == nullptr)
            return false;

        jpeg_finish_decompress (&source.cinfo);
        return ! source.errors.damagedData;
    }

    return false;
}

JpegCoefficientShift::Result JpegCoefficientShift::shift (const void* data, size_t size, const JpegDcShift::LevelShifts& shifts)
{
    Result result;
    const auto header = inspect (data, size, shifts);

    if (header.whyNot.isNotEmpty())
    {
        result.whyNot = header.whyNot;
        return result;
    }

    // Made before the guarded steps, which must not allocate C++ objects.
    auto script = scanScriptOf (static_cast<const unsigned char*> (data), size);
    const std::vector<jpeg_scan_info> noScript;
    Source source;
    Shifted shifted;

    for (int i = 0; i < 4; ++i)
        shifted.census.prepareCounts (i);

    volatile bool read = false, moved = false, written = false;

    if (setjmp (source.errors.jump) == 0)
    {
        source.open (data, size, true);

        if (auto* coefficients = jpeg_read_coefficients (&source.cinfo))
        {
            read = true;
            moved = moveDcCoefficients (source.cinfo, coefficients, shifted, shifts);
            const bool useScript = ! script.empty() && indexScanScript (script, source.cinfo);

            // A scan layout the compressor refuses gives way to its own.
            if (moved)
                written = (useScript && writeShifted (source.cinfo, coefficients, script, shifted))
                            || writeShifted (source.cinfo, coefficients, noScript, shifted);
        }
    }

    if (source.errors.damagedData)
    {
        result.whyNot = damagedDataReason;
    }
    else if (written && shifted.buffer != nullptr && shifted.size > 0)
    {
        result.bytes.replaceAll (shifted.buffer, (size_t) shifted.size);
        shifted.census.numComponents = source.cinfo.num_components;
        result.census = std::move (shifted.census);
    }
    else
    {
        result.whyNot = read && ! moved ? "a DC coefficient out of range" : "damaged JPEG";
    }

    std::free (shifted.buffer);
    return result;
}

} // namespace ochrella::imaging
