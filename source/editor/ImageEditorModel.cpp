#include "editor/ImageEditorModel.h"
#include "image/ImageMetadata.h"
#include "files/PathNames.h"

#include <sys/stat.h>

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

ImageFileIO::Format ImageEditorModel::saveFormatFor (const juce::File& source, const juce::File& destination)
{
    return ExportStep::formatFor (PathNames::fromFile (source), PathNames::fromFile (destination));
}

ImageEditorModel::SaveResult ImageEditorModel::writeImageFile (const juce::File& source, const juce::File& destination,
                                                               const juce::Image& image)
{
    const auto sourcePath = PathNames::fromFile (source);
    AtomicFileWriter::Rules rules;
    struct stat info {};

    if (::stat (sourcePath.c_str(), &info) == 0)
        rules.newFileMode = info.st_mode & 0777;

    return ExportStep::writeAdjusted (sourcePath, ImageMetadata::read (sourcePath), image,
                                      PathNames::fromFile (destination), rules);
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
