// Feeds arbitrary bytes to the settings file readers: the recognising reader
// that reload() uses (compressed, XML and plain binary forms), the plain
// binary reader alone, and the guarded XML parser. Whatever a reader took is
// then written in one of the three forms and read back; for the two binary
// forms that must give exactly the table that was read (when it fits the
// readers' bounds), and a second round exactly the table of the first.

#include "window/settings/PropsFile.h"

#include <cstdint>
#include <cstdlib>

using namespace ochrella::imaging;
using namespace ochrella::window;

namespace
{
    juce::PropertiesFile::Options optionsFor (juce::PropertiesFile::StorageFormat format)
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "OchrellaFuzz";
        options.filenameSuffix = "settings";
        options.storageFormat = format;
        options.millisecondsBeforeSaving = -1;   // written only by save()
        return options;
    }

    const juce::File& scratchFile()
    {
        static const juce::File file = []
        {
            juce::File folder ("/dev/shm");

            if (! folder.isDirectory())
                folder = juce::File::getSpecialLocation (juce::File::tempDirectory);

            return folder.getChildFile ("ochrella-props-fuzz-" + juce::String (juce::Random::getSystemRandom().nextInt64())
                                          + ".settings");
        }();

        return file;
    }

    juce::StringPairArray writtenAndReadBack (PropsFile& source, juce::PropertiesFile::StorageFormat format)
    {
        const auto& file = scratchFile();
        file.deleteFile();

        {
            PropsFile writer (file, optionsFor (format));
            const auto& table = source.getAllProperties();

            for (int i = 0; i < table.size(); ++i)
                writer.setValue (table.getAllKeys()[i], table.getAllValues()[i]);

            if (! writer.save())
                std::abort();
        }

        PropsFile reader (file, optionsFor (juce::PropertiesFile::storeAsBinary));
        file.deleteFile();
        return reader.getAllProperties();
    }

    // True when the plain binary form of the table stays within what one file
    // is read up to, so that reading it back must give all of it.
    bool fitsTheReadersBounds (const juce::StringPairArray& table)
    {
        if (table.size() > PropsFile::maxEntries)
            return false;

        size_t bytes = 4;

        for (int i = 0; i < table.size(); ++i)
            bytes += table.getAllKeys()[i].getNumBytesAsUTF8() + table.getAllValues()[i].getNumBytesAsUTF8() + 2;

        return bytes <= (size_t) PropsFile::maxDataBytes;
    }

    bool sameTable (const juce::StringPairArray& a, const juce::StringPairArray& b)
    {
        return a.getAllKeys() == b.getAllKeys() && a.getAllValues() == b.getAllValues();
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace juce;

    PropsFile props (File(), optionsFor (PropertiesFile::storeAsBinary));
    props.loadFromMemory (data, size);

    {
        PropsFile plain (File(), optionsFor (PropertiesFile::storeAsBinary));
        MemoryInputStream in (data, size, false);
        plain.loadAsBinary (in);
    }

    PropsFile::parseXmlDocument (String::createStringFromData (data, (int) jmin (size, (size_t) PropsFile::maxDataBytes)));

    if (props.getAllProperties().size() == 0)
        return 0;

    const auto format = (PropertiesFile::StorageFormat) (size % 3);
    const auto first = writtenAndReadBack (props, format);

    if (first.size() > props.getAllProperties().size())
        std::abort();

    if (format != PropertiesFile::storeAsXML)
    {
        // A writer that loses or changes data, even the same data every time,
        // is caught here rather than only by the second round.
        if (fitsTheReadersBounds (props.getAllProperties()) && ! sameTable (first, props.getAllProperties()))
            std::abort();

        PropsFile again (File(), optionsFor (PropertiesFile::storeAsBinary));
        again.getAllProperties() = first;

        const auto second = writtenAndReadBack (again, format);

        if (! sameTable (second, first))
            std::abort();
    }

    return 0;
}
