#include "image/JxlEncoder.h"
#include "image/JxlFileWriter.h"

#include <cmath>
#include <cstring>

namespace
{
// Efforts measured with cjxl on libjxl's 3.4 MP flower, 4 threads: lossy
// (distance 1.5) 3, 4, 5 and 7 took 0.23, 0.25, 0.34 and 0.40 s; lossless
// 3 took 0.48 s and 4 took 4.0 s for a file 8 % smaller.
constexpr int lossyEffort = 4;
constexpr int losslessEffort = 3;
constexpr int probeTile = 256;      // libjxl's largest block: tiles cut on its grid
constexpr int probeTilesPerSide = 4;
constexpr int maxProbes = 5;
constexpr double closeEnough = 0.05;   // within 5 % of the aim ends the search

// A picture small enough to try distances on quickly that compresses as the
// whole does: the whole when it is small, else a mosaic of tiles taken evenly
// across it.
DeepImage probeImageOf (const DeepImage& image)
{
    const int side = probeTile * probeTilesPerSide;

    if ((juce::int64) image.width * image.height <= (juce::int64) side * side
         || image.width < side || image.height < side)
        return image;

    DeepImage probe;

    if (! probe.allocate (side, side, image.channels, image.bitsPerSample))
        return image;

    for (int ty = 0; ty < probeTilesPerSide; ++ty)
        for (int tx = 0; tx < probeTilesPerSide; ++tx)
        {
            // Tile origins spread evenly, each on the block grid.
            const int sx = (image.width - probeTile) * tx / (probeTilesPerSide - 1) / 8 * 8;
            const int sy = (image.height - probeTile) * ty / (probeTilesPerSide - 1) / 8 * 8;

            for (int y = 0; y < probeTile; ++y)
                std::memcpy (probe.line (ty * probeTile + y) + (size_t) (tx * probeTile * image.channels),
                             image.line (sy + y) + (size_t) (sx * image.channels),
                             (size_t) (probeTile * image.channels) * sizeof (juce::uint16));
        }

    return probe;
}

double bitsPerPixelAt (const DeepImage& probe, float distance)
{
    juce::MemoryBlock bytes;

    if (! JxlFileWriter::write (probe, {}, { false, distance, lossyEffort }, bytes))
        return -1.0;

    return (double) bytes.getSize() * 8.0 / ((double) probe.width * probe.height);
}

// The distance whose picture takes about the aimed bits per pixel, found on
// the probe: size falls about as a power of the distance, so each step
// follows the line through the last two tries in log-log terms (the first
// assumes size inversely proportional to distance).
float distanceFor (const DeepImage& image, double aim)
{
    const auto probe = probeImageOf (image);
    double lastDistance = 1.0, lastBits = bitsPerPixelAt (probe, 1.0f);

    if (lastBits <= 0)
        return 1.0f;

    double slope = -1.0;
    double best = lastDistance, bestError = std::abs (std::log (lastBits / aim));

    for (int i = 1; i < maxProbes && bestError > std::log1p (closeEnough); ++i)
    {
        const double distance = juce::jlimit (0.05, 25.0, lastDistance * std::exp (std::log (aim / lastBits) / slope));

        if (std::abs (distance - lastDistance) < 1e-3)
            break;

        const double bits = bitsPerPixelAt (probe, (float) distance);

        if (bits <= 0)
            break;

        if (const auto error = std::abs (std::log (bits / aim)); error < bestError)
        {
            best = distance;
            bestError = error;
        }

        if (std::abs (std::log (distance / lastDistance)) > 1e-6 && std::abs (std::log (bits / lastBits)) > 1e-6)
            slope = juce::jlimit (-3.0, -0.2, std::log (bits / lastBits) / std::log (distance / lastDistance));

        lastDistance = distance;
        lastBits = bits;
    }

    return (float) best;
}

size_t metadataSize (const MetadataBlocks& metadata)
{
    return metadata.exif.getSize() + metadata.xmp.getSize() + metadata.icc.getSize();
}
} // namespace

namespace JxlEncoder
{
    bool encode (const DeepImage& image, const SourceEncoding& source, const MetadataBlocks& metadata,
                 juce::MemoryBlock& result)
    {
        if (! image.isValid())
            return false;

        // A source coded without loss, or of unknown coding, loses nothing here.
        if (source.lossless || source.bitsPerPixel <= 0.0)
            return JxlFileWriter::write (image, metadata, { true, 0.0f, losslessEffort }, result, source.colours);

        // The source's size counted its metadata as well; the picture gets the rest.
        const double pixels = (double) image.width * image.height;
        const double aim = juce::jmax (0.05, source.bitsPerPixel - (double) metadataSize (metadata) * 8.0 / pixels);
        return JxlFileWriter::write (image, metadata, { false, distanceFor (image, aim), lossyEffort }, result, source.colours);
    }
}
