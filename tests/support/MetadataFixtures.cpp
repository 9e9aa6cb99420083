/*
 * Assembles test pictures from bytes and reads their orientation back from pixels. A TIFF
 * structure is written entry by entry, wrapped as a JPEG segment or a PNG chunk and spliced into
 * an encoded file, whose other bytes stay as they were. For the layouts, letters are painted as
 * coloured squares and recovered by sampling the square centres. Both directions use the same
 * colour table, so a turned picture reads as a different string.
 */
#include "MetadataFixtures.h"

#include <gtest/gtest.h>
#include <zlib.h>
#include <cstdlib>

using namespace ochrella::imaging;

namespace MetadataFixtures
{

juce::MemoryBlock encoded (const juce::Image& image, Format format)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE (ImageFileIO::encode (image, format, bytes));
    return bytes;
}

juce::MemoryBlock concat (std::initializer_list<juce::MemoryBlock> parts)
{
    juce::MemoryBlock all;
    for (auto& p : parts)
        all.append (p.getData(), p.getSize());
    return all;
}

juce::MemoryBlock tiffWith (const std::vector<Entry>& entries, juce::uint32 nextIfd, int claimedCount)
{
    juce::MemoryOutputStream out;
    out.write ("II*\0", 4);
    out.writeInt (8);
    // A claimed count above the real one makes the directory promise entries it does not hold; a
    // negative one means the real count.
    out.writeShort ((short) (claimedCount >= 0 ? claimedCount : (int) entries.size()));

    for (const auto& e : entries)
    {
        out.writeShort ((short) e.tag);
        out.writeShort ((short) e.type);
        out.writeInt ((int) e.count);
        out.writeInt ((int) e.value);
    }

    out.writeInt ((int) nextIfd);
    return out.getMemoryBlock();
}

juce::MemoryBlock tiffWithOrientation (juce::uint32 value)
{
    // Written low byte first, the second value becomes 41 62 63 00, a terminated string of four
    // bytes.
    return tiffWith ({ { 0x0112, shortType, 1, value }, { 0x010f, asciiType, 4, 0x00636241 /* "Abc" */ } });
}

juce::MemoryBlock jpegWithSegment (const juce::MemoryBlock& jpeg, juce::uint8 marker, const juce::MemoryBlock& payload)
{
    juce::MemoryOutputStream out;
    out.write (jpeg.getData(), 2);
    out.writeByte ((char) 0xff);
    out.writeByte ((char) marker);
    // The length counts its own two bytes but not the marker: a payload of 10 bytes is written as
    // 12.
    out.writeShortBigEndian ((short) (payload.getSize() + 2));
    out.write (payload.getData(), payload.getSize());
    out.write (static_cast<const char*> (jpeg.getData()) + 2, jpeg.getSize() - 2);
    return out.getMemoryBlock();
}

juce::MemoryBlock pngWithChunk (const juce::MemoryBlock& png, const char* type, const juce::MemoryBlock& data)
{
    // The 8-byte signature, then the whole IHDR: 4 bytes of length, 4 of type, 13 of data and 4 of
    // CRC.
    constexpr size_t afterHeader = 8 + 25;
    juce::MemoryBlock body (type, 4);
    body.append (data.getData(), data.getSize());

    juce::MemoryOutputStream out;
    out.write (png.getData(), afterHeader);
    out.writeIntBigEndian ((int) data.getSize());
    out.write (body.getData(), body.getSize());
    // A PNG chunk's CRC covers the type and the data but not the length, which is why those two
    // are joined first.
    out.writeIntBigEndian ((int) crc32 (0, static_cast<const Bytef*> (body.getData()), (uInt) body.getSize()));
    out.write (static_cast<const char*> (png.getData()) + afterHeader, png.getSize() - afterHeader);
    return out.getMemoryBlock();
}

juce::MemoryBlock withExif (const juce::MemoryBlock& file, Format format, const juce::MemoryBlock& tiff)
{
    return format == Format::jpeg ? jpegWithSegment (file, 0xe1, concat ({ bytesOf ("Exif\0\0", 6), tiff }))
                                  : pngWithChunk (file, "eXIf", tiff);
}

//==============================================================================
namespace
{
    juce::Colour colourOf (char letter)
    {
        const juce::String letters ("ABCDEF");
        const juce::Colour colours[] = { { 220, 30, 30 }, { 30, 220, 30 }, { 30, 30, 220 },
                                         { 220, 220, 30 }, { 220, 30, 220 }, { 30, 220, 220 } };
        // An unknown letter has index -1 and is painted in the first colour.
        return colours[juce::jmax (0, letters.indexOfChar (letter))];
    }
}

juce::Image blocksOf (const juce::String& layout)
{
    const auto rows = juce::StringArray::fromTokens (layout, "/", {});
    juce::Image image (juce::Image::RGB, rows[0].length() * block, rows.size() * block, true);
    juce::Graphics g (image);

    for (int y = 0; y < rows.size(); ++y)
        for (int x = 0; x < rows[y].length(); ++x)
        {
            g.setColour (colourOf ((char) rows[y][x]));
            g.fillRect (x * block, y * block, block, block);
        }

    return image;
}

juce::String layoutOf (const juce::Image& image)
{
    juce::StringArray rows;

    // Samples at 8, 24, 40 and so on, away from the edges.
    for (int y = block / 2; y < image.getHeight(); y += block)
    {
        juce::String row;

        for (int x = block / 2; x < image.getWidth(); x += block)
        {
            const auto seen = image.getPixelAt (x, y);
            juce::String letter ("?");

            for (char c : juce::String ("ABCDEF"))
            {
                const auto want = colourOf (c);
                // Table colours differ by 190 in at least one channel, so this tolerance absorbs
                // coding losses and still matches one letter at most.
                if (std::abs (seen.getRed() - want.getRed()) < 12 && std::abs (seen.getGreen() - want.getGreen()) < 12
                     && std::abs (seen.getBlue() - want.getBlue()) < 12)
                    letter = juce::String::charToString (c);
            }

            row += letter;
        }

        rows.add (row);
    }

    return rows.joinIntoString ("/");
}

ImageFileIO::LoadResult loadBytes (const juce::MemoryBlock& bytes)
{
    return ImageFileIO::loadFromMemory (bytes.getData(), bytes.getSize());
}

} // namespace MetadataFixtures
