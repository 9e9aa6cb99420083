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

bool ImageEditorModel::saveImageFile (const juce::File& destination, const juce::Image& image,
                                      juce::String* errorMessage) const
{
    const auto format = ImageFileIO::formatForFile (getCurrentFile());

    auto fail = [errorMessage] (const juce::String& why)
    {
        if (errorMessage != nullptr)
            *errorMessage = why;
        return false;
    };

    if (format == ImageFileIO::Format::none)
        return fail ("no image format for this file type");

    if (format == ImageFileIO::Format::gif)
        return fail ("GIF images cannot be saved");

    if (! image.isValid())
        return fail ("there is no adjusted image");

    return ImageFileIO::write (destination, image, format, errorMessage);
}
