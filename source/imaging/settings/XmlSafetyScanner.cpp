/*
 * Checks XML text before it is parsed, in a single forward pass that builds no tree and does not
 * recurse. The cursor p is shared by all the skip and read methods: each expects it at the start
 * of its construct and, on success, leaves it just past the end. isSafe passes the prolog, reads
 * the root's start tag and then lets readContent follow the nesting with a counter. The first
 * failure ends the scan with false, so where p stands after it does not matter. Text after the
 * root element is not looked at.
 */
#include "imaging/settings/XmlSafetyScanner.h"

#include <cstring>
#include <initializer_list>

namespace ochrella::imaging
{

namespace
{
    bool isSpace (char c)      { return c == ' ' || (c >= 9 && c <= 13); }
    bool isNameStart (char c)  { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':'; }
    bool isDigit (char c)      { return c >= '0' && c <= '9'; }
    // Names are ASCII only: a byte of 0x80 or above ends a name, though it may stand in text and
    // attribute values.
    bool isNameChar (char c)   { return isNameStart (c) || isDigit (c) || c == '-' || c == '.'; }
    bool isHexDigit (char c)   { return isDigit (c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
}

// The text is not copied: it must be zero-terminated and outlive the scanner. p is never rewound,
// so one scanner serves one isSafe call.
XmlSafetyScanner::XmlSafetyScanner (const char* text, int depthLimit) : p (text), maxDepth (depthLimit) {}

bool XmlSafetyScanner::isSafe()
{
    if (! skipProlog() || *p != '<')
        return false;

    switch (readTag())
    {
        case Tag::selfClosed:   return true;
        case Tag::opened:       return readContent();
        case Tag::invalid:
        default:                return false;
    }
}

// White space, comments and processing instructions before the root element.
bool XmlSafetyScanner::skipProlog()
{
    for (;;)
    {
        skipWhitespace();

        if (startsWith ("<!--"))
        {
            if (! skipPast ("<!--", "-->"))
                return false;
        }
        else if (startsWith ("<?"))
        {
            if (! skipPast ("<?", "?>"))
                return false;
        }
        else
        {
            return true;
        }
    }
}

bool XmlSafetyScanner::startsWith (const char* literal) const
{
    // strncmp stops at the text's terminating zero, so a literal longer than what is left is not
    // read past the end.
    return std::strncmp (p, literal, std::strlen (literal)) == 0;
}

// ASCII letters only; the text may end (zero byte) before the literal does.
bool XmlSafetyScanner::startsWithIgnoringCase (const char* literal) const
{
    for (size_t i = 0; literal[i] != 0; ++i)
    {
        auto c = p[i];

        // Only the text is lowered, so the literal must be given in lower case.
        if (c >= 'A' && c <= 'Z')
            c = (char) (c - 'A' + 'a');

        if (c != literal[i])
            return false;
    }

    return true;
}

void XmlSafetyScanner::skipWhitespace()
{
    while (isSpace (*p))
        ++p;
}

bool XmlSafetyScanner::skipPast (const char* prefix, const char* terminator)
{
    // Searching after the prefix keeps the two from overlapping: "<!-->" opens a comment but does
    // not close it.
    const auto* end = std::strstr (p + std::strlen (prefix), terminator);

    if (end == nullptr)
        return false;

    p = end + std::strlen (terminator);
    return true;
}

bool XmlSafetyScanner::skipName()
{
    if (! isNameStart (*p))
        return false;

    while (isNameChar (*p))
        ++p;

    return true;
}

// At '&': the parser's reading of a reference, restricted to the forms that
// consume exactly the reference.
bool XmlSafetyScanner::skipReference()
{
    ++p;

    for (auto* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
    {
        if (startsWithIgnoringCase (name))
        {
            p += std::strlen (name);
            return true;
        }
    }

    // Other named entities, such as "&nbsp;", and a bare '&' are refused here.
    return *p == '#' && skipNumericReference();
}

// At '#' of "&#65;" or "&#x41;".
bool XmlSafetyScanner::skipNumericReference()
{
    ++p;
    const bool hex = (*p == 'x' || *p == 'X');

    if (hex)
        ++p;

    // Leading zeros count as digits: "&#x41;" has two, while "&#x000000041;" has nine and is
    // refused.
    const int maxDigits = hex ? 8 : 12;
    int numDigits = 0;

    while (hex ? isHexDigit (*p) : isDigit (*p))
    {
        if (++numDigits > maxDigits)
            return false;

        ++p;
    }

    if (numDigits == 0 || *p != ';')
        return false;

    ++p;
    return true;
}

// At the opening quote of an attribute value: up to and past its closing quote.
bool XmlSafetyScanner::skipQuotedValue()
{
    const auto quote = *p;

    if (quote != '"' && quote != '\'')
        return false;

    ++p;

    for (;;)
    {
        // Tested before any step forward, so an unclosed quote cannot carry p beyond the end of
        // the text.
        if (*p == 0)
            return false;

        if (*p == quote)
        {
            ++p;
            return true;
        }

        if (*p == '&')
        {
            if (! skipReference())
                return false;
        }
        else
        {
            ++p;
        }
    }
}

// name = "value"
bool XmlSafetyScanner::skipAttribute()
{
    if (! skipName())
        return false;

    skipWhitespace();

    if (*p != '=')
        return false;

    ++p;
    skipWhitespace();
    return skipQuotedValue();
}

// At '<' of a start tag: the name, then attributes, then '>' or "/>".
XmlSafetyScanner::Tag XmlSafetyScanner::readTag()
{
    ++p;

    // "<!DOCTYPE" fails here because '!' cannot start a name; so does "<?" inside the root.
    if (! skipName())
        return Tag::invalid;

    for (;;)
    {
        skipWhitespace();

        if (p[0] == '/' && p[1] == '>')
        {
            p += 2;
            return Tag::selfClosed;
        }

        if (*p == '>')
        {
            ++p;
            return Tag::opened;
        }

        // A lone '/' or the end of the text also arrives here and fails for want of a name.
        if (! skipAttribute())
            return Tag::invalid;
    }
}

// At "</": past the next '>'.
bool XmlSafetyScanner::skipEndTag()
{
    const auto* end = std::strchr (p, '>');

    if (end == nullptr)
        return false;

    p = end + 1;
    return true;
}

// After the root's start tag: everything up to its end tag.
bool XmlSafetyScanner::readContent()
{
    int depth = 1;

    // Every pass either moves p forward or returns, so the loop ends.
    for (;;)
    {
        if (*p == 0)
            return false;

        if (*p == '&')
        {
            if (! skipReference())
                return false;
        }
        else if (*p != '<')
        {
            ++p;
        }
        else if (startsWith ("<!--"))
        {
            if (! skipPast ("<!--", "-->"))
                return false;
        }
        else if (startsWith ("<![CDATA["))
        {
            // Passed over whole, before the tag cases, so that a '<' inside it does not change the
            // depth.
            if (! skipPast ("<![CDATA[", "]]>"))
                return false;
        }
        else if (p[1] == '/')
        {
            if (! skipEndTag())
                return false;

            // Depth alone decides which end tag closes the root; names are not compared.
            if (--depth == 0)
                return true;
        }
        else
        {
            const auto tag = readTag();

            // Only opened tags raise the depth. With a limit of 2, "<a><b><c/></b></a>" passes,
            // but "<c></c>" in place of "<c/>" would make it 3 and is refused.
            if (tag == Tag::invalid || (tag == Tag::opened && ++depth > maxDepth))
                return false;
        }
    }
}

} // namespace ochrella::imaging
