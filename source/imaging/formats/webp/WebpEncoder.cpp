#include "imaging/formats/webp/WebpEncoder.h"
#include "imaging/formats/QualityBracket.h"
#include "imaging/formats/SizeSearch.h"
#include "imaging/pixels/SampleMosaic.h"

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

        // How near the source's size a lossy copy must come: on the sample
        // the quality is sought within 4 %, and when the whole picture then
        // misses by more than a tenth (a sample's detail is not quite the
        // picture's, and one unit of quality can move the size by 6 %) it is
        // sought once more, for the aim moved by that miss. Each try on the sample is one pass of the encoder
        // (libwebp's own size search passes over the whole picture again and
        // again, and can end far from the aim: with alpha, at the finest
        // quantiser).
        constexpr double closeEnough = 0.10;
        constexpr int sampleSearchSteps = 6;

        // The sample: up to 5 x 5 tiles of 128 pixels (a picture of up to
        // four times that is searched whole).
        constexpr int sampleTile = 128, sampleTilesPerSide = 5;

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
                config.alpha_quality = 100;
            }

            // A second thread for the analysis and the alpha plane; the
            // file is the same as with one.
            config.thread_level = 1;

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

        // One encoding at a quality, and the log of its bits per pixel.
        struct Coded
        {
            QualityBracket::Point point;
            juce::MemoryBlock bytes;
        };

        std::optional<Coded> codeAt (WebPConfig config, WebPPicture& picture, int quality)
        {
            config.quality = (float) quality;
            Coded coded { { quality, 0.0 }, {} };

            if (! compress (config, picture, coded.bytes))
                return std::nullopt;

            const auto bits = juce::jmax (8.0, 8.0 * (double) coded.bytes.getSize());
            coded.point.logBits = std::log (bits / ((double) picture.width * (double) picture.height));
            return coded;
        }

        // The closest to target (the log of the bits per pixel) of a few
        // encodings of picture, each quality interpolated between the two
        // that bracket the size, until one is within 4 %.
        std::optional<Coded> searchQuality (const WebPConfig& config, WebPPicture& picture, double target)
        {
            auto low = codeAt (config, picture, 50);
            auto high = low ? codeAt (config, picture, 80) : std::nullopt;

            if (! high)
                return std::nullopt;

            QualityBracket bracket { low->point, high->point };
            const auto missOf = [target] (const Coded& c) { return std::abs (c.point.logBits - target); };
            auto first = missOf (*low) <= missOf (*high) ? std::move (*low) : std::move (*high);

            auto outcome = SizeSearch::closest (std::move (first), std::log (1.04), sampleSearchSteps, missOf,
                                                [&] { return bracket.next (target); },
                                                [&] (int quality)
                                                {
                                                    auto coded = codeAt (config, picture, quality);

                                                    if (coded)
                                                        bracket.take (coded->point, target);

                                                    return coded;
                                                });

            if (outcome.failed)
                return std::nullopt;

            return std::move (outcome.closest);
        }

        // The quality that brings the picture to the target size is sought
        // on the sample, and the picture coded once at it; if that misses by
        // more than closeEnough, the aim on the sample moves by the miss and
        // the picture is coded once more. The closer of the two is kept. A
        // picture without a sample is searched whole.
        bool compressToSize (WebPConfig config, WebPPicture& picture, WebPPicture* sample, juce::MemoryBlock& result)
        {
            const auto targetBytes = config.target_size;
            config.target_size = 0;
            config.pass = 1;

            const auto pixels = (double) picture.width * (double) picture.height;
            const auto target = std::log (8.0 * (double) targetBytes / pixels);
            const auto missOf = [targetBytes] (const juce::MemoryBlock& b) { return missBy (b, targetBytes); };

            if (sample == nullptr)
            {
                auto found = searchQuality (config, picture, target);

                if (! found)
                    return false;

                result = std::move (found->bytes);
                return true;
            }

            std::optional<juce::MemoryBlock> best;
            auto aim = target;

            for (int round = 0; round < 2 && (! best || missOf (*best) > closeEnough); ++round)
            {
                const auto found = searchQuality (config, *sample, aim);
                auto coded = found ? codeAt (config, picture, found->point.quality) : std::nullopt;

                if (! coded)
                    return false;

                aim += target - coded->point.logBits;

                if (! best || missOf (coded->bytes) < missOf (*best))
                    best = std::move (coded->bytes);
            }

            result = std::move (*best);
            return true;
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

        if (config.lossless)
        {
            if (! compress (config, picture.picture, encoded))
                return false;
        }
        else
        {
            const auto mosaic = SampleMosaic::spreadOver (image, sampleTile, sampleTilesPerSide);
            Picture sample;

            if (mosaic.isValid() && (! sample.ok || ! importSamples (mosaic, false, sample.picture)))
                return false;

            if (! compressToSize (config, picture.picture, mosaic.isValid() ? &sample.picture : nullptr, encoded))
                return false;
        }

        const WebPData bitstream { static_cast<const uint8_t*> (encoded.getData()), encoded.getSize() };

        if (! metadata.isEmpty())
            return addMetadata (bitstream, metadata, result);

        result = std::move (encoded);
        return true;
    }
}

} // namespace ochrella::imaging
