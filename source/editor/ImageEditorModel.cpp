#include "editor/ImageEditorModel.h"
#include "image/ImageMetadata.h"

ImageEditorModel* ImageEditorModel::_singletonInstance = nullptr;
juce::CriticalSection ImageEditorModel::_singletonLock;

ImageEditorModel* ImageEditorModel::getInstance()
{
    if (_singletonInstance != nullptr)
        return _singletonInstance;

    const juce::ScopedLock sl (_singletonLock);

    static bool createdOnceAlready = false;
    static bool alreadyInside = false;

    if (_singletonInstance == nullptr && ! createdOnceAlready && ! alreadyInside)
    {
        createdOnceAlready = true;
        alreadyInside = true;
        auto* newInstance = new ImageEditorModel();
        alreadyInside = false;
        _singletonInstance = newInstance;
    }

    return _singletonInstance;
}

void ImageEditorModel::deleteInstance()
{
    const juce::ScopedLock sl (_singletonLock);

    if (auto* old = _singletonInstance)
    {
        _singletonInstance = nullptr;
        delete old;
    }
}

juce::File ImageEditorModel::getCurrentFile() const
{
    return juce::File (toString());
}

juce::String ImageEditorModel::formSaveFileName() const
{
    return saveFileNameFor (getCurrentFile());
}

juce::String ImageEditorModel::saveFileNameFor (const juce::File& source)
{
    return source.getFileNameWithoutExtension() + "_adjusted" + source.getFileExtension();
}

juce::String ImageEditorModel::formSaveFileFullPathName() const
{
    return getCurrentFile().getParentDirectory().getFullPathName()
             + juce::File::getSeparatorString() + formSaveFileName();
}

namespace
{
// Puts the source's metadata into the encoded result; empty, or why not.
juce::String carryMetadata (const juce::File& source, juce::MemoryBlock& encoded, const juce::Image& image)
{
    const auto metadata = ImageMetadata::read (source);

    if (metadata.getProblem().isNotEmpty())
        return metadata.getProblem();

    juce::String reason;
    metadata.writeInto (encoded, image.getWidth(), image.getHeight(), reason);
    return reason;
}
} // namespace

ImageFileIO::Format ImageEditorModel::saveFormatFor (const juce::File& source, const juce::File& destination)
{
    const auto named = ImageFileIO::formatForFile (destination);

    if (named == ImageFileIO::Format::png || named == ImageFileIO::Format::jpeg)
        return named;

    return ImageFileIO::formatForFile (source);
}

ImageEditorModel::SaveResult ImageEditorModel::writeImageFile (const juce::File& source, const juce::File& destination,
                                                               const juce::Image& image)
{
    SaveResult result;
    const auto format = saveFormatFor (source, destination);

    if (format == ImageFileIO::Format::none)
        result.error = "no image format for this file type";
    else if (format == ImageFileIO::Format::gif)
        result.error = "GIF images cannot be saved";
    else if (! image.isValid())
        result.error = "there is no adjusted image";

    if (result.error.isNotEmpty())
        return result;

    juce::MemoryBlock encoded;

    if (! ImageFileIO::encode (image, format, encoded, &result.error))
        return result;

    const auto note = carryMetadata (source, encoded, image);
    result.saved = ImageFileIO::writeBytes (destination, encoded, &result.error);

    if (result.saved)
        result.metadataNote = note;

    return result;
}

juce::String ImageEditorModel::saveMessageFor (const juce::File& destination, const SaveResult& result)
{
    const auto name = destination.getFileName();

    if (! result.saved)
        return "Could not save " + name + (result.error.isNotEmpty() ? ": " + result.error : juce::String());

    if (result.metadataNote.isNotEmpty())
        return "Saved as " + name + " (without its metadata: " + result.metadataNote + ")";

    return "Saved as " + name;
}

bool ImageEditorModel::saveImageFile (const juce::File& destination, const juce::Image& image,
                                      juce::String* errorMessage) const
{
    const auto result = writeImageFile (getCurrentFile(), destination, image);

    if (! result.saved && errorMessage != nullptr)
        *errorMessage = result.error;

    return result.saved;
}
