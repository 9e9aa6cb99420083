#pragma once

#include "window/editor/ImageEditorModel.h"
#include "imaging/work/WorkerPool.h"
#include "imaging/formats/ImageFileIO.h"
#include "imaging/colour/MonotoneCurve.h"
#include "imaging/colour/WhiteBalance.h"

#include <array>

namespace ochrella::window
{

// Saves adjusted photos on a worker thread, one after the other in the order
// they were asked for: two saves of the same file never write at the same
// time, and their messages come in order. Everything a save needs is taken
// when it is asked for, so what happens in the window meanwhile (a step to
// another photo) does not change it. The full-size adjustment, the encoding
// and the writing all happen on the worker.
//
// The application owns one queue (see AppContext), which outlives the main
// window: deleting it waits for the saves still queued, so none is lost, and
// since every file is written to a temporary file and moved into place, none
// is ever left half-written.
class SaveQueue
{
public:
    struct Request
    {
        juce::File source, destination;
        // The decoded source when the panel has it; when sourceKnown is false
        // the worker reads source itself (the save came while it was loading).
        juce::Image sourceImage;
        bool sourceKnown = false;
        double red = 0.0, green = 0.0, blue = 0.0;
        // Applied before the offsets; a save with another than the neutral
        // one works from the source file (its colour space, its depth).
        imaging::WhiteBalance whiteBalance;
        // With it, the curves through greys picked together (identity otherwise).
        std::array<imaging::MonotoneCurve, 3> greyCurves;
        // A JPEG saved as a JPEG keeps its compression where it can: the
        // source file is shifted on its compressed data, not re-encoded.
        bool losslessJpeg = false;
    };

    using Writer = std::function<ImageEditorModel::SaveResult (const juce::File& source, const juce::File& destination,
                                                               const juce::Image& adjusted)>;
    using Decoder = std::function<imaging::ImageFileIO::LoadResult (const juce::File&)>;

    // Called on the message thread when a save has finished.
    using Done = std::function<void (const Request&, const ImageEditorModel::SaveResult&)>;

    explicit SaveQueue (Writer writer = ImageEditorModel::writeImageFile, Decoder decoder = readSource);

    // Finishes every queued save first.
    ~SaveQueue();

    void add (Request request, Done onDone);

    // Blocks until every queued save has been written (or has failed).
    void finishAll();

    // Saves asked for whose results have not been handed out yet.
    int getNumPending() const noexcept   { return pending->load(); }

    // What a worker does for one request (also used by tests and benchmarks).
    static ImageEditorModel::SaveResult perform (const Request& request, const Writer& writer, const Decoder& decoder);
    static ImageEditorModel::SaveResult performSafely (const Request& request, const Writer& writer, const Decoder& decoder);

    // How a source is read when the request does not carry it: upright, as it is shown.
    static imaging::ImageFileIO::LoadResult readSource (const juce::File& source);

private:
    Writer writer;
    Decoder decoder;
    // Shared with results on their way, which may arrive after the queue has gone.
    std::shared_ptr<std::atomic<int>> pending = std::make_shared<std::atomic<int>> (0);
    imaging::WorkerPool worker { 1 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SaveQueue)
};

} // namespace ochrella::window
