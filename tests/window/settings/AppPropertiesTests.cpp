#include "TestHelpers.h"
#include "window/settings/AppProperties.h"
#include "window/settings/PropsFile.h"
#include "imaging/settings/SettingsKeys.h"
#include "window/app/AppContext.h"
#include "imaging/formats/ImageFileIO.h"
#include "cli/options/CliOptions.h"
#include "cli/options/SettingsFileSliders.h"
#include "imaging/files/PathNames.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <string>

using namespace ochrella::imaging;
using namespace ochrella::cli;
using namespace ochrella::window;

using namespace juce;

//==============================================================================
struct IntegerTextCase
{
    const char* text;
    int expected;
};

class AppPropertiesIntegerTest : public ::testing::TestWithParam<IntegerTextCase> {};

TEST_P (AppPropertiesIntegerTest, ReadsTheLeadingDecimalInteger)
{
    EXPECT_EQ (AppProperties::parseInteger (String::fromUTF8 (GetParam().text)), GetParam().expected)
        << "text \"" << GetParam().text << "\"";
}

INSTANTIATE_TEST_SUITE_P (AppProperties, AppPropertiesIntegerTest, ::testing::Values (
    IntegerTextCase { "12.9", 12 },
    IntegerTextCase { " 7abc", 7 },
    IntegerTextCase { "-50", -50 },
    IntegerTextCase { "0", 0 },
    IntegerTextCase { "37", 37 },
    IntegerTextCase { "+5", 5 },
    IntegerTextCase { "\t\n 42 ", 42 },
    IntegerTextCase { "abc", 0 },
    IntegerTextCase { "", 0 },
    IntegerTextCase { "-", 0 },
    IntegerTextCase { "- 5", 0 },
    IntegerTextCase { "--5", 0 },
    IntegerTextCase { "-2147483648", INT_MIN },
    IntegerTextCase { "2147483647", INT_MAX },
    IntegerTextCase { "99999999999999999999999", INT_MAX },
    IntegerTextCase { "-99999999999999999999999", INT_MIN }));

struct ValueTextCase
{
    var value;
    const char* expected;
};

class AppPropertiesValueTextTest : public ::testing::TestWithParam<ValueTextCase> {};

TEST_P (AppPropertiesValueTextTest, IsTheStoredText)
{
    EXPECT_EQ (AppProperties::valueToText (GetParam().value), String (GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P (AppProperties, AppPropertiesValueTextTest, ::testing::Values (
    ValueTextCase { var (-50.0), "-50" },
    ValueTextCase { var (0.0), "0" },
    ValueTextCase { var (37.0), "37" },
    ValueTextCase { var (-12.0), "-12" },
    ValueTextCase { var (0.5), "0.5" },
    ValueTextCase { var (0.1), "0.10000000000000000555" },
    ValueTextCase { var (1.0e21), "1e+21" },
    ValueTextCase { var (7), "7" },
    ValueTextCase { var ("12.0"), "12.0" },
    ValueTextCase { var ("fs 1 2 3 4"), "fs 1 2 3 4" }));

//==============================================================================
// The store exists once per process and other tests of this process use it,
// so its whole life, from the first access to the deletion at shutdown, is
// run in child processes, each a fresh start of the program's settings.
namespace
{
    constexpr const char* homeVariable = "OCHRELLA_SETTINGS_TEST_HOME";

    int failures = 0;

    void check (bool condition, const char* what)
    {
        if (! condition)
        {
            ++failures;
            fprintf (stderr, "check failed: %s\n", what);
        }
    }

    // Runs in the child: HOME is the shared folder, then the program's own
    // sequence of settings accesses, then an exit code telling the parent.
    [[noreturn]] void runAsProgram (const File& home, void (*body)())
    {
        if (auto* ownHome = getenv ("HOME"))
            File (ownHome).deleteRecursively();   // the child's private one from TestMain

        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        body();
        std::_Exit (failures == 0 ? 0 : 1);
    }

    std::string contentOf (const File& f)
    {
        MemoryBlock data;

        if (! f.loadFileAsData (data) || data.getSize() == 0)
            return {};

        return std::string (static_cast<const char*> (data.getData()), data.getSize());
    }

    std::string text (const std::string& s)    { return s + std::string (1, '\0'); }
}

TEST (AppPropertiesDeathTest, StoresAtShutdownAndIsReadAtTheNextStart)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    // A child re-runs this test from the top; it finds the folder in the environment.
    std::unique_ptr<TestHelpers::TempFolder> ownFolder;
    File home;

    if (auto* inherited = getenv (homeVariable))
    {
        home = File (inherited);
    }
    else
    {
        ownFolder = std::make_unique<TestHelpers::TempFolder>();
        home = ownFolder->folder;
        setenv (homeVariable, home.getFullPathName().toRawUTF8(), 1);
    }

    const auto settings = home.getChildFile (".Ochrella/Ochrella.settings");

    // First run: no settings file; the sliders are moved, the window placed.
    EXPECT_EXIT (runAsProgram (home, []
    {
        auto store = std::make_unique<AppProperties>();
        check (store->getPropsFile().getFile() == File ("~/.Ochrella/Ochrella.settings"), "file location");
        check (store->getIntValue ("redValue", 0) == 0, "absent slider value gives the default");
        check (store->getIntValue ("redValue", 9) == 9, "absent key gives the given default");
        check (store->getValue ("MainWindowPos", {}).isEmpty(), "absent placement is empty");

        store->setValue ("MainWindowPos", String ("100 80 1030 539"));
        store->setValue ("redValue", -50.0);
        store->setValue ("greenValue", 0.0);
        store->setValue ("blueValue", 37.0);
        store->setValue ("", "ignored");
        check (store->getPropsFile().isSavePending(), "changes pending");
        check (! store->getPropsFile().getFile().exists(), "nothing written before the delay");

        // Quit well within the 3000 ms delay.
        store.reset();
    }), ::testing::ExitedWithCode (0), "");

    EXPECT_EQ (contentOf (settings),
               std::string ("\x04\x00\x00\x00", 4)
                 + text ("MainWindowPos") + text ("100 80 1030 539")
                 + text ("redValue") + text ("-50")
                 + text ("greenValue") + text ("0")
                 + text ("blueValue") + text ("37"));

    struct stat before {};
    ASSERT_EQ (::stat (settings.getFullPathName().toRawUTF8(), &before), 0);

    // Second run: the values come back; storing them again at shutdown finds
    // nothing changed and leaves the file alone.
    EXPECT_EXIT (runAsProgram (home, []
    {
        auto store = std::make_unique<AppProperties>();
        check (store->getIntValue ("redValue", 0) == -50, "red back");
        check (store->getIntValue ("greenValue", 0) == 0, "green back");
        check (store->getIntValue ("blueValue", 0) == 37, "blue back");
        check (store->getValue ("MainWindowPos", {}) == "100 80 1030 539", "placement back");

        store->setValue ("MainWindowPos", String ("100 80 1030 539"));
        store->setValue ("redValue", -50.0);
        store->setValue ("greenValue", 0.0);
        store->setValue ("blueValue", 37.0);
        check (! store->getPropsFile().isSavePending(), "nothing pending");
        store.reset();
    }), ::testing::ExitedWithCode (0), "");

    struct stat after {};
    ASSERT_EQ (::stat (settings.getFullPathName().toRawUTF8(), &after), 0);
    EXPECT_EQ (after.st_ino, before.st_ino);
    EXPECT_EQ (after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ (after.st_mtim.tv_sec, before.st_mtim.tv_sec);

    // A stored text without digits reads as 0, not as the default.
    EXPECT_EXIT (runAsProgram (home, []
    {
        auto store = std::make_unique<AppProperties>();
        store->setValue ("redValue", String ("none"));
        check (store->getIntValue ("redValue", 5) == 0, "no digits give 0");
        store->setValue ("redValue", String (" 7abc"));
        check (store->getIntValue ("redValue", 5) == 7, "leading digits");
        store->setValue ("redValue", String ("12.9"));
        check (store->getIntValue ("redValue", 5) == 12, "truncated");
        store.reset();
    }), ::testing::ExitedWithCode (0), "");

    if (ownFolder != nullptr)
        unsetenv (homeVariable);
}

//==============================================================================
// What the window stores is what ochrella-cli --from-settings applies: the
// same file by default, and the values the sliders store (in each of the
// file's forms) read back as they were.
TEST (AppProperties, OchrellaCliFromSettingsReadsTheSlidersTheWindowStored)
{
    EXPECT_EQ (PathNames::fromFile (AppProperties::getOptions().getDefaultFile()), SettingsFileSliders::defaultFile());

    const TestHelpers::TempFolder temp;

    for (const auto format : { PropertiesFile::storeAsBinary, PropertiesFile::storeAsCompressedBinary, PropertiesFile::storeAsXML })
    {
        SCOPED_TRACE ((int) format);
        auto options = AppProperties::getOptions();
        options.storageFormat = format;
        const auto file = temp / ("settings-" + String ((int) format));

        {
            PropsFile props (file, options);
            props.setValue (SettingsKeys::redValue, AppProperties::valueToText (-17.0));
            props.setValue (SettingsKeys::greenValue, AppProperties::valueToText (50.0));
            props.setValue (SettingsKeys::blueValue, AppProperties::valueToText (0.0));
            ASSERT_TRUE (props.save());
        }

        const auto parsed = CliOptions::parse ({ "--from-settings=" + file.getFullPathName().toStdString(), "x" }, "/");
        ASSERT_EQ (parsed.error, "");
        EXPECT_EQ (parsed.options.red, -17.0);
        EXPECT_EQ (parsed.options.green, 50.0);
        EXPECT_EQ (parsed.options.blue, 0.0);
    }
}

// The window's per-photo memory limit, in megabytes in the settings file,
// is the one the decoders check once the settings are read.
TEST (AppProperties, TheSettingsFilesMemoryLimitIsTheDecodersOnceRead)
{
    const auto previous = ImageFileIO::memoryLimit();

    {
        PropsFile props (AppProperties::getOptions().getDefaultFile(), AppProperties::getOptions());
        props.setValue (SettingsKeys::photoMemoryLimit, 64);
        ASSERT_TRUE (props.save());
    }

    {
        const AppContext context;
        EXPECT_EQ (ImageFileIO::memoryLimit(), (juce::int64) 64 << 20);
    }

    ImageFileIO::setMemoryLimit (previous);
    ASSERT_TRUE (AppProperties::getOptions().getDefaultFile().deleteFile());
}
