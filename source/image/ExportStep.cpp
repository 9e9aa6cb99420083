/*
 * Saves a colour-shifted picture: reads the source, shifts it, encodes it in memory, puts the
 * source's metadata into the encoded bytes and hands them to the atomic writer. adjustFile runs
 * the whole path, while writeAdjusted takes a picture that is already shifted. Nothing reaches the
 * destination until encoding has succeeded.
 */
#include "image/ExportStep.h"
#include "image/ColourAdjust.h"

namespace ExportStep
{
    ImageFileIO::Format formatFor (const std::filesystem::path& source, const std::filesystem::path& destination)
    {
        const auto named = ImageFileIO::formatForPath (destination);

        // The destination's extension decides only for PNG and JPEG; with any other, or none, the
        // source's own format is kept.
        if (named == ImageFileIO::Format::png || named == ImageFileIO::Format::jpeg)
            return named;

        return ImageFileIO::formatForPath (source);
    }

    namespace
    {
        // Puts the source's metadata into the encoded result; empty, or why not.
        juce::String carryMetadata (const ImageMetadata& metadata, juce::MemoryBlock& encoded, const juce::Image& image)
        {
            // Metadata that was not read properly is not written; its problem becomes the note and
            // the encoded bytes stay as they are.
            if (metadata.getProblem().isNotEmpty())
                return metadata.getProblem();

            juce::String reason;
            metadata.writeInto (encoded, image.getWidth(), image.getHeight(), reason);
            return reason;
        }
    }

    ExportResult writeAdjusted (const std::filesystem::path& source, const ImageMetadata& metadata,
                                const juce::Image& image, const std::filesystem::path& destination,
                                const AtomicFileWriter::Rules& rules)
    {
        // The encoder says why a format or a picture cannot be written.
        ExportResult result;
        juce::MemoryBlock encoded;

        if (! ImageFileIO::encode (image, formatFor (source, destination), encoded, &result.error))
            return result;

        // A metadata failure does not stop the save. The note is reported only when the file was
        // written, so it cannot hide the reason for a failed write.
        const auto note = carryMetadata (metadata, encoded, image);
        const auto written = AtomicFileWriter::write (destination, encoded.getData(), encoded.getSize(), rules);

        result.saved = written.written();
        result.keptExisting = written.status == AtomicFileWriter::Status::existsAlready;
        result.error = written.error;

        if (result.saved)
            result.metadataNote = note;

        return result;
    }

    ExportResult adjustFile (const std::filesystem::path& source, const std::filesystem::path& destination,
                             double red, double green, double blue, AtomicFileWriter::Rules rules)
    {
        auto photo = ImageFileIO::read (source);

        if (! photo.image.isValid())
        {
            ExportResult failed;
            failed.error = photo.error.isNotEmpty() ? photo.error : juce::String ("the image could not be read");
            failed.unreadable = true;
            return failed;
        }

        // The picture belongs to this save alone: shifted in place, it needs
        // no second full-size image (the same pixels as a shifted copy).
        auto image = photo.image;
        // Letting go of photo's reference is what can bring the count down to 1 below; without it
        // the in-place path would never be taken.
        photo.image = {};

        if (image.getReferenceCount() == 1)
            ColourAdjust::applyShift (image, image, red, green, blue);
        else
            image = ColourAdjust::adjust (image, red, green, blue);

        // Replaces whatever mode the caller set in its copy of the rules with the source file's
        // permissions.
        rules.newFileMode = photo.permissions;
        return writeAdjusted (source, photo.metadata, image, destination, rules);
    }
}
