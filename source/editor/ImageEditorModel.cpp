#include "editor/ImageEditorModel.h"
#include "image/ImageFileIO.h"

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
    const auto f = getCurrentFile();
    return f.getFileNameWithoutExtension() + "_adjusted" + f.getFileExtension();
}

juce::String ImageEditorModel::formSaveFileFullPathName() const
{
    return getCurrentFile().getParentDirectory().getFullPathName()
             + juce::File::getSeparatorString() + formSaveFileName();
}

ImageEditorModel::SaveResult ImageEditorModel::writeImageFile (const juce::File& source, const juce::File& destination,
                                                               const juce::Image& image)
{
    SaveResult result;
    const auto format = ImageFileIO::formatForFile (source);

    if (format == ImageFileIO::Format::none)
        result.error = "no image format for this file type";
    else if (format == ImageFileIO::Format::gif)
        result.error = "GIF images cannot be saved";
    else if (! image.isValid())
        result.error = "there is no adjusted image";
    else
        result.saved = ImageFileIO::write (destination, image, format, &result.error);

    return result;
}

juce::String ImageEditorModel::saveMessageFor (const juce::File& destination, const SaveResult& result)
{
    const auto name = destination.getFileName();

    if (result.saved)
        return "Saved as " + name;

    return "Could not save " + name + (result.error.isNotEmpty() ? ": " + result.error : juce::String());
}

bool ImageEditorModel::saveImageFile (const juce::File& destination, const juce::Image& image,
                                      juce::String* errorMessage) const
{
    const auto result = writeImageFile (getCurrentFile(), destination, image);

    if (! result.saved && errorMessage != nullptr)
        *errorMessage = result.error;

    return result.saved;
}
