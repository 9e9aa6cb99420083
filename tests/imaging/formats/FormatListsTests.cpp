#include "imaging/formats/FormatTable.h"
#include "imaging/formats/ImageFileIO.h"
#include "cli/options/CliOptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

using namespace ochrella::imaging;

// The extension and MIME lists written out for people and for the desktop
// (the desktop entry, the AppStream metainfo, the manual page, --help, the
// README) against the format table, which is what the program does: a list
// that drifts from it would send files to a program that does not open
// them, or promise a batch that skips them.
namespace
{
using Names = std::vector<std::string>;

juce::String sourceFile (const char* path)
{
    return juce::File (OCHRELLA_SOURCE_DIR).getChildFile (path).loadFileAsString();
}

Names sorted (Names names)
{
    std::sort (names.begin(), names.end());
    return names;
}

Names listedExtensions()
{
    Names names;

    for (const auto* format : FormatTable::rows())
        if (format->facts.listed)
            for (const auto& extension : format->facts.extensions)
                names.push_back (extension.toStdString());

    return sorted (names);
}

// Every format the program opens, GIF too: the desktop offers them all.
Names mimeTypes()
{
    Names names;

    for (const auto* format : FormatTable::rows())
        for (const auto& type : format->facts.mimeTypes)
            names.push_back (type.toStdString());

    return sorted (names);
}

std::vector<std::string> matches (const std::string& text, const std::string& pattern, int group = 0)
{
    std::vector<std::string> found;
    const std::regex re (pattern);

    for (auto it = std::sregex_iterator (text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
        found.push_back ((*it)[(size_t) group].str());

    return found;
}

// Each run of three or more extensions written as a list (".png, .jpg and
// .jxl", ".jpg/.jpeg"), whitespace and Markdown's backticks aside: the lists
// of what a folder gives, not a sentence that names one or two.
std::vector<Names> extensionLists (const juce::String& text)
{
    const auto plain = std::regex_replace (text.removeCharacters ("`").toStdString(), std::regex ("\\s+"), " ");
    std::vector<Names> lists;

    for (const auto& run : matches (plain, "(^|[^\\w.])(\\.[a-z0-9]+(?:(?:, and |, | and |/)\\.[a-z0-9]+)+)", 2))
        if (auto names = matches (run, "\\.([a-z0-9]+)", 1); names.size() >= 3)
            lists.push_back (sorted (names));

    return lists;
}

// The manual page's text as it reads: a macro line's arguments joined, as
// .B and .BR set them (".BR .png ," reads ".png,").
juce::String manPageText (const juce::String& roff)
{
    juce::StringArray lines;

    for (auto line : juce::StringArray::fromLines (roff))
    {
        if (line.startsWith (".B ") || line.startsWith (".BR ") || line.startsWith (".I ") || line.startsWith (".IR "))
            line = line.fromFirstOccurrenceOf (" ", false, false).removeCharacters (" ");
        else if (line.startsWith ("."))
            line = {};

        lines.add (line);
    }

    return lines.joinIntoString (" ");
}
} // namespace

TEST (FormatLists, TheDesktopOffersEveryFormatTheProgramOpens)
{
    const auto desktop = sourceFile ("desktop/org.ochrella.Ochrella.desktop").toStdString();
    const auto metainfo = sourceFile ("desktop/org.ochrella.Ochrella.metainfo.xml").toStdString();

    const auto mimeLine = matches (desktop, "\\nMimeType=([^\\n]*)", 1);
    ASSERT_EQ (mimeLine.size(), 1u);
    EXPECT_EQ (sorted (matches (mimeLine[0], "([^;]+);", 1)), mimeTypes()) << "the desktop entry's MimeType";
    EXPECT_EQ (sorted (matches (metainfo, "<mediatype>([^<]*)</mediatype>", 1)), mimeTypes()) << "the metainfo's mediatypes";
}

TEST (FormatLists, EveryListOfAFoldersFilesNamesTheListedExtensions)
{
    const struct
    {
        const char* where;
        juce::String text;
        size_t lists;   // how many such lists it holds
    } cases[] = {
        { "ochrella-cli --help", ochrella::cli::CliOptions::helpText(), 1 },
        { "the manual page", manPageText (sourceFile ("desktop/ochrella-cli.1")), 1 },
        { "the README (Save As, ochrella-cli's PATH)", sourceFile ("README.md"), 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.where);
        const auto lists = extensionLists (c.text);
        EXPECT_EQ (lists.size(), c.lists);

        for (const auto& list : lists)
            EXPECT_EQ (list, listedExtensions());
    }
}

// The README's Formats table: one line per format (HEIF and AVIF share
// one), each named as messages name it, with its extensions, and "not
// listed" exactly where a folder's list leaves it out.
TEST (FormatLists, TheReadmesFormatsTableHasEveryRowOfTheTable)
{
    const auto describe = [] (const std::string& name, const Names& extensions, bool listed)
    {
        auto text = name + ":";

        for (const auto& extension : extensions)
            text += " ." + extension;

        return text + (listed ? "" : ", not listed");
    };

    const auto section = sourceFile ("README.md").fromFirstOccurrenceOf ("### Formats", false, false)
                                                 .upToFirstOccurrenceOf ("\n\n\"", false, false).toStdString();
    Names described, expected;

    for (const auto& cell : matches (section, "\\n\\| ([^|]*) \\|", 1))
        for (const auto& entry : matches (cell, "[A-Z][A-Za-z ]* \\([^)]*\\)"))
            described.push_back (describe (entry.substr (0, entry.find (" (")), matches (entry, "`\\.([a-z0-9]+)`", 1),
                                           entry.find ("not listed") == std::string::npos));

    for (const auto* format : FormatTable::rows())
    {
        Names extensions;

        for (const auto& extension : format->facts.extensions)
            extensions.push_back (extension.toStdString());

        expected.push_back (describe (format->facts.name.toStdString(), extensions, format->facts.listed));
    }

    EXPECT_EQ (sorted (described), sorted (expected));
}

// What the table says is what the program does with a name: each listed
// extension, in any letter case, is listed and chooses its row's format,
// and the dialogs' patterns are those extensions.
TEST (FormatLists, TheProgramListsWhatTheTableLists)
{
    Names patterns;

    for (const auto& pattern : juce::StringArray::fromTokens (ImageFileIO::listedFilePatterns(), ";", ""))
        patterns.push_back (pattern.fromFirstOccurrenceOf ("*.", false, false).toStdString());

    EXPECT_EQ (sorted (patterns), listedExtensions());

    for (const auto* format : FormatTable::rows())
        for (const auto& extension : format->facts.extensions)
            for (const auto& name : { "photo." + extension, "IMG_0042." + extension.toUpperCase() })
            {
                SCOPED_TRACE (name);
                EXPECT_EQ (ImageFileIO::formatForPath (name.toStdString()), format->facts.id);
                EXPECT_EQ (ImageFileIO::hasListedExtension (name.toStdString()), format->facts.listed);
                EXPECT_EQ (ImageFileIO::formatName (format->facts.id), format->facts.name);
            }
}
