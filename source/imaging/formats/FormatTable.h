#pragma once

#include "imaging/formats/ImageFormat.h"

#include <filesystem>
#include <vector>

namespace ochrella::imaging
{

// Every format the program reads or writes, one row each, in the order a
// file's first bytes are tried against them. Adding a format is a row class
// in its folder, an id in FormatId and its place in this table's list; a
// FormatId without a row, or with two, does not compile.
class FormatTable
{
public:
    // The rows in the order files are recognised in.
    static const std::vector<const ImageFormat*>& rows();

    // The row of an id; nullptr for FormatId::none.
    static const ImageFormat* find (FormatId id) noexcept;

    // The first row whose sniff takes these first bytes of a file; nullptr
    // when none does.
    static const ImageFormat* sniff (const juce::uint8* header, size_t n) noexcept;

    // The row a file name's extension names (letter case ignored): what
    // follows the name's last dot, a hidden file's leading one included;
    // nullptr when there is no dot or no row has that extension.
    static const ImageFormat* forPath (const std::filesystem::path& file);

private:
    FormatTable() = delete;
};

} // namespace ochrella::imaging
