#include "image/ImageMetadata.h"
#include "files/PathNames.h"
#include "image/ImageOrientation.h"

#include <cmath>
#include <mutex>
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

// The tags of wanted that written lacks: exiv2 leaves out, without a word,
// large tags of EXIF too large for a JPEG segment. Empty when none, else which.
juce::String exifLeftOut (const Exiv2::ExifData& wanted, const Exiv2::ExifData& written)
{
    juce::StringArray missing;

    for (const auto& datum : wanted)
        if (written.findKey (Exiv2::ExifKey (datum.key())) == written.end())
            missing.addIfNotAlreadyThere (datum.key());

    if (missing.isEmpty())
        return {};

    if (missing.size() == 1)
        return "the EXIF tag " + missing[0] + " is too large to carry";

    const int shown = juce::jmin (3, missing.size());
    return juce::String (missing.size()) + " EXIF tags are too large to carry ("
             + juce::StringArray (missing.begin(), shown).joinIntoString (", ")
             + (missing.size() > shown ? ", ...)" : ")");
}

// Has exiv2 write the metadata set on image into its file in memory, and
// takes that file into encoded when it reads back whole; the EXIF wanted
// there (when given) is compared with what was written, and leftOut says
// which tags did not go. May throw.
bool writeAndTake (Exiv2::Image& image, juce::MemoryBlock& encoded, juce::String& reason,
                   const Exiv2::ExifData* exifWanted = nullptr, juce::String* leftOut = nullptr)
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
    Exiv2::ExifData exifWritten;

    if (! readsBackWhole (result, exifWanted != nullptr ? &exifWritten : nullptr))
    {
        reason = "the metadata could not be written";
        return false;
    }

    if (exifWanted != nullptr && leftOut != nullptr)
        *leftOut = exifLeftOut (*exifWanted, exifWritten);

    encoded = std::move (result);
    return true;
}

// Where a JPEG's first scan starts: exiv2 reads its metadata from the
// segments before it. The whole file when its markers cannot be followed.
size_t jpegHeaderLength (const juce::MemoryBlock& jpeg)
{
    const auto* b = static_cast<const juce::uint8*> (jpeg.getData());
    const auto size = jpeg.getSize();
    size_t pos = 2;

    while (pos + 4 <= size && b[pos] == 0xff && b[pos + 1] != 0xff)
    {
        if (b[pos + 1] == 0xda)
            return pos + 4;

        pos += 2 + (((size_t) b[pos + 2] << 8) | b[pos + 3]);
    }

    return size;
}

bool hasThumbnail (const Exiv2::ExifData& exif)
{
    for (const auto& datum : exif)
        if (datum.groupName() == "Thumbnail")
            return true;

    return false;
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

    bool isEmpty() const   { return exif.empty() && iptc.empty() && xmp.empty() && iccProfile.isEmpty(); }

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
        if (e.code() != Exiv2::kerFileContainsUnknownImageType)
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

    try
    {
        auto image = Exiv2::ImageFactory::open (static_cast<const Exiv2::byte*> (encoded.getData()), (long) encoded.getSize());

        auto exif = contents->exif;
        describeUprightExif (exif, width, height);

        // A TIFF copy's storage tags (a JPEG source's YCbCrPositioning among
        // them) are its encoder's, which exiv2 keeps: none is left out.
        if (image->mimeType() == "image/tiff")
            dropTiffStorageTags (exif);

        auto xmp = contents->xmp;
        describeUprightXmp (xmp, width, height);

        image->setExifData (exif);
        image->setIptcData (contents->iptc);
        image->setXmpData (xmp);

        if (! contents->iccProfile.isEmpty())
        {
            Exiv2::DataBuf profile (static_cast<const Exiv2::byte*> (contents->iccProfile.getData()),
                                    (long) contents->iccProfile.getSize());
            image->setIccProfile (profile, true);
        }

        if (! writeAndTake (*image, encoded, reason, &exif, leftOutHere))
            return false;

        if (image->mimeType() == "image/png")
            nameUnnamedPngProfile (encoded);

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

void ImageMetadata::useProfileIfNone (const juce::MemoryBlock& profile)
{
    if (profile.isEmpty() || problem.isNotEmpty() || (contents != nullptr && ! contents->iccProfile.isEmpty()))
        return;

    if (contents == nullptr)
        contents = std::make_unique<Contents>();

    contents->iccProfile = profile;
}

bool ImageMetadata::toBlocks (int width, int height, MetadataBlocks& blocks, juce::String& reason) const
{
    blocks = {};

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
            Exiv2::Blob blob;
            Exiv2::ExifParser::encode (blob, Exiv2::littleEndian, exif);
            blocks.exif.replaceAll (blob.data(), blob.size());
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

bool ImageMetadata::dropExifThumbnail (juce::MemoryBlock& jpeg, juce::String& reason)
{
    prepareExiv2();

    try
    {
        // Read from the segments before the picture: exiv2 copies what it
        // opens, and the picture is most of the file.
        {
            const ErrorWatch watch;
            auto header = Exiv2::ImageFactory::open (static_cast<const Exiv2::byte*> (jpeg.getData()), (long) jpegHeaderLength (jpeg));
            header->readMetadata();

            if (watch.anyReported())
            {
                reason = "the metadata are damaged";
                return false;
            }

            if (! hasThumbnail (header->exifData()))
                return true;
        }

        auto image = Exiv2::ImageFactory::open (static_cast<const Exiv2::byte*> (jpeg.getData()), (long) jpeg.getSize());
        image->readMetadata();

        // Everything else is written back as it was read.
        auto exif = image->exifData();
        Exiv2::ExifThumb (exif).erase();
        image->setExifData (exif);
        return writeAndTake (*image, jpeg, reason);
    }
    catch (const Exiv2::AnyError& e)
    {
        reason = e.code() == Exiv2::kerTooLargeJpegSegment ? writeFailureText (e) : juce::String ("the metadata are damaged");
    }
    catch (...)
    {
        reason = "the metadata are damaged";
    }

    return false;
}

#pragma GCC diagnostic pop
