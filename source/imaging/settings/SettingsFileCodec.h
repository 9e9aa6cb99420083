#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace ochrella::imaging
{

// The settings file's forms, read and written by the window's settings store
// (PropsFile) and read by ochrella-cli --from-settings, so that both read one
// file the same way. Needs nothing but the framework's core.
//
// Three storage forms exist:
//  - plain binary: N as a little-endian int32, then N pairs of zero-terminated
//    UTF-8 texts (key, value); no header;
//  - compressed binary: "CPRP", then one zlib stream (level 9) holding the
//    plain binary form;
//  - XML: <PROPERTIES> with one <VALUE name=".." val=".."/> per entry.
class SettingsFileCodec
{
public:
    // Called once per pair read, in the file's order.
    using Put = std::function<void (const juce::String& key, const juce::String& value)>;

    // A whole file's content, recognising the three forms (see the .cpp for
    // the rule); every byte sequence is a valid plain binary form.
    static void read (const void* data, size_t numBytes, const Put& put);

    // The plain binary form from a stream.
    static void readBinary (juce::InputStream& input, const Put& put);

    // The XML form's text; true when it is a PROPERTIES document.
    static bool readXml (const juce::String& text, const Put& put);

    // The file's first `limit` bytes (all of a file of normal size); false
    // when it is not a regular file (or a link to one) or cannot be opened.
    static bool readFileStart (const juce::File& file, size_t limit, juce::MemoryBlock& result);

    // A whole file as text: UTF-16 with a byte-order mark, or else UTF-8 (an
    // optional byte-order mark skipped), up to the first zero byte.
    static juce::String decodeText (const void* data, size_t numBytes);

    // Parses text as an XML document, refusing text that the framework's
    // parser would take unbounded stack or time on (see XmlSafetyScanner).
    // Null when the text is not a document.
    static std::unique_ptr<juce::XmlElement> parseXmlDocument (const juce::String& text);

    // Texts as the file holds them: every ill-formed UTF-8 byte as U+FFFD.
    static std::string toWellFormedUtf8 (const char* data, size_t numBytes);
    static juce::String toWellFormedString (const juce::String& text);

    // Bounds on what the readers take from one file. The application's own
    // settings are a few hundred bytes; the bounds only keep a damaged or
    // foreign file from costing unbounded memory or time. Data beyond the
    // first two bounds are ignored, as if the file ended there; XML nested
    // deeper than the third is not taken as a document.
    static constexpr int maxDataBytes = 1 << 18;   // bytes of the (decompressed) table data
    static constexpr int maxEntries = 512;          // pairs read from one file
    static constexpr int maxXmlDepth = 64;          // element nesting in XML texts

    // "CPRP" read as a little-endian 32-bit integer: opens the compressed form.
    static constexpr int magicNumberCompressed = (int) juce::ByteOrder::makeInt ('C', 'P', 'R', 'P');

    // The XML form's names.
    static constexpr const char* fileTag = "PROPERTIES";
    static constexpr const char* valueTag = "VALUE";
    static constexpr const char* nameAttribute = "name";
    static constexpr const char* valueAttribute = "val";
};

} // namespace ochrella::imaging
