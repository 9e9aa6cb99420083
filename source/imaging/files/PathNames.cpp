/*
 * Turns path bytes into text that can be shown, and converts between the two path types.
 * Everything rests on validSequenceAt, which measures one UTF-8 character at a time: the loops
 * copy what it accepts, escape or reject what it does not, and step on by its length. Because
 * invalid bytes are replaced by ASCII escapes first, the text handed to juce::String is valid
 * UTF-8.
 */
#include "imaging/files/PathNames.h"

namespace ochrella::imaging
{

namespace PathNames
{
    namespace
    {
        // Length of the valid UTF-8 sequence starting at bytes[i], or 0.
        size_t validSequenceAt (const std::string& bytes, size_t i)
        {
            const auto b0 = (unsigned char) bytes[i];

            if (b0 < 0x80)
                return 1;

            size_t length = 0;
            // The first byte narrows this range where a wider one would let bad forms in. E0 80 80
            // is an overlong NUL and fails the 0xa0 minimum; F4 90 80 80 would lie beyond U+10FFFF
            // and fails the 0x8f maximum. C0 and C1 could only start overlong ASCII, so they match
            // no case.
            unsigned char low = 0x80, high = 0xbf;   // the second byte's range

            if (b0 >= 0xc2 && b0 <= 0xdf)        length = 2;
            else if (b0 == 0xe0)                 { length = 3; low = 0xa0; }
            else if (b0 == 0xed)                 { length = 3; high = 0x9f; }   // no surrogates
            else if (b0 >= 0xe1 && b0 <= 0xef)   length = 3;
            else if (b0 == 0xf0)                 { length = 4; low = 0x90; }
            else if (b0 >= 0xf1 && b0 <= 0xf3)   length = 4;
            else if (b0 == 0xf4)                 { length = 4; high = 0x8f; }
            else                                 return 0;

            // A sequence cut off by the end of the string is invalid, and the reads below stay
            // inside it.
            if (i + length > bytes.size())
                return 0;

            const auto b1 = (unsigned char) bytes[i + 1];

            if (b1 < low || b1 > high)
                return 0;

            for (size_t k = 2; k < length; ++k)
            {
                const auto b = (unsigned char) bytes[i + k];

                if (b < 0x80 || b > 0xbf)
                    return 0;
            }

            return length;
        }

        // Always two digits, high half first: 0xE9 gives 14 and 9, so \xE9.
        void appendHex (std::string& text, unsigned char b)
        {
            static const char* const hex = "0123456789ABCDEF";
            text += "\\x";
            text += hex[b >> 4];
            text += hex[b & 15];
        }

        // bytes with every control character escaped (and each backslash
        // doubled when asked); bytes that are not UTF-8 as \xNN.
        std::string escapedForTerminal (const std::string& bytes, bool doubleBackslash)
        {
            std::string text;
            text.reserve (bytes.size());

            for (size_t i = 0; i < bytes.size();)
            {
                const auto n = validSequenceAt (bytes, i);
                const auto b = (unsigned char) bytes[i];

                // This test comes first so that the branches below see only the start of a valid
                // sequence. That is what lets the 0xc2 branch read bytes[i + 1].
                if (n == 0)
                    appendHex (text, b);
                else if (b == '\\' && doubleBackslash)
                    text += "\\\\";
                else if (b == '\n')
                    text += "\\n";
                else if (b == '\r')
                    text += "\\r";
                else if (b == '\t')
                    text += "\\t";
                else if (b < 0x20 || b == 0x7f)
                    appendHex (text, b);
                else if (b == 0xc2 && (unsigned char) bytes[i + 1] < 0xa0)   // C1: U+0080 to U+009F
                {
                    // Both bytes of the character are escaped, since either alone would not give
                    // it back: U+0085 is C2 85 and becomes \xC2\x85.
                    appendHex (text, b);
                    appendHex (text, (unsigned char) bytes[i + 1]);
                }
                else
                    text.append (bytes, i, n);

                // An invalid byte is stepped over alone, so a valid character right after it is
                // still recognised. Without the 1 the loop would never end.
                i += n == 0 ? 1 : n;
            }

            return text;
        }

        juce::String fromUtf8 (const std::string& text)
        {
            return juce::String::fromUTF8 (text.data(), (int) text.size());
        }
    }

    bool isValidUtf8 (const std::string& bytes)
    {
        for (size_t i = 0; i < bytes.size();)
        {
            // An empty string has no bad sequence and counts as valid.
            const auto n = validSequenceAt (bytes, i);

            if (n == 0)
                return false;

            i += n;
        }

        return true;
    }

    juce::String forDisplay (const std::filesystem::path& path)
    {
        const auto& bytes = path.native();
        std::string text;
        text.reserve (bytes.size());

        for (size_t i = 0; i < bytes.size();)
        {
            // Control characters are valid UTF-8 and pass through here unchanged; forTerminal is
            // the one that escapes them.
            const auto n = validSequenceAt (bytes, i);

            if (n == 0)
            {
                static const char* const hex = "0123456789ABCDEF";
                const auto b = (unsigned char) bytes[i];
                text += "\\x";
                text += hex[b >> 4];
                text += hex[b & 15];
                ++i;
                continue;
            }

            text.append (bytes, i, n);
            i += n;
        }

        return juce::String::fromUTF8 (text.data(), (int) text.size());
    }

    juce::String forTerminal (const std::filesystem::path& path)
    {
        // Doubling backslashes keeps a name holding the four characters \x41 apart from an escaped
        // byte.
        return fromUtf8 (escapedForTerminal (path.native(), true));
    }

    juce::String controlsEscaped (const juce::String& text)
    {
        // The text may already hold \xNN escapes from forDisplay, and doubling their backslashes
        // would change them.
        return fromUtf8 (escapedForTerminal (text.toStdString(), false));
    }

    juce::String fileNameForDisplay (const std::filesystem::path& path)
    {
        return forDisplay (path.filename());
    }

    std::filesystem::path fromFile (const juce::File& file)
    {
        return std::filesystem::path (file.getFullPathName().toStdString());
    }

    juce::File toFile (const std::filesystem::path& path)
    {
        const auto& bytes = path.native();

        // An empty path gives an empty File.
        if (bytes.empty())
            return {};

        return juce::File (juce::String::fromUTF8 (bytes.data(), (int) bytes.size()));
    }

    bool canBeFile (const std::filesystem::path& path)
    {
        // Both conditions matter: invalid bytes would not survive the String, and juce::File holds
        // absolute paths.
        return isValidUtf8 (path.native()) && path.is_absolute();
    }
}

} // namespace ochrella::imaging
