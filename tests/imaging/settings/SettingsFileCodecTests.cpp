// What the settings file's reader takes from a file's content: the bounds
// that keep a damaged or foreign file from costing unbounded memory.
#include "imaging/settings/SettingsFileCodec.h"

#include <gtest/gtest.h>
#include <climits>
#include <string>
#include <utility>
#include <vector>

using namespace ochrella::imaging;
using namespace juce;

namespace
{
    using Table = std::vector<std::pair<std::string, std::string>>;

    // Every pair read from bytes, in the file's order.
    Table tableRead (const std::string& bytes)
    {
        Table table;
        SettingsFileCodec::read (bytes.data(), bytes.size(), [&table] (const String& key, const String& value)
        {
            table.emplace_back (key.toStdString(), value.toStdString());
        });
        return table;
    }

    // The plain binary form built by hand, independently of the writer.
    std::string int32le (int32_t n)
    {
        const auto u = (uint32_t) n;
        return { (char) (u & 0xff), (char) ((u >> 8) & 0xff), (char) ((u >> 16) & 0xff), (char) ((u >> 24) & 0xff) };
    }

    std::string text (const std::string& s)    { return s + std::string (1, '\0'); }
}

TEST (SettingsFileCodec, ManyDistinctKeysAreReadOnlyUpToTheEntryBound)
{
    std::string bytes = int32le (INT_MAX);

    for (int i = 0; i < SettingsFileCodec::maxEntries + 500; ++i)
        bytes += text ("key" + std::to_string (i)) + text ("v");

    const auto table = tableRead (bytes);
    ASSERT_EQ (table.size(), (size_t) SettingsFileCodec::maxEntries);
    EXPECT_EQ (table.back().first, "key" + std::to_string (SettingsFileCodec::maxEntries - 1));
}

TEST (SettingsFileCodec, CompressedBombIsInflatedOnlyUpToTheBound)
{
    MemoryOutputStream bomb;
    bomb.writeInt ((int) ByteOrder::makeInt ('C', 'P', 'R', 'P'));
    {
        GZIPCompressorOutputStream zipped (bomb, 9);
        zipped.writeInt (INT_MAX);
        std::vector<char> ones (1 << 20, '1');

        for (int i = 0; i < 16; ++i)
            zipped.write (ones.data(), ones.size());
    }
    const auto table = tableRead (std::string (static_cast<const char*> (bomb.getData()), bomb.getDataSize()));
    ASSERT_EQ (table.size(), 1u);
    EXPECT_EQ (table[0].first.size(), (size_t) SettingsFileCodec::maxDataBytes - 4);
}
