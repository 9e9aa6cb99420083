#include "imaging/settings/SettingsFileCodec.h"
#include "imaging/settings/XmlSafetyScanner.h"

#include <cstring>
#include <filesystem>
#include <limits>

namespace ochrella::imaging
{

using namespace juce;

namespace
{
    // Reading a file that is a FIFO or a device could block for ever or never
    // end; only regular files (or links to them) are read.
    bool isRegularFile (const File& f)
    {
        std::error_code error;
        return std::filesystem::is_regular_file (f.getFullPathName().toStdString(), error);
    }

    // Reads the file's first 'limit' bytes (all of a file of normal size).
    // False if it cannot be opened.
    bool readRegularFileStart (const File& f, size_t limit, MemoryBlock& result)
    {
        if (f.isDirectory() || ! isRegularFile (f))
            return false;

        FileInputStream in (f);

        if (! in.openedOk())
            return false;

        in.readIntoMemoryBlock (result, (ssize_t) limit);
        return true;
    }

    // The framework's String keeps UTF-8 bytes as they came, but counts and
    // writes them by decoding: OutputStream::writeString writes as many raw
    // bytes as the decoded text needs, so an ill-formed text (a stray
    // continuation byte, an overlong zero) loses or shifts its terminating
    // zero and breaks the structure of the file. Texts are therefore made
    // well-formed on the way in and out: every well-formed, shortest-form
    // sequence of a Unicode scalar value is kept, every other byte becomes
    // U+FFFD.
    std::string wellFormedUtf8 (const char* data, size_t numBytes)
    {
        static const char replacement[] = "\xef\xbf\xbd";
        std::string result;
        result.reserve (numBytes);
        size_t i = 0;

        while (i < numBytes)
        {
            const auto lead = (uint8) data[i];

            if (lead < 0x80)
            {
                result += (char) lead;
                ++i;
                continue;
            }

            size_t length = 0;
            uint32 codePoint = 0, smallest = 0;

            if ((lead & 0xe0) == 0xc0)       { length = 2; codePoint = lead & 0x1fu; smallest = 0x80; }
            else if ((lead & 0xf0) == 0xe0)  { length = 3; codePoint = lead & 0x0fu; smallest = 0x800; }
            else if ((lead & 0xf8) == 0xf0)  { length = 4; codePoint = lead & 0x07u; smallest = 0x10000; }

            bool wellFormed = length > 0 && i + length <= numBytes;

            for (size_t k = 1; wellFormed && k < length; ++k)
            {
                const auto next = (uint8) data[i + k];
                wellFormed = (next & 0xc0) == 0x80;
                codePoint = (codePoint << 6) | (next & 0x3fu);
            }

            wellFormed = wellFormed && codePoint >= smallest && codePoint <= 0x10ffff
                           && (codePoint < 0xd800 || codePoint > 0xdfff);

            if (wellFormed)
            {
                result.append (data + i, length);
                i += length;
            }
            else
            {
                result += replacement;
                ++i;
            }
        }

        return result;
    }

    String wellFormedString (const char* data, size_t numBytes)
    {
        const auto bytes = wellFormedUtf8 (data, numBytes);
        return String (CharPointer_UTF8 (bytes.c_str()), CharPointer_UTF8 (bytes.c_str() + bytes.size()));
    }

    String wellFormedString (const String& text)
    {
        const auto* raw = text.toRawUTF8();
        return wellFormedString (raw, std::strlen (raw));
    }

    // Text of a whole file: UTF-16 with a byte-order mark, or else UTF-8 (an
    // optional byte-order mark skipped); it ends at the first zero byte.
    String decodeTextOf (const uint8* data, size_t numBytes)
    {
        if (numBytes >= 2 && ((data[0] == 0xfe && data[1] == 0xff) || (data[0] == 0xff && data[1] == 0xfe)))
            return wellFormedString (String::createStringFromData (data, (int) numBytes));

        if (numBytes >= 3 && data[0] == 0xef && data[1] == 0xbb && data[2] == 0xbf)
        {
            data += 3;
            numBytes -= 3;
        }

        const auto* text = reinterpret_cast<const char*> (data);
        const auto* end = static_cast<const char*> (std::memchr (text, 0, numBytes));
        return wellFormedString (text, end != nullptr ? (size_t) (end - text) : numBytes);
    }

    //==============================================================================
    // Reading of the plain binary form, byte by byte, so that memory grows only
    // with the data actually present, never with a count read from the file.
    class BoundedReader
    {
    public:
        BoundedReader (InputStream& source, int64 maxBytes) : in (source), remaining (maxBytes) {}

        bool isExhausted()      { return remaining <= 0 || in.isExhausted(); }

        // 0 when fewer than four bytes are left (those are consumed all the same).
        int readInt()
        {
            uint8 bytes[4] = {};

            for (auto& b : bytes)
            {
                const auto c = readByte();

                if (c < 0)
                    return 0;

                b = (uint8) c;
            }

            return (int) ByteOrder::littleEndianInt (bytes);
        }

        // The bytes up to the next zero byte, or to the end, taken as UTF-8.
        String readText()
        {
            buffer.clear();

            for (;;)
            {
                const auto c = readByte();

                if (c <= 0)
                    break;

                buffer.push_back ((char) c);
            }

            return wellFormedString (buffer.data(), buffer.size());
        }

    private:
        int readByte()
        {
            if (remaining <= 0)
                return -1;

            char c = 0;

            if (in.read (&c, 1) != 1)
            {
                remaining = 0;
                return -1;
            }

            --remaining;
            return (uint8) c;
        }

        InputStream& in;
        int64 remaining;
        std::vector<char> buffer;
    };

    //==============================================================================
    uint32 adler32 (const uint8* data, size_t numBytes)
    {
        uint32 a = 1, b = 0;

        for (size_t i = 0; i < numBytes; ++i)
        {
            a = (a + data[i]) % 65521u;
            b = (b + a) % 65521u;
        }

        return (b << 16) | a;
    }

    // The compressed form is recognised only when bytes 0-3 are "CPRP", bytes
    // 4-5 are a valid zlib header (deflate, no preset dictionary), and the
    // stream decompresses either beyond the size bound without an error, or
    // completely to data whose Adler-32 checksum equals the file's last four
    // bytes, the zlib trailer. A plain binary file would need a count of
    // 0x50525043 entries followed by a genuine zlib stream to pass, which no
    // real settings file has; anything else falls back to the plain form.
    bool decompressIfCompressedForm (const uint8* data, size_t numBytes, MemoryBlock& result)
    {
        constexpr size_t smallestZlibStream = 8;

        if (numBytes < 4 + smallestZlibStream
             || (int) ByteOrder::littleEndianInt (data) != SettingsFileCodec::magicNumberCompressed)
            return false;

        const auto cmf = (unsigned) data[4], flg = (unsigned) data[5];

        if ((cmf & 0x0f) != 8 || (cmf >> 4) > 7 || ((cmf << 8) | flg) % 31 != 0 || (flg & 0x20) != 0)
            return false;

        MemoryInputStream source (data + 4, numBytes - 4, false);
        GZIPDecompressorInputStream unzipped (source);
        MemoryOutputStream output;
        const auto limit = (int64) SettingsFileCodec::maxDataBytes;

        while (output.getDataSize() <= (size_t) limit)
        {
            char chunk[8192];
            const auto numRead = unzipped.read (chunk, (int) sizeof (chunk));

            if (numRead <= 0)
                break;

            output.write (chunk, (size_t) numRead);
        }

        const auto beyondBound = output.getDataSize() > (size_t) limit;
        const auto checksumOfTrailer = ByteOrder::bigEndianInt (data + numBytes - 4);

        if (! beyondBound
             && adler32 (static_cast<const uint8*> (output.getData()), output.getDataSize()) != checksumOfTrailer)
            return false;

        result.replaceAll (output.getData(), jmin (output.getDataSize(), (size_t) limit));
        return true;
    }

    // An optional byte-order mark and white space, then '<'.
    bool looksLikeXml (const uint8* data, size_t numBytes)
    {
        if (numBytes >= 2 && ((data[0] == 0xfe && data[1] == 0xff) || (data[0] == 0xff && data[1] == 0xfe)))
            return true;

        size_t i = (numBytes >= 3 && data[0] == 0xef && data[1] == 0xbb && data[2] == 0xbf) ? 3 : 0;

        while (i < numBytes && CharacterFunctions::isWhitespace ((char) data[i]))
            ++i;

        return i < numBytes && data[i] == '<';
    }

    // An element's document text on one line, with the XML declaration: what
    // XmlElement writes with TextFormat::singleLine(). That format itself
    // cannot be used: for an element child that follows text it switches back
    // to indented writing and then writes its null line break, which crashes.
    // The element is written indented with a marker for the line breaks, and
    // each marker is removed with the indentation after it; attribute lines
    // are never wrapped. Written text never holds the marker (control
    // characters are escaped) and element names cannot.
    String oneLineDocument (const XmlElement& element)
    {
        constexpr char lineBreakMarker = '\x01';
        const char lineBreak[] = { lineBreakMarker, 0 };

        XmlElement::TextFormat format;
        format.addDefaultHeader = false;
        format.newLineChars = lineBreak;
        format.lineWrapLength = std::numeric_limits<int>::max();

        const auto indented = element.toString (format);
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

        for (auto* c = indented.toRawUTF8(); *c != 0; ++c)
        {
            if (*c != lineBreakMarker)
            {
                text += *c;
                continue;
            }

            while (c[1] == ' ')
                ++c;
        }

        return String (CharPointer_UTF8 (text.c_str()));
    }

}

//==============================================================================
bool SettingsFileCodec::readFileStart (const File& file, size_t limit, MemoryBlock& result)
{
    return readRegularFileStart (file, limit, result);
}

String SettingsFileCodec::decodeText (const void* data, size_t numBytes)
{
    return decodeTextOf (static_cast<const uint8*> (data), numBytes);
}

std::string SettingsFileCodec::toWellFormedUtf8 (const char* data, size_t numBytes)
{
    return wellFormedUtf8 (data, numBytes);
}

String SettingsFileCodec::toWellFormedString (const String& text)
{
    return wellFormedString (text);
}

// The three forms are told apart as follows; the plain binary form has no
// marker, so it is what remains:
//  1. "CPRP" followed by a verified zlib stream (see decompressIfCompressedForm)
//     is the compressed form. As a plain binary count, "CPRP" would announce
//     1,347,571,779 entries.
//  2. Text that begins, after an optional byte-order mark and white space,
//     with '<' and parses completely as a document whose root is PROPERTIES
//     is the XML form. The text ends at the first zero byte, and every count
//     below 16,843,009 (0x01010101) has a zero among its four bytes, so no
//     plain binary file of fewer entries can parse as a document.
//  3. Everything else, including every file that fails 1 or 2, is read as the
//     plain binary form, exactly as readBinary describes.
void SettingsFileCodec::read (const void* data, size_t numBytes, const Put& put)
{
    numBytes = jmin (numBytes, (size_t) maxDataBytes);
    const auto* bytes = static_cast<const uint8*> (data);

    MemoryBlock unzipped;

    if (decompressIfCompressedForm (bytes, numBytes, unzipped))
    {
        MemoryInputStream in (unzipped, false);
        readBinary (in, put);
        return;
    }

    if (looksLikeXml (bytes, numBytes)
         && readXml (decodeTextOf (bytes, numBytes), put))
        return;

    MemoryInputStream in (bytes, numBytes, false);
    readBinary (in, put);
}

void SettingsFileCodec::readBinary (InputStream& input, const Put& put)
{
    BufferedInputStream buffered (input, 2048);
    BoundedReader in (buffered, maxDataBytes);

    const auto numEntries = in.readInt();

    for (int i = 0; i < numEntries && i < maxEntries && ! in.isExhausted(); ++i)
    {
        const auto key = in.readText();
        const auto value = in.readText();

        if (key.isNotEmpty())
            put (key, value);
    }
}

bool SettingsFileCodec::readXml (const String& text, const Put& put)
{
    const auto document = parseXmlDocument (text);

    if (document == nullptr || ! document->getTagName().equalsIgnoreCase (fileTag))
        return false;

    int numRead = 0;

    for (auto* e : document->getChildIterator())
    {
        if (! e->getTagName().equalsIgnoreCase (valueTag))
            continue;

        if (++numRead > maxEntries)
            break;

        const auto key = e->getStringAttribute (nameAttribute);

        if (key.isEmpty())
            continue;

        if (auto* child = e->getFirstChildElement())
            put (key, oneLineDocument (*child));
        else
            put (key, e->getStringAttribute (valueAttribute));
    }

    return true;
}

std::unique_ptr<XmlElement> SettingsFileCodec::parseXmlDocument (const String& text)
{
    if (! XmlSafetyScanner (text.toRawUTF8(), maxXmlDepth).isSafe())
        return {};

    return XmlDocument (text).getDocumentElement();
}

} // namespace ochrella::imaging
