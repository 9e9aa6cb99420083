/*
 * A property set that loads itself from a settings file and writes itself back after changes.
 * Loading goes through SettingsFileCodec, which hands each pair to putLoadedPair. A change marks
 * the set as pending and starts a timer, saves at once or waits, depending on the options; save
 * then picks the XML or binary form, and both reach the disk through replaceFileWith. The pending
 * mark is cleared only by a successful write, and the destructor makes a last attempt if it is
 * still set.
 */
#include "window/settings/PropsFile.h"
#include "imaging/files/AtomicFileWriter.h"
#include "imaging/settings/SettingsFileCodec.h"
#include "imaging/files/PathNames.h"

#include <cstring>
#include <filesystem>
#include <limits>

using namespace ochrella::imaging;

namespace ochrella::window
{

using namespace juce;

namespace
{
    constexpr int magicNumberCompressed = SettingsFileCodec::magicNumberCompressed;
    constexpr const char* fileTag = SettingsFileCodec::fileTag;
    constexpr const char* valueTag = SettingsFileCodec::valueTag;
    constexpr const char* nameAttribute = SettingsFileCodec::nameAttribute;
    constexpr const char* valueAttribute = SettingsFileCodec::valueAttribute;

    // Only the starting size of the memory stream, which grows when the content is larger.
    constexpr int outputBufferSize = 32768;

    // Holds the inter-process lock, when one is configured, for one read or write.
    struct OptionalProcessLock
    {
        explicit OptionalProcessLock (InterProcessLock* processLock)
        {
            if (processLock != nullptr)
                lock = std::make_unique<InterProcessLock::ScopedLockType> (*processLock);
        }

        // Having no lock configured is not a failure; only a configured lock that could not be
        // obtained is.
        bool failed() const     { return lock != nullptr && ! lock->isLocked(); }

        std::unique_ptr<InterProcessLock::ScopedLockType> lock;
    };

    XmlElement::TextFormat fileDocumentFormat()
    {
        XmlElement::TextFormat format;
        format.customEncoding = "UTF-8";
        format.lineWrapLength = 60;
        return format;
    }
}

//==============================================================================
PropsFile::PropsFile (const PropertiesFile::Options& options)
    : PropsFile (options.getDefaultFile(), options)
{
}

PropsFile::PropsFile (const File& file, const PropertiesFile::Options& options)
    : PropertySet (options.ignoreCaseOfKeyNames),
      settingsFile (file),
      fileOptions (options)
{
    // The result is ignored: after a failed load the object is still usable and holds whatever
    // pairs were read.
    reload();
}

PropsFile::~PropsFile()
{
    const ScopedLock sl (getLock());

    if (savePending)
        save();
}

bool PropsFile::isSavePending() const
{
    const ScopedLock sl (getLock());
    return savePending;
}

//==============================================================================
bool PropsFile::reload()
{
    // Held until the function returns, so that another process using the same lock cannot write
    // during the read.
    const OptionalProcessLock processLock (fileOptions.processLock);

    if (processLock.failed())
        return false;

    // A missing file is normal, as on a first start, and counts as a successful load of nothing.
    if (! settingsFile.exists())
        return true;

    MemoryBlock content;

    if (SettingsFileCodec::readFileStart (settingsFile, (size_t) maxDataBytes, content))
        return loadFromMemory (content.getData(), content.getSize());

    return loadAsXml();
}

bool PropsFile::loadFromMemory (const void* data, size_t numBytes)
{
    // Pairs are set over what the table already holds; nothing is cleared first, so on a later
    // reload keys absent from the file keep their values.
    SettingsFileCodec::read (data, numBytes, [this] (const String& key, const String& value) { putLoadedPair (key, value); });
    return true;
}

bool PropsFile::loadAsBinary (InputStream& input)
{
    SettingsFileCodec::readBinary (input, [this] (const String& key, const String& value) { putLoadedPair (key, value); });
    return true;
}

bool PropsFile::loadAsXml()
{
    MemoryBlock content;

    if (! SettingsFileCodec::readFileStart (settingsFile, (size_t) maxDataBytes, content))
        return false;

    return loadXmlText (SettingsFileCodec::decodeText (content.getData(), content.getSize()));
}

bool PropsFile::loadXmlText (const String& text)
{
    return SettingsFileCodec::readXml (text, [this] (const String& key, const String& value) { putLoadedPair (key, value); });
}

std::unique_ptr<XmlElement> PropsFile::parseXmlDocument (const String& text)
{
    return SettingsFileCodec::parseXmlDocument (text);
}

// Loading puts pairs into the table directly: no change message, no save.
void PropsFile::putLoadedPair (const String& key, const String& value)
{
    const ScopedLock sl (getLock());
    getAllProperties().set (key, value);
}

//==============================================================================
void PropsFile::propertyChanged()
{
    sendChangeMessage();

    const ScopedLock sl (getLock());
    savePending = true;

    // Each change restarts the countdown, so a burst is written once: with 3000 ms, changes at 0
    // and 2000 ms are saved at 5000 ms. Zero saves at once, and a negative value leaves the change
    // pending until save is called or the object is destroyed.
    if (fileOptions.millisecondsBeforeSaving > 0)
        startTimer (fileOptions.millisecondsBeforeSaving);
    else if (fileOptions.millisecondsBeforeSaving == 0)
        save();
}

void PropsFile::timerCallback()
{
    const ScopedLock sl (getLock());

    // save stops the timer itself, so a failed attempt is not repeated by it; the change stays
    // pending for the next change or the destructor.
    if (savePending)
        save();
    else
        stopTimer();
}

bool PropsFile::save()
{
    const ScopedLock sl (getLock());

    // Stopped before the early returns below, so that a save that cannot succeed does not keep the
    // timer firing.
    stopTimer();

    if (fileOptions.doNotSave)
        return false;

    // An empty path or a directory cannot be written as a settings file.
    if (settingsFile == File() || settingsFile.isDirectory())
        return false;

    // Also creates missing parents, and succeeds when the folder already exists.
    if (! settingsFile.getParentDirectory().createDirectory().wasOk())
        return false;

    if (fileOptions.storageFormat == PropertiesFile::storeAsXML)
        return saveAsXml();

    // Covers both the plain and the compressed form; saveAsBinary tells them apart.
    return saveAsBinary();
}

bool PropsFile::writeTable (OutputStream& out)
{
    // The lock is re-entrant, so taking it again below save is harmless, and the count written
    // first matches the pairs that follow.
    const ScopedLock sl (getLock());
    const auto& table = getAllProperties();
    const auto& keys = table.getAllKeys();
    const auto& values = table.getAllValues();

    // The count comes first, then key and value in turn. A single pair "a" and "-12" takes 4 + 2 +
    // 4 = 10 bytes.
    if (! out.writeInt (table.size()))
        return false;

    // Each text as its UTF-8 bytes and a terminating zero, as
    // OutputStream::writeString writes a well-formed text.
    const auto writeText = [&out] (const String& t)
    {
        const auto* raw = t.toRawUTF8();
        // Repaired before writing, so that malformed text does not reach the file. The extra byte
        // in the write is the string's own terminating zero.
        const auto bytes = SettingsFileCodec::toWellFormedUtf8 (raw, std::strlen (raw));
        return out.write (bytes.c_str(), bytes.size() + 1);
    };

    for (int i = 0; i < table.size(); ++i)
        if (! writeText (keys[i]) || ! writeText (values[i]))
            return false;

    return true;
}

bool PropsFile::replaceFileWith (const std::function<bool (OutputStream&)>& writeContent)
{
    // Made in memory (a few kilobytes), then written whole through the
    // program's one write step: never through a link, never half-written.
    MemoryOutputStream out (outputBufferSize);

    // A failure here leaves the existing file untouched, since nothing has gone beyond memory yet.
    if (! writeContent (out))
        return false;

    out.flush();
    const auto result = AtomicFileWriter::write (PathNames::fromFile (settingsFile), out.getData(), out.getDataSize(), {});
    return result.written();
}

bool PropsFile::saveAsBinary()
{
    const OptionalProcessLock processLock (fileOptions.processLock);

    if (processLock.failed())
        return false;

    // The lambda below runs within this call, while the process lock is held.
    const auto compressed = (fileOptions.storageFormat == PropertiesFile::storeAsCompressedBinary);

    const auto ok = replaceFileWith ([this, compressed] (OutputStream& out)
    {
        if (! compressed)
            return writeTable (out);

        // Written outside the compressed stream, so that a reader can recognise the format before
        // unpacking anything.
        if (! out.writeInt (magicNumberCompressed))
            return false;

        out.flush();

        GZIPCompressorOutputStream zipped (out, 9);
        const auto written = writeTable (zipped);
        zipped.flush();   // finishes the zlib stream
        return written;
    });

    // After a failure the mark stays set, so the change is not forgotten.
    if (ok)
        savePending = false;

    return ok;
}

bool PropsFile::saveAsXml()
{
    XmlElement document (fileTag);

    {
        const ScopedLock sl (getLock());
        const auto& table = getAllProperties();

        for (int i = 0; i < table.size(); ++i)
        {
            // One element per pair, with the key as an attribute. The value becomes a child
            // element, owned by e, if it parses as XML, and otherwise a second attribute.
            auto* e = document.createNewChildElement (valueTag);
            const auto value = SettingsFileCodec::toWellFormedString (table.getAllValues()[i]);
            e->setAttribute (nameAttribute, SettingsFileCodec::toWellFormedString (table.getAllKeys()[i]));

            // A value that is itself an XML document is stored as that element.
            if (auto child = parseXmlDocument (value))
                e->addChildElement (child.release());
            else
                e->setAttribute (valueAttribute, value);
        }
    }

    // Taken only once the document is complete, so other processes are kept waiting just for the
    // write.
    const OptionalProcessLock processLock (fileOptions.processLock);

    if (processLock.failed())
        return false;

    // The lambda always reports success, so a false result comes from the file write itself.
    const auto ok = replaceFileWith ([&document] (OutputStream& out)
    {
        document.writeTo (out, fileDocumentFormat());
        return true;
    });

    if (ok)
        savePending = false;

    return ok;
}

} // namespace ochrella::window
