/*
 * Re-encodes a TIFF strip by strip: each band is read and shifted on the calling side, then handed
 * through the pipeline to the strip writer. The reader must open first, since its layout sets the
 * bands and the writer's start. A refused open, start, read, write or finish gives false, with
 * width, height and otherPages left as they were.
 */
#include "imaging/export/BandedTiffSave.h"
#include "imaging/adjustment/ColourAdjust.h"
#include "imaging/export/BandPipeline.h"
#include "imaging/formats/ImageFileIO.h"
#include "imaging/formats/tiff/TiffEncoder.h"
#include "imaging/formats/tiff/TiffStripReader.h"
#include "imaging/formats/tiff/TiffStripWriter.h"
#include "imaging/work/ThreadBudget.h"

namespace ochrella::imaging
{

bool BandedTiffSave::encode (const void* tiff, size_t size, double red, double green, double blue,
                             const WhiteBalanceKernel& whiteBalance, const PrintResolution& resolution,
                             juce::MemoryBlock& encoded, int& width, int& height, int& otherPages)
{
    TiffStripReader reader (tiff, size);

    if (! reader.open ({ ImageFileIO::maxPixels, ImageFileIO::memoryLimit() }))
        return false;

    const auto& source = reader.encoding();
    const bool associated = source.associatedAlpha && reader.channels() == 4;
    const TiffStripWriter::Layout layout { reader.width(), reader.height(), reader.channels(), reader.bitsPerSample(),
                                           associated, resolution };
    TiffStripWriter writer;

    if (! writer.start (layout, TiffEncoder::compressionFor (source.tiffCompression, layout.bits, layout.channels == 4)))
        return false;

    // A band is the writer's strip, so each one written is the strip the
    // whole-frame way writes.
    const auto makeBand = [&layout]
    {
        DeepImage band;
        band.allocate (layout.width, TiffStripWriter::rowsPerStrip, layout.channels, layout.bits);
        return band;
    };

    // Set by the writing callback and captured by reference, so it is declared before the pipeline
    // that uses it. After one failed strip the remaining bands are passed over.
    bool written = true;
    BandPipeline<DeepImage> pipeline (ThreadBudget::perPhoto() >= 2, bandsQueued);
    pipeline.start (makeBand, [&writer, &written] (const DeepImage& band, int count)
    {
        written = written && writer.writeDeepLines (band, 0, count);
    });

    bool read = true;

    for (int y = 0; y < layout.height && read; y += TiffStripWriter::rowsPerStrip)
    {
        // The last band may be short: were a strip 64 rows, a height of 150 would give counts of
        // 64, 64 and 22.
        const int count = juce::jmin (TiffStripWriter::rowsPerStrip, layout.height - y);
        auto& band = pipeline.next();

        if (! band.isValid() || ! reader.read (band, count))
        {
            // The band is dropped without filled(), so its lines are not handed on for writing.
            read = false;
            break;
        }

        // The shift acts on each pixel alone: a band's lines come out as
        // the whole picture's do. Lines beyond count are never written.
        ColourAdjust::applyShift (band, red, green, blue, whiteBalance);
        pipeline.filled (count);
    }

    // Must come before written is read and the writer finished: with two threads, queued bands may
    // still be on their way to the writer.
    pipeline.finish();

    if (! read || ! written || ! writer.finish (encoded))
        return false;

    width = layout.width;
    height = layout.height;
    otherPages = source.otherPages;
    return true;
}

} // namespace ochrella::imaging
