/*
 * Turns the command line into a set of options, or into one message saying why the call is not
 * valid. CliOptions::parse makes an ArgumentReader and runs it once: read walks the list, gives
 * paths to addPath and options to readOption, which passes their values to a reader for that kind
 * of value. They share the position in the list, which moves on when an option takes the next
 * argument, and the error text, which ends the walk once it is set. The version line and help text
 * are fixed texts that need no reader.
 */
#include "cli/CliOptions.h"

#include "files/PathNames.h"

#include <cstdlib>
#include <sys/stat.h>

namespace
{
    // A whole number with an optional sign and nothing else.
    bool parseWholeNumber (const juce::String& text, int& value)
    {
        // The sign is cut off just for the check: "-10" is judged as "10", while "-" leaves
        // nothing and "--5" leaves "-5", so both are refused.
        const auto digits = text.startsWithChar ('-') || text.startsWithChar ('+') ? text.substring (1) : text;

        // Six digits at most keep the number within 999999 of zero, so getIntValue cannot overflow
        // an int. A refused text leaves value untouched.
        if (digits.isEmpty() || digits.length() > 6 || ! digits.containsOnly ("0123456789"))
            return false;

        value = text.getIntValue();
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

            // index is a member because readOption moves it past a value taken from the next
            // argument: in "--red 10 a.png" it goes from 0 to 1, and the loop's own step then
            // reaches "a.png" at 2. The first error ends the loop, so a later argument cannot
            // replace its message.
            for (index = 0; index < arguments.size() && error.isEmpty(); ++index)
            {
                const auto& argument = arguments[index];

                // A lone "-" counts as a path, and an empty argument goes to addPath to be refused
                // there. Once "--" has been met, "-x.png" and even a second "--" are paths.
                if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-")
                    addPath (o, argument);
                else if (argument == "--")
                    optionsEnded = true;
                else
                    readOption (o, argument);
            }

            // --help and --version need no PATH, but a bad argument before or after them still
            // makes the call an error.
            if (error.isEmpty() && ! o.help && ! o.version && o.paths.empty())
                error = "no PATH given";

            // Options read before an error stay in parsed, so a caller has to look at error first,
            // as main does.
            parsed.error = error;
            return parsed;
        }

    private:
        void readOption (CliOptions& o, const std::string& argument)
        {
            // The first "=" splits name from value, so "--output=a=b" names the folder "a=b".
            // Without one, find returns npos and substr takes the whole argument as the name.
            const auto equals = argument.find ('=');
            const bool attached = equals != std::string::npos;
            const auto name = PathNames::forDisplay (argument.substr (0, equals));

            // The value's bytes as given (a folder's name may be in any encoding).
            auto rawValue = [&]() -> std::string
            {
                if (attached)
                    return argument.substr (equals + 1);

                // The next argument is taken whatever it looks like. That lets "--red -10" work,
                // and it makes "--output --quiet" name a folder "--quiet".
                if (index + 1 < arguments.size())
                    return arguments[++index];

                error = name + " needs a value";
                return {};
            };

            auto value = [&]() { return PathNames::forDisplay (rawValue()); };

            auto flag = [&] (bool& b)
            {
                // "--quiet=" is refused too: the sign alone makes a value attached, even an empty
                // one.
                if (attached)
                    error = name + " takes no value";
                b = true;
            };

            if (name == "--red")               readPercentage (name, value(), o.red);
            else if (name == "--green")        readPercentage (name, value(), o.green);
            else if (name == "--blue")         readPercentage (name, value(), o.blue);
            else if (name == "--jobs")         readJobs (value(), o.jobs);
            else if (name == "--output")       readOutputFolder (rawValue(), o.outputFolder);
            else if (name == "--overwrite")    flag (o.overwrite);
            else if (name == "--lossless")     flag (o.lossless);
            else if (name == "--quiet")        flag (o.quiet);
            else if (name == "--help" || name == "-h")   flag (o.help);
            else if (name == "--version")      flag (o.version);
            else                               error = "unknown option " + name;
        }

        void readPercentage (const juce::String& name, const juce::String& text, double& value)
        {
            // A missing value has already set the error and arrives here as an empty text; going
            // on would replace "needs a value" with a complaint about "".
            if (error.isNotEmpty())
                return;

            int percentage = 0;

            // Both bounds belong to the range: -50 is taken and 51 refused. On an error value
            // keeps what it had.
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

            // 0 is refused although it is the field's default, meaning one job per core: leaving
            // the option out is the way to get that.
            if (! parseWholeNumber (text, n) || n < 1 || n > CliOptions::maxJobs)
                error = "--jobs takes a whole number from 1 to " + juce::String (CliOptions::maxJobs) + ", not \"" + text + "\"";
            else
                jobs = n;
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

            // A path that stat cannot find passes, so the folder need not exist yet. stat follows
            // symbolic links, so a link to a folder counts as a folder.
            if (::stat (folder.c_str(), &info) == 0 && ! S_ISDIR (info.st_mode))
                error = "--output " + PathNames::forDisplay (bytes) + " is not a folder";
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
            // With "/work" as the working directory, "../in/./a/" becomes "/in/a/". The ".." is
            // resolved on the text alone: "link/.." is the folder that holds the link, wherever
            // the link points.
            auto path = (given.is_absolute() ? given : workingDirectory / given).lexically_normal();

            // "/in/a/" ends in an empty file name, and parent_path cuts it to "/in/a". The root
            // "/" has no relative part and stays as it is.
            if (! path.has_filename() && path.has_relative_path())
                path = path.parent_path();

            return path;
        }

        // Held by reference: the list must outlive the reader, which parse makes and uses within
        // one expression.
        const std::vector<std::string>& arguments;
        const std::filesystem::path workingDirectory;
        size_t index = 0;
        juce::String error;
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

juce::String CliOptions::helpText()
{
    // Printed as typed, its last line end included. The bounds -50 and 50 are written out here and
    // in readPercentage's message, so a new maxPercentage means changing both.
    return R"(Usage: ochrella-cli [OPTION]... PATH...
Shifts the colour balance of photographs as Ochrella's s key saves them, for
every image file PATH names and every image of every folder PATH names (its
.png, .jpg and .jpeg files, not those in subfolders nor those whose name
contains "_adjusted"). Each result is saved as <name>_adjusted.<ext> beside
its source, or in DIR.

  --red P, --green P, --blue P
                   add P percent of full scale to the channel: a whole
                   number from -50 to 50 (default 0)
  --output DIR     save the results in DIR (made when missing)
  --jobs N         photos worked on at the same time (default: one per core)
  --overwrite      replace results that exist already (default: skip them)
  --lossless       save JPEGs without re-compression: only their colours
                   change, their size, quality and metadata stay (the EXIF
                   thumbnail goes; the picture is not turned upright, its
                   Orientation tag is kept). A photo that must be re-compressed
                   after all (CMYK, arithmetic-coded, not a JPEG...) is saved
                   the usual way and named with the reason
  --quiet          no progress bar and no summary; failures are still named
  --help           show this text
  --version        show the version

A progress bar shows on standard error when it is a terminal. Each photo that
could not be saved is named on standard error as "<path>: <reason>", as is each
one saved without its metadata or (with --lossless) re-compressed, with why; a
summary line ends the run on standard output. Results are written whole or not at
all: an interrupted run leaves no partial file, and running again does only
what is left. A result that exists when it is to be put in place is skipped,
even one another run made meanwhile; nothing is written through a symbolic
link, and no source is ever replaced. Paths are taken literally ("~" is not
expanded); names that are not UTF-8 are shown with \xNN for each such byte.

Exit status: 0 when every photo was saved or skipped, 1 when some could not
be saved (the others are saved), 2 for a usage error (nothing is written),
129, 130 or 143 when stopped by SIGHUP, SIGINT or SIGTERM (the photos under
way are finished first).
)";
}
