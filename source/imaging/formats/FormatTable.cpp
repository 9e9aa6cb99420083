/*
 * Holds one constant object per format and finds it by id, by a file's first bytes or by its
 * extension. The objects live in a single tuple; rows() lists pointers to them in recognition
 * order and rowsById() indexes the same pointers by id, so a format has the same address whichever
 * way it is found. The order of the tuple decides which row wins when several accept a header or
 * an extension.
 */
#include "imaging/formats/FormatTable.h"
#include "imaging/formats/gif/GifFormat.h"
#include "imaging/formats/heif/AvifFormat.h"
#include "imaging/formats/heif/HeifFormat.h"
#include "imaging/formats/jpeg/JpegFormat.h"
#include "imaging/formats/jxl/JxlFormat.h"
#include "imaging/formats/png/PngFormat.h"
#include "imaging/formats/tiff/TiffFormat.h"
#include "imaging/formats/webp/WebpFormat.h"

#include <array>
#include <cctype>
#include <tuple>

namespace ochrella::imaging
{

namespace
{
// The table, in the order files are recognised in (the framework's order
// for the first three). HEIF comes before AVIF: its row takes the generic
// brands, and libheif decodes either from them.
using Rows = std::tuple<PngFormat, JpegFormat, GifFormat, TiffFormat, WebpFormat, HeifFormat, AvifFormat, JxlFormat>;

// Ids run from 1 to idCount without gaps, which lets them serve as array indexes.
constexpr auto idCount = (size_t) FormatId::end - 1;   // none is no format

template <typename... Row>
constexpr bool eachIdHasOneRow (const std::tuple<Row...>*)
{
    constexpr FormatId ids[] = { Row::id... };

    for (size_t id = 1; id <= idCount; ++id)
    {
        int rows = 0;

        for (auto rowId : ids)
            rows += (size_t) rowId == id ? 1 : 0;

        if (rows != 1)
            return false;
    }

    // The loop has found one row for each id; equal counts then rule out an extra row whose id is
    // none or end.
    return sizeof... (Row) == idCount;
}

static_assert (eachIdHasOneRow (static_cast<const Rows*> (nullptr)),
               "every FormatId but none and end needs exactly one row in FormatTable's list");

const Rows& rowObjects()
{
    // Built on first use and kept until the program ends, so the pointers handed out stay valid.
    static const Rows rows;
    return rows;
}

const std::array<const ImageFormat*, idCount + 1>& rowsById()
{
    static const auto byId = std::apply ([] (const auto&... row)
    {
        // Starts as all nullptr, and no row fills slot 0: that is the answer for FormatId::none.
        std::array<const ImageFormat*, idCount + 1> table {};
        ((table[(size_t) row.id] = &row), ...);
        return table;
    }, rowObjects());

    return byId;
}
} // namespace

const std::vector<const ImageFormat*>& FormatTable::rows()
{
    static const auto list = std::apply ([] (const auto&... row)
    {
        return std::vector<const ImageFormat*> { &row... };
    }, rowObjects());

    return list;
}

const ImageFormat* FormatTable::find (FormatId id) noexcept
{
    const auto index = (size_t) id;
    // The size check also turns end, or a number cast to FormatId, into nullptr.
    return index < rowsById().size() ? rowsById()[index] : nullptr;
}

const ImageFormat* FormatTable::sniff (const juce::uint8* header, size_t n) noexcept
{
    for (const auto* row : rows())
        if (row->sniff (header, n))
            return row;

    return nullptr;
}

const ImageFormat* FormatTable::forPath (const std::filesystem::path& file)
{
    // Copied on purpose: filename() is a temporary, and a reference into it would dangle.
    const auto name = file.filename().native();
    const auto dot = name.rfind ('.');

    if (dot == std::string::npos)
        return nullptr;

    auto extension = name.substr (dot + 1);

    // The cast is needed because tolower is undefined for negative char values, which bytes above
    // 0x7f can be.
    for (auto& c : extension)
        c = (char) std::tolower ((unsigned char) c);

    for (const auto* row : rows())
        for (const auto& known : row->facts.extensions)
            if (extension == known.toRawUTF8())
                return row;

    return nullptr;
}

} // namespace ochrella::imaging
