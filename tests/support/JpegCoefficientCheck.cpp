/*
 * Decodes JPEGs to their quantised coefficients with libjpeg and compares two of them value by
 * value, with no inverse transform in between. Reading installs its own error handlers, so that a
 * fatal error jumps back into read instead of ending the process, and copies each component's
 * blocks into plain vectors. The comparison takes two such results and names the first difference,
 * allowing only the DC shift given for each component. A result that failed to decode still
 * carries its warning counts, and compare reports it before looking at anything else.
 */
#include "JpegCoefficientCheck.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

namespace JpegCoefficientCheck
{
    namespace
    {
        struct Errors
        {
            // Must stay the first member: the library hands the handlers a pointer to this
            // manager, and they cast it back to Errors.
            jpeg_error_mgr manager;
            std::jmp_buf jump;
            int damageWarnings = 0;
        };

        // libjpeg requires that this handler does not return, and its default one exits the
        // process; this one lands in read's setjmp.
        [[noreturn]] void errorExit (j_common_ptr c)   { std::longjmp (reinterpret_cast<Errors*> (c->err)->jump, 1); }
        void noOutput (j_common_ptr) {}

        void countWarning (j_common_ptr c, int level)
        {
            // Warnings come with level -1; levels from 0 up are trace messages and do not count.
            if (level >= 0)
                return;

            // This handler replaces the library's own, which would have kept this count.
            ++c->err->num_warnings;
            const auto code = c->err->msg_code;

            if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE || code == JWRN_ARITH_BAD_CODE
                 || code == JWRN_MUST_RESYNC || code == JWRN_BOGUS_PROGRESSION || code == JWRN_NOT_SEQUENTIAL
                 || code == JWRN_EXTRANEOUS_DATA)
                ++reinterpret_cast<Errors*> (c->err)->damageWarnings;
        }

        void copyCoefficients (jpeg_decompress_struct& cinfo, jvirt_barray_ptr* arrays, Coefficients& out)
        {
            for (int ci = 0; ci < cinfo.num_components; ++ci)
            {
                const auto& comp = cinfo.comp_info[ci];
                auto& c = out.components[(size_t) ci];
                c.id = comp.component_id;
                c.h = comp.h_samp_factor;
                c.v = comp.v_samp_factor;
                c.widthInBlocks = (int) comp.width_in_blocks;
                c.heightInBlocks = (int) comp.height_in_blocks;

                for (int k = 0; k < 64 && comp.quant_table != nullptr; ++k)
                    c.quantTable.push_back (comp.quant_table->quantval[k]);

                c.coefficients.reserve ((size_t) c.widthInBlocks * (size_t) c.heightInBlocks * 64);

                // The library may hold only part of an array in memory, so the blocks are asked
                // for one row at a time, read-only.
                for (JDIMENSION row = 0; row < comp.height_in_blocks; ++row)
                {
                    auto rows = (*cinfo.mem->access_virt_barray) ((j_common_ptr) &cinfo, arrays[ci], row, 1, FALSE);

                    // A block is 64 consecutive values, so the DC of block n lands at index n *
                    // 64, which compare relies on.
                    for (JDIMENSION col = 0; col < comp.width_in_blocks; ++col)
                        c.coefficients.insert (c.coefficients.end(), rows[0][col], rows[0][col] + 64);
                }
            }
        }
    }

    Coefficients read (const void* data, size_t size)
    {
        Coefficients out;
        jpeg_decompress_struct cinfo {};
        Errors errors {};
        cinfo.err = jpeg_std_error (&errors.manager);
        errors.manager.error_exit = errorExit;
        errors.manager.output_message = noOutput;
        errors.manager.emit_message = countWarning;

        if (setjmp (errors.jump) == 0)
        {
            jpeg_create_decompress (&cinfo);
            jpeg_mem_src (&cinfo, static_cast<const unsigned char*> (data), (unsigned long) size);
            jpeg_read_header (&cinfo, TRUE);

            // The fuzz target's inputs claim any size: the coefficients are
            // held whole, so absurd ones are not read.
            if ((long long) cinfo.image_width * cinfo.image_height <= 64LL * 1000 * 1000)
            {
                out.width = (int) cinfo.image_width;
                out.height = (int) cinfo.image_height;
                out.colourSpace = (int) cinfo.jpeg_color_space;
                out.progressive = cinfo.progressive_mode;
                out.components.resize ((size_t) cinfo.num_components);
                // Gives the values before dequantisation, with all scans of a progressive file
                // already merged.
                auto* arrays = jpeg_read_coefficients (&cinfo);
                out.restartInterval = (int) cinfo.restart_interval;
                copyCoefficients (cinfo, arrays, out);
                jpeg_finish_decompress (&cinfo);
                // Set last: a jump from any call above leaves it false, and so does a picture of
                // more than 64 million pixels.
                out.read = true;
            }
        }

        out.warnings = (int) errors.manager.num_warnings;
        out.damageWarnings = errors.damageWarnings;
        // Reached after a normal end and after a jump alike; it also frees the coefficient arrays.
        jpeg_destroy_decompress (&cinfo);
        return out;
    }

    std::string compare (const Coefficients& source, const Coefficients& shifted, const std::array<int, 4>& deltas)
    {
        if (! source.read || ! shifted.read)
            return ! source.read ? "the source does not decode" : "the result does not decode";

        if (source.width != shifted.width || source.height != shifted.height
             || source.colourSpace != shifted.colourSpace || source.components.size() != shifted.components.size())
            return "the frames differ";

        for (size_t ci = 0; ci < source.components.size(); ++ci)
        {
            const auto& a = source.components[ci];
            const auto& b = shifted.components[ci];
            const auto where = "component " + std::to_string (ci);

            if (a.id != b.id || a.h != b.h || a.v != b.v || a.widthInBlocks != b.widthInBlocks || a.heightInBlocks != b.heightInBlocks)
                return where + ": the sampling differs";

            if (a.quantTable != b.quantTable)
                return where + ": the quantisation table differs";

            if (a.coefficients.size() != b.coefficients.size())
                return where + ": the number of blocks differs";

            for (size_t i = 0; i < a.coefficients.size(); ++i)
            {
                // Index 0 of each block is its DC. With a delta of 3, a source DC of -20 must come
                // out as -17, while the other 63 values must be unchanged.
                const int expected = a.coefficients[i] + (i % 64 == 0 ? deltas[ci] : 0);

                if (b.coefficients[i] != expected)
                    return where + ", block " + std::to_string (i / 64) + ", coefficient " + std::to_string (i % 64)
                             + ": " + std::to_string (b.coefficients[i]) + " instead of " + std::to_string (expected);
            }
        }

        return {};
    }
}
