/*
 * Turns a source file or an adjusted picture into a saved file and gathers what was lost on the
 * way into an ExportResult. The fullest path reads the bytes once, then tries the lossless JPEG
 * shift, then the save in bands, then the decoded whole picture, each step falling through to the
 * next when it cannot take the photo. The bytes must therefore outlive the attempts before the
 * last decode. The format comes from formatFor, so depth, metadata handling and encoder agree on
 * it. Notes are collected apart from the result and reach it once the file is written.
 */
#include "imaging/export/ExportStep.h"
#include "imaging/adjustment/ColourAdjust.h"
#include "imaging/adjustment/WhiteBalanceKernel.h"
#include "imaging/analysis/NeutralArea.h"
#include "imaging/export/BandedJpegSave.h"
#include "imaging/export/BandedTiffSave.h"
#include "imaging/export/PhotoWhiteBalance.h"
#include "imaging/lossless/LosslessJpegShift.h"

#include <optional>
#include <utility>

namespace ochrella::imaging
{

namespace ExportStep
{
    // With a source a.png, the destination b.jpg gives JPEG, while b.xyz or a bare b gives PNG. A
    // known format that canWrite turns down also falls back to the source's. The fallback is not
    // tested with canWrite itself, so the encoder may still refuse it.
    ImageFileIO::Format formatFor (const std::filesystem::path& source, const std::filesystem::path& destination)
    {
        const auto named = ImageFileIO::formatForPath (destination);

        if (ImageFileIO::canWrite (named))
            return named;

        return ImageFileIO::formatForPath (source);
    }

    namespace
    {
        // Puts the source's metadata into the encoded result; the result's
        // notes say why none went, or which part did not.
        void carryMetadata (const ImageMetadata& metadata, juce::MemoryBlock& encoded, int width, int height,
                            ExportResult& notes)
        {
            // A problem found when the metadata was read ends the matter here: the picture goes
            // out without them, and the save itself does not fail.
            if (metadata.getProblem().isNotEmpty())
            {
                notes.metadataNote = metadata.getProblem();
                return;
            }

            juce::String reason, tooLarge;

            if (! metadata.writeInto (encoded, width, height, reason, &tooLarge))
            {
                notes.metadataNote = reason;
                return;
            }

            // Empty parts are removed before joining, so "A" and "" give "A", not "A; ", and two
            // empty ones give an empty string, which savedNotes takes as nothing left out.
            juce::StringArray leftOut;
            leftOut.add (metadata.getLeftOut());
            leftOut.add (tooLarge);
            leftOut.removeEmptyStrings();
            notes.metadataLeftOut = leftOut.joinIntoString ("; ");
        }

        // The metadata as blocks, for a format whose encoder embeds them;
        // the notes as carryMetadata gives them.
        MetadataBlocks blocksToEmbed (const ImageMetadata& metadata, ImageFileIO::Format format, int width, int height,
                                      ExportResult& notes)
        {
            MetadataBlocks blocks;

            // The same test, reversed, guards carryMetadataAfter, so for one format the metadata
            // go in either through the encoder or afterwards, not both. For the formats served
            // afterwards the blocks stay empty and no note is set here.
            if (! ImageFileIO::embedsMetadataBlocks (format))
                return blocks;

            if (metadata.getProblem().isNotEmpty())
            {
                notes.metadataNote = metadata.getProblem();
                return blocks;
            }

            juce::String reason, notCarried;

            if (! metadata.toBlocks (width, height, blocks, reason, &notCarried))
            {
                notes.metadataNote = reason;
            }
            else
            {
                // Unlike carryMetadata, this also lists what getAfterImageLeftOut names.
                juce::StringArray leftOut { metadata.getLeftOut(), notCarried, metadata.getAfterImageLeftOut() };
                leftOut.removeEmptyStrings();
                notes.metadataLeftOut = leftOut.joinIntoString ("; ");
            }

            return blocks;
        }

        // like, with the print resolution the EXIF declares, else the one
        // the decoder found (a JPEG's JFIF density, a PNG's pHYs), as it
        // stands for the upright picture: a TIFF destination holds it in
        // its own tags.
        SourceEncoding withResolution (SourceEncoding sourceEncoding, const ImageMetadata& metadata)
        {
            // A declared EXIF resolution wins and is used without a swap. Otherwise the decoder's
            // values describe the stored picture: with Orientation 6, 300 across by 150 down
            // becomes 150 by 300. Orientations 1 to 4 keep the axes, so nothing changes. The
            // encoding is taken by value, leaving the caller's untouched.
            if (const auto declared = metadata.printResolution(); declared.isDeclared())
                sourceEncoding.resolution = declared;
            else if (metadata.getOrientation() >= 5)   // turned a quarter: across becomes down
                std::swap (sourceEncoding.resolution.x, sourceEncoding.resolution.y);

            return sourceEncoding;
        }

        // Puts the metadata into an encoded file, unless its encoder embedded them already.
        void carryMetadataAfter (const ImageMetadata& metadata, ImageFileIO::Format format, juce::MemoryBlock& encoded,
                                 int width, int height, ExportResult& notes)
        {
            if (! ImageFileIO::embedsMetadataBlocks (format))
                carryMetadata (metadata, encoded, width, height, notes);
        }

        // The result starts afresh, and the notes are copied when the write succeeded: a failed
        // save, or one that kept an existing file, says nothing of metadata or pages. The white
        // balance and the re-compression reason are filled in by the callers.
        ExportResult writeEncoded (const juce::MemoryBlock& encoded, const std::filesystem::path& destination,
                                   const AtomicFileWriter::Rules& rules, const ExportResult& notes)
        {
            ExportResult result;
            const auto written = AtomicFileWriter::write (destination, encoded.getData(), encoded.getSize(), rules);

            result.saved = written.written();
            result.keptExisting = written.status == AtomicFileWriter::Status::existsAlready;
            result.error = written.error;

            if (result.saved)
            {
                result.metadataNote = notes.metadataNote;
                result.metadataLeftOut = notes.metadataLeftOut;
                result.otherPagesLeftOut = notes.otherPagesLeftOut;
            }

            return result;
        }
    }

    // Both halves are needed: a deep source going to a format without deep samples gains nothing
    // from being read again, nor does a source without them going to a format that has them.
    bool savesAtSourceDepth (const std::filesystem::path& source, const std::filesystem::path& destination)
    {
        return ImageFileIO::holdsDeepSamples (formatFor (source, destination))
            && ImageFileIO::readsDeepSamples (source);
    }

    // The metadata have two chances here: as blocks handed to the encoder, or written into the
    // finished bytes. The blocks must be made first, because encode takes them as an argument.
    ExportResult writeAdjusted (const std::filesystem::path& source, const ImageMetadata& metadata,
                                const juce::Image& image, const std::filesystem::path& destination,
                                const AtomicFileWriter::Rules& rules, const SourceEncoding& sourceEncoding)
    {
        // The encoder says why a format or a picture cannot be written.
        ExportResult result, notes;
        juce::MemoryBlock encoded;
        const auto format = formatFor (source, destination);
        const auto blocks = blocksToEmbed (metadata, format, image.getWidth(), image.getHeight(), notes);
        notes.otherPagesLeftOut = sourceEncoding.otherPages;

        // A refusal returns result, which holds the encoder's error with saved still false. The
        // notes gathered so far are dropped with it.
        if (! ImageFileIO::encode (image, format, encoded, &result.error, withResolution (sourceEncoding, metadata), blocks))
            return result;

        carryMetadataAfter (metadata, format, encoded, image.getWidth(), image.getHeight(), notes);
        return writeEncoded (encoded, destination, rules, notes);
    }

    namespace
    {
        // Sets unreadable, which tells a source that could not be read apart from a photo that
        // failed later on, as failed() reports it. An empty reason is replaced, so the error
        // always has text.
        ExportResult unreadableSource (const juce::String& error)
        {
            ExportResult failed;
            failed.error = error.isNotEmpty() ? error : juce::String ("the image could not be read");
            failed.unreadable = true;
            return failed;
        }

        // A picture read as deep samples, shifted there and written
        // at that depth.
        ExportResult writeDeep (const ImageMetadata& metadata, DeepImage& image, const SourceEncoding& sourceEncoding,
                                const std::filesystem::path& source, const std::filesystem::path& destination,
                                double red, double green, double blue, const WhiteBalanceKernel& whiteBalance,
                                const AtomicFileWriter::Rules& rules)
        {
            ExportResult result, notes;
            ColourAdjust::applyShift (image, red, green, blue, whiteBalance);
            juce::MemoryBlock encoded;
            const auto format = formatFor (source, destination);
            // Copied now because the image is emptied before the metadata step, which still needs
            // the size.
            const auto width = image.width, height = image.height;
            const auto blocks = blocksToEmbed (metadata, format, width, height, notes);
            notes.otherPagesLeftOut = sourceEncoding.otherPages;

            if (! ImageFileIO::encodeDeep (image, format, encoded, &result.error, withResolution (sourceEncoding, metadata), blocks))
                return result;

            // Frees the deep samples once they are encoded, so that the picture and the encoded
            // file are not both held while the metadata go in and the file is written. The
            // caller's photo is emptied by this, as image is a reference to it.
            image = {};
            carryMetadataAfter (metadata, format, encoded, width, height, notes);
            return writeEncoded (encoded, destination, rules, notes);
        }

        // Which depth a save to destination reads its source at: its own,
        // when the destination's format can hold it.
        ImageFileIO::Depth depthFor (const std::filesystem::path& source, const std::filesystem::path& destination)
        {
            // Looks at the destination's format alone. Whether the source has deep samples shows
            // after reading, when adjustPhotoWith tests photo.deep.
            return ImageFileIO::holdsDeepSamples (formatFor (source, destination)) ? ImageFileIO::Depth::deep
                                                                                   : ImageFileIO::Depth::eightBits;
        }

        // For a photo that was read but cannot be saved, such as one whose white balance could not
        // be found; unreadable stays false.
        ExportResult failed (const juce::String& error)
        {
            ExportResult result;
            result.error = error;
            return result;
        }

        // greys.whiteBalance must hold a value, as it is dereferenced unchecked. The callers
        // either test it first or fill it from the setting. All three curves must be identities
        // too: a neutral balance with one bent curve still changes the pixels.
        bool isNeutral (const NeutralArea::Greys& greys)
        {
            const auto& curves = greys.curves;
            return greys.whiteBalance->isNeutral() && curves[0].isIdentity() && curves[1].isIdentity() && curves[2].isIdentity();
        }

        // The kernel for a photo's white balance; the identity, without
        // reading its profile, for the neutral setting.
        WhiteBalanceKernel kernelFor (const ImageMetadata& metadata, const NeutralArea::Greys& greys)
        {
            if (isNeutral (greys))
                return {};

            return { *greys.whiteBalance, PhotoColourSpace::fromProfile (metadata.getIccProfile()), greys.curves };
        }

        // Consumes the photo: its picture is shifted in place where possible and let go, so the
        // caller must not use the pixels afterwards. Deep samples are preferred whenever they are
        // present.
        ExportResult adjustPhotoWith (ImageFileIO::Photo& photo, const std::filesystem::path& source,
                                      const std::filesystem::path& destination, double red, double green, double blue,
                                      const WhiteBalanceKernel& whiteBalance, const AtomicFileWriter::Rules& rules)
        {
            if (photo.deep.isValid())
                return writeDeep (photo.metadata, photo.deep, photo.encoding, source, destination,
                                  red, green, blue, whiteBalance, rules);

            // The picture belongs to this save alone: shifted in place, it needs
            // no second full-size image (the same pixels as a shifted copy).
            auto image = photo.image;
            // juce::Image is a counted handle, so the copy above raised the count. Letting go of
            // the photo's own handle brings it back to 1 when nobody else holds the picture, which
            // the next test depends on.
            photo.image = {};

            if (image.getReferenceCount() == 1)
                ColourAdjust::applyShift (image, image, red, green, blue, whiteBalance);
            else
                image = ColourAdjust::adjust (image, red, green, blue, whiteBalance);

            return writeAdjusted (source, photo.metadata, image, destination, rules, photo.encoding);
        }

        // The pixel path from a photo read already, its white balance found.
        ExportResult adjustPhoto (ImageFileIO::Photo& photo, const std::filesystem::path& source,
                                  const std::filesystem::path& destination, double red, double green, double blue,
                                  const PhotoWhiteBalance::Chosen& chosen, const AtomicFileWriter::Rules& rules)
        {
            // Repeated from the overload below because adjustFile calls this one directly, with a
            // photo it may have decoded just before and not yet tested.
            if (! photo.deep.isValid() && ! photo.image.isValid())
                return unreadableSource (photo.error);

            const auto& greys = chosen.greys;

            if (! greys.whiteBalance.has_value())
                return failed (greys.whyNot);

            // The kernel is built from photo.metadata while the arguments are made, before the
            // photo's pixels are consumed. The balance and Auto's note are set on the result
            // whether or not the file was written.
            auto result = adjustPhotoWith (photo, source, destination, red, green, blue, kernelFor (photo.metadata, greys), rules);
            result.whiteBalance = *greys.whiteBalance;
            result.whiteBalanceNote = chosen.abstention;
            return result;
        }

        // Tests the picture before PhotoWhiteBalance::of, so that a failed read is reported with
        // the reader's reason and nothing is measured on an absent picture.
        ExportResult adjustPhoto (ImageFileIO::Photo& photo, const std::filesystem::path& source,
                                  const std::filesystem::path& destination, double red, double green, double blue,
                                  const WhiteBalanceSetting& setting, const AtomicFileWriter::Rules& rules)
        {
            if (! photo.deep.isValid() && ! photo.image.isValid())
                return unreadableSource (photo.error);

            return adjustPhoto (photo, source, destination, red, green, blue, PhotoWhiteBalance::of (photo, setting), rules);
        }

        // Judged by the first bytes, not the extension, so a PNG named photo.jpg is not taken for
        // a JPEG. The size test comes first and && stops there, so short or empty data is not read
        // past its end.
        bool isJpeg (const juce::MemoryBlock& bytes)
        {
            const auto* b = static_cast<const juce::uint8*> (bytes.getData());
            return bytes.getSize() >= 3 && b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff;
        }

        // The lossless result for a source's bytes, or why there is none
        // (empty when no JPEG is involved: a PNG saved as a PNG).
        LosslessJpegShift::Result shiftLosslessly (const juce::MemoryBlock& bytes, const std::filesystem::path& source,
                                                   const std::filesystem::path& destination,
                                                   double red, double green, double blue, bool neutralWhiteBalance)
        {
            LosslessJpegShift::Result result;
            const bool jpegSource = isJpeg (bytes);

            // The order decides which reason the user sees. A JPEG saved as a PNG is put down to
            // the destination even if a white balance is set too; a PNG saved as a JPEG gives "not
            // a JPEG source". A PNG saved as a PNG leaves both the reason and the data empty, so
            // the caller re-encodes without a note.
            if (formatFor (source, destination) != ImageFileIO::Format::jpeg)
                result.whyNot = jpegSource ? ImageFileIO::formatName (formatFor (source, destination)) + " destination" : juce::String();
            else if (! jpegSource)
                result.whyNot = "not a JPEG source";
            else if (! neutralWhiteBalance)
                result.whyNot = "white balance";   // the compressed data can only be shifted
            else
                result = LosslessJpegShift::shift (bytes.getData(), bytes.getSize(), red, green, blue);

            return result;
        }

        // No metadata step follows, since the shifted JPEG still carries the source's own blocks.
        // The one note taken over names a damaged block that was kept.
        ExportResult writeLossless (const LosslessJpegShift::Result& shifted, const std::filesystem::path& destination,
                                    const AtomicFileWriter::Rules& rules)
        {
            ExportResult result;
            const auto written = AtomicFileWriter::write (destination, shifted.jpeg.getData(), shifted.jpeg.getSize(), rules);
            result.saved = written.written();
            result.keptExisting = written.status == AtomicFileWriter::Status::existsAlready;
            result.error = written.error;

            if (result.saved)
                result.metadataKeptNote = shifted.metadataNote;

            return result;
        }
    }

    namespace
    {
        // The number 42 must stand in the byte order the first two letters declare: II 42 0 or MM
        // 0 42. A BigTIFF has 43 there and so goes the whole-frame way.
        bool isTiff (const juce::MemoryBlock& bytes)
        {
            const auto* b = static_cast<const juce::uint8*> (bytes.getData());
            return bytes.getSize() >= 4
                && ((b[0] == 'I' && b[1] == 'I' && b[2] == 42 && b[3] == 0) || (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 42));
        }

        // The formats saved in bands from a source of their own kind.
        bool bandsFormat (ImageFileIO::Format format)
        {
            return format == ImageFileIO::Format::jpeg || format == ImageFileIO::Format::tiff;
        }

        // A save the bands can take: a JPEG to a JPEG or a TIFF to a TIFF,
        // its white balance known before any pixel is decoded (then it must
        // be upright as stored).
        bool takesBands (const juce::MemoryBlock& bytes, const std::filesystem::path& source,
                         const std::filesystem::path& destination, const WhiteBalanceSetting& whiteBalance)
        {
            // The format named by the paths and the signature in the bytes must agree. PNG data in
            // a.jpg saved to b.jpg has the JPEG format but fails isJpeg, and is left to the
            // whole-frame reader. A measured balance is ruled out because it needs decoded pixels
            // before the shift.
            const auto format = formatFor (source, destination);
            return ((format == ImageFileIO::Format::jpeg && isJpeg (bytes)) || (format == ImageFileIO::Format::tiff && isTiff (bytes)))
                && ! whiteBalance.measuredOnEachPhoto();
        }

        // The picture encoded in bands, false when it must go the whole-frame way.
        bool encodeInBands (const juce::MemoryBlock& bytes, ImageFileIO::Format format, const ImageMetadata& metadata,
                            double red, double green, double blue, const WhiteBalanceKernel& kernel,
                            juce::MemoryBlock& encoded, int& width, int& height, ExportResult& notes)
        {
            if (format == ImageFileIO::Format::jpeg)
                return BandedJpegSave::encode (bytes.getData(), bytes.getSize(), red, green, blue, kernel, encoded, width, height);

            // An empty encoding goes into withResolution, so what comes out is the EXIF's
            // resolution or, with none declared, the default one. The axes are not swapped, as
            // adjustInBands has turned away orientations above 1. The page count goes straight
            // into the notes.
            return BandedTiffSave::encode (bytes.getData(), bytes.getSize(), red, green, blue, kernel,
                                           withResolution ({}, metadata).resolution, encoded, width, height,
                                           notes.otherPagesLeftOut);
        }

        // The save in bands, or nothing when this photo must go the
        // whole-frame way (which then says why it cannot be saved). The
        // source's bytes are let go once the picture is encoded.
        std::optional<ExportResult> adjustInBands (juce::MemoryBlock& bytes, const std::filesystem::path& source,
                                                   const std::filesystem::path& destination,
                                                   double red, double green, double blue,
                                                   const WhiteBalanceSetting& whiteBalance,
                                                   const AtomicFileWriter::Rules& rules)
        {
            if (! takesBands (bytes, source, destination, whiteBalance))
                return std::nullopt;

            // Turning a picture upright needs all of it.
            const auto metadata = ImageMetadata::readFromMemory (bytes.getData(), bytes.getSize());

            if (metadata.getOrientation() > 1)
                return std::nullopt;

            // The setting's own value serves as the balance, since takesBands has ruled out one
            // that must be measured.
            const NeutralArea::Greys greys { whiteBalance.value, whiteBalance.curves, {} };
            const auto format = formatFor (source, destination);
            juce::MemoryBlock encoded;
            int width = 0, height = 0;
            ExportResult notes;

            if (! encodeInBands (bytes, format, metadata, red, green, blue, kernelFor (metadata, greys),
                                 encoded, width, height, notes))
                return std::nullopt;

            // Done only after encoding has succeeded: each return of nothing above must leave the
            // bytes whole, because the caller then decodes the picture from them.
            bytes.reset();
            carryMetadataAfter (metadata, format, encoded, width, height, notes);
            auto result = writeEncoded (encoded, destination, rules, notes);
            result.whiteBalance = whiteBalance.value;
            return result;
        }

        // Decided from paths and setting before anything is read, to choose between reading bytes
        // and reading a decoded photo. It is a first sieve: takesBands later checks the bytes and
        // adjustInBands the orientation.
        bool mayTakeBands (const std::filesystem::path& source, const std::filesystem::path& destination,
                           const WhiteBalanceSetting& whiteBalance, Pixels pixels)
        {
            return pixels == Pixels::inBandsWherePossible && ! whiteBalance.measuredOnEachPhoto()
                && bandsFormat (formatFor (source, destination));
        }

        // The rules are taken by value because the source's permission bits are put into them for
        // this save; the caller's copy keeps its own.
        ExportResult adjustWhole (const std::filesystem::path& source, const std::filesystem::path& destination,
                                  double red, double green, double blue, AtomicFileWriter::Rules rules,
                                  const WhiteBalanceSetting& whiteBalance, Pixels pixels)
        {
            if (! mayTakeBands (source, destination, whiteBalance, pixels))
            {
                auto photo = ImageFileIO::read (source, depthFor (source, destination));
                rules.newFileMode = photo.permissions;
                return adjustPhoto (photo, source, destination, red, green, blue, whiteBalance, rules);
            }

            // The file read once, for the bands or for the whole picture.
            auto file = ImageFileIO::readBytes (source);

            if (file.error.isNotEmpty())
                return unreadableSource (file.error);

            rules.newFileMode = file.permissions;

            // A result here ends the save even if it failed, for example when the file could not
            // be written. Only an empty optional goes on to the whole picture, so the destination
            // is not tried twice.
            if (auto banded = adjustInBands (file.bytes, source, destination, red, green, blue, whiteBalance, rules))
                return *banded;

            auto photo = ImageFileIO::readFromMemory (file.bytes.getData(), file.bytes.getSize(), depthFor (source, destination));
            // The picture is decoded by now, so the source's bytes need not be held beside it
            // during the shift and encoding.
            file.bytes.reset();
            return adjustPhoto (photo, source, destination, red, green, blue, whiteBalance, rules);
        }
    }

    ExportResult adjustFile (const std::filesystem::path& source, const std::filesystem::path& destination,
                             double red, double green, double blue, AtomicFileWriter::Rules rules,
                             const WhiteBalanceSetting& whiteBalance)
    {
        return adjustWhole (source, destination, red, green, blue, rules, whiteBalance, Pixels::inBandsWherePossible);
    }

    ExportResult adjustFile (const std::filesystem::path& source, const std::filesystem::path& destination,
                             double red, double green, double blue, AtomicFileWriter::Rules rules,
                             bool losslessJpeg, const WhiteBalanceSetting& whiteBalance)
    {
        return adjustFile (source, destination, red, green, blue, rules, losslessJpeg, whiteBalance,
                           Pixels::inBandsWherePossible);
    }

    // The other overloads end here or in adjustWhole. With losslessJpeg the file is always read as
    // bytes, as the lossless shift, the bands and the whole decode may each need them in turn.
    ExportResult adjustFile (const std::filesystem::path& source, const std::filesystem::path& destination,
                             double red, double green, double blue, AtomicFileWriter::Rules rules,
                             bool losslessJpeg, const WhiteBalanceSetting& whiteBalance, Pixels pixels)
    {
        if (! losslessJpeg)
            return adjustWhole (source, destination, red, green, blue, rules, whiteBalance, pixels);

        auto file = ImageFileIO::readBytes (source);

        if (file.error.isNotEmpty())
            return unreadableSource (file.error);

        rules.newFileMode = file.permissions;
        const auto depth = depthFor (source, destination);
        std::optional<ImageFileIO::Photo> photo;
        // Starts as the setting's own balance with no abstention note, which is final unless it is
        // measured on the photo below. Its whiteBalance therefore holds a value wherever it is
        // dereferenced later.
        PhotoWhiteBalance::Chosen chosen { { whiteBalance.value, whiteBalance.curves, {} }, {} };

        // A white balance measured on each photo is measured on the decoded
        // picture first: only a photo it leaves neutral can keep its compression.
        if (whiteBalance.measuredOnEachPhoto())
        {
            photo = ImageFileIO::readFromMemory (file.bytes.getData(), file.bytes.getSize(), depth);

            if (! photo->deep.isValid() && ! photo->image.isValid())
                return unreadableSource (photo->error);

            // The picture is kept for the pixel path, so a photo that turns out to need
            // re-compression is not decoded a second time. If the measurement leaves it neutral,
            // the lossless shift still works from the original bytes.
            chosen = PhotoWhiteBalance::of (*photo, whiteBalance);

            if (! chosen.greys.whiteBalance.has_value())
                return failed (chosen.greys.whyNot);
        }

        const auto shifted = shiftLosslessly (file.bytes, source, destination, red, green, blue, isNeutral (chosen.greys));

        // Empty data means the lossless way was not taken, and shifted.whyNot then holds the
        // reason, which may itself be empty. Once there is data, the outcome of writing it is
        // final.
        if (! shifted.jpeg.isEmpty())
        {
            auto result = writeLossless (shifted, destination, rules);
            result.whiteBalance = *chosen.greys.whiteBalance;
            result.whiteBalanceNote = chosen.abstention;
            return result;
        }

        // A photo decoded for measuring skips the bands, as its picture is in memory already and
        // the saving would be lost.
        if (! photo.has_value() && pixels == Pixels::inBandsWherePossible)
        {
            if (auto banded = adjustInBands (file.bytes, source, destination, red, green, blue, whiteBalance, rules))
            {
                // The reason goes in after a successful save alone, so a failed one reports just
                // its error. For a TIFF saved as a TIFF it is empty and adds no note.
                if (banded->saved)
                    banded->recompressedNote = shifted.whyNot;

                return *banded;
            }
        }

        // Decoded this late so that the lossless and banded saves do without a full-size picture.
        // A failed decode is caught by adjustPhoto.
        if (! photo.has_value())
            photo = ImageFileIO::readFromMemory (file.bytes.getData(), file.bytes.getSize(), depth);

        file.bytes.reset();
        auto result = adjustPhoto (*photo, source, destination, red, green, blue, chosen, rules);

        if (result.saved)
            result.recompressedNote = shifted.whyNot;

        return result;
    }

    // A failure shows just its error, or the bare name when there is none. A save with nothing
    // lost has no brackets: an empty notes list gives "Saved as a.jpg".
    juce::String saveMessageFor (const juce::String& fileName, const ExportResult& result)
    {
        if (! result.saved)
            return "Could not save " + fileName + (result.error.isNotEmpty() ? ": " + result.error : juce::String());

        const auto notes = savedNotes (result);
        return "Saved as " + fileName + (notes.isEmpty() ? juce::String() : " (" + notes.joinIntoString ("; ") + ")");
    }

    // Only the first page of a multi-page TIFF is shown, adjusted and saved.
    juce::String otherPagesNote (int otherPages)
    {
        // The count leaves out the first page: 1 means a file of two pages, and 2 one of three,
        // "without its other 2 pages". savedNotes asks only for counts above 0.
        return otherPages == 1 ? juce::String ("without its second page")
                               : "without its other " + juce::String (otherPages) + " pages";
    }

    // The order is fixed and is the one shown to the user. An empty string or a zero count adds no
    // note, so a result left at its defaults gives an empty list. It does not test saved;
    // saveMessageFor does so before calling it.
    juce::StringArray savedNotes (const ExportResult& result)
    {
        juce::StringArray notes;

        if (result.recompressedNote.isNotEmpty())
            notes.add ("re-compressed: " + result.recompressedNote);

        if (result.metadataNote.isNotEmpty())
            notes.add ("without its metadata: " + result.metadataNote);

        if (result.metadataLeftOut.isNotEmpty())
            notes.add ("without part of its metadata: " + result.metadataLeftOut);

        if (result.metadataKeptNote.isNotEmpty())
            notes.add (result.metadataKeptNote);

        if (result.otherPagesLeftOut > 0)
            notes.add (otherPagesNote (result.otherPagesLeftOut));

        return notes;
    }
}

} // namespace ochrella::imaging
