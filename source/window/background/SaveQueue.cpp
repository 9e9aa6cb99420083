#include "window/background/SaveQueue.h"
#include "imaging/adjustment/ColourAdjust.h"
#include "imaging/files/PathNames.h"

using namespace ochrella::imaging;

namespace ochrella::window
{

SaveQueue::SaveQueue (Writer writerToUse, Decoder decoderToUse)
    : writer (std::move (writerToUse)), decoder (std::move (decoderToUse))
{
}

SaveQueue::~SaveQueue()
{
    finishAll();
}

void SaveQueue::add (Request request, Done onDone)
{
    ++*pending;

    worker.add ([this, request = std::move (request), onDone = std::move (onDone)]() mutable
    {
        auto result = performSafely (request, writer, decoder);

        // The request goes with the result, so its image is freed on the
        // message thread only once the result has been shown.
        juce::MessageManager::callAsync ([pendingCount = pending, request = std::move (request), onDone = std::move (onDone),
                                          result = std::move (result)]
        {
            --*pendingCount;

            if (onDone != nullptr)
                onDone (request, result);
        });
    });
}

void SaveQueue::finishAll()
{
    worker.waitUntilIdle();
}

// A photo too large for the memory left fails with that reason; the window goes on.
ImageEditorModel::SaveResult SaveQueue::performSafely (const Request& request, const Writer& writer, const Decoder& decoder)
{
    try
    {
        return perform (request, writer, decoder);
    }
    catch (const std::bad_alloc&)
    {
        ImageEditorModel::SaveResult failed;
        failed.error = "not enough memory";
        return failed;
    }
}

ImageEditorModel::SaveResult SaveQueue::perform (const Request& request, const Writer& writer, const Decoder& decoder)
{
    // Works from the source file's own bytes; the picture is decoded only
    // when the compressed data cannot be shifted. A 16-bit source is read
    // again as well: the picture shown holds only 8 of its bits.
    // A white balance is made from the file too: its profile gives the
    // colour space it works in, and a JPEG kept lossless says it was re-compressed.
    WhiteBalanceSetting balance;
    balance.value = request.whiteBalance;
    balance.curves = request.greyCurves;

    if (request.losslessJpeg || ! balance.isNeutral()
         || ExportStep::savesAtSourceDepth (PathNames::fromFile (request.source), PathNames::fromFile (request.destination)))
        return ExportStep::adjustFile (PathNames::fromFile (request.source), PathNames::fromFile (request.destination),
                                       request.red, request.green, request.blue, {}, request.losslessJpeg, balance);

    auto source = request.sourceImage;

    if (! request.sourceKnown)
        source = decoder (request.source).image;

    if (! source.isValid())
    {
        ImageEditorModel::SaveResult failed;
        failed.error = "the image could not be read";
        failed.unreadable = true;
        return failed;
    }

    // A photo read here belongs to this save alone: shifted in place, it
    // needs no second full-size image (the same pixels as a shifted copy).
    if (! request.sourceKnown && source.getReferenceCount() == 1)
    {
        ColourAdjust::applyShift (source, source, request.red, request.green, request.blue);
        return writer (request.source, request.destination, source);
    }

    const auto adjusted = ColourAdjust::adjust (source, request.red, request.green, request.blue);
    return writer (request.source, request.destination, adjusted);
}

ImageFileIO::LoadResult SaveQueue::readSource (const juce::File& source)
{
    return ImageFileIO::load (source);
}

} // namespace ochrella::window
