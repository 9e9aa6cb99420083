#pragma once

namespace ochrella::imaging
{

// The framework's XML parser recurses once per nesting level, has no depth
// limit, expands entities of a document type definition recursively (and
// reads external ones from disk), and loops for ever on a processing
// instruction followed by text inside an element. Texts from the settings
// file are therefore checked first by this scanner, which follows the
// parser's own way through the text and accepts a plain subset of XML:
// a prolog of white space, comments and processing instructions; elements
// whose names and attribute names are ASCII XML names; quoted attribute
// values; text; comments and CDATA sections inside elements; and only the
// five predefined and numeric character references. The nesting is limited
// to maxDepth. For an accepted text the parser's recursion depth equals the
// depth counted here; everything else is refused, which the callers treat
// as "not a document".
class XmlSafetyScanner
{
public:
    // text: zero-terminated UTF-8, alive while the scanner is used.
    XmlSafetyScanner (const char* text, int maxDepth);

    bool isSafe();

private:
    enum class Tag { invalid, opened, selfClosed };

    bool skipProlog();
    bool startsWith (const char* literal) const;
    bool startsWithIgnoringCase (const char* literal) const;
    void skipWhitespace();
    bool skipPast (const char* prefix, const char* terminator);
    bool skipName();
    bool skipReference();
    bool skipNumericReference();
    bool skipQuotedValue();
    bool skipAttribute();
    Tag readTag();
    bool skipEndTag();
    bool readContent();

    const char* p;
    const int maxDepth;
};

} // namespace ochrella::imaging
