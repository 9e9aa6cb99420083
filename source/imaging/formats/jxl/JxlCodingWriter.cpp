#include "imaging/formats/jxl/JxlCodingWriter.h"
#include "imaging/formats/jxl/JxlColourNames.h"
#include "imaging/formats/jxl/JxlThreadRunner.h"
#include "imaging/work/SystemMemory.h"
#include "imaging/work/ThreadBudget.h"

#include <jxl/color_encoding.h>
#include <jxl/encode.h>

#include <memory>
#include <thread>
#include <vector>

namespace ochrella::imaging
{

namespace
{
constexpr size_t maxThreads = 4;   // several saves may run at once; each takes a few cores at most

struct EncoderDeleter   { void operator() (JxlEncoderStruct* e) const noexcept   { JxlEncoderDestroy (e); } };

bool ok (JxlEncoderStatus status) noexcept   { return status == JXL_ENC_SUCCESS; }

// Alpha deeper than 8 bits that holds only 8-bit steps (as cjxl writes a
// 16-bit picture's alpha, and an 8-bit alpha widened) is stored at 8 bits:
// every value comes back the same, and a lossy picture does not spend on
// alpha precision it never had what its colours need.
juce::uint32 alphaBitsFor (const DeepImage& image)
{
    if (! image.hasAlpha())
        return 0;

    if (image.bitsPerSample <= 8)
        return (juce::uint32) image.bitsPerSample;

    const auto maxValue = (juce::uint32) image.maxValue();

    for (size_t i = 3; i < image.samples.size(); i += 4)
    {
        const auto v = (juce::uint32) image.samples[i];
        const auto eightBit = (v * 255u + maxValue / 2) / maxValue;

        if ((eightBit * maxValue + 127u) / 255u != v)
            return (juce::uint32) image.bitsPerSample;
    }

    return 8;
}

bool setBasicInfo (JxlEncoderStruct* encoder, const DeepImage& image, bool lossless)
{
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo (&info);
    info.xsize = (juce::uint32) image.width;
    info.ysize = (juce::uint32) image.height;
    info.bits_per_sample = (juce::uint32) image.bitsPerSample;
    info.exponent_bits_per_sample = 0;
    info.num_color_channels = 3;
    info.num_extra_channels = image.hasAlpha() ? 1 : 0;
    info.alpha_bits = alphaBitsFor (image);
    info.alpha_exponent_bits = 0;
    info.alpha_premultiplied = JXL_FALSE;
    info.uses_original_profile = lossless ? JXL_TRUE : JXL_FALSE;   // lossless needs the samples kept in their own colours
    info.orientation = JXL_ORIENT_IDENTITY;                        // the picture is given upright

    if (! ok (JxlEncoderSetBasicInfo (encoder, &info)))
        return false;

    // Deep samples or a very large picture need the higher level.
    const auto level = JxlEncoderGetRequiredCodestreamLevel (encoder);
    return level >= 0 && (level <= 5 || ok (JxlEncoderSetCodestreamLevel (encoder, level)));
}

// A colour space the source named is named again (exact, and smaller than
// the profile made from it).
bool setColours (JxlEncoderStruct* encoder, const juce::MemoryBlock& icc, const SourceEncoding::NamedColours& named)
{
    if (named.known)
    {
        const auto encoding = JxlColourNames::toJxl (named);
        return ok (JxlEncoderSetColorEncoding (encoder, &encoding));
    }

    if (! icc.isEmpty())
        return ok (JxlEncoderSetICCProfile (encoder, static_cast<const juce::uint8*> (icc.getData()), icc.getSize()));

    JxlColorEncoding srgb;
    JxlColorEncodingSetToSRGB (&srgb, JXL_FALSE);
    return ok (JxlEncoderSetColorEncoding (encoder, &srgb));
}

// EXIF's box starts with the offset of its TIFF header (0: right after the
// offset itself).
bool addBoxes (JxlEncoderStruct* encoder, const MetadataBlocks& metadata)
{
    if (! metadata.exif.isEmpty())
    {
        juce::MemoryBlock exif (4, true);
        exif.append (metadata.exif.getData(), metadata.exif.getSize());

        if (! ok (JxlEncoderAddBox (encoder, "Exif", static_cast<const juce::uint8*> (exif.getData()), exif.getSize(), JXL_FALSE)))
            return false;
    }

    if (! metadata.xmp.isEmpty()
         && ! ok (JxlEncoderAddBox (encoder, "xml ", static_cast<const juce::uint8*> (metadata.xmp.getData()),
                                    metadata.xmp.getSize(), JXL_FALSE)))
        return false;

    return true;
}

bool setCoding (JxlEncoderFrameSettings* settings, const JxlCodingWriter::Coding& coding)
{
    if (! ok (JxlEncoderFrameSettingsSetOption (settings, JXL_ENC_FRAME_SETTING_EFFORT, juce::jlimit (1, 9, coding.effort))))
        return false;

    if (coding.lossless)
        return ok (JxlEncoderSetFrameLossless (settings, JXL_TRUE));

    return ok (JxlEncoderSetFrameDistance (settings, juce::jlimit (0.01f, 25.0f, coding.distance)));
}

// libjxl reads 16-bit input over the whole 0..65535 range and stores it at
// the file's depth: a shallower sample is scaled up (with rounding) to come
// back as itself.
bool addFrame (JxlEncoderFrameSettings* settings, const DeepImage& image)
{
    const JxlPixelFormat format { (juce::uint32) image.channels, image.bitsPerSample <= 8 ? JXL_TYPE_UINT8 : JXL_TYPE_UINT16,
                                  JXL_NATIVE_ENDIAN, 0 };

    try
    {
        if (image.bitsPerSample == 16)
            return ok (JxlEncoderAddImageFrame (settings, &format, image.samples.data(), image.samples.size() * 2));

        if (image.bitsPerSample <= 8)
        {
            const std::vector<juce::uint8> narrow (image.samples.begin(), image.samples.end());
            return ok (JxlEncoderAddImageFrame (settings, &format, narrow.data(), narrow.size()));
        }

        const auto maxValue = (juce::uint32) image.maxValue();
        std::vector<juce::uint16> wide (image.samples.size());

        for (size_t i = 0; i < wide.size(); ++i)
            wide[i] = (juce::uint16) (((juce::uint32) image.samples[i] * 65535u + maxValue / 2) / maxValue);

        return ok (JxlEncoderAddImageFrame (settings, &format, wide.data(), wide.size() * 2));
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

bool collectOutput (JxlEncoderStruct* encoder, juce::MemoryBlock& result)
{
    juce::MemoryBlock written;
    size_t used = 0;

    try
    {
        for (;;)
        {
            written.ensureSize (juce::jmax<size_t> (64 * 1024, used * 2));
            auto* next = static_cast<juce::uint8*> (written.getData()) + used;
            auto available = written.getSize() - used;
            const auto status = JxlEncoderProcessOutput (encoder, &next, &available);
            used = written.getSize() - available;

            if (status == JXL_ENC_SUCCESS)
                break;

            if (status != JXL_ENC_NEED_MORE_OUTPUT)
                return false;
        }
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }

    written.setSize (used);
    result = std::move (written);
    return true;
}
} // namespace

bool JxlCodingWriter::write (const DeepImage& image, const MetadataBlocks& metadata, const Coding& coding,
                           juce::MemoryBlock& result, const SourceEncoding::NamedColours& colours)
{
    if (! image.isValid() || image.bitsPerSample < 8 || image.bitsPerSample > 16)
        return false;

    // libjxl ends the process when it cannot get its memory: it is not
    // called when what it takes (measured: about 42 bytes a pixel lossy at
    // effort 4, 65 lossless) is not there.
    SystemMemory::require ((juce::int64) image.width * image.height * (coding.lossless ? 72 : 48));

    JxlThreadRunner runner (juce::jlimit<size_t> (1, maxThreads, (size_t) ThreadBudget::perPhoto()));   // outlives the encoder
    const std::unique_ptr<JxlEncoderStruct, EncoderDeleter> encoder (JxlEncoderCreate (nullptr));

    if (encoder == nullptr)
        return false;

    auto* e = encoder.get();
    const bool boxes = ! metadata.exif.isEmpty() || ! metadata.xmp.isEmpty();

    if (! ok (JxlEncoderSetParallelRunner (e, &JxlThreadRunner::run, &runner))
         || (boxes && (! ok (JxlEncoderUseContainer (e, JXL_TRUE)) || ! ok (JxlEncoderUseBoxes (e))))
         || ! setBasicInfo (e, image, coding.lossless)
         || ! setColours (e, metadata.icc, colours)
         || (boxes && ! addBoxes (e, metadata)))
        return false;

    auto* settings = JxlEncoderFrameSettingsCreate (e, nullptr);   // owned by the encoder

    if (settings == nullptr || ! setCoding (settings, coding) || ! addFrame (settings, image))
        return false;

    JxlEncoderCloseInput (e);
    return collectOutput (e, result);
}

} // namespace ochrella::imaging
