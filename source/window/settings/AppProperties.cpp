/*
 * Keeps settings as text in a PropsFile that it owns. Values are turned into text by valueToText
 * on the way in, and integers are read back by parseInteger. When and how the file is written is
 * left to PropsFile, which also saves a pending change when it is destroyed.
 */
#include "window/settings/AppProperties.h"
#include "window/settings/PropsFile.h"

#include <limits>
#include <locale>
#include <sstream>

using namespace ochrella::imaging;

namespace ochrella::window
{

using namespace juce;

PropertiesFile::Options AppProperties::getOptions()
{
    PropertiesFile::Options options;
    options.applicationName = "Ochrella";
    options.filenameSuffix = "settings";
    options.osxLibrarySubFolder = "Preferences";
    options.commonToAllUsers = false;
    options.storageFormat = PropertiesFile::storeAsBinary;
    return options;
}

AppProperties::AppProperties (const PropertiesFile::Options& options)
    : propsFile (std::make_unique<PropsFile> (options))
{
}

// Defined here because the header only declares PropsFile, and unique_ptr needs the complete type
// to delete it.
AppProperties::~AppProperties()
{
    // Writes every pending change at once.
    propsFile.reset();
}

String AppProperties::getValue (StringRef key, const String& defaultValue) const
{
    return propsFile->getValue (key, defaultValue);
}

int AppProperties::getIntValue (StringRef key, int defaultValue) const
{
    // Held over both calls, so that the key cannot disappear between the check and the read.
    const ScopedLock sl (propsFile->getLock());

    // The default stands in for a missing key only; a stored text without digits reads as 0.
    if (! propsFile->containsKey (key))
        return defaultValue;

    return parseInteger (propsFile->getValue (key));
}

void AppProperties::setValue (const String& key, const var& value)
{
    if (key.isEmpty())
        return;

    propsFile->setValue (key, valueToText (value));
}

int AppProperties::parseInteger (const String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    const bool negative = (*p == '-');

    if (*p == '-' || *p == '+')
        ++p;

    // Saturates instead of wrapping: a damaged text must not turn into a
    // slider value of the opposite sign.
    constexpr int64 limit = (int64) std::numeric_limits<int>::max() + 1;
    // "-12 px" goes through 1 and 12 and stops at the space, giving -12. The limit is one above
    // the largest int, so that the smallest int can still be reached.
    int64 magnitude = 0;

    for (;;)
    {
        const auto c = p.getAndAdvance();

        if (c < '0' || c > '9')
            break;

        // Limiting at every digit keeps the product far below the int64 range, however many digits
        // follow.
        magnitude = jmin (limit, magnitude * 10 + (c - '0'));
    }

    const auto result = negative ? -magnitude : magnitude;
    return (int) jlimit ((int64) std::numeric_limits<int>::min(),
                         (int64) std::numeric_limits<int>::max(),
                         result);
}

String AppProperties::valueToText (const var& value)
{
    // Up to 20 significant digits, and no decimal point for whole numbers:
    // a slider at -12 is stored as "-12", not "-12.0".
    if (value.isDouble())
    {
        std::ostringstream out;
        // The classic locale keeps the decimal point a dot and adds no digit grouping, whatever
        // the global locale is.
        out.imbue (std::locale::classic());
        out.precision (20);
        out << static_cast<double> (value);
        return String (out.str());
    }

    return value.toString();
}

} // namespace ochrella::window
