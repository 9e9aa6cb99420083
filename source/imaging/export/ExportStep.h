#pragma once

#include "imaging/adjustment/WhiteBalanceSetting.h"
#include "imaging/files/AtomicFileWriter.h"
#include "imaging/formats/ImageFileIO.h"
#include "imaging/metadata/ImageMetadata.h"

#include <filesystem>

namespace ochrella::imaging
{

// What became of one save.
struct ExportResult
{
    bool saved = false;
    juce::String error;          // why nothing was written (when ! saved and ! keptExisting)
    juce::String metadataNote;   // when saved without the source's metadata: why (else empty)
    juce::String metadataLeftOut;    // when saved with only part of them: what was left out and why (else empty)
    juce::String metadataKeptNote;   // saved without re-compression with a damaged block kept as it was: which (else empty)
    juce::String recompressedNote;   // asked to save a JPEG without re-compression, it was re-compressed: why (else empty)
    int otherPagesLeftOut = 0;   // the pages after the first of a multi-page TIFF, not written
    bool unreadable = false;     // nothing was written because the source could not be read
    bool keptExisting = false;   // nothing was written: the result exists and was to be kept
    WhiteBalance whiteBalance;   // the one the photo was saved with (measured, for a neutral area or Auto)
    juce::String whiteBalanceNote;   // Auto left the photo neutral: why ("Auto: looks balanced already"; else empty)
};

// The one save step the window and ochrella-cli share: an adjusted picture
// encoded in the right format, with its source's metadata, written whole
// through AtomicFileWriter. Touches no component: runs on any thread.
namespace ExportStep
{
    // The format a save of source to destination writes: the one destination's
    // extension names (png, jpg, jpeg, tif, tiff, webp, heic, heif, avif,
    // jxl, letter case ignored); for
    // another or no extension, the source's.
    ImageFileIO::Format formatFor (const std::filesystem::path& source, const std::filesystem::path& destination);

    // Encodes image (the full-size adjusted, upright picture), puts metadata
    // into it (when they cannot go, it is saved without them and
    // metadataNote says why) and writes it to destination under rules.
    // like says how the source was compressed, for a save to a format that
    // keeps it (a TIFF's compression, a WebP's or JPEG XL's losslessness, a
    // lossy file's bits per pixel).
    ExportResult writeAdjusted (const std::filesystem::path& source, const ImageMetadata& metadata,
                                const juce::Image& image, const std::filesystem::path& destination,
                                const AtomicFileWriter::Rules& rules, const SourceEncoding& sourceEncoding = {});

    // True when a save of source to destination must read the source file
    // itself: the destination's format holds more than 8 bits and the source
    // stores more (a 16-bit PNG or TIFF, which the 8-bit picture the window
    // shows would lose) or is a TIFF (its straight alpha and compression kept).
    bool savesAtSourceDepth (const std::filesystem::path& source, const std::filesystem::path& destination);

    // A whole save from the file alone, as a batch does it: the source read
    // once (picture, metadata, permission bits), white-balanced, shifted by
    // the percentages, written to destination under rules; a new result
    // takes the source's permission bits. A source deeper than 8 bits is
    // read, balanced, shifted and written as deep samples when the
    // destination's format holds them. The reader's reason says why an
    // unreadable source failed; a neutral area that cannot be trusted
    // fails the photo with NeutralArea's reason. A white balance measured
    // on each photo is measured on the picture read (PhotoWhiteBalance).
    ExportResult adjustFile (const std::filesystem::path& source, const std::filesystem::path& destination,
                             double red, double green, double blue, AtomicFileWriter::Rules rules,
                             const WhiteBalanceSetting& whiteBalance = {});

    //==========================================================================
    // Saves that keep a JPEG's compression (LosslessJpegShift): a JPEG source
    // saved as a JPEG has its colours shifted on the compressed data - same
    // size and quality, every marker kept but the EXIF thumbnail (a damaged
    // block kept as it was, named in metadataKeptNote), what follows the
    // picture kept, the Orientation kept as a tag (the picture is not turned
    // upright) - and is written whole through AtomicFileWriter. When that cannot be done the
    // save is the usual one, and recompressedNote names the reason ("CMYK
    // JPEG", "not a JPEG source", "PNG destination", ...); a PNG saved from a
    // PNG has no note (nothing is compressed with loss).

    // As adjustFile above; with losslessJpeg, the lossless way when it can be
    // taken. The source is read once either way. A white balance other than
    // the neutral one cannot be written without re-compression: such a
    // JPEG is re-compressed with the reason "white balance".
    ExportResult adjustFile (const std::filesystem::path& source, const std::filesystem::path& destination,
                             double red, double green, double blue, AtomicFileWriter::Rules rules,
                             bool losslessJpeg, const WhiteBalanceSetting& whiteBalance = {});

    // How a save from a file works its pixels: a JPEG saved as a JPEG, its
    // EXIF Orientation 1 (or none) and its white balance not measured on
    // the photo, a band of lines at a time (BandedJpegSave), every other
    // save as one whole picture; or every save as one whole picture, the
    // computation the bands must match byte for byte.
    enum class Pixels { inBandsWherePossible, wholeFrame };

    ExportResult adjustFile (const std::filesystem::path& source, const std::filesystem::path& destination,
                             double red, double green, double blue, AtomicFileWriter::Rules rules,
                             bool losslessJpeg, const WhiteBalanceSetting& whiteBalance, Pixels pixels);

    // What a finished save tells the user: "Saved as <name>", with in
    // brackets what it lacks ("re-compressed: CMYK JPEG", "without its
    // metadata: <reason>", both joined by "; "), or "Could not save <name>:
    // <reason>".
    juce::String saveMessageFor (const juce::String& fileName, const ExportResult& result);

    // What a saved file lacks, one note each ("re-compressed: <why>",
    // "without its metadata: <why>", "without part of its metadata: <what>",
    // "without its other 2 pages", or what it kept as it was: "the XMP is
    // damaged and kept as it was").
    juce::StringArray savedNotes (const ExportResult& result);

    // "without its second page", "without its other <n> pages".
    juce::String otherPagesNote (int otherPages);
}

} // namespace ochrella::imaging
