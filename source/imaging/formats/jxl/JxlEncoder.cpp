#include "imaging/formats/jxl/JxlEncoder.h"
#include "imaging/files/ByteSource.h"
#include "imaging/formats/ImageFileIO.h"
#include "imaging/formats/SizeSearch.h"
#include "imaging/formats/jpeg/JpegDecoder.h"
#include "imaging/formats/jpeg/JpegEncoder.h"
#include "imaging/formats/jxl/JxlDecoder.h"
#include "imaging/formats/jxl/JxlCodingWriter.h"
#include "imaging/pixels/DisplayPixels.h"
#include "imaging/pixels/SampleMosaic.h"

#include <cmath>
#include <optional>
#include <vector>

namespace ochrella::imaging
{

namespace
{
// Efforts measured with cjxl on libjxl's 3.4 MP flower, 4 threads: lossy
// (distance 1.5) 3, 4, 5 and 7 took 0.23, 0.25, 0.34 and 0.40 s; lossless
// 3 took 0.48 s and 4 took 4.0 s for a file 8 % smaller. Lossy coding is at
// 5, the first that chooses its block sizes: a picture decoded from a lossy
// JPEG XL and coded again at 4 came out 1.5 to 4 dB further from it at the
// same size (photos vips saved at its quality 85), and further than a JPEG
// at quality 85 of it.
constexpr int lossyEffort = 5;
constexpr int losslessEffort = 3;
constexpr int probeTile = 256;      // libjxl's largest block: tiles cut on its grid
constexpr int probeTilesPerSide = 4;
constexpr int maxProbes = 5;
constexpr double closeEnough = 0.05;   // within 5 % of the aim ends the search
constexpr int maxQualitySteps = 4;
constexpr double maxGrowth = 0.10;   // what a copy may grow to be as close as a JPEG: past the probe's size match, past its source
constexpr double decibelsPerHalving = 3.0;   // about what halving the distance gains, for the first step

// A picture small enough to try distances on quickly that compresses as the
// whole does: the whole when it is small, else a mosaic of tiles taken evenly
// across it.
DeepImage probeImageOf (const DeepImage& image)
{
    const int side = probeTile * probeTilesPerSide;

    if ((juce::int64) image.width * image.height <= (juce::int64) side * side
         || image.width < side || image.height < side)
        return image;

    // Tile origins spread evenly from edge to edge, each on the block grid.
    auto probe = SampleMosaic::of (image, probeTile, probeTilesPerSide, probeTilesPerSide, [&] (int tx, int ty)
    {
        return juce::Point<int> ((image.width - probeTile) * tx / (probeTilesPerSide - 1) / 8 * 8,
                                 (image.height - probeTile) * ty / (probeTilesPerSide - 1) / 8 * 8);
    });

    if (! probe.isValid())
        return image;

    return probe;
}

double bitsPerPixelAt (const DeepImage& probe, float distance)
{
    juce::MemoryBlock bytes;

    if (! JxlCodingWriter::write (probe, {}, { false, distance, lossyEffort }, bytes))
        return -1.0;

    return (double) bytes.getSize() * 8.0 / ((double) probe.width * probe.height);
}

// The distance whose picture takes about the aimed bits per pixel, found on
// the probe: size falls about as a power of the distance, so each step
// follows the line through the last two tries in log-log terms (the first
// assumes size inversely proportional to distance).
float distanceFor (const DeepImage& probe, double aim)
{
    struct Probed { double distance, bits; };
    Probed last { 1.0, bitsPerPixelAt (probe, 1.0f) };

    if (last.bits <= 0)
        return 1.0f;

    double slope = -1.0;

    const auto next = [&] () -> std::optional<double>
    {
        const double distance = juce::jlimit (0.05, 25.0, last.distance * std::exp (std::log (aim / last.bits) / slope));

        if (std::abs (distance - last.distance) < 1e-3)
            return std::nullopt;

        return distance;
    };

    // A failed try ends the search with the closest before it.
    const auto trial = [&] (double distance) -> std::optional<Probed>
    {
        const double bits = bitsPerPixelAt (probe, (float) distance);

        if (bits <= 0)
            return std::nullopt;

        if (std::abs (std::log (distance / last.distance)) > 1e-6 && std::abs (std::log (bits / last.bits)) > 1e-6)
            slope = juce::jlimit (-3.0, -0.2, std::log (bits / last.bits) / std::log (distance / last.distance));

        last = { distance, bits };
        return last;
    };

    const auto outcome = SizeSearch::closest (last, std::log1p (closeEnough), maxProbes - 1,
                                              [aim] (const Probed& p) { return std::abs (std::log (p.bits / aim)); },
                                              next, trial);
    return (float) outcome.closest.distance;
}

//==============================================================================
// How close a coding comes to the picture: PSNR over the colours at 8 bits
// (alpha is not what a JPEG could be compared on), summed band by band.
struct SquaredError
{
    double sum = 0.0, samples = 0.0;

    // Rows from y of reference against the coded rows (as 8-bit RGB) got gives.
    template <typename Coded>
    void add (const DeepImage& reference, int y, int rows, Coded&& got)
    {
        const auto shift = reference.bitsPerSample - 8;
        juce::uint8 rgb[3];

        for (int row = y; row < y + rows; ++row)
        {
            const auto* line = reference.line (row);

            for (int x = 0; x < reference.width; ++x, line += reference.channels)
            {
                got (x, row, rgb);

                for (int c = 0; c < 3; ++c)
                {
                    const auto d = (double) (line[c] >> shift) - (double) rgb[c];
                    sum += d * d;
                }
            }
        }

        samples += 3.0 * (double) reference.width * (double) rows;
    }

    double psnr() const noexcept   { return sum <= 0 ? 200.0 : 10.0 * std::log10 (255.0 * 255.0 * samples / sum); }
};

// The yardstick: the picture's colours through a JPEG at quality 85 (as
// this program writes one, 4:2:0); 0 when it cannot be made (nothing is
// then held to it). JPEG codes each 16-row band of blocks on its own, so
// coding band by band gives the whole file's pixels with a band's memory.
double jpegPsnr (const DeepImage& image)
{
    constexpr int bandRows = 256;
    const auto shift = image.bitsPerSample - 8;
    std::vector<juce::uint8> narrow (image.samplesPerLine());
    SquaredError error;

    for (int y = 0; y < image.height; y += bandRows)
    {
        const auto rows = juce::jmin (bandRows, image.height - y);
        juce::Image band (juce::Image::RGB, image.width, rows, false);

        {
            const juce::Image::BitmapData pixels (band, juce::Image::BitmapData::writeOnly);
            DisplayPixels::Samples run { narrow.data(), (size_t) image.channels };   // alpha left out

            for (int row = 0; row < rows; ++row)
            {
                const auto* line = image.line (y + row);

                for (size_t i = 0; i < narrow.size(); ++i)
                    narrow[i] = (juce::uint8) (line[i] >> shift);

                DisplayPixels::putRun (run, pixels.getLinePointer (row), pixels.pixelStride, image.width);
            }
        }

        juce::MemoryBlock jpeg;

        if (! JpegEncoder::encode (band, jpeg, JpegEncoder::defaultQuality))
            return 0.0;

        MemorySource source (jpeg.getData(), jpeg.getSize());
        const auto decoded = JpegDecoder::decode (source, { (juce::int64) image.width * rows, ImageFileIO::memoryLimit() });

        if (! decoded.image.isValid() || decoded.image.getWidth() != image.width || decoded.image.getHeight() != rows)
            return 0.0;

        const juce::Image::BitmapData pixels (decoded.image, juce::Image::BitmapData::readOnly);
        error.add (image, y, rows, [&] (int x, int row, juce::uint8* rgb)
        {
            const auto colour = pixels.getPixelColour (x, row - y);
            rgb[0] = colour.getRed();
            rgb[1] = colour.getGreen();
            rgb[2] = colour.getBlue();
        });
    }

    return error.psnr();
}

// A coding of image: its size and, decoded again, its PSNR (-1 when
// either step fails).
struct Try
{
    float distance = 1.0f;
    juce::MemoryBlock bytes;
    double psnr = -1.0;

    double bitsPerPixel (const DeepImage& image) const   { return (double) bytes.getSize() * 8.0 / ((double) image.width * image.height); }
};

double psnrOf (const DeepImage& image, const juce::MemoryBlock& bytes)
{
    const auto decoded = JxlDecoder::decode (static_cast<const juce::uint8*> (bytes.getData()), bytes.getSize(),
                                              { (juce::int64) image.width * image.height, ImageFileIO::memoryLimit() },
                                              DecodedImage::Depth::deep);
    const auto& d = decoded.deep;

    if (! d.isValid() || d.width != image.width || d.height != image.height)
        return -1.0;

    const auto shift = d.bitsPerSample - 8;
    SquaredError error;
    error.add (image, 0, image.height, [&] (int x, int y, juce::uint8* rgb)
    {
        const auto* p = d.line (y) + (size_t) x * (size_t) d.channels;

        for (int c = 0; c < 3; ++c)
            rgb[c] = (juce::uint8) (p[c] >> shift);
    });
    return error.psnr();
}

Try tryAt (const DeepImage& image, float distance, const MetadataBlocks& metadata,
           const SourceEncoding::NamedColours& colours)
{
    Try t;
    t.distance = distance;

    if (JxlCodingWriter::write (image, metadata, { false, distance, lossyEffort }, t.bytes, colours))
        t.psnr = psnrOf (image, t.bytes);

    return t;
}

// The size match alone can leave a copy further from the shifted picture
// than a JPEG at quality 85 of it (a source coded coarsely, whose loss the
// copy adds to): the distance is then lowered, each step following the
// line through the last two tries in PSNR against the log of the distance,
// until the picture comes out at least as close, but never larger than
// maxBytes (the tries past it are not taken). Gives the closest try within
// maxBytes, first among them.
Try atLeastAsCloseAsJpeg (const DeepImage& image, Try first, double maxBytes, const MetadataBlocks& metadata,
                          const SourceEncoding::NamedColours& colours)
{
    const auto floor = jpegPsnr (image);

    if (floor <= 0 || first.psnr < 0 || first.psnr >= floor)
        return first;

    double gain = decibelsPerHalving / std::log (2.0);   // dB per unit of -log(distance)
    auto lastDistance = first.distance;
    auto lastPsnr = first.psnr;
    auto best = std::move (first);

    for (int i = 0; i < maxQualitySteps && best.psnr < floor; ++i)
    {
        const auto next = (float) juce::jmax (0.05, (double) lastDistance * std::exp (-(floor - lastPsnr + 0.05) / gain));

        if (next >= lastDistance)
            break;

        auto t = tryAt (image, next, metadata, colours);

        if (t.psnr < 0 || (double) t.bytes.getSize() > maxBytes)
            break;

        if (t.psnr > lastPsnr)
            gain = juce::jlimit (1.0, 20.0, (t.psnr - lastPsnr) / std::log ((double) lastDistance / (double) next));

        lastDistance = t.distance;
        lastPsnr = t.psnr;

        if (t.psnr > best.psnr)
            best = std::move (t);
    }

    return best;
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
            return JxlCodingWriter::write (image, metadata, { true, 0.0f, losslessEffort }, result, source.colours);

        // The source's size counted its metadata as well; the picture gets the rest.
        const double pixels = (double) image.width * image.height;
        const auto metadataBytes = (double) metadataSize (metadata);
        const double aim = juce::jmax (0.05, source.bitsPerPixel - metadataBytes * 8.0 / pixels);
        const auto maxBytes = juce::jmax ((double) juce::jmax<size_t> (1, metadataSize (metadata)),
                                          source.bitsPerPixel * pixels / 8.0) * (1.0 + maxGrowth);

        // The quality rule is held on the probe first (cheap tries, each
        // within a tenth more than the size match there), then checked on
        // the whole picture, which a probe of a few tiles may not represent
        // (the copy then at most a tenth larger than its source).
        const auto probe = probeImageOf (image);
        const bool whole = probe.width == image.width && probe.height == image.height;
        auto distance = distanceFor (probe, aim);

        if (! whole)
        {
            auto onProbe = tryAt (probe, distance, {}, source.colours);
            const auto probeMaxBytes = (double) onProbe.bytes.getSize() * (1.0 + maxGrowth);
            distance = atLeastAsCloseAsJpeg (probe, std::move (onProbe), probeMaxBytes, {}, source.colours).distance;
        }

        auto coded = tryAt (image, distance, metadata, source.colours);

        if (coded.bytes.isEmpty())
            return false;

        coded = atLeastAsCloseAsJpeg (image, std::move (coded), maxBytes, metadata, source.colours);
        result = std::move (coded.bytes);
        return true;
    }
}

} // namespace ochrella::imaging
