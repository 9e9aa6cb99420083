#include "imaging/formats/webp/WebpEncoder.h"
#include "imaging/formats/SizeSearch.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace ochrella::imaging
{

namespace WebpEncoder
{
    namespace
    {
        // cwebp's default effort for lossless (-z 6).
        constexpr int losslessLevel = 6;

        // Entropy passes spent finding the quality that meets the target
        // size: one pass misses it by a fifth and more on photographs.
        constexpr int sizeSearchPasses = 6;

        // How near the source's size a lossy copy must come before the
        // quality is searched for instead, and how many halvings of the
        // quality range that search may take (7 reach one unit of quality).
        constexpr double closeEnough = 0.05;
        constexpr int qualitySearchSteps = 7;

        struct Picture
        {
            Picture()    { ok = WebPPictureInit (&picture) != 0; }
            ~Picture()   { WebPPictureFree (&picture); }

            WebPPicture picture;
            bool ok;

            JUCE_DECLARE_NON_COPYABLE (Picture)
        };

        struct MemoryWriter
        {
            MemoryWriter()    { WebPMemoryWriterInit (&writer); }
            ~MemoryWriter()   { WebPMemoryWriterClear (&writer); }

            WebPMemoryWriter writer;

            JUCE_DECLARE_NON_COPYABLE (MemoryWriter)
        };

        struct MuxDeleter { void operator() (WebPMux* mux) const noexcept { WebPMuxDelete (mux); } };

        size_t metadataSize (const MetadataBlocks& metadata)
        {
            return metadata.exif.getSize() + metadata.xmp.getSize() + metadata.icc.getSize();
        }

        // Lossless for a lossless source and for one whose coding is not
        // known; a lossy one is matched in size (and so, roughly, in quality):
        // its bytes per picture, less what the metadata will take again.
        bool configure (WebPConfig& config, const DeepImage& image, const SourceEncoding& source,
                        const MetadataBlocks& metadata)
        {
            if (! WebPConfigInit (&config))
                return false;

            const bool lossless = source.lossless || source.bitsPerPixel <= 0.0;

            if (lossless && ! WebPConfigLosslessPreset (&config, losslessLevel))
                return false;

            // Straight alpha kept as it is: the colour under a transparent
            // pixel is the photographer's, not the encoder's to discard.
            config.exact = 1;

            if (! lossless)
            {
                const auto pixels = (double) image.width * (double) image.height;
                const auto sourceBytes = source.bitsPerPixel * pixels / 8.0;
                const auto target = juce::jmax (sourceBytes / 2.0, sourceBytes - (double) metadataSize (metadata));
                config.target_size = (int) juce::jlimit (1.0, (double) std::numeric_limits<int>::max(), std::round (target));
                config.pass = sizeSearchPasses;
                config.alpha_quality = 100;
            }

            return WebPValidateConfig (&config) != 0;
        }

        bool importSamples (const DeepImage& image, bool lossless, WebPPicture& picture)
        {
            std::vector<juce::uint8> samples;

            try
            {
                samples.resize (image.samples.size());
            }
            catch (const std::bad_alloc&)
            {
                return false;
            }

            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = (juce::uint8) juce::jmin<juce::uint16> (255, image.samples[i]);

            picture.width = image.width;
            picture.height = image.height;
            picture.use_argb = lossless ? 1 : 0;   // lossless codes ARGB; lossy converts to YUV on import
            const auto stride = (int) image.samplesPerLine();

            return image.hasAlpha() ? WebPPictureImportRGBA (&picture, samples.data(), stride) != 0
                                    : WebPPictureImportRGB (&picture, samples.data(), stride) != 0;
        }

        bool compress (const WebPConfig& config, WebPPicture& picture, juce::MemoryBlock& result)
        {
            MemoryWriter output;
            picture.writer = WebPMemoryWrite;
            picture.custom_ptr = &output.writer;

            if (! WebPEncode (&config, &picture))
                return false;

            result.replaceAll (output.writer.mem, output.writer.size);
            return true;
        }

        double missBy (const juce::MemoryBlock& encoded, int target)
        {
            return std::abs ((double) encoded.getSize() - target) / target;
        }

        // libwebp's own size search misses badly on some pictures (with
        // alpha it can end at the finest quantiser, twice the size asked
        // for); then the quality is searched by halving, the closest kept.
        bool compressToSize (WebPConfig config, WebPPicture& picture, juce::MemoryBlock& result)
        {
            juce::MemoryBlock first;

            if (! compress (config, picture, first))
                return false;

            const auto target = config.target_size;
            config.target_size = 0;
            config.pass = 1;
            float low = 0.0f, high = 100.0f;

            const auto trial = [&] (float quality) -> std::optional<juce::MemoryBlock>
            {
                config.quality = quality;
                juce::MemoryBlock attempt;

                if (! compress (config, picture, attempt))
                    return std::nullopt;

                (attempt.getSize() > (size_t) target ? high : low) = quality;
                return attempt;
            };

            auto outcome = SizeSearch::closest (std::move (first), closeEnough, qualitySearchSteps,
                                                [target] (const juce::MemoryBlock& b) { return missBy (b, target); },
                                                [&] { return std::optional<float> ((low + high) / 2.0f); },
                                                trial);
            result = std::move (outcome.closest);
            return ! outcome.failed;
        }

        // The metadata in the chunks WebP has for them (the EXIF chunk holds
        // the TIFF structure from its byte-order mark); libwebpmux adds the
        // extended header that announces them.
        bool addMetadata (const WebPData& bitstream, const MetadataBlocks& metadata, juce::MemoryBlock& result)
        {
            const std::unique_ptr<WebPMux, MuxDeleter> mux (WebPMuxNew());

            if (mux == nullptr || WebPMuxSetImage (mux.get(), &bitstream, 0) != WEBP_MUX_OK)
                return false;

            const std::pair<const char*, const juce::MemoryBlock*> chunks[] = {
                { "ICCP", &metadata.icc }, { "EXIF", &metadata.exif }, { "XMP ", &metadata.xmp }
            };

            for (const auto& [name, block] : chunks)
            {
                const WebPData data { static_cast<const uint8_t*> (block->getData()), block->getSize() };

                if (! block->isEmpty() && WebPMuxSetChunk (mux.get(), name, &data, 0) != WEBP_MUX_OK)
                    return false;
            }

            WebPData assembled;
            WebPDataInit (&assembled);

            if (WebPMuxAssemble (mux.get(), &assembled) != WEBP_MUX_OK)
                return false;

            result.replaceAll (assembled.bytes, assembled.size);
            WebPDataClear (&assembled);
            return true;
        }
    }

    bool encode (const DeepImage& image, const SourceEncoding& source, const MetadataBlocks& metadata,
                 juce::MemoryBlock& result)
    {
        if (! image.isValid() || image.bitsPerSample != 8
             || image.width > WEBP_MAX_DIMENSION || image.height > WEBP_MAX_DIMENSION)
            return false;

        WebPConfig config;
        Picture picture;

        if (! configure (config, image, source, metadata) || ! picture.ok
             || ! importSamples (image, config.lossless != 0, picture.picture))
            return false;

        juce::MemoryBlock encoded;

        if (! (config.lossless ? compress (config, picture.picture, encoded)
                               : compressToSize (config, picture.picture, encoded)))
            return false;

        const WebPData bitstream { static_cast<const uint8_t*> (encoded.getData()), encoded.getSize() };

        if (! metadata.isEmpty())
            return addMetadata (bitstream, metadata, result);

        result = std::move (encoded);
        return true;
    }
}

} // namespace ochrella::imaging
