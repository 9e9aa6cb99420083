// The settings file's XML texts go to the framework's parser only when the
// scanner finds nothing in them that would cost the parser unbounded stack
// or time.
#include "TestHelpers.h"
#include "imaging/settings/SettingsFileCodec.h"

#include <gtest/gtest.h>
#include <string>

// The suite is named after the scanner, so the class is named by its namespace.
using ochrella::imaging::SettingsFileCodec;

// Texts the framework's parser takes on, and those that are refused before
// it sees them because they would cost it unbounded stack or time.
struct XmlTextCase
{
    const char* name;
    std::string text;
    bool isDocument;
};

class XmlSafetyScanner : public ::testing::TestWithParam<XmlTextCase> {};

TEST_P (XmlSafetyScanner, IsParsedOnlyWhenSafe)
{
    const auto& c = GetParam();
    const auto parsed = SettingsFileCodec::parseXmlDocument (juce::String::fromUTF8 (c.text.data(), (int) c.text.size()));
    EXPECT_EQ (parsed != nullptr, c.isDocument);
}

static const XmlTextCase xmlTextCases[] =
{
    { "Element",                 "<a/>",                                                  true },
    { "WithHeaderAndComments",   "<?xml version=\"1.0\"?><!-- c --><a x='1'><!-- c --><b/></a>", true },
    { "TextAndReferences",       "<a>x &lt; y &#x41; &#65; &QUOT;</a>",                    true },
    { "Cdata",                   "<a><![CDATA[<b><b><b>]]></a>",                           true },
    { "TrailingTextIgnored",     "<a/>junk",                                             true },
    { "NestedWithinBound",       TestHelpers::nestedXml (SettingsFileCodec::maxXmlDepth),                         true },
    { "NestedBeyondBound",       TestHelpers::nestedXml (SettingsFileCodec::maxXmlDepth + 1),                     false },
    { "DeeplyNested",            TestHelpers::nestedXml (200000),                                         false },
    { "Unclosed",                "<a><b></b>",                                            false },
    { "NotXml",                  "100 80 1030 539",                                       false },
    { "Empty",                   "",                                                      false },
    { "DocumentTypeEntities",    "<!DOCTYPE a [<!ENTITY e \"<a>&e;</a>\">]><a>&e;</a>",   false },
    { "ExternalEntity",          "<!DOCTYPE a SYSTEM \"/dev/zero\"><a>&e;</a>",           false },
    { "UnknownEntity",           "<a>&e;</a>",                                            false },
    { "EntityNameWithMarkup",    "<a>&<b><b>;</a>",                                       false },
    { "InstructionBeforeText",   "<a><?pi?>text</a>",                                     false },
    { "SpaceBeforeTagName",      "< a/>",                                                 false },
    { "UnquotedAttribute",       "<a x=1/>",                                              false },
    { "StrayQuoteInTag",         "<a \"><b><b><b></b></b></b></a>",                       false },
    { "UnterminatedComment",     "<a><!-- </a>",                                          false },
    { "UnterminatedCdata",       "<a><![CDATA[ </a>",                                     false },
    { "ReferenceTooLong",        "<a>&#1234567890123;</a>",                               false },
};

INSTANTIATE_TEST_SUITE_P (Texts, XmlSafetyScanner, ::testing::ValuesIn (xmlTextCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });
