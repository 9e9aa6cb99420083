#include "imaging/formats/heif/HeifLayout.h"

#include <cstring>
#include <vector>

namespace ochrella::imaging
{

namespace
{
// Sides are held within 32 bits, as the boxes hold them (an exponential
// Golomb code can say more); areas are compared as doubles, which hold
// every product of two such sides closely enough.
juce::int64 side (juce::uint64 v)   { return (juce::int64) juce::jmin<juce::uint64> (v, 0xffffffffu); }

double area (juce::int64 w, juce::int64 h)   { return (double) w * (double) h; }

// Reads an HEVC sequence parameter set (with its emulation prevention bytes)
// as far as the coded picture's size: ITU-T H.265, 7.3.2.2.
class SpsBits
{
public:
    SpsBits (const juce::uint8* nal, size_t size)
    {
        int zeros = 0;

        for (size_t i = 2; i < size; ++i)   // after the two-byte NAL unit header
        {
            if (zeros >= 2 && nal[i] == 3)
            {
                zeros = 0;
                continue;
            }

            rbsp.push_back (nal[i]);
            zeros = nal[i] == 0 ? zeros + 1 : 0;
        }
    }

    bool codedSize (juce::int64& width, juce::int64& height)
    {
        skip (4);
        const auto maxSubLayersMinus1 = (int) bits (3);
        skip (1 + 96);   // temporal id nesting; the general profile, tier and level
        bool profilePresent[8] = {}, levelPresent[8] = {};

        for (int i = 0; i < maxSubLayersMinus1; ++i)
        {
            profilePresent[i] = bits (1) != 0;
            levelPresent[i] = bits (1) != 0;
        }

        if (maxSubLayersMinus1 > 0)
            skip (2 * (8 - maxSubLayersMinus1));

        for (int i = 0; i < maxSubLayersMinus1; ++i)
            skip ((profilePresent[i] ? 88 : 0) + (levelPresent[i] ? 8 : 0));

        golomb();   // sps_seq_parameter_set_id

        if (golomb() == 3)   // chroma_format_idc
            skip (1);

        width = side ((juce::uint64) golomb());
        height = side ((juce::uint64) golomb());
        return ! overrun;
    }

private:
    juce::uint64 bits (int count)
    {
        juce::uint64 v = 0;

        for (int i = 0; i < count; ++i, ++position)
        {
            if (position / 8 >= rbsp.size())
                return overrun = true, 0;

            v = (v << 1) | (juce::uint64) ((rbsp[position / 8] >> (7 - position % 8)) & 1);
        }

        return v;
    }

    void skip (int count)   { bits (count); }

    juce::int64 golomb()
    {
        int zeros = 0;

        while (bits (1) == 0 && ! overrun && zeros < 32)
            ++zeros;

        return (juce::int64) ((((juce::uint64) 1 << zeros) - 1) + bits (zeros));
    }

    std::vector<juce::uint8> rbsp;
    size_t position = 0;
    bool overrun = false;
};

// The largest coded picture a sequence parameter set in one HEVC
// configuration box ('hvcC', its content from start to end) gives.
void largestCodedIn (const juce::uint8* bytes, size_t start, size_t end, juce::int64& width, juce::int64& height)
{
    const auto bigEndian = [bytes] (size_t at, int count)
    {
        size_t v = 0;

        for (int i = 0; i < count; ++i)
            v = (v << 8) | bytes[at + (size_t) i];

        return v;
    };

    auto at = start + 22;

    if (at >= end)
        return;

    const auto arrays = bytes[at++];

    for (int a = 0; a < arrays && at + 3 <= end; ++a)
    {
        const bool sps = (bytes[at] & 0x3f) == 33;
        const auto units = bigEndian (at + 1, 2);
        at += 3;

        for (size_t u = 0; u < units && at + 2 <= end; ++u)
        {
            const auto length = bigEndian (at, 2);
            at += 2;

            if (at + length > end)
                return;

            juce::int64 w = 0, h = 0;

            if (sps && SpsBits (bytes + at, length).codedSize (w, h) && area (w, h) > area (width, height))
                width = w, height = h;

            at += length;
        }
    }
}

// The boxes of the file's 'meta' box that say what sizes its items declare
// and where a grid's description is: enough of ISO/IEC 14496-12 and
// 23008-12 to read the size a grid of tiles makes, which libheif 1.15
// allocates whole before it compares it with the size the file declares.
class ItemBoxes
{
public:
    ItemBoxes (const juce::uint8* d, size_t n) : bytes (d), size (n) {}

    // Where the primary item's data are (its first extent), and whether it
    // is a grid; false when the boxes that would say are not there.
    bool primaryItem (size_t& offset, size_t& length, bool& grid)
    {
        size_t meta = 0, metaEnd = 0;

        if (! findBox (0, size, "meta", meta, metaEnd))
            return false;

        meta += 4;   // a full box
        size_t at = 0, end = 0;

        if (! findBox (meta, metaEnd, "pitm", at, end) || at + 6 > end)
            return false;

        const auto primary = number (at + 4, bytes[at] == 0 ? 2 : 4);
        grid = isGrid (meta, metaEnd, primary);
        return locate (meta, metaEnd, primary, offset, length) && offset <= size && length <= size - offset;
    }

    // Each size an 'ispe' box among the item properties (meta, iprp, ipco)
    // declares. Only those describe a picture: the same four letters
    // elsewhere in the file are data, and may say anything.
    template <typename Visit>
    void forEachDeclaredSize (Visit&& visit) const
    {
        forEachProperty ("ispe", [&] (size_t content, size_t contentEnd)
        {
            if (content + 12 <= contentEnd)
                visit (side (number (content + 4, 4)), side (number (content + 8, 4)));
        });
    }

    // Each box of that type among the item properties (meta, iprp, ipco),
    // as where its content begins and ends. Only those describe an item:
    // the same four letters in a picture's data may say anything.
    template <typename Visit>
    void forEachProperty (const char* type, Visit&& visit) const
    {
        forEachPropertyBox ([&] (const juce::uint8* boxType, size_t content, size_t contentEnd)
        {
            if (std::memcmp (boxType, type, 4) == 0)
                visit (content, contentEnd);
        });
    }

    // Every item property box in order: its type, where its content begins and ends.
    template <typename Visit>
    void forEachPropertyBox (Visit&& visit) const
    {
        size_t meta = 0, metaEnd = 0, at = 0, end = 0, properties = 0, propertiesEnd = 0;

        if (! findBox (0, size, "meta", meta, metaEnd) || meta + 4 > metaEnd
             || ! findBox (meta + 4, metaEnd, "iprp", at, end) || ! findBox (at, end, "ipco", properties, propertiesEnd))
            return;

        for (size_t content = 0, contentEnd = 0; findBox (properties, propertiesEnd, nullptr, content, contentEnd); properties = contentEnd)
            visit (bytes + properties + 4, content, contentEnd);   // the first box from there: its type
    }

    // The primary item's grid size; false when it is not a grid.
    bool read (juce::int64& width, juce::int64& height)
    {
        size_t offset = 0, length = 0;
        bool grid = false;

        if (! primaryItem (offset, length, grid) || ! grid || length < 8)
            return false;

        const bool wide = (bytes[offset + 1] & 1) != 0;

        if (length < (size_t) (wide ? 12 : 8))
            return false;

        width = side (number (offset + 4, wide ? 4 : 2));
        height = side (number (offset + 4 + (wide ? 4 : 2), wide ? 4 : 2));
        return true;
    }

private:
    size_t number (size_t at, int count) const
    {
        size_t v = 0;

        for (int i = 0; i < count; ++i)
            v = (v << 8) | (at + (size_t) i < size ? bytes[at + (size_t) i] : 0);

        return v;
    }

    // The first box of that type (of any, for nullptr) among the boxes from
    // start to end: where its content begins and ends.
    bool findBox (size_t start, size_t end, const char* type, size_t& content, size_t& contentEnd) const
    {
        for (auto at = start; at + 8 <= end;)
        {
            auto boxSize = number (at, 4);
            size_t header = 8;

            if (boxSize == 1 && at + 16 <= end)
                boxSize = number (at + 8, 8), header = 16;
            else if (boxSize == 0)
                boxSize = end - at;

            if (boxSize < header || boxSize > end - at)
                return false;

            if (type == nullptr || std::memcmp (bytes + at + 4, type, 4) == 0)
            {
                content = at + header;
                contentEnd = at + boxSize;
                return true;
            }

            at += boxSize;
        }

        return false;
    }

    bool isGrid (size_t meta, size_t metaEnd, size_t item) const
    {
        size_t at = 0, end = 0;

        if (! findBox (meta, metaEnd, "iinf", at, end))
            return false;

        at += 4 + (bytes[at] == 0 ? 2 : 4);

        for (size_t content = 0, contentEnd = 0; findBox (at, end, "infe", content, contentEnd); at = contentEnd)
        {
            const auto version = bytes[content];
            const int idBytes = version == 2 ? 2 : 4;

            if (version < 2 || content + 10 + (size_t) idBytes > contentEnd)
                continue;

            if (number (content + 4, idBytes) == item)
                return std::memcmp (bytes + content + 4 + (size_t) idBytes + 2, "grid", 4) == 0;
        }

        return false;
    }

    // The first extent of the item, in the file (construction method 0) or
    // in the 'idat' box (1).
    bool locate (size_t meta, size_t metaEnd, size_t item, size_t& offset, size_t& length) const
    {
        size_t at = 0, end = 0;

        if (! findBox (meta, metaEnd, "iloc", at, end) || at + 8 > end)
            return false;

        const auto version = bytes[at];
        const int offsetSize = bytes[at + 4] >> 4, lengthSize = bytes[at + 4] & 15, baseSize = bytes[at + 5] >> 4;
        const int indexSize = version == 1 || version == 2 ? bytes[at + 5] & 15 : 0;
        const int idBytes = version < 2 ? 2 : 4;
        const auto items = number (at + 6, idBytes);
        at += 6 + (size_t) idBytes;

        for (size_t i = 0; i < items && at < end; ++i)
        {
            const auto id = number (at, idBytes);
            at += (size_t) idBytes;
            const auto method = version == 1 || version == 2 ? number (at, 2) & 15 : 0;
            at += (version == 1 || version == 2 ? 2 : 0) + 2;
            const auto base = number (at, baseSize);
            at += (size_t) baseSize;
            const auto extents = number (at, 2);
            at += 2;

            for (size_t e = 0; e < extents && at < end; ++e)
            {
                at += (size_t) indexSize;
                const auto extentOffset = number (at, offsetSize);
                const auto extentLength = number (at + (size_t) offsetSize, lengthSize);
                at += (size_t) (offsetSize + lengthSize);

                if (id != item || e > 0)
                    continue;

                size_t idat = 0, idatEnd = 0;

                if (method == 1 && ! findBox (meta, metaEnd, "idat", idat, idatEnd))
                    return false;

                offset = (method == 1 ? idat : 0) + base + extentOffset;
                length = extentLength;
                return method == 0 || method == 1;
            }
        }

        return false;
    }

    const juce::uint8* bytes;
    const size_t size;
};

// The largest frame an AV1 sequence header among these OBUs allows
// (the AV1 bitstream format, section 5.5); false when there is none.
bool av1CodedSize (const juce::uint8* data, size_t size, juce::int64& width, juce::int64& height)
{
    size_t position = 0, end = 0;
    bool overrun = false;

    const auto bits = [&] (int count) -> juce::uint64
    {
        juce::uint64 v = 0;

        for (int i = 0; i < count; ++i, ++position)
        {
            if (position / 8 >= end)
                return overrun = true, 0;

            v = (v << 1) | (juce::uint64) ((data[position / 8] >> (7 - position % 8)) & 1);
        }

        return v;
    };

    for (size_t at = 0; at < size;)
    {
        const auto header = data[at];
        const auto type = (header >> 3) & 15;
        size_t payload = at + 1 + ((header & 4) != 0 ? 1 : 0), obuSize = size - juce::jmin (size, payload);

        if ((header & 2) != 0)   // a size field, LEB128
        {
            obuSize = 0;

            for (int i = 0; i < 8 && payload < size; ++i)
            {
                const auto byte = data[payload++];
                obuSize |= (size_t) (byte & 0x7f) << (7 * i);

                if ((byte & 0x80) == 0)
                    break;
            }
        }

        if (payload > size || obuSize > size - payload)
            return false;

        if (type == 1)   // OBU_SEQUENCE_HEADER
        {
            position = payload * 8;
            end = payload + obuSize;
            bits (3);   // seq_profile
            bits (1);   // still_picture

            if (bits (1) != 0)   // reduced_still_picture_header
            {
                bits (5);
            }
            else
            {
                const bool timing = bits (1) != 0;
                bool decoderModel = false;
                int bufferDelayLength = 0;

                if (timing)
                {
                    bits (64);

                    if (bits (1) != 0)   // equal_picture_interval: uvlc
                    {
                        int zeros = 0;

                        while (bits (1) == 0 && ! overrun && zeros < 32)
                            ++zeros;

                        bits (zeros);
                    }

                    decoderModel = bits (1) != 0;

                    if (decoderModel)
                    {
                        bufferDelayLength = (int) bits (5) + 1;
                        bits (32 + 5 + 5);
                    }
                }

                const bool initialDisplayDelay = bits (1) != 0;
                const auto operatingPoints = (int) bits (5) + 1;

                for (int i = 0; i < operatingPoints && ! overrun; ++i)
                {
                    bits (12);

                    if (bits (5) > 7)
                        bits (1);

                    if (decoderModel && bits (1) != 0)
                        bits (2 * bufferDelayLength + 1);

                    if (initialDisplayDelay && bits (1) != 0)
                        bits (4);
                }
            }

            const auto widthBits = (int) bits (4) + 1, heightBits = (int) bits (4) + 1;
            const auto w = (juce::int64) bits (widthBits) + 1, h = (juce::int64) bits (heightBits) + 1;

            if (overrun)
                return false;

            width = w;
            height = h;
            return true;
        }

        at = payload + obuSize;
    }

    return false;
}

} // namespace

HeifLayout::DeclaredSizes HeifLayout::declaredSizes() const
{
    DeclaredSizes found;

    ItemBoxes (bytes, length).forEachDeclaredSize ([&found] (juce::int64 w, juce::int64 h)
    {
        if (area (w, h) > area (found.largestWidth, found.largestHeight))
            found.largestWidth = w, found.largestHeight = h;

        if (w > 0 && h > 0 && (found.smallestWidth == 0 || area (w, h) < area (found.smallestWidth, found.smallestHeight)))
            found.smallestWidth = w, found.smallestHeight = h;
    });

    return found;
}

bool HeifLayout::largestHevcCodedSize (juce::int64& width, juce::int64& height) const
{
    width = height = 0;
    ItemBoxes (bytes, length).forEachProperty ("hvcC", [&] (size_t content, size_t contentEnd)
    {
        largestCodedIn (bytes, content, contentEnd, width, height);
    });
    return width > 0 && height > 0;
}

bool HeifLayout::primaryItem (size_t& offset, size_t& size, bool& grid) const
{
    return ItemBoxes (bytes, length).primaryItem (offset, size, grid);
}

bool HeifLayout::primaryAv1CodedSize (juce::int64& width, juce::int64& height) const
{
    size_t offset = 0, size = 0;
    bool grid = false;
    return primaryItem (offset, size, grid) && ! grid && av1CodedSize (bytes + offset, size, width, height);
}

bool HeifLayout::gridSize (juce::int64& width, juce::int64& height) const
{
    return ItemBoxes (bytes, length).read (width, height);
}

HeifLayout::CodecConfiguration HeifLayout::codecConfiguration() const
{
    CodecConfiguration found;
    const ItemBoxes boxes (bytes, length);

    boxes.forEachProperty ("av1C", [&found] (size_t, size_t) { found.av1 = true; });

    bool decided = false;

    boxes.forEachPropertyBox ([&] (const juce::uint8* type, size_t content, size_t contentEnd)
    {
        static constexpr int hevcSubsampling[] = { 0, 420, 422, 444 };

        if (decided)
            return;

        if (std::memcmp (type, "hvcC", 4) == 0 && content + 17 <= contentEnd)
        {
            if (const auto format = bytes[content + 16] & 3; format != 0)   // 0: monochrome
                found.chromaSubsampling = hevcSubsampling[format], decided = true;
        }
        else if (std::memcmp (type, "av1C", 4) == 0 && content + 3 <= contentEnd)
        {
            const auto flags = bytes[content + 2];
            const bool x = (flags & 0x08) != 0, y = (flags & 0x04) != 0;

            if ((flags & 0x10) == 0)   // not monochrome
                found.chromaSubsampling = x && y ? 420 : x ? 422 : 444, decided = true;
        }
    });

    return found;
}

} // namespace ochrella::imaging
