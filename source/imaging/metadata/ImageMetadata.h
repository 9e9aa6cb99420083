#pragma once

#include "imaging/metadata/MetadataBlocks.h"
#include "imaging/formats/SourceEncoding.h"

#include <juce_core/juce_core.h>
#include <filesystem>
#include <memory>

namespace ochrella::imaging
{

// The metadata a photo's adjusted copy carries: its EXIF (camera, lens,
// exposure, dates, GPS, maker notes), XMP and IPTC, and its embedded ICC
// colour profile, read from the source with exiv2 and written with exiv2
// into a freshly encoded JPEG, PNG or TIFF; the formats whose encoders embed
// metadata blocks themselves (ImageFileIO::embedsMetadataBlocks) take them
// as MetadataBlocks instead.
//
// Metadata come from outside just as the pixels do. Nothing here throws.
// When exiv2 cannot read a file's metadata at all, none are carried and
// getProblem() says why. When it reports a block as damaged while
// recovering (a loop of directory offsets, a directory with an absurd number
// of entries, XMP it cannot parse), that whole block is left out, the intact
// ones are carried, and getLeftOut() names what was left out: a copy with
// part of the camera data silently missing is worse than one whose message
// says what it lacks.
//
// The copy is written as the adjusted picture is: upright, at its own size,
// and without the embedded EXIF thumbnail, which would still show the
// unadjusted picture. So Orientation becomes 1 and the pixel dimensions are
// updated wherever the source recorded them (EXIF and XMP).
//
// A JPEG holds EXIF of at most 64 KB: exiv2 leaves out single tags too large
// for that (the rest is carried; writeInto names them) and refuses when the
// rest is still too large.
//
// exiv2 writes a maker note anew from the tags it decoded, and some do not
// survive that. Into a JPEG, a JPEG source's own EXIF segment is written
// (less its thumbnail), its values edited in place; whatever is written is
// read back and compared, tag by tag, with what was meant to go, and when
// they differ the maker note goes as the bytes it was read from, or the
// copy that lacks least is taken and writeInto names what it lacks ("the
// maker note could not be carried unchanged").
//
// What follows a JPEG source's picture (a motion photo's video, whose
// offsets its XMP counts from the file's end) is appended to a JPEG copy
// as it was; other formats cannot hold it, and the part left out says so.
//
// The reasons given:
//   "the source file cannot be read", "the metadata are damaged",
//   "the colour profile is damaged", "the colour profile is too large or damaged"
//   (and for a part left out: "the XMP is damaged", "the EXIF and the XMP are
//   damaged", "the EXIF tag <key> is too large to carry", "the maker note
//   could not be carried unchanged", "the data after the JPEG's end (3.0 KB)
//   cannot go into this format")
//   (a PNG profile exiv2 cannot inflate), "the metadata are too large for a JPEG file",
//   "the metadata could not be written".
//
// Safe to use from any thread.
class ImageMetadata
{
public:
    ImageMetadata();
    ~ImageMetadata();
    ImageMetadata (ImageMetadata&&) noexcept;
    ImageMetadata& operator= (ImageMetadata&&) noexcept;

    // Reads the metadata of an image file (any format exiv2 knows; a file
    // without metadata gives an empty set and no problem).
    static ImageMetadata read (const juce::File& file);
    static ImageMetadata read (const std::filesystem::path& file);

    // Reads the metadata of the file open on fd (left open, its offset unused).
    static ImageMetadata readFromDescriptor (int fd);
    static ImageMetadata readFromMemory (const void* data, size_t size);

    // The EXIF Orientation, 1 to 8. 1 when the tag is missing, is not a single
    // integer, or is out of range. Read even when the rest is damaged: the
    // picture is still shown upright.
    int getOrientation() const noexcept          { return orientation; }

    // The print resolution the EXIF declares (Exif.Image.XResolution,
    // YResolution, ResolutionUnit; a TIFF's own), as it stands for the
    // upright picture (across and down swapped for a turned one); none
    // declared when the EXIF is not carried.
    PrintResolution printResolution() const;

    // True when there is anything to carry (never when there is a problem).
    bool hasContents() const noexcept;

    // Why the metadata cannot be carried; empty when they can, or when the
    // file has none.
    const juce::String& getProblem() const noexcept   { return problem; }

    // What was left out as damaged while the rest is carried ("the XMP is
    // damaged"); empty when nothing was.
    const juce::String& getLeftOut() const noexcept   { return leftOut; }

    // Puts the metadata into encoded, a JPEG, PNG or TIFF file in memory holding an
    // upright picture of width x height pixels. With nothing to carry, or on
    // failure, encoded is left exactly as it was; on failure reason says why.
    // Tags the format cannot hold that were left out while the rest went in
    // are named in leftOut (when given; empty when none).
    bool writeInto (juce::MemoryBlock& encoded, int width, int height, juce::String& reason,
                    juce::String* leftOut = nullptr) const;

    // The embedded ICC colour profile, which says what the picture's values
    // mean; empty when there is none or the metadata cannot be carried.
    juce::MemoryBlock getIccProfile() const;

    // Takes a profile the decoder found where exiv2 does not look (a JPEG
    // XL's codestream), unless a profile was read already or the metadata
    // cannot be carried at all.
    void useProfileIfNone (const juce::MemoryBlock& profile);

    // The same metadata as raw blocks, for the formats whose encoders embed
    // them (WebP, HEIF, AVIF, JPEG XL): made true of an upright picture of
    // width x height as writeInto makes them, the IPTC carried as XMP. On
    // failure blocks is empty and reason says why. What of the EXIF could
    // not go unchanged is named in leftOut (when given; empty when nothing).
    bool toBlocks (int width, int height, MetadataBlocks& blocks, juce::String& reason,
                   juce::String* leftOut = nullptr) const;

    // What a save to a format other than JPEG leaves out of a JPEG source:
    // the data after its picture's end (a motion photo's video); empty when none.
    juce::String getAfterImageLeftOut() const;

    // For a JPEG whose picture is the source's own, only shifted in colour
    // (LosslessJpegShift): every segment stays as it is, Orientation and
    // sizes included, but the EXIF, which loses its thumbnail and keeps
    // every other byte. A damaged block stays as it is (a damaged EXIF with
    // its thumbnail); the note returned says which ("the XMP is damaged and
    // kept as it was", "the EXIF is damaged and kept as it was, its thumbnail
    // too"), empty when there is nothing to say.
    static juce::String dropExifThumbnail (juce::MemoryBlock& jpeg);

private:
    struct Contents;
    std::unique_ptr<Contents> contents;
    int orientation = 1;
    juce::String problem, leftOut;

    JUCE_DECLARE_NON_COPYABLE (ImageMetadata)
};

} // namespace ochrella::imaging
