/*
 * Checks how PropsFile loads, changes and saves a settings table, against real files in a
 * temporary folder. Expected files are assembled by hand from int32le() and text(), so the writer
 * is compared with independent bytes, and tableOf() turns a loaded table into ordered pairs for
 * comparison. Timing tests drive the delayed save by pumping the message loop, and FileOnDisk
 * tells a rewritten file from an untouched one. A pending change is also written on destruction,
 * so many tests end a scope or reset the pointer before they look at the file. The mount fixture
 * adds a tiny file system that can be made read-only or full.
 */
#include "WindowTestHelpers.h"
#include "window/settings/PropsFile.h"

#include <sys/mount.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

using namespace ochrella::imaging;
using namespace ochrella::window;

using namespace juce;

namespace
{
    using Table = std::vector<std::pair<std::string, std::string>>;

    // The delay selects when a change reaches the disk: a positive value saves that many
    // milliseconds after the last change, 0 saves inside setValue(), and a negative value leaves
    // it to save() or the destructor. Tests that must not race with a timer pass -1.
    PropertiesFile::Options optionsWith (int millisecondsBeforeSaving,
                                         PropertiesFile::StorageFormat format = PropertiesFile::storeAsBinary)
    {
        PropertiesFile::Options options;
        options.applicationName = "Ochrella";
        options.filenameSuffix = "settings";
        options.storageFormat = format;
        options.millisecondsBeforeSaving = millisecondsBeforeSaving;
        return options;
    }

    // Copies the table into a vector of pairs, whose comparison is sensitive to both order and
    // case. Tests rely on that to prove that entries keep their place and that "Key" and "key"
    // stay apart.
    Table tableOf (PropsFile& props)
    {
        // Held for the whole copy, because the table is a reference into props and its size, keys
        // and values are fetched by separate calls.
        const ScopedLock sl (props.getLock());
        auto& table = props.getAllProperties();
        Table result;

        for (int i = 0; i < table.size(); ++i)
            result.emplace_back (table.getAllKeys()[i].toStdString(), table.getAllValues()[i].toStdString());

        return result;
    }

    // Gives an empty string both for a file that can't be read and for one without bytes, so a
    // test that cares about the difference has to check exists() as well.
    std::string contentOf (const File& f)
    {
        MemoryBlock data;

        if (! f.loadFileAsData (data) || data.getSize() == 0)
            return {};

        return std::string (static_cast<const char*> (data.getData()), data.getSize());
    }

    // Deletes first, so the bytes land in a new file and not in whatever stood there before. A
    // failed ASSERT only leaves this helper: the calling test carries on with the failure
    // recorded.
    void writeBytes (const File& f, const std::string& bytes)
    {
        f.deleteFile();
        ASSERT_TRUE (f.replaceWithData (bytes.data(), bytes.size()));
    }

    // Identity of the file on disk: every save replaces it by a new file.
    struct FileOnDisk
    {
        // If stat() fails, the zero-initialised struct gives inode 0 and time 0, so two absent
        // files compare equal and an absent file differs from an existing one through the exists
        // flag.
        explicit FileOnDisk (const File& f)
        {
            struct stat info {};
            exists = ::stat (f.getFullPathName().toRawUTF8(), &info) == 0;
            inode = info.st_ino;
            modified = info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
        }

        // Inode and time are compared besides existence, so a save that wrote identical bytes
        // would still be noticed. Comparing contents alone would miss it.
        bool operator== (const FileOnDisk& other) const
        {
            return exists == other.exists && inode == other.inode && modified == other.modified;
        }

        bool exists = false;
        ino_t inode = 0;
        long long modified = 0;
    };

    // The plain binary form built by hand, independently of the writer.
    std::string int32le (int32_t n)
    {
        // The shifts work on the unsigned value, so negative counts are well defined: -1 becomes
        // ff ff ff ff, and 4 becomes 04 00 00 00.
        const auto u = (uint32_t) n;
        return { (char) (u & 0xff), (char) ((u >> 8) & 0xff), (char) ((u >> 16) & 0xff), (char) ((u >> 24) & 0xff) };
    }

    // Appends the zero byte that ends each key and value. It is built as a one-character string
    // because adding the literal "\0" would append nothing. text ("a") is two bytes, and text ("")
    // is a single zero.
    std::string text (const std::string& s)    { return s + std::string (1, '\0'); }

    // The clock that file modification times are taken from.
    long long wallClockNanoseconds()
    {
        struct timespec now {};
        ::clock_gettime (CLOCK_REALTIME, &now);
        return now.tv_sec * 1000000000LL + now.tv_nsec;
    }

    // Counts change messages. ChangeBroadcaster's sendChangeMessage() delivers asynchronously, so
    // a test has to pump the message loop before the count means something.
    struct ChangeCounter : public ChangeListener
    {
        void changeListenerCallback (ChangeBroadcaster*) override { ++count; }
        int count = 0;
    };
}

//==============================================================================
class PropsFileTest : public MessageLoopTest
{
protected:
    // Must stay declared before settings, which is initialised from it. It is also destroyed after
    // the members that follow.
    TestHelpers::TempFolder temp;
    File settings = temp / "Ochrella.settings";

    // Each call makes an independent instance on the same path, and the constructor already loads
    // the file. Opening a second one is therefore how tests see what was really stored. Destroying
    // an instance writes its pending change.
    std::unique_ptr<PropsFile> open (const PropertiesFile::Options& options)
    {
        return std::make_unique<PropsFile> (settings, options);
    }
};

TEST_F (PropsFileTest, DefaultFileFollowsTheFrameworkLocation)
{
    auto options = optionsWith (3000);
    // This one points at the real home folder. Nothing is set, so nothing is pending and its
    // destruction writes no file there.
    PropsFile props (options);
    EXPECT_EQ (props.getFile(), File ("~/.Ochrella/Ochrella.settings"));
    // Spells out the home folder from the environment, so the check doesn't depend only on how
    // File expands "~", which both sides of the line above share.
    EXPECT_EQ (props.getFile().getFullPathName(), String (getenv ("HOME")) + "/.Ochrella/Ochrella.settings");
}

TEST_F (PropsFileTest, BinaryFormIsWrittenByteForByte)
{
    {
        auto props = open (optionsWith (-1));
        props->setValue ("MainWindowPos", "100 80 1030 539");
        props->setValue ("redValue", "-50");
        // The literal is split before the "e" because e is a hex digit and would otherwise be
        // taken into the \x9f escape.
        props->setValue ("k\xc3\xbc", String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f" "e"));
        props->setValue ("empty", "");
        EXPECT_TRUE (props->save());
        EXPECT_FALSE (props->isSavePending());
    }

    // Layout of the plain form: a little-endian 32-bit entry count, then key and value in turn,
    // each ended by a zero byte, in the order in which they were set. An empty value is still
    // written, as its zero byte alone.
    const auto expected = int32le (4)
                        + text ("MainWindowPos") + text ("100 80 1030 539")
                        + text ("redValue") + text ("-50")
                        + text ("k\xc3\xbc") + text ("Gr\xc3\xbc\xc3\x9f" "e")
                        + text ("empty") + text ("");
    EXPECT_EQ (contentOf (settings), expected);
}

// The settings file is written through the program's one write step: a
// link in its place is replaced as a link, never written through.
TEST_F (PropsFileTest, ALinkInPlaceOfTheFileIsReplacedNotWrittenThrough)
{
    // Another program's file, which reads as an empty table.
    const auto elsewhere = settings.getSiblingFile ("elsewhere");
    writeBytes (elsewhere, int32le (0));
    // Makes settings the link and elsewhere its target. Opening settings thus reads a count of 0
    // through the link, and the save has to replace the link while the target keeps its four
    // bytes.
    ASSERT_TRUE (elsewhere.createSymbolicLink (settings, true));

    {
        auto props = open (optionsWith (-1));
        props->setValue ("redValue", "7");
        EXPECT_TRUE (props->save());
    }

    EXPECT_EQ (contentOf (elsewhere), int32le (0));
    EXPECT_FALSE (settings.isSymbolicLink());
    EXPECT_EQ (contentOf (settings), int32le (1) + text ("redValue") + text ("7"));
}

TEST_F (PropsFileTest, EmptyTableIsWrittenAsAZeroCount)
{
    auto props = open (optionsWith (-1));
    // An explicit save() writes even though nothing has changed since loading, unlike the
    // destructor, which leaves an unchanged table alone.
    EXPECT_TRUE (props->save());
    EXPECT_EQ (contentOf (settings), int32le (0));
}

TEST_F (PropsFileTest, BinaryFormIsReadBackInOrder)
{
    const Table table { { "MainWindowPos", "fs 10 20 300 200" }, { "lastOpenedFolder", "/home/u/Pictures/\xc3\xa9t\xc3\xa9" },
                        { "redValue", "37" }, { "blank", "" } };
    {
        auto props = open (optionsWith (-1));

        for (auto& [key, value] : table)
            props->setValue (String::fromUTF8 (key.c_str()), String::fromUTF8 (value.c_str()));
    }

    // The first instance went out of scope above without save(), so its destructor wrote the
    // table. Loading it again must not count as a change.
    auto reread = open (optionsWith (-1));
    EXPECT_EQ (tableOf (*reread), table);
    EXPECT_FALSE (reread->isSavePending());
}

TEST_F (PropsFileTest, ReloadAddsAndReplacesButNeverRemoves)
{
    writeBytes (settings, int32le (1) + text ("a") + text ("1"));
    auto props = open (optionsWith (-1));
    // The delay is negative, so "b" stays in memory only and no timer can overwrite the file that
    // is written next from outside.
    props->setValue ("b", "2");
    writeBytes (settings, int32le (1) + text ("a") + text ("new"));

    // reload() merges the file into the table: "a" takes the new text in its old place, and "b",
    // which the file doesn't have, survives.
    EXPECT_TRUE (props->reload());
    EXPECT_EQ (tableOf (*props), (Table { { "a", "new" }, { "b", "2" } }));
}

TEST_F (PropsFileTest, MissingFileGivesAnEmptyTableAndIsNotCreated)
{
    auto props = open (optionsWith (50));
    // An absent file counts as a successful load of nothing, in contrast to a folder or FIFO at
    // that path, where reload() returns false.
    EXPECT_TRUE (props->reload());
    EXPECT_TRUE (tableOf (*props).empty());
    // Waits well past the 50 ms delay, so a save wrongly scheduled by loading would have created
    // the file by now.
    pump (150);
    props.reset();
    EXPECT_FALSE (settings.exists());
}

//==============================================================================
// Damaged plain binary files: what is read, and that reading alone schedules
// nothing and leaves the file as it was.
struct DamagedFileCase
{
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters, digits or underscores, as GoogleTest requires.
    const char* name;
    std::string bytes;
    Table expected;
};

class PropsFileDamagedTest : public PropsFileTest,
                             public ::testing::WithParamInterface<DamagedFileCase> {};

TEST_P (PropsFileDamagedTest, ReadsWhatIsThereAndNothingElse)
{
    const auto& c = GetParam();
    writeBytes (settings, c.bytes);
    // Taken before the first open, so that a rewrite during construction, reload, the wait or
    // destruction shows up in the comparison at the end.
    const FileOnDisk before (settings);

    // A short positive delay is needed here: with -1 a change made by loading would not start a
    // timer, and the wait below would prove less.
    auto props = open (optionsWith (50));
    EXPECT_TRUE (props->reload());
    EXPECT_EQ (tableOf (*props), c.expected);
    EXPECT_FALSE (props->isSavePending());
    EXPECT_FALSE (props->isSaveScheduled());

    pump (120);
    props.reset();
    EXPECT_TRUE (FileOnDisk (settings) == before);
    EXPECT_EQ (contentOf (settings), c.bytes);
}

// Reading ends at the count or at the end of the data, whichever comes first. A count of 5 with
// two entries gives two; 0 or a negative count gives none. A text cut short is kept as far as it
// goes, and a key without a value gets an empty one. A repeated key keeps its first position but
// takes the last value. In "BrokenXmlText" the four bytes "<PRO" serve as a large positive count,
// and the rest, "PERTIES><VALUE", is one unterminated key.
static const DamagedFileCase damagedFileCases[] =
{
    { "ZeroLength",               "",                                                           {} },
    { "ShorterThanTheCount",      std::string ("\x01\x00\x00", 3),                               {} },
    { "CountZero",                int32le (0) + text ("a") + text ("1"),                          {} },
    { "NegativeCount",            int32le (-1) + text ("a") + text ("1"),                         {} },
    { "MostNegativeCount",        int32le (INT_MIN) + text ("a") + text ("1"),                    {} },
    { "CountLargerThanEntries",   int32le (5) + text ("a") + text ("1") + text ("b") + text ("2"), { { "a", "1" }, { "b", "2" } } },
    { "HugeCount",                int32le (INT_MAX) + text ("a") + text ("1"),                    { { "a", "1" } } },
    { "CutInsideLastValue",       int32le (2) + text ("a") + text ("1") + text ("b") + "tru",     { { "a", "1" }, { "b", "tru" } } },
    { "CutAfterLastKey",          int32le (2) + text ("a") + text ("1") + text ("b"),             { { "a", "1" }, { "b", "" } } },
    { "CutInsideLastKey",         int32le (2) + text ("a") + text ("1") + "bc",                   { { "a", "1" }, { "bc", "" } } },
    { "NoZeroBytesAtAll",         int32le (1) + "abc",                                          { { "abc", "" } } },
    { "EmptyKeySkipped",          int32le (2) + text ("") + text ("x") + text ("k") + text ("v"), { { "k", "v" } } },
    { "DuplicateKeyLaterWins",    int32le (3) + text ("a") + text ("1") + text ("b") + text ("2") + text ("a") + text ("3"),
                                                                                                { { "a", "3" }, { "b", "2" } } },
    { "KeysAreCaseSensitive",     int32le (2) + text ("Key") + text ("1") + text ("key") + text ("2"),
                                                                                                { { "Key", "1" }, { "key", "2" } } },
    // Counts whose bytes look like the other forms are still plain binary.
    { "CountSpellsCPRP",          std::string ("CPRP") + text ("a") + text ("b"),                { { "a", "b" } } },
    { "CountStartsWithLessThan",  int32le (0x3c) + text ("k") + text ("v"),                       { { "k", "v" } } },
    { "BrokenXmlText",            "<PROPERTIES><VALUE",                                         { { "PERTIES><VALUE", "" } } },
};

INSTANTIATE_TEST_SUITE_P (PropsFile, PropsFileDamagedTest, ::testing::ValuesIn (damagedFileCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST_F (PropsFileTest, IllFormedUtf8IsReadAsReplacementCharacters)
{
    const std::string r = "\xef\xbf\xbd";   // U+FFFD
    // Each byte that isn't part of a valid sequence becomes one U+FFFD. The second key has a
    // three-byte surrogate and a five-byte form, which makes 3 + 5 = 8 replacements after "k2".
    // The value \xc0\x80x gives two and keeps the x.
    writeBytes (settings, int32le (3)
                            + text ("k\xff\xfe") + text ("\xc3")                       // stray bytes, cut sequence
                            + text ("k2\xed\xa0\x80\xf8\x88\x80\x80\x80") + text ("\xc0\x80x")   // surrogate, 5-byte form, overlong zero
                            + text ("next") + text ("value"));
    auto props = open (optionsWith (-1));
    const Table expected { { "k" + r + r, r }, { "k2" + r + r + r + r + r + r + r + r, r + r + "x" }, { "next", "value" } };
    EXPECT_EQ (tableOf (*props), expected);

    // Replacement characters are themselves valid UTF-8, so writing and reading once more must
    // leave the table the same.
    EXPECT_TRUE (props->save());
    EXPECT_EQ (tableOf (*open (optionsWith (-1))), expected);
}

TEST_F (PropsFileTest, IllFormedTextInTheTableIsWrittenWellFormed)
{
    // A String holding raw bytes, as the framework makes from foreign file names.
    const char raw[] = "caf\xe9\x80/";
    // Built from a pointer range, so the bytes are taken over unchecked. The -1 leaves out the
    // literal's terminating zero.
    const String illFormed (CharPointer_UTF8 (raw), CharPointer_UTF8 (raw + sizeof (raw) - 1));

    auto props = open (optionsWith (-1));
    props->setValue ("lastOpenedFolder", illFormed);
    props->setValue ("after", "intact");
    EXPECT_TRUE (props->save());

    // \xe9 announces a three-byte sequence, but the slash comes after one continuation byte. Both
    // stray bytes are replaced one by one and the slash survives. The second entry shows that the
    // texts after it aren't shifted.
    EXPECT_EQ (contentOf (settings), int32le (2) + text ("lastOpenedFolder") + text ("caf\xef\xbf\xbd\xef\xbf\xbd/")
                                       + text ("after") + text ("intact"));
}

// Something other than a regular file where the settings file should be:
// nothing is read, and nothing blocks (opening a FIFO for reading would wait
// for a writer for ever).
TEST_F (PropsFileTest, FolderOrFifoInPlaceOfTheFileIsNotRead)
{
    struct Case { const char* what; std::function<bool (const File&)> make; };
    const Case cases[] =
    {
        { "folder", [] (const File& f) { return f.createDirectory().wasOk(); } },
        { "FIFO",   [] (const File& f) { return ::mkfifo (f.getFullPathName().toRawUTF8(), 0600) == 0; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Clears what the previous round left at the path, since mkfifo() fails if something
        // already exists there.
        settings.deleteRecursively();
        ASSERT_TRUE (c.make (settings));
        auto props = open (optionsWith (-1));
        // false tells the caller that something is there but can't be read as a file. The
        // constructor above has already been through the same path, so a blocking open would hang
        // the test before this line.
        EXPECT_FALSE (props->reload());
        EXPECT_TRUE (tableOf (*props).empty());
    }
}

// A stream of a gigabyte of pseudo-random bytes after a count of INT_MAX:
// reading stops at the size bound.
class GarbageStream : public InputStream
{
public:
    // With zeros the data falls apart into many short texts, which puts the entry limit to the
    // test. Without them no text ever ends, so only the size bound can stop the reader.
    explicit GarbageStream (bool withZeros) : zeros (withZeros) {}

    int64 getTotalLength() override            { return total; }
    bool isExhausted() override                { return position >= total; }
    int64 getPosition() override               { return position; }
    bool setPosition (int64 newPosition) override
    {
        position = jlimit ((int64) 0, total, newPosition);
        return true;
    }

    int read (void* dest, int numBytes) override
    {
        // Clips the request to what is left, so the stream returns 0 at its end and position can't
        // pass total.
        const auto n = (int) jmin ((int64) numBytes, total - position);
        auto* d = static_cast<uint8*> (dest);

        for (int i = 0; i < n; ++i)
            d[i] = byteAt (position + i);

        position += n;
        return n;
    }

    // One past the highest offset handed out so far. It is public so that the test can see how far
    // the reader really went, which the resulting table alone wouldn't show.
    int64 highestPositionRead = 0;

private:
    uint8 byteAt (int64 offset)
    {
        highestPositionRead = jmax (highestPositionRead, offset + 1);

        // The first four bytes are ff ff ff 7f, which is INT_MAX in little-endian order.
        if (offset < 4)
            return offset < 3 ? 0xff : 0x7f;

        // The value depends on the offset alone, so reading a place again after setPosition()
        // gives the same bytes and no gigabyte has to be stored. The top byte of the product is
        // the best mixed one.
        const auto b = (uint8) (((uint64) offset * 0x9e3779b97f4a7c15ull) >> 56);
        return (zeros || b != 0) ? b : (uint8) 'x';
    }

    const int64 total = (int64) 1 << 30;
    const bool zeros;
    int64 position = 0;
};

TEST_F (PropsFileTest, GigabyteOfGarbageIsReadOnlyUpToTheBound)
{
    for (const bool withZeros : { false, true })
    {
        auto props = open (optionsWith (-1));
        GarbageStream garbage (withZeros);
        // loadAsBinary() is called directly, so the stream stands in for a file of that size.
        // Running into the bound is still a successful load.
        EXPECT_TRUE (props->loadAsBinary (garbage));

        size_t storedBytes = 0;
        const auto table = tableOf (*props);

        for (auto& [key, value] : table)
            storedBytes += key.size() + value.size();

        EXPECT_LE (table.size(), (size_t) PropsFile::maxEntries);
        EXPECT_LE (storedBytes, (size_t) PropsFile::maxDataBytes * 3);   // a stray byte becomes three bytes of U+FFFD
        // The 2048 bytes of slack allow for a reader that fetches in blocks and so passes the
        // bound by part of a block.
        EXPECT_LE (garbage.highestPositionRead, (int64) PropsFile::maxDataBytes + 2048) << "read far past the bound";

        if (! withZeros)
        {
            EXPECT_EQ (table.size(), 1u);   // one key running to the bound
        }
    }
}

TEST_F (PropsFileTest, GigabyteFileIsReadOnlyUpToTheBound)
{
    // A sparse file: a garbage header without zero bytes, then a hole.
    {
        // The stream has to be closed by the end of this block, because its buffered bytes must be
        // on disk before the size is checked and the file is loaded.
        FileOutputStream out (settings);
        ASSERT_TRUE (out.openedOk());
        out.writeInt (INT_MAX);
        Random random (7);

        // Values run from 1 to 255, so there is no terminator. Twice the bound keeps the reader
        // inside these bytes until it stops; the zeros of the hole lie beyond.
        for (int i = 0; i < 2 * PropsFile::maxDataBytes; ++i)
            out.writeByte ((char) (1 + random.nextInt (255)));

        ASSERT_TRUE (out.setPosition ((int64) 1 << 30));
        out.writeByte ('x');
    }
    // Seeking to 2^30 and writing one byte makes the size 2^30 + 1, hence the strict comparison.
    ASSERT_GT (settings.getSize(), (int64) 1 << 30);

    auto props = open (optionsWith (-1));
    const auto table = tableOf (*props);
    ASSERT_EQ (table.size(), 1u);
    EXPECT_LE (table[0].first.size(), (size_t) PropsFile::maxDataBytes * 3);
}

//==============================================================================
TEST_F (PropsFileTest, CompressedFormIsCprpThenZlibOfThePlainForm)
{
    const Table table { { "MainWindowPos", "100 80 1030 539" }, { "redValue", "-50" }, { "greenValue", "0" } };
    const auto plain = temp / "plain.settings";

    // Saves the same table in both forms, so that the unpacked compressed file can be compared
    // with the plain one byte for byte.
    for (auto [file, format] : { std::make_pair (settings, PropertiesFile::storeAsCompressedBinary),
                                 std::make_pair (plain, PropertiesFile::storeAsBinary) })
    {
        PropsFile props (file, optionsWith (-1, format));

        for (auto& [key, value] : table)
            props.setValue (String (key), String (value));

        EXPECT_TRUE (props.save());
    }

    const auto bytes = contentOf (settings);
    ASSERT_GT (bytes.size(), 10u);
    EXPECT_EQ (bytes.substr (0, 4), "CPRP");
    EXPECT_EQ ((uint8) bytes[4], 0x78);   // zlib, 32K window
    EXPECT_EQ ((uint8) bytes[5], 0xda);   // level 9

    // Skips the four bytes "CPRP". The stream refers to the string's memory without copying, so
    // bytes has to outlive it.
    MemoryInputStream compressed (bytes.data() + 4, bytes.size() - 4, false);
    GZIPDecompressorInputStream unzipped (compressed);
    MemoryBlock inflated;
    unzipped.readIntoMemoryBlock (inflated);
    EXPECT_EQ (std::string (static_cast<const char*> (inflated.getData()), inflated.getSize()), contentOf (plain));

    // The options ask for plain binary while the file is compressed: the form is recognised from
    // the contents, and storageFormat matters for writing.
    PropsFile reread (settings, optionsWith (-1, PropertiesFile::storeAsBinary));
    EXPECT_EQ (tableOf (reread), table);
}

TEST_F (PropsFileTest, DamagedCompressedFileIsReadAsPlainBinary)
{
    {
        PropsFile props (settings, optionsWith (-1, PropertiesFile::storeAsCompressedBinary));
        props.setValue ("someKey", "someValue");
    }

    auto bytes = contentOf (settings);
    // The first variant loses three of the four checksum bytes that end a zlib stream, the second
    // keeps "CPRP" and eight bytes of the stream, and the third has a complete stream with extra
    // bytes after it. Each is refused as a whole, so even data that could be unpacked isn't used.
    const std::string damaged[] = { bytes.substr (0, bytes.size() - 3),                           // cut off
                                    bytes.substr (0, 12) + std::string (bytes.size() - 12, 'Z'),  // overwritten
                                    bytes + "trailing" };                                         // not ours

    for (auto& variant : damaged)
    {
        writeBytes (settings, variant);
        PropsFile props (settings, optionsWith (-1));
        // Falling back to plain binary still counts as a load. What that reading turns up is junk,
        // so only the absence of the real key is checked.
        EXPECT_TRUE (props.reload());
        EXPECT_EQ (props.getValue ("someKey", "absent"), "absent");
    }
}

//==============================================================================
TEST_F (PropsFileTest, XmlFormIsWrittenAsADocumentAndReadBack)
{
    const Table table { { "MainWindowPos", "100 80 1030 539" }, { "quote&angle", "a \"b\" <c> & d" },
                        { "lastOpenedFolder", "/home/u/Bilder/\xc3\xbc" }, { "blank", "" } };
    {
        PropsFile props (settings, optionsWith (-1, PropertiesFile::storeAsXML));

        for (auto& [key, value] : table)
            props.setValue (String::fromUTF8 (key.c_str()), String::fromUTF8 (value.c_str()));

        EXPECT_TRUE (props.save());
    }

    const auto document = String::fromUTF8 (contentOf (settings).c_str());
    EXPECT_TRUE (document.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_TRUE (document.contains ("\n"));

    auto xml = parseXML (document);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PROPERTIES");
    // One child for each entry is required, because the loop below matches children to the table
    // by index and so checks the order too.
    ASSERT_EQ (xml->getNumChildElements(), (int) table.size());

    for (int i = 0; i < (int) table.size(); ++i)
    {
        auto* e = xml->getChildElement (i);
        EXPECT_EQ (e->getTagName(), "VALUE");
        EXPECT_EQ (e->getStringAttribute ("name"), String::fromUTF8 (table[(size_t) i].first.c_str()));
        EXPECT_EQ (e->getStringAttribute ("val"), String::fromUTF8 (table[(size_t) i].second.c_str()));
    }

    PropsFile reread (settings, optionsWith (-1, PropertiesFile::storeAsBinary));
    EXPECT_EQ (tableOf (reread), table);
}

TEST_F (PropsFileTest, XmlValueThatIsADocumentComesBackAsOneLineDocument)
{
    {
        PropsFile props (settings, optionsWith (-1, PropertiesFile::storeAsXML));
        // A value that parses as a document is stored as a child element instead of in the val
        // attribute. "<a>" is never closed, doesn't parse and therefore stays plain text in val.
        props.setValue ("doc", "<a x=\"1\"><b>text</b></a>");
        props.setValue ("notDoc", "<a>");
    }

    auto xml = parseXML (settings);
    ASSERT_NE (xml, nullptr);
    auto* doc = xml->getChildElement (0);
    EXPECT_FALSE (doc->hasAttribute ("val"));
    ASSERT_NE (doc->getFirstChildElement(), nullptr);
    EXPECT_EQ (doc->getFirstChildElement()->getTagName(), "a");
    EXPECT_EQ (xml->getChildElement (1)->getStringAttribute ("val"), "<a>");

    PropsFile reread (settings, optionsWith (-1));
    // The value is not returned exactly as set: it comes back with an XML header and a space in
    // front. Code that compares such a value with the original text will see a difference.
    EXPECT_EQ (reread.getValue ("doc"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <a x=\"1\"><b>text</b></a>");
    EXPECT_EQ (reread.getValue ("notDoc"), "<a>");
}

TEST_F (PropsFileTest, XmlReaderFollowsTheDocumentsOwnRules)
{
    // Tag names are matched without regard to case, attribute names exactly, so "NAME" doesn't
    // count. Entries without a name or with an empty one and other tags are skipped, and an absent
    // val gives an empty value. The second "lower" replaces the first. In "ref", &#65; is A,
    // &#x42; is B, and &LT; is accepted in capitals.
    writeBytes (settings,
                "\xef\xbb\xbf<?xml version=\"1.0\"?>\n<!-- hand edited -->\n"
                "<properties>\n"
                "  <value name=\"lower\" val=\"1\"/>\n"
                "  <VALUE val=\"no name\"/>\n"
                "  <VALUE name=\"\" val=\"empty name\"/>\n"
                "  <VALUE NAME=\"wrong case\" val=\"x\"/>\n"
                "  <OTHER name=\"other\" val=\"x\"/>\n"
                "  <VALUE name=\"noVal\"/>\n"
                "  <VALUE name=\"lower\" val=\"2\"/>\n"
                "  <VALUE name=\"ref\" val=\"&#65;&#x42;&amp;&LT;\"/>\n"
                "</properties>\n");

    PropsFile props (settings, optionsWith (-1));
    EXPECT_EQ (tableOf (props), (Table { { "lower", "2" }, { "noVal", "" }, { "ref", "AB&<" } }));
}

TEST_F (PropsFileTest, XmlValueWithMixedContentComesBackOnOneLine)
{
    // The long attributes, the text beside elements and the empty elements are places where
    // formatted output might break a line or add spaces. The expected value has none added.
    writeBytes (settings,
                "<PROPERTIES>\n"
                "  <VALUE name=\"mixed\"><a>text<b x=\"a rather long attribute value\" y=\"another long attribute value\"><c/>"
                "<d>1</d></b>tail<e/></a></VALUE>\n"
                "  <VALUE name=\"text\">just text</VALUE>\n"
                "</PROPERTIES>\n");

    PropsFile props (settings, optionsWith (-1));
    EXPECT_EQ (props.getValue ("mixed"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <a>text<b x=\"a rather long attribute value\" "
                                         "y=\"another long attribute value\"><c/><d>1</d></b>tail<e/></a>");
    // Bare text inside the element is treated like any other child: it too gets the header in
    // front, although it isn't a document by itself.
    EXPECT_EQ (props.getValue ("text"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?> just text");
}

TEST_F (PropsFileTest, HazardousXmlFileFallsBackToPlainBinary)
{
    // Three texts the XML reader has to refuse: nesting 100000 levels deep, an external document
    // type naming a device that never ends, and a processing instruction inside a value. The last
    // one holds a usable entry, "a" = "1", which must not come through either.
    const std::string texts[] = { "<PROPERTIES>" + TestHelpers::nestedXml (100000) + "</PROPERTIES>",
                                  "<!DOCTYPE PROPERTIES SYSTEM \"/dev/zero\"><PROPERTIES><VALUE name=\"&x;\"/></PROPERTIES>",
                                  "<PROPERTIES><VALUE name=\"a\" val=\"1\"><?pi?>text</VALUE></PROPERTIES>" };

    for (auto& t : texts)
    {
        writeBytes (settings, t);
        PropsFile props (settings, optionsWith (-1));
        EXPECT_TRUE (props.reload());
        EXPECT_EQ (props.getValue ("a", "absent"), "absent");
        // Read as plain binary, the first four characters are the count and the rest holds no zero
        // byte, so it can form one key at most.
        EXPECT_LE (tableOf (props).size(), 1u);
    }
}

//==============================================================================
TEST_F (PropsFileTest, TwoChangesTwoSecondsApartAreWrittenOnceThreeSecondsAfterTheSecond)
{
    // The first change would be due at 3 s; the second, at 2 s, moves the save to about 5 s. One
    // write then has to hold both entries.
    auto props = open (optionsWith (3000));
    props->setValue ("first", "1");
    pump (2000);
    props->setValue ("second", "2");
    // Read after setValue() has started the timer, so the measured delay can come out slightly
    // shorter than the real one, not longer.
    const auto secondChange = wallClockNanoseconds();
    EXPECT_TRUE (props->isSaveScheduled());
    EXPECT_FALSE (settings.exists());

    ASSERT_TRUE (pumpUntil ([this] { return settings.exists(); }, 8000));
    const FileOnDisk written (settings);
    EXPECT_FALSE (props->isSavePending());
    EXPECT_FALSE (props->isSaveScheduled());
    EXPECT_EQ (contentOf (settings), int32le (2) + text ("first") + text ("1") + text ("second") + text ("2"));

    // Written when the restarted delay ran out, not one second after the
    // second change as an unrestarted timer would. The framework's timer
    // thread may fire a newly started timer up to its 100 ms polling step
    // early, and file times come from a coarse clock: hence the allowance.
    EXPECT_GE ((written.modified - secondChange) / 1000000, 3000 - 150);

    // Neither further pumping nor the destructor may write again, since the delayed save left
    // nothing pending.
    pump (300);
    props.reset();
    EXPECT_TRUE (FileOnDisk (settings) == written);
}

TEST_F (PropsFileTest, ZeroDelaySavesAtOnceNegativeDelayOnlyAtDestruction)
{
    {
        auto props = open (optionsWith (0));
        props->setValue ("k", "now");
        // Checked without pumping: with a delay of 0 the file is complete when setValue() returns.
        EXPECT_EQ (contentOf (settings), int32le (1) + text ("k") + text ("now"));
        EXPECT_FALSE (props->isSavePending());
    }
    {
        auto props = open (optionsWith (-1));
        props->setValue ("k", "later");
        EXPECT_FALSE (props->isSaveScheduled());
        // Gives a wrongly started timer the chance to fire. The file must still hold "now"
        // although memory already says "later".
        pump (200);
        EXPECT_EQ (props->getValue ("k"), "later");
        EXPECT_EQ (contentOf (settings), int32le (1) + text ("k") + text ("now"));
    }
    EXPECT_EQ (contentOf (settings), int32le (1) + text ("k") + text ("later"));
}

TEST_F (PropsFileTest, SettingTheHeldTextChangesNothing)
{
    writeBytes (settings, int32le (2) + text ("redValue") + text ("-50") + text ("MainWindowPos") + text ("1 2 3 4"));
    const FileOnDisk before (settings);

    // Declared before props, so the listener outlives the object that it is registered with.
    ChangeCounter changes;
    auto props = open (optionsWith (50));
    props->addChangeListener (&changes);

    props->setValue ("redValue", "-50");
    // A var is compared by its text, so the same text in another type is no change either: no
    // message, no timer, no write.
    props->setValue ("MainWindowPos", var ("1 2 3 4"));
    EXPECT_FALSE (props->isSavePending());
    EXPECT_FALSE (props->isSaveScheduled());

    pump (150);
    EXPECT_EQ (changes.count, 0);
    props->removeChangeListener (&changes);
    props.reset();
    EXPECT_TRUE (FileOnDisk (settings) == before);
}

TEST_F (PropsFileTest, DoNotSaveFlagKeepsChangesInMemoryOnly)
{
    auto options = optionsWith (50);
    options.doNotSave = true;

    ChangeCounter changes;
    auto props = open (options);
    props->addChangeListener (&changes);
    props->setValue ("k", "v");
    // The flag doesn't stop the timer from starting. It takes effect in the save itself, which is
    // why the change is still pending after the timer has run.
    EXPECT_TRUE (props->isSaveScheduled());

    // The delayed save runs, and writes nothing.
    ASSERT_TRUE (pumpUntil ([&] { return ! props->isSaveScheduled() && changes.count == 1; }));
    EXPECT_EQ (changes.count, 1);
    EXPECT_EQ (props->getValue ("k"), "v");
    EXPECT_TRUE (props->isSavePending());
    EXPECT_FALSE (settings.exists());

    props->setValue ("k", "w");
    // save() reports false because nothing was written, yet it cancels the delayed save that the
    // change above had started.
    EXPECT_FALSE (props->save());
    EXPECT_FALSE (props->isSaveScheduled());

    props->removeChangeListener (&changes);
    props.reset();
    EXPECT_FALSE (settings.exists());
}

TEST_F (PropsFileTest, DestructionOneSecondAfterAChangeWritesIt)
{
    auto props = open (optionsWith (3000));
    props->setValue ("blueValue", "37");
    pump (1000);
    EXPECT_FALSE (settings.exists());
    props.reset();
    EXPECT_EQ (contentOf (settings), int32le (1) + text ("blueValue") + text ("37"));
}

//==============================================================================
// Failed saves: the file on disk stays as it was, the change stays pending,
// and the next change or the destruction tries again.
TEST_F (PropsFileTest, FileReplacedByADirectoryFailsThenRecovers)
{
    auto props = open (optionsWith (50));
    props->setValue ("a", "1");
    ASSERT_TRUE (pumpUntil ([this] { return settings.existsAsFile(); }));

    ASSERT_TRUE (settings.deleteFile());
    ASSERT_TRUE (settings.createDirectory().wasOk());
    // A file inside makes the folder non-empty, so a save that cleared the path to make room would
    // destroy it and be noticed.
    ASSERT_TRUE (settings.getChildFile ("inside").replaceWithText ("keep"));

    props->setValue ("a", "2");
    EXPECT_FALSE (props->save());
    EXPECT_TRUE (props->isSavePending());
    EXPECT_TRUE (settings.isDirectory());
    EXPECT_EQ (settings.getChildFile ("inside").loadFileAsString(), "keep");

    // With the path free again, destruction alone has to write the pending value. The failed save
    // left "2" in the table.
    ASSERT_TRUE (settings.deleteRecursively());
    props.reset();
    EXPECT_EQ (contentOf (settings), int32le (1) + text ("a") + text ("2"));
}

// A small tmpfs of its own: read-only and full-disk cases for real, also for root.
class PropsFileMountTest : public PropsFileTest
{
protected:
    // When the mount is refused the test is skipped, but TearDown() still runs. The mounted flag
    // keeps it from unmounting something that was never mounted.
    void SetUp() override
    {
        mountPoint = temp / "mnt";
        ASSERT_TRUE (mountPoint.createDirectory().wasOk());

        if (::mount ("tmpfs", path(), "tmpfs", 0, "size=64k,mode=0755") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here (needs CAP_SYS_ADMIN): " << strerror (errno);

        mounted = true;
        mountedSettings = mountPoint.getChildFile ("Ochrella.settings");
    }

    // Runs before the fixture's members are destroyed, so the mount is gone by the time the
    // temporary folder is removed. MNT_DETACH lets the unmount succeed even if a failed test left
    // a file open.
    void TearDown() override
    {
        if (mounted)
            ::umount2 (path(), MNT_DETACH);
    }

    // Changes the flags of the existing mount, so the files in it stay. Size and mode are repeated
    // to keep them as they were. The kernel refuses the change to read-only while a file is open
    // for writing, so callers check the result.
    bool remount (bool readOnly)
    {
        return ::mount ("tmpfs", path(), "tmpfs", MS_REMOUNT | (readOnly ? MS_RDONLY : 0), "size=64k,mode=0755") == 0;
    }

    // The pointer refers to the path text held by mountPoint and is valid as long as mountPoint
    // isn't assigned again.
    const char* path() const    { return mountPoint.getFullPathName().toRawUTF8(); }

    int numFilesInMount() const { return mountPoint.getNumberOfChildFiles (File::findFiles); }

    File mountPoint, mountedSettings;
    bool mounted = false;
};

TEST_F (PropsFileMountTest, ReadOnlyFolderKeepsTheOldFileAndTheChangePending)
{
    auto props = std::make_unique<PropsFile> (mountedSettings, optionsWith (50));
    props->setValue ("a", "1");
    ASSERT_TRUE (pumpUntil ([this] { return mountedSettings.existsAsFile(); }));
    const auto saved = contentOf (mountedSettings);

    ASSERT_TRUE (remount (true));
    props->setValue ("a", "2");
    // Has to hold before the wait below, which would otherwise end at once without a save having
    // been tried.
    ASSERT_TRUE (props->isSaveScheduled());
    ASSERT_TRUE (pumpUntil ([&props] { return ! props->isSaveScheduled(); }));   // the save ran and failed
    // A failed save doesn't start the timer again by itself, but it keeps the change marked as
    // pending for the next attempt.
    EXPECT_TRUE (props->isSavePending());
    EXPECT_EQ (contentOf (mountedSettings), saved);

    props->setValue ("b", "3");   // the next change tries again, still read-only
    EXPECT_TRUE (props->isSaveScheduled());
    ASSERT_TRUE (pumpUntil ([&props] { return ! props->isSaveScheduled(); }));
    EXPECT_TRUE (props->isSavePending());
    EXPECT_EQ (contentOf (mountedSettings), saved);

    ASSERT_TRUE (remount (false));
    props->setValue ("c", "4");
    EXPECT_TRUE (pumpUntil ([&props] { return ! props->isSavePending(); }));
    // Each save writes the whole table, so the one that succeeds also brings the two changes whose
    // saves had failed.
    EXPECT_EQ (contentOf (mountedSettings),
               int32le (3) + text ("a") + text ("2") + text ("b") + text ("3") + text ("c") + text ("4"));
    // Only the settings file may remain: the failed attempts must not leave temporary files beside
    // it.
    EXPECT_EQ (numFilesInMount(), 1);
}

TEST_F (PropsFileMountTest, ReadOnlyFolderIsRetriedAtDestruction)
{
    auto props = std::make_unique<PropsFile> (mountedSettings, optionsWith (50));
    ASSERT_TRUE (remount (true));
    props->setValue ("a", "1");
    ASSERT_TRUE (props->isSaveScheduled());
    ASSERT_TRUE (pumpUntil ([&props] { return ! props->isSaveScheduled(); }));   // the save ran and failed
    EXPECT_TRUE (props->isSavePending());
    EXPECT_FALSE (mountedSettings.exists());

    ASSERT_TRUE (remount (false));
    // No further change is made after the failed save, so the destructor is the only thing left
    // that can write.
    props.reset();
    EXPECT_EQ (contentOf (mountedSettings), int32le (1) + text ("a") + text ("1"));
}

// A disk that is full refuses the first write; one that has a little room
// left takes part of the last write, which only the file's size shows.
struct FullDiskCase
{
    PropertiesFile::StorageFormat format;
    // Room given back by shortening the filler once the disk is full; 0 leaves it full.
    int bytesLeft;
};

TEST_F (PropsFileMountTest, FullDiskKeepsTheOldFileAndTheChangePending)
{
    for (const auto c : { FullDiskCase { PropertiesFile::storeAsBinary, 0 },
                          FullDiskCase { PropertiesFile::storeAsBinary, 8192 },
                          FullDiskCase { PropertiesFile::storeAsCompressedBinary, 0 },
                          FullDiskCase { PropertiesFile::storeAsCompressedBinary, 8192 },
                          FullDiskCase { PropertiesFile::storeAsXML, 0 },
                          FullDiskCase { PropertiesFile::storeAsXML, 8192 } })
    {
        SCOPED_TRACE ("format " + std::to_string ((int) c.format) + ", bytes left " + std::to_string (c.bytesLeft));
        // Without this the next round would load the previous table. The random text below is the
        // same in every round, so setting it again would change nothing.
        mountedSettings.deleteFile();
        auto props = std::make_unique<PropsFile> (mountedSettings, optionsWith (-1, c.format));
        props->setValue ("a", "1");
        ASSERT_TRUE (props->save());
        const auto saved = contentOf (mountedSettings);

        const auto filler = mountPoint.getChildFile ("filler");
        {
            FileOutputStream out (filler);
            std::vector<char> block (1024, 'f');

            // write() may only fill the stream's buffer, so each block is flushed and the status
            // is checked as well. The loop ends when the disk refuses a block.
            while (out.write (block.data(), block.size()) && out.getStatus().wasOk())
                out.flush();
        }

        if (c.bytesLeft > 0)
        {
            // Opening an existing file keeps its contents, and truncate() cuts at the current
            // position, so exactly bytesLeft bytes come off the end.
            FileOutputStream out (filler);
            ASSERT_TRUE (out.setPosition (filler.getSize() - c.bytesLeft));
            ASSERT_TRUE (out.truncate().wasOk());
        }

        // Random text does not compress: the compressed form needs the room too.
        Random random (3);
        String big;

        // 26 equally likely letters carry about 4.7 bits each, so 30000 of them need at least some
        // 17 KB however well they are packed. That is more than the 8192 bytes left, so all three
        // formats run out of room.
        for (int i = 0; i < 30000; ++i)
            big += String::charToString ((juce_wchar) ('a' + random.nextInt (26)));

        props->setValue ("big", big);
        EXPECT_FALSE (props->save());
        EXPECT_TRUE (props->isSavePending());
        EXPECT_EQ (contentOf (mountedSettings), saved);
        // The two files are the settings and the filler.
        EXPECT_EQ (numFilesInMount(), 2) << "a temporary file was left behind";

        ASSERT_TRUE (filler.deleteFile());
        // The change after the failure is small, but the save it leads to must also bring "big",
        // which was still pending.
        props->setValue ("a", "2");
        EXPECT_TRUE (props->save());
        EXPECT_FALSE (props->isSavePending());

        props.reset();
        PropsFile reread (mountedSettings, optionsWith (-1));
        EXPECT_EQ (reread.getValue ("big"), big);
        EXPECT_EQ (reread.getValue ("a"), "2");
    }
}
