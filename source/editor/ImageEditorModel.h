#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include "image/ExportStep.h"
#include "image/ImageFileIO.h"

// The one shared record of which image file is being edited: a Value holding
// the current image's full path as a String (empty: no current image).
// Listeners hear of changes asynchronously, and only of real changes.
// (juce::Value is final, so the model wraps one and forwards its interface.)
class ImageEditorModel
{
public:
    ImageEditorModel() = default;

    juce::var getValue() const                  { return value.getValue(); }
    juce::String toString() const               { return value.toString(); }
    ImageEditorModel& operator= (const juce::var& newValue) { value = newValue; return *this; }
    void addListener (juce::Value::Listener* l) { value.addListener (l); }
    void removeListener (juce::Value::Listener* l) { value.removeListener (l); }

    // True when a listener's Value is this model's.
    bool refersToSameSourceAs (const juce::Value& other) const { return value.refersToSameSourceAs (other); }

    juce::Value& getValueObject() noexcept      { return value; }

    // The instance, created on the first call; null once it has been deleted.
    static ImageEditorModel* getInstance();

    // Shutdown: clears the instance pointer, then deletes the model.
    static void deleteInstance();

    // The current image's name with "_adjusted" before its extension.
    juce::String formSaveFileName() const;

    // That name for any file (what a batch names its results).
    static juce::String saveFileNameFor (const juce::File& source);

    // That name in the current image's folder.
    juce::String formSaveFileFullPathName() const;

    using SaveResult = ExportResult;

    // Encodes image (the full-size adjusted, upright image) and writes it to
    // destination (see ExportStep::writeAdjusted), replacing what is there,
    // with the source's metadata. A new file takes the source's permission
    // bits. Reads nothing of the model and touches no component, so it may
    // run on any thread.
    static SaveResult writeImageFile (const juce::File& source, const juce::File& destination,
                                      const juce::Image& image);

    // "Saved as <name>", "Saved as <name> (without its metadata: <reason>)" or
    // "Could not save <name>: <reason>".
    static juce::String saveMessageFor (const juce::File& destination, const SaveResult& result);

    // The format a save of source to destination writes (see ExportStep::formatFor).
    static ImageFileIO::Format saveFormatFor (const juce::File& source, const juce::File& destination);

    // writeImageFile from the current image. True only when the file was
    // written; otherwise errorMessage (when given) says why.
    bool saveImageFile (const juce::File& destination, const juce::Image& image,
                        juce::String* errorMessage = nullptr) const;

    juce::File getCurrentFile() const;

private:
    juce::Value value;

    static ImageEditorModel* _singletonInstance;
    static juce::CriticalSection _singletonLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageEditorModel)
};
