/*
 * Builds the options of a run from the command line and, when asked, from the window's settings
 * file, or ends with one message saying what is wrong. The walk over the arguments comes first: it
 * stores values, notes which of them were given, and stops at the first error. After it, read
 * looks for white balance options that exclude each other, and last lets the settings file fill in
 * what was not given. The readers share index, to take a value from the next argument, and error,
 * which keeps the first message. Size parsing and the help text need none of this state.
 */
#include "cli/options/CliOptions.h"

#include "cli/options/SettingsFileSliders.h"
#include "imaging/analysis/NeutralArea.h"
#include "imaging/files/PathNames.h"
#include "imaging/settings/SettingsKeys.h"
#include "imaging/formats/ImageFileIO.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <sys/stat.h>

using namespace ochrella::imaging;

namespace ochrella::cli
{

namespace
{
    // A whole number with an optional sign and nothing else.
    bool parseWholeNumber (const juce::String& text, int& value)
    {
        // Drops one sign for the check, so "+5" is judged as "5"; "+-5" fails because what is
        // left, "-5", is not all digits.
        const auto digits = text.startsWithChar ('-') || text.startsWithChar ('+') ? text.substring (1) : text;

        // With six digits at most the number lies within 999999 of zero, well inside an int, and
        // so does the sum of two of them, such as an area's X and width.
        if (digits.isEmpty() || digits.length() > 6 || ! digits.containsOnly ("0123456789"))
            return false;

        value = text.getIntValue();
        return true;
    }

    // A decimal number with an optional sign and fraction, read exactly as
    // --json writes it back (no exponent, no locale).
    bool parseDecimal (const juce::String& text, double& value)
    {
        // from_chars takes a minus but no plus, so the sign comes off here and is put back at the
        // end: "-3.2" is read as 3.2 and stored as -3.2.
        const auto digits = text.startsWithChar ('-') || text.startsWithChar ('+') ? text.substring (1) : text;

        // Letters are shut out, so "1e3", "inf" and "nan" fail here. The callers depend on it: a
        // NaN compares false with both bounds and would pass their range checks. The two dot
        // positions are equal for one dot and for none (both -1), so "5" and "5.5" pass while
        // "5.5.5" does not; ".5" and "5." are refused as well.
        if (digits.isEmpty() || digits.length() > 24 || ! digits.containsOnly ("0123456789.")
            || digits.indexOfChar ('.') != digits.lastIndexOfChar ('.') || digits.startsWithChar ('.')
            || digits.endsWithChar ('.'))
            return false;

        const auto utf8 = digits.toStdString();
        double parsed = 0.0;
        const auto [end, failure] = std::from_chars (utf8.data(), utf8.data() + utf8.size(), parsed);

        // The number has to use up the whole text; stopping early counts as a failure. value is
        // written after this check, so a failure leaves it as it was.
        if (failure != std::errc() || end != utf8.data() + utf8.size())
            return false;

        value = text.startsWithChar ('-') ? -parsed : parsed;
        return true;
    }

    // Reads the arguments one at a time; an option's value may be attached
    // ("--red=10") or be the next argument ("--red 10", "--red -10").
    class ArgumentReader
    {
    public:
        ArgumentReader (const std::vector<std::string>& args, const std::filesystem::path& cwd)
            : arguments (args), workingDirectory (cwd) {}

        CliOptions::Parsed read()
        {
            CliOptions::Parsed parsed;
            auto& o = parsed.options;
            bool optionsEnded = false;

            // readOption may move index on by one for a value, so the loop's own step then lands
            // on the argument after that value. Testing error here makes the first problem the one
            // reported.
            for (index = 0; index < arguments.size() && error.isEmpty(); ++index)
            {
                const auto& argument = arguments[index];

                // "-" alone is a path, and after "--" so is anything that starts with a dash. An
                // empty argument is sent to addPath, which refuses it.
                if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-")
                    addPath (o, argument);
                else if (argument == "--")
                    optionsEnded = true;
                else
                    readOption (o, argument);
            }

            // A call for help or the version is complete without a PATH. The error test comes
            // first so that an earlier message is not replaced.
            if (error.isEmpty() && ! o.help && ! o.version && o.paths.empty())
                error = "no PATH given";

            // Conflicts are looked for after the walk, so the order of the options makes no
            // difference. The flags are asked, not the values: --temperature 6504 is neutral by
            // the help text and still counts as given.
            if (error.isEmpty() && ! o.whiteBalance.neutralAreas.empty() && (givenTemperature || givenTint))
                error = "--neutral-area measures the white balance: it cannot be given with --temperature or --tint";

            // Automatic together with a neutral area is caught here, since the check above looks
            // for temperature and tint alone.
            if (error.isEmpty() && o.whiteBalance.automatic && (givenTemperature || givenTint || ! o.whiteBalance.neutralAreas.empty()))
                error = "--auto-white-balance measures each photo's white balance: it cannot be given with --temperature, "
                        "--tint or --neutral-area";

            // Has to come after the walk, when the given flags are complete: --from-settings
            // before or after --red 5 then gives the same result. With --help or --version the
            // file is not read, so a damaged one cannot keep the help from showing.
            if (error.isEmpty() && o.fromSettings && ! o.help && ! o.version)
                readSettingsFile (o);

            // After an error the options may be half filled, so error has to be looked at before
            // they are used.
            parsed.error = error;
            return parsed;
        }

    private:
        void readOption (CliOptions& o, const std::string& argument)
        {
            // Later "=" signs belong to the value: "--output=a=b" gives "a=b".
            const auto equals = argument.find ('=');
            const bool attached = equals != std::string::npos;
            const auto name = PathNames::forDisplay (argument.substr (0, equals));

            // The value's bytes as given (a folder's name may be in any encoding).
            auto rawValue = [&]() -> std::string
            {
                if (attached)
                    return argument.substr (equals + 1);

                // A leading dash does not stop an argument from being a value, as negative numbers
                // need. At the end of the list index stays put and the option is reported by name.
                if (index + 1 < arguments.size())
                    return arguments[++index];

                error = name + " needs a value";
                return {};
            };

            auto value = [&]() { return PathNames::forDisplay (rawValue()); };

            auto flag = [&] (bool& b)
            {
                // An attached value is an error even if it is empty, as in "--json=".
                if (attached)
                    error = name + " takes no value";
                b = true;
            };

            // A value is fetched before its reader is called, and just in the branch taken.
            // --from-settings does not use rawValue: its file can only be attached, so in
            // "--from-settings a.jpg" the default file is read and a.jpg stays a PATH. Fetching
            // the next argument there would swallow the photo.
            if (name == "--temperature")       readTemperature (value(), o);
            else if (name == "--tint")         readTint (value(), o);
            else if (name == "--neutral-area") readNeutralArea (value(), o);
            else if (name == "--auto-white-balance") readAutoWhiteBalance (attached, name, o);
            else if (name == "--red")          readChannel (name, value(), o.red, givenRed);
            else if (name == "--green")        readChannel (name, value(), o.green, givenGreen);
            else if (name == "--blue")         readChannel (name, value(), o.blue, givenBlue);
            else if (name == "--from-settings") readSettingsName (attached ? argument.substr (equals + 1) : std::string(), attached, o);
            else if (name == "--jobs")         readJobs (value(), o.jobs);
            else if (name == "--memory-limit") readMemoryLimit (value(), o.memoryLimit);
            else if (name == "--output")       readOutputFolder (rawValue(), o.outputFolder);
            else if (name == "--overwrite")    flag (o.overwrite);
            else if (name == "--lossless")     flag (o.lossless);
            else if (name == "--quiet")        flag (o.quiet);
            else if (name == "--recursive")    flag (o.recursive);
            else if (name == "--dry-run")      flag (o.dryRun);
            else if (name == "--keep-dates")   flag (o.keepDates);
            else if (name == "--json")         flag (o.json);
            else if (name == "--help" || name == "-h")   flag (o.help);
            else if (name == "--version")      flag (o.version);
            else                               error = "unknown option " + name;
        }

        // The flag keeps what the value cannot tell: 0 is the default and also a valid choice, and
        // "--red 0" has to win over a stored 12.
        void readChannel (const juce::String& name, const juce::String& text, double& value, bool& given)
        {
            readPercentage (name, text, value);
            given = true;
        }

        void readTemperature (const juce::String& text, CliOptions& o)
        {
            if (error.isNotEmpty())
                return;

            double kelvin = 0.0;

            // Both ends of the range are accepted. The message has the limits typed out, so they
            // must be changed together with lowestKelvin and highestKelvin.
            if (! parseDecimal (text, kelvin))
                error = "--temperature takes a number of kelvin, not \"" + text + "\"";
            else if (kelvin < WhiteBalance::lowestKelvin || kelvin > WhiteBalance::highestKelvin)
                error = "--temperature " + text + " is out of range (2000 to 15000)";
            else
                o.whiteBalance.value.kelvin = kelvin;

            // whiteBalanceGiven becomes true here even for the neutral temperature, unlike in
            // readStoredWhiteBalance, where neutral values do not set it.
            givenTemperature = o.whiteBalanceGiven = true;
        }

        void readTint (const juce::String& text, CliOptions& o)
        {
            if (error.isNotEmpty())
                return;

            double tint = 0.0;

            // Fractions are allowed, as in 3.2, and the sign decides the direction. The range is
            // symmetric, so one comparison of the absolute value covers both ends; its message
            // repeats the limit by hand.
            if (! parseDecimal (text, tint))
                error = "--tint takes a number, not \"" + text + "\"";
            else if (std::abs (tint) > WhiteBalance::largestTint)
                error = "--tint " + text + " is out of range (-100 to 100)";
            else
                o.whiteBalance.value.tint = tint;

            givenTint = o.whiteBalanceGiven = true;
        }

        void readNeutralArea (const juce::String& text, CliOptions& o)
        {
            if (error.isNotEmpty())
                return;

            // "120,80,40,30" gives X 120, Y 80, W 40 and H 30. An empty part, as in "120,,40,30",
            // is kept as a part and then fails as a number.
            const auto parts = juce::StringArray::fromTokens (text, ",", "");
            int values[4] = {};
            bool valid = parts.size() == 4;

            // Stops at the first bad part. parseWholeNumber would take a minus, so it is shut out
            // beforehand, "-0" included; a plus still passes.
            for (int i = 0; valid && i < 4; ++i)
                valid = ! parts[i].startsWithChar ('-') && parseWholeNumber (parts[i], values[i]);

            const auto side = NeutralArea::smallestSide;

            // The count is tested before an area is added, so the list cannot grow past mostAreas,
            // and one area too many is reported as that even if its text is wrong too. Whether an
            // area lies inside a photo is not checked: no photo is open while arguments are read.
            if (o.whiteBalance.neutralAreas.size() == NeutralArea::mostAreas)
                error = "--neutral-area is given more than " + juce::String ((int) NeutralArea::mostAreas) + " times";
            else if (! valid)
                error = "--neutral-area takes X,Y,W,H in pixels of the upright photo (such as 120,80,40,30), not \"" + text + "\"";
            else if (values[2] < side || values[3] < side)
                error = "--neutral-area " + text + " is too small (at least " + juce::String (side) + " x "
                      + juce::String (side) + " pixels)";
            else
                o.whiteBalance.neutralAreas.emplace_back (values[0], values[1], values[2], values[3]);

            o.whiteBalanceGiven = true;
        }

        // Does the work of flag by itself because two fields have to be set, automatic and
        // whiteBalanceGiven.
        void readAutoWhiteBalance (bool attached, const juce::String& name, CliOptions& o)
        {
            if (attached)
                error = name + " takes no value";

            o.whiteBalance.automatic = o.whiteBalanceGiven = true;
        }

        void readSettingsName (const std::string& bytes, bool attached, CliOptions& o)
        {
            o.fromSettings = true;

            // An empty settingsFile stands for the default file, which readSettingsFile looks up.
            // An empty name after "=" is refused, since absolute would turn it into the working
            // directory. If the option is repeated the last one counts: a bare --from-settings
            // after one with a file goes back to the default.
            if (attached && bytes.empty())
                error = "--from-settings= needs a file";
            else
                o.settingsFile = attached ? absolute (bytes) : std::filesystem::path();
        }

        // The window's values, each unless given on the command line.
        void readSettingsFile (CliOptions& o)
        {
            const auto file = o.settingsFile.empty() ? SettingsFileSliders::defaultFile() : o.settingsFile;
            const auto texts = SettingsFileSliders::read (file);
            const auto prefix = "--from-settings: " + PathNames::forTerminal (file);

            // Ends the parse here, so a run never goes ahead with zeros in place of values that
            // could not be read.
            if (texts.error.isNotEmpty())
            {
                error = prefix + ": " + texts.error;
                return;
            }

            // value refers to the field in o, so assigning through it changes the options. text
            // refers into texts, which has to live as long as the table. given is a copy, final by
            // now.
            struct Channel { const char* key; const juce::String& text; double& value; bool given; };
            const Channel channels[] = { { SettingsKeys::redValue, texts.red, o.red, givenRed },
                                         { SettingsKeys::greenValue, texts.green, o.green, givenGreen },
                                         { SettingsKeys::blueValue, texts.blue, o.blue, givenBlue } };

            for (const auto& channel : channels)
            {
                double stored = 0.0;
                // Stored values pass through the same reader as --red and get the same limits,
                // with the key as the name in the message. They are checked even when an option
                // overrides them, so a damaged file is reported either way. An empty text is no
                // whole number, so the file must hold all three channels.
                readPercentage (channel.key, channel.text, stored);

                if (error.isNotEmpty())
                {
                    error = prefix + " is damaged: " + error;
                    return;
                }

                // With --red 5 and a file holding 12, -8 and 0, the result is red 5, green -8 and
                // blue 0.
                if (! channel.given)
                    channel.value = stored;
            }

            readStoredWhiteBalance (texts, o);

            // readNumber names just the key and the value, so the file is added here, as the loop
            // above does for the channels.
            if (error.isNotEmpty())
                error = prefix + " is damaged: " + error;
        }

        // The window's white balance, but for what the command line gives:
        // --temperature and --tint each win over their own value, a measured
        // white balance (--neutral-area, --auto-white-balance) over both.
        void readStoredWhiteBalance (const SettingsFileSliders::Texts& texts, CliOptions& o)
        {
            // A file with neither value is accepted and leaves the white balance alone. With one
            // of the two, the missing one fails in readNumber as an empty text, and the file
            // counts as damaged.
            if (texts.temperature.isEmpty() && texts.tint.isEmpty())
                return;

            WhiteBalance stored;
            // Both numbers are read into stored before the command line is considered, so a bad
            // one is reported even where it would be overridden. If the temperature fails, the
            // second call returns at once and the first message stays.
            readNumber (SettingsKeys::temperatureValue, texts.temperature, "a number of kelvin",
                        WhiteBalance::lowestKelvin, WhiteBalance::highestKelvin, stored.kelvin);
            readNumber (SettingsKeys::tintValue, texts.tint, "a number",
                        -WhiteBalance::largestTint, WhiteBalance::largestTint, stored.tint);

            // Where the white balance is measured on the photos, the stored numbers have been
            // checked and are then dropped.
            if (error.isNotEmpty() || o.whiteBalance.measuredOnEachPhoto())
                return;

            // With --temperature 5000 and a file holding 6000 and 10, the result is 5000 kelvin
            // with a tint of 10.
            if (! givenTemperature)
                o.whiteBalance.value.kelvin = stored.kelvin;

            if (! givenTint)
                o.whiteBalance.value.tint = stored.tint;

            // Judged on the merged values: if they come out neutral, the file alone does not count
            // as giving a white balance. The left side keeps a true that --temperature or --tint
            // has set, even for a neutral value.
            o.whiteBalanceGiven = o.whiteBalanceGiven || ! o.whiteBalance.value.isNeutral();
        }

        void readNumber (const juce::String& name, const juce::String& text, const char* what,
                         double lowest, double highest, double& value)
        {
            if (error.isNotEmpty())
                return;

            double number = 0.0;

            // Space around a stored number is tolerated, whereas --temperature and --tint hand
            // their text to parseDecimal untrimmed. The message quotes the text as stored.
            if (! parseDecimal (text.trim(), number))
                error = name + " takes " + what + ", not \"" + text + "\"";
            else if (number < lowest || number > highest)
                error = name + " " + text + " is out of range (" + juce::String (lowest) + " to " + juce::String (highest) + ")";
            else
                value = number;
        }

        void readPercentage (const juce::String& name, const juce::String& text, double& value)
        {
            // rawValue reports a missing value and hands over an empty text; without this return
            // the message "needs a value" would be overwritten.
            if (error.isNotEmpty())
                return;

            int percentage = 0;

            // Serves options and stored settings alike. -50 and 50 are inside the range, 51 is
            // not, and "12.5" fails as it is not whole.
            if (! parseWholeNumber (text, percentage))
                error = name + " takes a whole percentage, not \"" + text + "\"";
            else if (std::abs (percentage) > CliOptions::maxPercentage)
                error = name + " " + text + " is out of range (-50 to 50)";
            else
                value = percentage;
        }

        void readJobs (const juce::String& text, int& jobs)
        {
            if (error.isNotEmpty())
                return;

            int n = 0;

            // The comparisons run just when n was read, because || stops at the first true part.
            // "0" is refused: the default of one job per core is had by leaving the option out.
            if (! parseWholeNumber (text, n) || n < 1 || n > CliOptions::maxJobs)
                error = "--jobs takes a whole number from 1 to " + juce::String (CliOptions::maxJobs) + ", not \"" + text + "\"";
            else
                jobs = n;
        }

        void readMemoryLimit (const juce::String& text, juce::int64& limit)
        {
            if (error.isNotEmpty())
                return;

            const auto bytes = CliOptions::parseSize (text);

            // parseSize gives -1 for a text it cannot read, which lies below the minimum, so this
            // one test covers both a bad text and a size that is too small. The 16M in the message
            // is typed by hand and has to follow minMemoryLimit.
            if (bytes < ImageFileIO::minMemoryLimit)
                error = "--memory-limit takes a size of 16M or more (such as 3G or 800M), not \"" + text + "\"";
            else
                limit = bytes;
        }

        void readOutputFolder (const std::string& bytes, std::filesystem::path& folder)
        {
            if (error.isNotEmpty())
                return;

            if (bytes.empty())
            {
                error = "--output needs a folder";
                return;
            }

            folder = absolute (bytes);
            struct stat info {};

            // An absent folder is accepted, as the help promises to make it. stat looks through
            // symbolic links, so a link to a folder passes here.
            if (::stat (folder.c_str(), &info) == 0 && ! S_ISDIR (info.st_mode))
                error = "--output " + PathNames::forTerminal (bytes) + " is not a folder";
        }

        void addPath (CliOptions& o, const std::string& argument)
        {
            if (argument.empty())
                error = "an empty PATH";
            else
                o.paths.push_back (absolute (argument));
        }

        // Relative to the working directory, "." and ".." taken out, no trailing "/".
        std::filesystem::path absolute (const std::string& bytes) const
        {
            const std::filesystem::path given (bytes);
            // The text alone is normalised, without looking at the disk: with "/work" as the
            // working directory, "a/../b/" becomes "/work/b/", and "link/.." becomes "/work/" even
            // if the link leads elsewhere.
            auto path = (given.is_absolute() ? given : workingDirectory / given).lexically_normal();

            // Turns "/work/b/" into "/work/b", so a folder has one spelling with or without the
            // slash. "/" has no relative part and is kept.
            if (! path.has_filename() && path.has_relative_path())
                path = path.parent_path();

            return path;
        }

        // A reference to the caller's list, which has to outlive the reader; parse uses the reader
        // in the same expression that makes it.
        const std::vector<std::string>& arguments;
        const std::filesystem::path workingDirectory;
        size_t index = 0;
        juce::String error;
        // Set by command line options and never by the settings file, so they tell which values
        // the file may still fill in.
        bool givenRed = false, givenGreen = false, givenBlue = false;
        bool givenTemperature = false, givenTint = false;
    };
}

CliOptions::Parsed CliOptions::parse (const std::vector<std::string>& arguments, const std::filesystem::path& workingDirectory)
{
    return ArgumentReader (arguments, workingDirectory).read();
}
juce::String CliOptions::versionLine()
{
    return juce::String ("ochrella-cli ") + JUCE_APPLICATION_VERSION_STRING;
}

// Gives a size in bytes, or -1 for a text it cannot use. Units go up in powers of 1024 with or
// without "iB": "3G", "3GB" and "3GiB" are all 3221225472.
juce::int64 CliOptions::parseSize (const juce::String& text)
{
    auto rest = text.trim().toLowerCase();
    const bool binary = rest.endsWith ("ib");
    // "ib" has to be tested before "b", which it also ends in: "3gib" becomes "3g", where cutting
    // one letter would leave "3gi".
    rest = binary ? rest.dropLastCharacters (2) : rest.endsWith ("b") ? rest.dropLastCharacters (1) : rest;

    // The place in "kmgt" is the unit: k is 0, t is 3, and -1 means plain bytes. The last
    // character is looked at just when there is one, so "b" alone ends up as an empty number and
    // is refused.
    const auto unit = rest.isEmpty() ? -1 : juce::String ("kmgt").indexOfChar (rest.getLastCharacter());
    const auto number = unit >= 0 ? rest.dropLastCharacters (1) : rest;
    const bool fraction = number.containsChar ('.');

    // Refuses "512iB", which has no unit before the "iB", and "1.5", since a fraction of a byte
    // makes no sense; "1.5G" and ".5G" pass.
    if (number.isEmpty() || ! number.containsOnly ("0123456789.") || number == "." || (binary && unit < 0)
         || number.indexOfChar ('.') != number.lastIndexOfChar ('.') || (unit < 0 && fraction))
        return -1;

    // Plain bytes have unit -1 and so a factor of 1024 to the power 0, which is 1. "1.5G" is 1.5 x
    // 1024^3 = 1610612736.
    const auto value = number.getDoubleValue() * std::pow (1024.0, unit + 1);
    // The upper limit lies below the largest int64, about 9.22e18, so the cast cannot overflow.
    // Results under one byte, "0" among them, give -1; a remaining fraction is cut off, so "1.3k"
    // (1331.2) gives 1331.
    return value >= 1.0 && value < 9.0e18 ? (juce::int64) value : -1;
}

juce::String CliOptions::helpText()
{
    return R"(Usage: ochrella-cli [OPTION]... PATH...
Shifts the colour balance of photographs as Ochrella's s key saves them, for
every image file PATH names and every image of every folder PATH names (its
.png, .jpg, .jpeg, .tif, .tiff, .webp, .heic, .heif, .avif and .jxl files,
not hidden ones nor those whose name contains "_adjusted"; with --recursive
those of its subfolders too). Each result is
saved as <name>_adjusted.<ext> beside its source, or in DIR.

  --temperature K  the colour temperature of the light the photos show as
                   white, from 2000 to 15000 kelvin: it is made white (lower
                   values make a photo cooler). Neutral: 6504 (D65, the
                   white of the photos' colour space), which changes nothing
  --tint T         that light's distance from the Planckian locus (its Duv
                   x 1000), from -100 to 100, positive toward green; neutral:
                   3.2 (D65's). With either, each photo is adapted in linear
                   light, then the channels are shifted
  --neutral-area X,Y,W,H
                   measure each photo's white balance instead: the area of
                   W x H pixels (at least 9 x 9) at X,Y of the upright photo
                   comes out neutral at its own brightness; a photo where it
                   is clipped, too dark or beyond the range above fails.
                   Given two or three times, on greys of other brightness:
                   each channel is bent through all of them so that each is
                   neutral, and the least cast among them sets the rest
  --auto-white-balance
                   each photo's own white balance, as the window's Auto
                   estimates it from the whole picture; a photo Auto cannot
                   judge (it looks balanced already, one colour fills it)
                   is saved with the neutral white balance and named with
                   why. Not with --temperature, --tint or --neutral-area
  --red P, --green P, --blue P
                   add P percent of full scale to the channel: a whole
                   number from -50 to 50 (default 0), after the white balance
  --from-settings[=FILE]
                   take red, green, blue, temperature and tint from the
                   window's settings file (default ~/.Ochrella/Ochrella.settings),
                   as last tuned in Ochrella; each option given too wins
                   (--neutral-area and --auto-white-balance over both
                   temperature and tint)
  --output DIR     save the results in DIR (made when missing; no symbolic
                   link inside it is followed)
  --recursive      go into the folders' subfolders too, but not hidden ones,
                   and not into a symbolic link to a folder; with --output,
                   each result goes to the same subfolder under DIR
  --jobs N         photos worked on at the same time at most (default: one
                   per core); fewer while the memory does not allow more
  --memory-limit SIZE
                   the most memory one photo may take to open, such as 3G or
                   800M (default 3G); a photo that needs more is not opened
                   and named with about how much it needs
  --overwrite      replace results that exist already (default: skip them)
  --lossless       save JPEGs without re-compression: only their colours
                   change, their size, quality and metadata stay (the EXIF
                   thumbnail goes; the picture is not turned upright, its
                   Orientation tag is kept). A photo that must be re-compressed
                   after all (CMYK, arithmetic-coded, not a JPEG, a white
                   balance...) is saved the usual way and named with the reason
  --keep-dates     give each result its source's modification time
  --dry-run        write nothing, make no folder: list on standard output each
                   result that would be written ("write SOURCE -> RESULT") or
                   kept ("skip SOURCE: RESULT exists already"); a damaged
                   photo is only found by a real run
  --json           one JSON object per photo on standard output, {"source",
                   "result", "status": "written", "skipped" or "failed" ("would-write"
                   in a dry run), "reason", "seconds"}, with a white balance
                   its "temperature" and "tint" as numbers (given back as
                   --temperature and --tint, they make the same file, but
                   for the bending of a second and third --neutral-area),
                   with "abstained" why Auto left the photo neutral, and a
                   last one with
                   "summary": true and the counts; no progress bar, no summary line
  --quiet          no progress bar and no summary; failures are still named
  --help           show this text
  --version        show the version

A progress bar shows on standard error when it is a terminal. Each photo that
could not be saved is named on standard error as "<path>: <reason>", as is each
one saved without its metadata, (with --lossless) re-compressed or (with
--auto-white-balance) left neutral, with why; a
summary line ends the run on standard output. Results are written whole or not at
all: an interrupted run leaves no partial file, and running again does only
what is left. A result that exists when it is to be put in place is skipped,
even one another run made meanwhile; nothing is written through a symbolic
link, and no source is ever replaced. Paths are taken literally ("~" is not
expanded). Names are shown as bash's $'...' reads them: \xNN for each byte
that is not UTF-8 and for each byte of a control character (\n, \r, \t for
those three), \\ for a backslash; --json shows them as JSON strings.

Exit status: 0 when every photo was saved or skipped, 1 when some could not
be saved (the others are saved), 2 for a usage error (nothing is written; a
missing or damaged settings file is one), 129, 130 or 143 when stopped by
SIGHUP, SIGINT or SIGTERM (the photos under way are finished first). A dry run
has the status the run would have as far as it can be known without reading
the photos.
)";
}

} // namespace ochrella::cli
