#include "imaging/files/ByteSource.h"
#include "TestHelpers.h"

#include <cstring>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

using namespace ochrella::imaging;

namespace
{
const juce::uint8 tenBytes[] = { 10, 11, 12, 13, 14, 15, 16, 17, 18, 19 };

bool startsWith (const juce::uint8* got, const juce::uint8* expected, size_t n)
{
    return std::memcmp (got, expected, n) == 0;
}
} // namespace

// The decoders tell "the file is incomplete" from a damaged file by
// endOfData, so running out must be noted the same way for memory and files.
TEST (ByteSource, ReadsForwardsAndNotesTheEndOfTheData)
{
    TestHelpers::TempFolder temp;
    const auto file = temp / "ten bytes";
    ASSERT_TRUE (file.replaceWithData (tenBytes, sizeof (tenBytes)));

    const std::pair<const char*, std::function<std::unique_ptr<ByteSource>()>> kinds[] = {
        { "memory", [] { return std::make_unique<MemorySource> (tenBytes, sizeof (tenBytes)); } },
        { "file", [&file]
          {
              const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
              return fd < 0 ? nullptr : std::make_unique<FileSource> (fd, (juce::int64) sizeof (tenBytes));
          } },
    };

    for (const auto& [name, make] : kinds)
    {
        SCOPED_TRACE (name);
        const auto source = make();
        ASSERT_NE (source, nullptr);
        juce::uint8 got[16] = {};

        EXPECT_EQ (source->read (got, 4), 4u);
        EXPECT_TRUE (startsWith (got, tenBytes, 4));
        EXPECT_EQ (source->remaining(), 6);

        source->skip (3);
        EXPECT_TRUE (source->readExactly (got, 3));
        EXPECT_TRUE (startsWith (got, tenBytes + 7, 3));
        EXPECT_FALSE (source->endOfData);

        // One byte more than there is: the end, not a read error.
        EXPECT_FALSE (source->readExactly (got, 1));
        EXPECT_TRUE (source->endOfData);
        EXPECT_FALSE (source->readFailed);
        EXPECT_EQ (source->remaining(), 0);

        // Sniffing the format rewinds; the decoder then starts afresh.
        ASSERT_TRUE (source->rewind());
        EXPECT_FALSE (source->endOfData);
        EXPECT_EQ (source->position, 0);

        // A plain read may come up short without noting anything: only the
        // decoder knows whether it needed the rest.
        EXPECT_EQ (source->read (got, sizeof (got)), sizeof (tenBytes));
        EXPECT_TRUE (startsWith (got, tenBytes, sizeof (tenBytes)));
        EXPECT_FALSE (source->endOfData);

        // Skipping past the end stops there; the next read shows it.
        ASSERT_TRUE (source->rewind());
        source->skip (100);
        EXPECT_EQ (source->position, (juce::int64) sizeof (tenBytes));
        EXPECT_EQ (source->remaining(), 0);
        EXPECT_FALSE (source->readFailed);
    }
}

// A file that cannot be read must not pass for one cut short: the reason
// shown is "cannot read the file", not "the file is incomplete".
TEST (ByteSource, AFailedReadIsNotTheEndOfTheData)
{
    TestHelpers::TempFolder temp;

    // Reading a folder's descriptor fails (EISDIR) where a file's would give bytes.
    const int fd = ::open (temp.folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE (fd, 0);
    FileSource source (fd, 10);
    juce::uint8 got[4] = {};

    EXPECT_FALSE (source.readExactly (got, sizeof (got)));
    EXPECT_TRUE (source.readFailed);
    EXPECT_FALSE (source.endOfData);
}
