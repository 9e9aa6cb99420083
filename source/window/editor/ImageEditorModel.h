#pragma once

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include "imaging/export/ExportStep.h"
#include "imaging/formats/ImageFileIO.h"

namespace ochrella::window
{

// Which photo is being edited, in one place: the current file and the list
// of its folder's photos that the arrow keys and the selector step through.
// The application owns one (see AppContext) and hands it to the components
// by reference. Listeners hear of a change at once, and only of a real one.
class ImageEditorModel
{
public:
    ImageEditorModel() = default;

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void currentPhotoChanged() = 0;

        // The folder was read again; the current photo is the same.
        virtual void folderListChanged() {}
    };

    void addListener (Listener* l)      { listeners.add (l); }
    void removeListener (Listener* l)   { listeners.remove (l); }

    // Makes file the current photo (juce::File() for none). A file in
    // another folder than the list's lists that folder; one in the same
    // folder keeps the list, and takes its place in it when it is listed.
    // A file that is not listed (a GIF, a result) is current outside it.
    void setCurrentFile (const juce::File& file);

    // Makes the listed photo delta places from the current one current;
    // false (and nothing changes) when there is none there. The folder is
    // read again first when it has changed since it was listed. From a file
    // outside the list, a step goes to the nearest listed photo before or
    // after its name.
    bool step (int delta);

    // Makes the index-th listed photo current (none when out of range).
    void selectIndex (int index);

    juce::File getCurrentFile() const      { return currentFile; }
    bool hasCurrentFile() const            { return currentFile != juce::File(); }

    // The current photo's folder list, and the current photo's index in it
    // (-1 when it is not listed).
    const juce::Array<juce::File>& getFolderFiles() const noexcept { return folderFiles; }
    int getCurrentIndex() const noexcept   { return currentIndex; }

    // How many listed photos sort before the current file: its index when
    // it is listed, else the place it would take.
    int getPlaceInList() const;

    // Lists the folder again when it has changed since it was listed,
    // keeping the current file. True when it was read again.
    bool rereadFolderIfChanged();

    // The current image's name with "_adjusted" before its extension.
    juce::String formSaveFileName() const;

    // That name for any file (what a batch names its results).
    static juce::String saveFileNameFor (const juce::File& source);

    // That name in the current image's folder.
    juce::String formSaveFileFullPathName() const;

    using SaveResult = imaging::ExportResult;

    // Encodes image (the full-size adjusted, upright image) and writes it to
    // destination (see ExportStep::writeAdjusted), replacing what is there,
    // with the source's metadata. A new file takes the source's permission
    // bits. Reads nothing of the model and touches no component, so it may
    // run on any thread.
    static SaveResult writeImageFile (const juce::File& source, const juce::File& destination,
                                      const juce::Image& image);

    // "Saved as <name>", with what the file lacks in brackets ("without its
    // metadata: <reason>", "re-compressed: <reason>"), or "Could not save
    // <name>: <reason>" (see ExportStep::saveMessageFor).
    static juce::String saveMessageFor (const juce::File& destination, const SaveResult& result);

    // The format a save of source to destination writes (see ExportStep::formatFor).
    static imaging::ImageFileIO::Format saveFormatFor (const juce::File& source, const juce::File& destination);

    // writeImageFile from the current image. True only when the file was
    // written; otherwise errorMessage (when given) says why.
    bool saveImageFile (const juce::File& destination, const juce::Image& image,
                        juce::String* errorMessage = nullptr) const;

private:
    void listFolder (const juce::File& folder);

    juce::File currentFile;
    juce::Array<juce::File> folderFiles;
    int currentIndex = -1;

    // The listed folder's modification time when it was listed.
    struct FolderStamp { long long seconds = -1; long nanoseconds = 0; bool operator!= (const FolderStamp&) const; };
    static FolderStamp stampOf (const juce::File& folder);
    juce::File listedFolder;
    FolderStamp listedStamp;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageEditorModel)
};

} // namespace ochrella::window
