#include "imaging/metadata/ImageMetadata.h"
#include "imaging/files/PathNames.h"
#include "imaging/pixels/ImageOrientation.h"
#include "imaging/formats/jpeg/JpegSegments.h"

#include <cmath>
#include <map>
#include <mutex>
#include <vector>
#include <cstring>
#include <zlib.h>
#include <string>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// exiv2 0.27's interface is built on std::auto_ptr, deprecated since C++11.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

namespace ochrella::imaging
{

namespace
{
//==============================================================================
// exiv2 reports what it recovers from (and skips) only through its log. The
// log is global, so each thread counts its own error reports, by the block
// each names: XMP and IPTC by name, anything else (a directory, a pointer,
// a tag) is the EXIF's.
struct ErrorCounts
{
    int exif = 0, xmp = 0, iptc = 0;
};

thread_local ErrorCounts errorsReported;

void countError (int level, const char* message)
{
    if (level < Exiv2::LogMsg::error)
        return;

    const juce::String text (message);

    if (text.contains ("XMP"))
        ++errorsReported.xmp;
    else if (text.contains ("IPTC"))
        ++errorsReported.iptc;
    else
        ++errorsReported.exif;
}

std::mutex xmpToolkitLock;

void lockXmpToolkit (void* lock, bool lockIt)
{
    auto* m = static_cast<std::mutex*> (lock);

    if (lockIt)
        m->lock();
    else
        m->unlock();
}

// Once per program: the XMP toolkit's start is not thread-safe, and its use
// must be serialised; exiv2's messages are counted, never printed.
void prepareExiv2()
{
    static std::once_flag once;

    std::call_once (once, []
    {
        Exiv2::LogMsg::setLevel (Exiv2::LogMsg::error);
        Exiv2::LogMsg::setHandler (countError);
        Exiv2::XmpParser::initialize (lockXmpToolkit, &xmpToolkitLock);
        // HEIF, AVIF and JPEG XL files are read only once this is asked for.
        Exiv2::enableBMFF (true);
    });
}

// Counts the errors exiv2 reports while it lives.
class ErrorWatch
{
public:
    ErrorWatch() : before (errorsReported) {}
    bool anyReported() const   { return exifDamaged() || xmpDamaged() || iptcDamaged(); }
    bool exifDamaged() const   { return errorsReported.exif != before.exif; }
    bool xmpDamaged() const    { return errorsReported.xmp != before.xmp; }
    bool iptcDamaged() const   { return errorsReported.iptc != before.iptc; }

private:
    const ErrorCounts before;
};

// "the XMP is damaged", "the EXIF and the XMP are damaged".
juce::String damagedBlocksText (const juce::StringArray& blocks)
{
    return blocks.joinIntoString (" and ") + (blocks.size() > 1 ? " are damaged" : " is damaged");
}

bool isIntegerType (Exiv2::TypeId type)
{
    for (auto integer : { Exiv2::unsignedByte, Exiv2::unsignedShort, Exiv2::unsignedLong,
                          Exiv2::signedByte, Exiv2::signedShort, Exiv2::signedLong })
        if (type == integer)
            return true;

    return false;
}

int orientationIn (const Exiv2::ExifData& exif)
{
    const auto found = exif.findKey (Exiv2::ExifKey ("Exif.Image.Orientation"));

    if (found == exif.end() || found->count() != 1 || ! isIntegerType (found->typeId()))
        return ImageOrientation::upright;

    const auto value = found->toLong (0);
    return ImageOrientation::isValid ((int) value) ? (int) value : ImageOrientation::upright;
}

//==============================================================================
// A TIFF's first directory holds, beside the camera's tags, those that say
// how its own pixels are stored (strips, compression, samples, a second
// copy of its profile, XMP and IPTC). They describe no other file: a copy
// gets its own from its encoder, and the blocks they hold travel as blocks.
bool describesTiffStorage (uint16_t tag)
{
    static constexpr uint16_t storageTags[] = {
        0x00fe, 0x00ff, 0x0100, 0x0101, 0x0102, 0x0103, 0x0106, 0x0107, 0x0108, 0x0109, 0x010a, 0x0111,
        0x0115, 0x0116, 0x0117, 0x0118, 0x0119, 0x011c, 0x0122, 0x0123, 0x0124, 0x0125, 0x0129, 0x012d,
        0x013d, 0x013e, 0x013f, 0x0140, 0x0141, 0x0142, 0x0143, 0x0144, 0x0145, 0x014a, 0x014c, 0x014d,
        0x014e, 0x0150, 0x0152, 0x0153, 0x0154, 0x0155, 0x0156, 0x015b, 0x0200, 0x0201, 0x0202, 0x0203,
        0x0205, 0x0206, 0x0207, 0x0208, 0x0209, 0x0211, 0x0212, 0x0213, 0x0214, 0x022f, 0x02bc, 0x83bb,
        0x8649, 0x8773,
    };

    for (auto t : storageTags)
        if (t == tag)
            return true;

    return false;
}

// exiv2's groups for a TIFF's other directories: its other pages (IFD1 as
// "Thumbnail", IFD2 and IFD3 as "Image2" and "Image3") and the reduced or
// extra images of its SubIFDs. A copy holds the first page alone; written
// back, these would chain directories with no picture after it.
bool describesOtherTiffImage (const std::string& group)
{
    return group == "Thumbnail" || group == "Image2" || group == "Image3"
        || group.rfind ("SubImage", 0) == 0 || group.rfind ("SubThumb", 0) == 0;
}

void dropTiffStorageTags (Exiv2::ExifData& exif)
{
    for (auto i = exif.begin(); i != exif.end();)
    {
        const auto group = i->groupName();
        const bool drop = (group == "Image" && describesTiffStorage (i->tag())) || describesOtherTiffImage (group);
        i = drop ? exif.erase (i) : std::next (i);
    }
}

//==============================================================================
// The edits that make the source's metadata true of the saved picture.
void describeUprightExif (Exiv2::ExifData& exif, int width, int height)
{
    // The thumbnail shows the unadjusted picture.
    Exiv2::ExifThumb (exif).erase();

    // Whatever type a malformed Orientation had, it becomes a proper SHORT.
    if (exif.findKey (Exiv2::ExifKey ("Exif.Image.Orientation")) != exif.end())
        exif["Exif.Image.Orientation"] = (uint16_t) ImageOrientation::upright;

    // A size keeps its type (SHORT or LONG) while it fits.
    auto setSizeIfPresent = [&exif] (const char* key, int size)
    {
        const auto found = exif.findKey (Exiv2::ExifKey (key));

        if (found == exif.end())
            return;

        if (found->typeId() == Exiv2::unsignedShort && size <= 0xffff)
            *found = (uint16_t) size;
        else
            *found = (uint32_t) size;
    };

    setSizeIfPresent ("Exif.Image.ImageWidth", width);
    setSizeIfPresent ("Exif.Image.ImageLength", height);
    setSizeIfPresent ("Exif.Photo.PixelXDimension", width);
    setSizeIfPresent ("Exif.Photo.PixelYDimension", height);
}

void describeUprightXmp (Exiv2::XmpData& xmp, int width, int height)
{
    auto setIfPresent = [&xmp] (const char* key, const juce::String& value)
    {
        const auto found = xmp.findKey (Exiv2::XmpKey (key));

        if (found != xmp.end())
            found->setValue (value.toStdString());
    };

    setIfPresent ("Xmp.tiff.Orientation", juce::String (ImageOrientation::upright));
    setIfPresent ("Xmp.tiff.ImageWidth", juce::String (width));
    setIfPresent ("Xmp.tiff.ImageLength", juce::String (height));
    setIfPresent ("Xmp.exif.PixelXDimension", juce::String (width));
    setIfPresent ("Xmp.exif.PixelYDimension", juce::String (height));
}

juce::String writeFailureText (const Exiv2::AnyError& e)
{
    switch (e.code())
    {
        case Exiv2::kerTooLargeJpegSegment:  return "the metadata are too large for a JPEG file";
        case Exiv2::kerInvalidIccProfile:    return "the colour profile is damaged";
        default:                             return "the metadata could not be written";
    }
}

bool readsBackWhole (const juce::MemoryBlock& file, Exiv2::ExifData* exifReadBack)
{
    const ErrorWatch watch;
    auto image = Exiv2::ImageFactory::open (static_cast<const Exiv2::byte*> (file.getData()), (long) file.getSize());
    image->readMetadata();

    if (exifReadBack != nullptr)
        *exifReadBack = image->exifData();

    return ! watch.anyReported();
}

// Has exiv2 write the metadata set on image into its file in memory, and
// takes that file into encoded when it reads back whole, with the EXIF read
// back in exifWritten. May throw.
bool writeAndTake (Exiv2::Image& image, juce::MemoryBlock& encoded, Exiv2::ExifData& exifWritten, juce::String& reason)
{
    const ErrorWatch watch;
    image.writeMetadata();

    if (watch.anyReported())
    {
        reason = "the metadata could not be written";
        return false;
    }

    auto& io = image.io();

    if (io.open() != 0)
        throw Exiv2::Error (Exiv2::kerDataSourceOpenFailed);

    const auto size = (long) io.size();
    juce::MemoryBlock result ((size_t) juce::jmax (0L, size));

    if (size <= 0 || io.read (static_cast<Exiv2::byte*> (result.getData()), size) != size)
        throw Exiv2::Error (Exiv2::kerFailedToReadImageData);

    // What exiv2 wrote must read back whole: it writes some things it
    // cannot read (a PNG text chunk beyond its inflate limit).
    if (! readsBackWhole (result, &exifWritten))
    {
        reason = "the metadata could not be written";
        return false;
    }

    encoded = std::move (result);
    return true;
}

//==============================================================================
// Each key's values in the order read (a key can occur more than once: a
// maker note may hold a tag twice).
using ValuesByKey = std::map<std::string, std::vector<std::string>>;

template <typename Keep>
ValuesByKey valuesByKey (const Exiv2::ExifData& exif, Keep keep)
{
    ValuesByKey values;

    for (const auto& datum : exif)
        if (keep (datum))
            values[datum.key()].push_back (datum.toString());

    return values;
}

//==============================================================================
// The maker note: the camera maker's own directory inside the EXIF, which
// exiv2 decodes into tags of the maker's groups and writes out anew.
bool isMakerNoteKey (const Exiv2::Exifdatum& datum)
{
    return datum.key() == "Exif.Photo.MakerNote" || datum.groupName() == "MakerNote"
        || Exiv2::ExifTags::isMakerGroup (datum.groupName());
}

bool hasDecodedMakerNote (const Exiv2::ExifData& exif)
{
    for (const auto& datum : exif)
        if (datum.groupName() != "MakerNote" && Exiv2::ExifTags::isMakerGroup (datum.groupName()))
            return true;

    return false;
}

// The maker note as the bytes it was read from: exiv2 writes the blob as it
// is when no tag of the maker's groups is left to encode.
void keepMakerNoteAsBlob (Exiv2::ExifData& exif)
{
    for (auto i = exif.begin(); i != exif.end();)
        i = isMakerNoteKey (*i) && i->key() != "Exif.Photo.MakerNote" ? exif.erase (i) : std::next (i);
}

void dropMakerNote (Exiv2::ExifData& exif)
{
    for (auto i = exif.begin(); i != exif.end();)
        i = isMakerNoteKey (*i) ? exif.erase (i) : std::next (i);
}

// Tags whose values are where something lies in the file, not what it says:
// they change with any new layout.
bool isLayoutTag (const Exiv2::Exifdatum& datum, bool makerNoteDecoded)
{
    static const char* const pointers[] = { "Exif.Image.ExifTag", "Exif.Image.GPSTag", "Exif.Photo.InteroperabilityTag",
                                            "Exif.MakerNote.Offset", "Exif.MakerNote.ByteOrder" };

    for (auto* key : pointers)
        if (datum.key() == key)
            return true;

    return datum.groupName() == "Thumbnail" || datum.typeId() == Exiv2::tiffIfd
        || (makerNoteDecoded && datum.key() == "Exif.Photo.MakerNote");
}

// The first bytes of the maker note: its header, where it has one.
std::vector<Exiv2::byte> makerNoteHeader (const Exiv2::ExifData& exif)
{
    const auto found = exif.findKey (Exiv2::ExifKey ("Exif.Photo.MakerNote"));

    if (found == exif.end() || found->size() <= 0)
        return {};

    std::vector<Exiv2::byte> bytes ((size_t) found->size());
    found->copy (bytes.data(), Exiv2::littleEndian);
    bytes.resize (juce::jmin ((size_t) 8, bytes.size()));
    return bytes;
}

// The tags of wanted that written lacks or holds with another value, the
// maker note's apart: exiv2 writes it anew as a whole.
struct ExifDifferences
{
    juce::StringArray missing, changed;
    bool makerNote = false;

    int count() const   { return missing.size() + changed.size() + (makerNote ? 1 : 0); }
};

ExifDifferences compareExif (const Exiv2::ExifData& wanted, const Exiv2::ExifData& written)
{
    ExifDifferences d;
    const bool makerNoteDecoded = hasDecodedMakerNote (wanted);
    const auto compared = [makerNoteDecoded] (const Exiv2::Exifdatum& datum)   { return ! isLayoutTag (datum, makerNoteDecoded); };
    const auto writtenValues = valuesByKey (written, compared);

    for (const auto& [key, values] : valuesByKey (wanted, compared))
    {
        const auto found = writtenValues.find (key);

        if (found != writtenValues.end() && found->second == values)
            continue;

        if (isMakerNoteKey (*wanted.findKey (Exiv2::ExifKey (key))))
            d.makerNote = true;
        else if (found == writtenValues.end())
            d.missing.add (key);
        else
            d.changed.add (key);
    }

    // A maker note's header names its maker and model and says how its
    // offsets count: one written anew under another header (exiv2 gives an
    // Olympus E-1's the older models' one, a µ760's the OM System one) is
    // read otherwise by other programs, whatever exiv2 reads of it.
    if (makerNoteDecoded && makerNoteHeader (wanted) != makerNoteHeader (written))
        d.makerNote = true;

    return d;
}

// "the EXIF tag <key> is too large to carry", "3 EXIF tags ... (a, b, c)".
juce::String tagsText (const juce::StringArray& keys, const juce::String& what)
{
    if (keys.size() == 1)
        return "the EXIF tag " + keys[0] + " " + what;

    const int shown = juce::jmin (3, keys.size());
    return juce::String (keys.size()) + " EXIF tags " + what.replace ("is ", "are ") + " ("
             + juce::StringArray (keys.begin(), shown).joinIntoString (", ")
             + (keys.size() > shown ? ", ...)" : ")");
}

// What a written copy lacks of what was meant to go, for the message; empty when nothing.
juce::String differencesText (const ExifDifferences& d)
{
    juce::StringArray texts;

    // exiv2 leaves out, without a word, large tags of EXIF too large for a JPEG segment.
    if (! d.missing.isEmpty())
        texts.add (tagsText (d.missing, "is too large to carry"));

    if (! d.changed.isEmpty())
        texts.add (tagsText (d.changed, "could not be carried unchanged"));

    if (d.makerNote)
        texts.add ("the maker note could not be carried unchanged");

    return texts.joinIntoString ("; ");
}

bool hasThumbnail (const Exiv2::ExifData& exif)
{
    for (const auto& datum : exif)
        if (datum.groupName() == "Thumbnail")
            return true;

    return false;
}

//==============================================================================
// An EXIF block's TIFF structure without its thumbnail, every other byte as
// it was: exiv2 re-serialises what it writes, and its new layout of some
// maker notes (those whose offsets count from the TIFF header, or whose
// header it writes anew) no longer says what the camera wrote. The first
// directory stops linking to the second (the thumbnail's), and the
// thumbnail's bytes are cut off when they end the structure, else blanked.
// exiv2 then reads every other tag back as before, or nothing changes.
// False when there is no thumbnail or it cannot be taken out this way.
bool cutExifThumbnail (juce::MemoryBlock& tiff)
{
    const auto* b = static_cast<const Exiv2::byte*> (tiff.getData());
    const auto size = tiff.getSize();

    if (size < 8 || size > (size_t) std::numeric_limits<long>::max())
        return false;

    Exiv2::ExifData before;
    const auto order = Exiv2::ExifParser::decode (before, b, (uint32_t) size);

    if (! hasThumbnail (before) || order == Exiv2::invalidByteOrder)
        return false;

    // IFD0's link to the next directory: after its count and entries.
    const auto firstDirectory = (size_t) Exiv2::getULong (b + 4, order);

    if (firstDirectory < 8 || firstDirectory > size - 2)
        return false;

    const auto link = firstDirectory + 2 + 12 * (size_t) Exiv2::getUShort (b + firstDirectory, order);

    if (link > size - 4)
        return false;

    juce::MemoryBlock cut (tiff);
    auto* c = static_cast<Exiv2::byte*> (cut.getData());
    Exiv2::ul2Data (c + link, 0, order);

    const auto offset = before.findKey (Exiv2::ExifKey ("Exif.Thumbnail.JPEGInterchangeFormat"));
    const auto length = before.findKey (Exiv2::ExifKey ("Exif.Thumbnail.JPEGInterchangeFormatLength"));

    if (offset != before.end() && length != before.end() && offset->count() == 1 && length->count() == 1)
    {
        const auto start = (size_t) juce::jmax (0L, (long) offset->toLong());
        const auto bytes = (size_t) juce::jmax (0L, (long) length->toLong());

        if (start > link + 4 && bytes > 0 && bytes <= size - start)
        {
            if (start + bytes == size)
                cut.setSize (start);
            else
                std::memset (c + start, 0, bytes);
        }
    }

    Exiv2::ExifData after;
    const ErrorWatch watch;
    Exiv2::ExifParser::decode (after, static_cast<const Exiv2::byte*> (cut.getData()), (uint32_t) cut.getSize());

    const auto notThumbnail = [] (const Exiv2::Exifdatum& d)   { return d.groupName() != "Thumbnail"; };

    if (watch.anyReported() || hasThumbnail (after) || valuesByKey (before, notThumbnail) != valuesByKey (after, notThumbnail))
        return false;

    tiff = std::move (cut);
    return true;
}

// The segment that holds tiff as EXIF.
juce::MemoryBlock exifSegmentHolding (const juce::MemoryBlock& tiff)
{
    juce::MemoryOutputStream segment;
    const auto length = (int) (tiff.getSize() + JpegSegments::exifHeaderSize - 2);
    segment.writeByte ((char) 0xff);
    segment.writeByte ((char) 0xe1);
    segment.writeShortBigEndian ((short) length);
    segment.write ("Exif\0\0", 6);
    segment << tiff;
    return segment.getMemoryBlock();
}

// The JPEG with an EXIF segment holding tiff right after its JFIF header
// (or its start); false when tiff is too large for a segment or the JPEG's
// markers cannot be followed.
bool insertExifSegment (juce::MemoryBlock& jpeg, const juce::MemoryBlock& tiff)
{
    const auto* b = static_cast<const std::uint8_t*> (jpeg.getData());
    const auto segments = JpegSegments::header (b, jpeg.getSize());

    if (segments.empty() || tiff.getSize() + JpegSegments::exifHeaderSize - 2 > 0xffff)
        return false;

    const auto at = segments.front().marker == 0xe0 ? segments.front().start + segments.front().size : (size_t) 2;
    juce::MemoryBlock with;
    with.append (b, at);
    const auto segment = exifSegmentHolding (tiff);
    with.append (segment.getData(), segment.getSize());
    with.append (b + at, jpeg.getSize() - at);
    jpeg = std::move (with);
    return true;
}

// What a JPEG file holds beside its metadata that a copy should keep: its
// EXIF segment's TIFF structure as bytes, and what follows the picture's end
// (a motion photo's video, whose offsets its XMP counts from the file's end).
struct JpegSourceParts
{
    juce::MemoryBlock exif, afterImage;
};

JpegSourceParts jpegSourcePartsOf (Exiv2::BasicIo& io)
{
    JpegSourceParts parts;

    if (io.open() != 0)
        return parts;

    const auto size = (size_t) io.size();
    const auto* b = size > 0 ? static_cast<const std::uint8_t*> (io.mmap (false)) : nullptr;

    if (b != nullptr)
    {
        for (const auto& segment : JpegSegments::header (b, size))
        {
            if (JpegSegments::isExif (b, segment))
            {
                parts.exif.append (b + segment.start + JpegSegments::exifHeaderSize, segment.size - JpegSegments::exifHeaderSize);
                break;
            }
        }

        const auto end = JpegSegments::endOfImage (b, size);

        if (end < size)
            parts.afterImage.append (b + end, size - end);

        io.munmap();
    }

    io.close();
    return parts;
}

// "the 2 MB after the JPEG's end cannot go into this format".
juce::String afterImageLeftOutText (const juce::MemoryBlock& afterImage)
{
    return "the data after the JPEG's end (" + juce::File::descriptionOfSizeInBytes ((juce::int64) afterImage.getSize())
             + ") cannot go into this format";
}

bool readWholeFile (int fd, juce::MemoryBlock& bytes)
{
    struct stat info {};

    if (::fstat (fd, &info) != 0 || info.st_size <= 0)
        return false;

    bytes.setSize ((size_t) info.st_size);
    size_t done = 0;

    while (done < bytes.getSize())
    {
        const auto n = ::pread (fd, static_cast<char*> (bytes.getData()) + done, bytes.getSize() - done, (off_t) done);

        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0)
            return false;

        done += (size_t) n;
    }

    return true;
}

// True when the PNG on io has an iCCP chunk (which comes before the picture data).
bool pngHasProfileChunk (Exiv2::BasicIo& io)
{
    if (io.open() != 0)
        return false;

    const auto size = (long) io.size();
    long position = 8;

    for (int chunks = 0; chunks < 100000 && position + 8 <= size; ++chunks)
    {
        Exiv2::byte header[8];

        if (io.seek (position, Exiv2::BasicIo::beg) != 0 || io.read (header, 8) != 8)
            break;

        const auto length = ((long) header[0] << 24) | ((long) header[1] << 16) | ((long) header[2] << 8) | (long) header[3];
        const std::string type (reinterpret_cast<const char*> (header + 4), 4);

        if (type == "iCCP")
            return true;

        if (type == "IDAT" || type == "IEND" || length < 0)
            break;

        position += 12 + length;
    }

    return false;
}

// exiv2 names a PNG's profile chunk after the profile it read from a PNG,
// and leaves the name empty for one from elsewhere (a JPEG, a JPEG XL).
// libpng, and with it most programs, refuses a profile without a name
// ("bad keyword") and shows the picture without it: such a chunk is given
// the name ImageMagick and libpng write.
void nameUnnamedPngProfile (juce::MemoryBlock& png)
{
    auto* b = static_cast<juce::uint8*> (png.getData());
    const auto size = png.getSize();

    for (size_t position = 8; position + 12 <= size;)
    {
        const auto length = (size_t) juce::ByteOrder::bigEndianInt (b + position);

        if (length > size - position - 12)
            return;

        if (std::memcmp (b + position + 4, "iCCP", 4) == 0)
        {
            if (length == 0 || b[position + 8] != 0)
                return;

            static constexpr char name[] = "ICC Profile";
            constexpr size_t nameLength = sizeof (name) - 1;
            juce::MemoryBlock renamed;
            renamed.append (b, position);
            juce::uint8 header[4];
            const auto putBigEndian = [&header] (juce::uint32 v)
            {
                for (int i = 0; i < 4; ++i)
                    header[i] = (juce::uint8) (v >> (24 - 8 * i));
            };
            putBigEndian ((juce::uint32) (length + nameLength));
            renamed.append (header, 4);
            const auto dataStart = renamed.getSize();
            renamed.append ("iCCP", 4);
            renamed.append (name, nameLength);
            renamed.append (b + position + 8, length);
            const auto crc = (juce::uint32) ::crc32 (0, static_cast<const Bytef*> (renamed.getData()) + dataStart,
                                                     (uInt) (renamed.getSize() - dataStart));
            putBigEndian (crc);
            renamed.append (header, 4);
            renamed.append (b + position + 12 + length, size - position - 12 - length);
            png = std::move (renamed);
            return;
        }

        if (std::memcmp (b + position + 4, "IDAT", 4) == 0)
            return;

        position += 12 + length;
    }
}

bool isRegularFile (int fd)
{
    struct stat info {};
    return ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode);
}
} // namespace

//==============================================================================
struct ImageMetadata::Contents
{
    Exiv2::ExifData exif;
    Exiv2::IptcData iptc;
    Exiv2::XmpData xmp;
    juce::MemoryBlock iccProfile;
    JpegSourceParts jpegParts;   // of a JPEG source: its EXIF's bytes, what follows its picture

    class Writing;

    bool hasBlocks() const   { return ! (exif.empty() && iptc.empty() && xmp.empty() && iccProfile.isEmpty()); }
    bool isEmpty() const     { return ! hasBlocks() && jpegParts.afterImage.isEmpty(); }

    // Takes what an opened image holds: the blocks exiv2 read without
    // complaint, with what was left out in into.leftOut. A problem's reason
    // when nothing can be carried, or empty.
    static juce::String take (Exiv2::Image& image, ImageMetadata& into)
    {
        const ErrorWatch watch;
        image.readMetadata();

        into.orientation = orientationIn (image.exifData());

        auto c = std::make_unique<Contents>();
        juce::StringArray damaged;

        if (watch.exifDamaged())  damaged.add ("the EXIF");   else c->exif = image.exifData();

        if (image.mimeType() == "image/tiff")
            dropTiffStorageTags (c->exif);
        if (watch.iptcDamaged())  damaged.add ("the IPTC");   else c->iptc = image.iptcData();
        if (watch.xmpDamaged())   damaged.add ("the XMP");    else c->xmp = image.xmpData();

        if (image.mimeType() == "image/jpeg")
        {
            c->jpegParts = jpegSourcePartsOf (image.io());

            if (c->exif.empty())
                c->jpegParts.exif.reset();
        }

        if (image.iccProfileDefined())
            if (const auto* icc = image.iccProfile(); icc != nullptr && icc->pData_ != nullptr && icc->size_ > 0)
                c->iccProfile.replaceAll (icc->pData_, (size_t) icc->size_);

        // exiv2 passes over a PNG profile it cannot inflate (hundreds of
        // megabytes, or damaged) without a word: the copy would silently lose it.
        if (c->iccProfile.isEmpty() && image.mimeType() == "image/png" && pngHasProfileChunk (image.io()))
            return "the colour profile is too large or damaged";

        // Nothing intact left: the copy goes without, as with unreadable metadata.
        if (! damaged.isEmpty() && c->isEmpty())
            return "the metadata are damaged";

        if (! damaged.isEmpty())
            into.leftOut = damagedBlocksText (damaged);

        if (! c->isEmpty())
            into.contents = std::move (c);

        return {};
    }
};

//==============================================================================
// Writes a Contents into an encoded picture, and checks what exiv2 wrote: it
// must read back whole and say what was meant to go (the source's tags, the
// picture's new Orientation and sizes, no thumbnail). exiv2 re-serialises
// what it writes, and some maker notes do not survive that (their header
// written as another model's, their offsets moved): the ways below are tried
// in turn, the first whose copy says everything taken, else the one that
// lacks least, with what it lacks in leftOut.
class ImageMetadata::Contents::Writing
{
public:
    Writing (const Contents& c, int w, int h)
        : contents (c), width (w), height (h)
    {
        wanted = contents.exif;
        describeUprightExif (wanted, width, height);
    }

    // False, with the reason, when no way reads back whole. May throw.
    bool writeInto (juce::MemoryBlock& encoded, bool jpeg, juce::String& reason)
    {
        // A TIFF copy's storage tags (a JPEG source's YCbCrPositioning among
        // them) are its encoder's, which exiv2 keeps: none is left out. So is
        // its print resolution, set for the upright picture (across and down
        // swapped for a turned one): it is not compared with the source's.
        intoTiff = isTiffFile (encoded);

        if (intoTiff)
        {
            dropTiffStorageTags (wanted);

            for (auto key : { "Exif.Image.XResolution", "Exif.Image.YResolution", "Exif.Image.ResolutionUnit" })
                if (const auto found = wanted.findKey (Exiv2::ExifKey (key)); found != wanted.end())
                    wanted.erase (found);
        }

        juce::MemoryBlock best;

        const bool any = chooseWay (waysFor (jpeg), best, [&] (Way way, juce::MemoryBlock& written, Exiv2::ExifData& readBack)
        {
            return tryWay ([&] { return writeOneWay (way, encoded, written, readBack, reason); }, reason);
        });

        if (! any)
            return false;

        encoded = std::move (best);
        reason.clear();   // a way tried before may have failed
        return true;
    }

    // For the formats whose encoders embed the EXIF as a block: the same
    // ways, each encoded in memory and read back. False when none reads
    // back whole.
    bool encodeExif (juce::MemoryBlock& tiff)
    {
        juce::MemoryBlock best;

        const bool any = chooseWay (waysFor (true), best, [&] (Way way, juce::MemoryBlock& encoded, Exiv2::ExifData& readBack)
        {
            juce::String reason;

            if (! tryWay ([&] { return encodeOneWay (way, encoded); }, reason))
                return false;

            const ErrorWatch watch;
            Exiv2::ExifParser::decode (readBack, static_cast<const Exiv2::byte*> (encoded.getData()), (uint32_t) encoded.getSize());
            return ! watch.anyReported();
        });

        if (! any)
            return false;

        tiff = std::move (best);
        return true;
    }

    juce::String leftOut;

private:
    // Tries the ways in order and keeps the bytes of the one whose EXIF,
    // read back, differs least from what was meant to go (the first without
    // a difference ends the search), with what differs in leftOut. attempt
    // makes a way's bytes and their read-back, false when it fails.
    template <typename Ways, typename Attempt>
    bool chooseWay (const Ways& ways, juce::MemoryBlock& best, Attempt&& attempt)
    {
        int fewest = std::numeric_limits<int>::max();

        for (auto way : ways)
        {
            juce::MemoryBlock bytes;
            Exiv2::ExifData readBack;

            if (! attempt (way, bytes, readBack))
                continue;

            const auto differences = compareExif (wanted, readBack);

            if (differences.count() < fewest)
            {
                fewest = differences.count();
                best = std::move (bytes);
                leftOut = differencesText (differences);
            }

            if (fewest == 0)
                break;
        }

        return ! best.isEmpty();
    }

    enum class Way
    {
        sourceBytes,        // the source's EXIF segment, less its thumbnail, its values edited in place
        decoded,            // the tags as exiv2 read them, written anew
        makerNoteAsBlob,    // the same, the maker note as the bytes it was read from
        withoutMakerNote
    };

    std::vector<Way> waysFor (bool jpeg) const
    {
        std::vector<Way> ways;

        if (jpeg && ! contents.jpegParts.exif.isEmpty())
            ways.push_back (Way::sourceBytes);

        ways.push_back (Way::decoded);

        if (hasDecodedMakerNote (contents.exif))
        {
            ways.push_back (Way::makerNoteAsBlob);
            ways.push_back (Way::withoutMakerNote);
        }

        return ways;
    }

    // May throw.
    bool writeOneWay (Way way, const juce::MemoryBlock& encoded, juce::MemoryBlock& written,
                      Exiv2::ExifData& readBack, juce::String& reason) const
    {
        juce::MemoryBlock start (encoded);
        Exiv2::ExifData exifToWrite;

        if (way == Way::sourceBytes)
        {
            auto tiff = contents.jpegParts.exif;

            if ((hasThumbnailIn (tiff) && ! cutExifThumbnail (tiff)) || ! insertExifSegment (start, tiff))
                return false;
        }

        auto image = Exiv2::ImageFactory::open (static_cast<const Exiv2::byte*> (start.getData()), (long) start.getSize());

        if (way == Way::sourceBytes)
        {
            // Edited in place where the values keep their size, as exiv2 does with a file's own EXIF.
            const ErrorWatch watch;
            image->readMetadata();

            if (watch.anyReported())
                return false;

            exifToWrite = image->exifData();
        }
        else
        {
            exifToWrite = contents.exif;

            if (way == Way::makerNoteAsBlob)
                keepMakerNoteAsBlob (exifToWrite);
            else if (way == Way::withoutMakerNote)
                dropMakerNote (exifToWrite);
        }

        describeUprightExif (exifToWrite, width, height);

        if (intoTiff)
            dropTiffStorageTags (exifToWrite);

        auto xmpToWrite = contents.xmp;
        describeUprightXmp (xmpToWrite, width, height);

        image->setExifData (exifToWrite);
        image->setIptcData (contents.iptc);
        image->setXmpData (xmpToWrite);

        if (! contents.iccProfile.isEmpty())
        {
            Exiv2::DataBuf profile (static_cast<const Exiv2::byte*> (contents.iccProfile.getData()),
                                    (long) contents.iccProfile.getSize());
            image->setIccProfile (profile, true);
        }

        if (! writeAndTake (*image, written, readBack, reason))
            return false;

        if (image->mimeType() == "image/png")
            nameUnnamedPngProfile (written);

        return true;
    }

    // A way that exiv2 gives up on (an EXIF too large for a JPEG segment)
    // leaves the others to try; reason says why it failed.
    template <typename Attempt>
    static bool tryWay (Attempt attempt, juce::String& reason)
    {
        try
        {
            return attempt();
        }
        catch (const Exiv2::AnyError& e)
        {
            reason = writeFailureText (e);
        }

        return false;
    }

    // The EXIF of a way as a TIFF structure. May throw.
    bool encodeOneWay (Way way, juce::MemoryBlock& encoded) const
    {
        Exiv2::Blob blob;

        if (way == Way::sourceBytes)
        {
            auto tiff = contents.jpegParts.exif;

            if (hasThumbnailIn (tiff) && ! cutExifThumbnail (tiff))
                return false;

            Exiv2::ExifData exifToWrite;
            const ErrorWatch watch;
            const auto order = Exiv2::ExifParser::decode (exifToWrite, static_cast<const Exiv2::byte*> (tiff.getData()), (uint32_t) tiff.getSize());

            if (watch.anyReported() || order == Exiv2::invalidByteOrder)
                return false;

            describeUprightExif (exifToWrite, width, height);

            // Where every value keeps its size, exiv2 edits the bytes given in place.
            if (Exiv2::ExifParser::encode (blob, static_cast<const Exiv2::byte*> (tiff.getData()), (uint32_t) tiff.getSize(),
                                           order, exifToWrite) == Exiv2::wmNonIntrusive)
            {
                encoded = std::move (tiff);
                return true;
            }
        }
        else
        {
            auto exifToWrite = contents.exif;

            if (way == Way::makerNoteAsBlob)
                keepMakerNoteAsBlob (exifToWrite);
            else if (way == Way::withoutMakerNote)
                dropMakerNote (exifToWrite);

            describeUprightExif (exifToWrite, width, height);
            Exiv2::ExifParser::encode (blob, Exiv2::littleEndian, exifToWrite);
        }

        encoded.replaceAll (blob.data(), blob.size());
        return ! encoded.isEmpty();
    }

    static bool hasThumbnailIn (const juce::MemoryBlock& tiff)
    {
        Exiv2::ExifData decoded;
        Exiv2::ExifParser::decode (decoded, static_cast<const Exiv2::byte*> (tiff.getData()), (uint32_t) tiff.getSize());
        return hasThumbnail (decoded);
    }

    static bool isTiffFile (const juce::MemoryBlock& file)
    {
        return file.getSize() >= 4 && (std::memcmp (file.getData(), "II*\0", 4) == 0 || std::memcmp (file.getData(), "MM\0*", 4) == 0);
    }

    const Contents& contents;
    const int width, height;
    Exiv2::ExifData wanted;
    bool intoTiff = false;
};

//==============================================================================
ImageMetadata::ImageMetadata() = default;
ImageMetadata::~ImageMetadata() = default;
ImageMetadata::ImageMetadata (ImageMetadata&&) noexcept = default;
ImageMetadata& ImageMetadata::operator= (ImageMetadata&&) noexcept = default;

PrintResolution ImageMetadata::printResolution() const
{
    PrintResolution resolution;

    if (contents == nullptr)
        return resolution;

    const auto& exif = contents->exif;

    auto positive = [&exif] (const char* key)
    {
        const auto found = exif.findKey (Exiv2::ExifKey (key));

        if (found == exif.end() || found->count() != 1)
            return 0.0;

        const auto value = (double) found->toFloat (0);
        return std::isfinite (value) && value > 0.0 ? value : 0.0;
    };

    resolution.x = positive ("Exif.Image.XResolution");
    resolution.y = positive ("Exif.Image.YResolution");

    const auto unit = exif.findKey (Exiv2::ExifKey ("Exif.Image.ResolutionUnit"));
    resolution.unit = unit != exif.end() && unit->count() == 1 && isIntegerType (unit->typeId()) ? (int) unit->toLong (0)
                                                                                                  : 2;   // TIFF's default: inch

    // Orientations 5 to 8 turn the picture a quarter: across becomes down.
    if (orientation >= 5)
        std::swap (resolution.x, resolution.y);

    return resolution;
}

bool ImageMetadata::hasContents() const noexcept
{
    return contents != nullptr;
}

ImageMetadata ImageMetadata::read (const juce::File& file)
{
    return read (PathNames::fromFile (file));
}

ImageMetadata ImageMetadata::read (const std::filesystem::path& file)
{
    const int fd = ::open (file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);

    if (fd < 0)
    {
        ImageMetadata result;
        result.problem = "the source file cannot be read";
        return result;
    }

    auto result = readFromDescriptor (fd);
    ::close (fd);
    return result;
}

ImageMetadata ImageMetadata::readFromDescriptor (int fd)
{
    prepareExiv2();
    ImageMetadata result;

    // exiv2 would read anything; a FIFO would block it.
    if (! isRegularFile (fd))
    {
        result.problem = "the source file cannot be read";
        return result;
    }

    // exiv2 opens files by name: the descriptor's name under /proc is the
    // very file open here. Without /proc, the file is read into memory.
    const auto procPath = "/proc/self/fd/" + std::to_string (fd);
    struct stat info {};

    if (::stat (procPath.c_str(), &info) != 0)
    {
        juce::MemoryBlock bytes;

        if (! readWholeFile (fd, bytes))
        {
            result.problem = "the source file cannot be read";
            return result;
        }

        return readFromMemory (bytes.getData(), bytes.getSize());
    }

    try
    {
        auto image = Exiv2::ImageFactory::open (procPath);
        result.problem = Contents::take (*image, result);
    }
    catch (const Exiv2::AnyError& e)
    {
        // A picture exiv2 has no reader for (a bare JPEG XL codestream) holds no metadata it could carry.
        if (e.code() != Exiv2::kerFileContainsUnknownImageType)
            result.problem = e.code() == Exiv2::kerDataSourceOpenFailed || e.code() == Exiv2::kerFileOpenFailed
                               ? "the source file cannot be read" : "the metadata are damaged";
    }
    catch (...)
    {
        result.problem = "the metadata are damaged";
    }

    if (result.problem.isNotEmpty())
    {
        result.contents.reset();
        result.leftOut.clear();
    }

    return result;
}

ImageMetadata ImageMetadata::readFromMemory (const void* data, size_t size)
{
    prepareExiv2();
    ImageMetadata result;

    try
    {
        if (data == nullptr || size == 0 || size > (size_t) std::numeric_limits<long>::max())
            throw Exiv2::Error (Exiv2::kerNotAnImage);

        auto image = Exiv2::ImageFactory::open (static_cast<const Exiv2::byte*> (data), (long) size);
        result.problem = Contents::take (*image, result);
    }
    catch (const Exiv2::AnyError& e)
    {
        // As read from a file: a picture exiv2 has no reader for holds no metadata it could carry.
        if (e.code() != Exiv2::kerFileContainsUnknownImageType && e.code() != Exiv2::kerMemoryContainsUnknownImageType)
            result.problem = "the metadata are damaged";
    }
    catch (...)
    {
        result.problem = "the metadata are damaged";
    }

    if (result.problem.isNotEmpty())
    {
        result.contents.reset();
        result.leftOut.clear();
    }

    return result;
}

bool ImageMetadata::writeInto (juce::MemoryBlock& encoded, int width, int height, juce::String& reason,
                               juce::String* leftOutHere) const
{
    if (contents == nullptr)
        return true;

    prepareExiv2();
    juce::StringArray leftOutNow;

    try
    {
        const bool jpeg = ! JpegSegments::header (static_cast<const std::uint8_t*> (encoded.getData()), encoded.getSize()).empty();

        if (contents->hasBlocks())
        {
            Contents::Writing writing (*contents, width, height);

            if (! writing.writeInto (encoded, jpeg, reason))
                return false;

            leftOutNow.add (writing.leftOut);
        }

        if (! contents->jpegParts.afterImage.isEmpty())
        {
            if (jpeg)
                encoded.append (contents->jpegParts.afterImage.getData(), contents->jpegParts.afterImage.getSize());
            else
                leftOutNow.add (afterImageLeftOutText (contents->jpegParts.afterImage));
        }

        if (leftOutHere != nullptr)
        {
            leftOutNow.removeEmptyStrings();
            *leftOutHere = leftOutNow.joinIntoString ("; ");
        }

        return true;
    }
    catch (const Exiv2::AnyError& e)
    {
        reason = writeFailureText (e);
    }
    catch (...)
    {
        reason = "the metadata could not be written";
    }

    return false;
}

juce::String ImageMetadata::getAfterImageLeftOut() const
{
    return contents != nullptr && ! contents->jpegParts.afterImage.isEmpty()
             ? afterImageLeftOutText (contents->jpegParts.afterImage) : juce::String();
}

juce::MemoryBlock ImageMetadata::getIccProfile() const
{
    return contents != nullptr ? contents->iccProfile : juce::MemoryBlock();
}

void ImageMetadata::useProfileIfNone (const juce::MemoryBlock& profile)
{
    if (profile.isEmpty() || problem.isNotEmpty() || (contents != nullptr && ! contents->iccProfile.isEmpty()))
        return;

    if (contents == nullptr)
        contents = std::make_unique<Contents>();

    contents->iccProfile = profile;
}

bool ImageMetadata::toBlocks (int width, int height, MetadataBlocks& blocks, juce::String& reason,
                              juce::String* leftOutHere) const
{
    blocks = {};

    if (leftOutHere != nullptr)
        leftOutHere->clear();

    if (contents == nullptr)
        return true;

    prepareExiv2();

    try
    {
        auto exif = contents->exif;
        describeUprightExif (exif, width, height);
        auto xmp = contents->xmp;
        describeUprightXmp (xmp, width, height);

        // These formats have no place for IPTC of its own: it goes as XMP,
        // as exiv2 maps it (the fields the XMP holds already are kept).
        if (! contents->iptc.empty())
        {
            Exiv2::XmpData fromIptc;
            Exiv2::copyIptcToXmp (contents->iptc, fromIptc);

            for (const auto& datum : fromIptc)
                if (xmp.findKey (Exiv2::XmpKey (datum.key())) == xmp.end())
                    xmp.add (datum);
        }

        if (! exif.empty())
        {
            Contents::Writing writing (*contents, width, height);

            if (writing.encodeExif (blocks.exif))
            {
                if (leftOutHere != nullptr)
                    *leftOutHere = writing.leftOut;
            }
            else
            {
                Exiv2::Blob blob;
                Exiv2::ExifParser::encode (blob, Exiv2::littleEndian, exif);
                blocks.exif.replaceAll (blob.data(), blob.size());
            }
        }

        if (! xmp.empty())
        {
            std::string packet;

            if (Exiv2::XmpParser::encode (packet, xmp, Exiv2::XmpParser::useCompactFormat) != 0)
            {
                blocks = {};
                reason = "the metadata could not be written";
                return false;
            }

            blocks.xmp.replaceAll (packet.data(), packet.size());
        }

        blocks.icc = contents->iccProfile;
        return true;
    }
    catch (const Exiv2::AnyError& e)
    {
        reason = writeFailureText (e);
    }
    catch (...)
    {
        reason = "the metadata could not be written";
    }

    blocks = {};
    return false;
}

juce::String ImageMetadata::dropExifThumbnail (juce::MemoryBlock& jpeg)
{
    prepareExiv2();
    const auto* b = static_cast<const std::uint8_t*> (jpeg.getData());
    const auto segments = JpegSegments::header (b, jpeg.getSize());

    if (segments.empty())
        return {};

    juce::StringArray damaged;
    bool thumbnail = false;

    try
    {
        // Read from the segments before the picture: exiv2 copies what it
        // opens, and the picture is most of the file.
        const ErrorWatch watch;
        const auto& last = segments.back();
        auto header = Exiv2::ImageFactory::open (b, (long) (last.start + last.size));
        header->readMetadata();

        if (watch.exifDamaged())   damaged.add ("the EXIF");
        if (watch.iptcDamaged())   damaged.add ("the IPTC");
        if (watch.xmpDamaged())    damaged.add ("the XMP");

        thumbnail = hasThumbnail (header->exifData());
    }
    catch (...)
    {
        return "the metadata are damaged and kept as they were";
    }

    // A damaged EXIF stays as it is, thumbnail and all: exiv2 would write
    // out only what it could read of it.
    const auto keptText = damaged.isEmpty() ? juce::String()
                                            : damagedBlocksText (damaged) + (damaged.size() > 1 ? " and kept as they were" : " and kept as it was")
                                                + (damaged.contains ("the EXIF") && thumbnail ? ", its thumbnail too" : "");

    if (! thumbnail || damaged.contains ("the EXIF"))
        return keptText;

    for (const auto& segment : segments)
    {
        if (! JpegSegments::isExif (b, segment))
            continue;

        juce::MemoryBlock tiff (b + segment.start + JpegSegments::exifHeaderSize, segment.size - JpegSegments::exifHeaderSize);

        if (! cutExifThumbnail (tiff))
            return keptText.isNotEmpty() ? keptText : juce::String ("the EXIF thumbnail could not be taken out");

        juce::MemoryBlock result;
        result.append (b, segment.start);
        const auto replacement = exifSegmentHolding (tiff);
        result.append (replacement.getData(), replacement.getSize());
        result.append (b + segment.start + segment.size, jpeg.getSize() - segment.start - segment.size);
        jpeg = std::move (result);
        break;
    }

    return keptText;
}

#pragma GCC diagnostic pop

} // namespace ochrella::imaging
