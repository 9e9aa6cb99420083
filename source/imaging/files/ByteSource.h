#pragma once

#include "imaging/formats/DecodedImage.h"

#include <juce_core/juce_core.h>

namespace ochrella::imaging
{

// Where the encoded bytes come from: memory, or a file read through its
// descriptor. Decoders read forwards only.
class ByteSource
{
public:
    explicit ByteSource (juce::int64 size) : totalSize (size) {}
    virtual ~ByteSource() = default;

    // Fills dest with up to numBytes; fewer only at the end of the data or when
    // reading fails (then readFailed is set).
    size_t read (void* dest, size_t numBytes)
    {
        const auto n = readRaw (dest, numBytes);
        position += (juce::int64) n;
        return n;
    }

    // Reads exactly numBytes, or notes that the data ended before them.
    bool readExactly (void* dest, size_t numBytes)
    {
        if (read (dest, numBytes) == numBytes)
            return true;

        endOfData = ! readFailed;
        return false;
    }

    void skip (juce::int64 numBytes);

    virtual bool rewind() = 0;

    juce::int64 remaining() const   { return juce::jmax<juce::int64> (0, totalSize - position); }

    const juce::int64 totalSize;
    juce::int64 position = 0;
    bool readFailed = false;
    bool endOfData = false;   // a decoder needed bytes beyond the end

protected:
    virtual size_t readRaw (void* dest, size_t numBytes) = 0;

    JUCE_DECLARE_NON_COPYABLE (ByteSource)
};

class MemorySource final : public ByteSource
{
public:
    MemorySource (const void* d, size_t size)
        : ByteSource ((juce::int64) size), data (static_cast<const juce::uint8*> (d)), dataSize (d != nullptr ? size : 0) {}

    bool rewind() override   { offset = 0; position = 0; endOfData = false; return true; }

private:
    size_t readRaw (void* dest, size_t numBytes) override;

    const juce::uint8* data;
    size_t dataSize, offset = 0;
};

// Takes over the descriptor and closes it when destroyed.
class FileSource final : public ByteSource
{
public:
    FileSource (int descriptor, juce::int64 size) : ByteSource (size), fd (descriptor) {}
    ~FileSource() override;

    bool rewind() override;

private:
    size_t readRaw (void* dest, size_t numBytes) override;

    const int fd;
};

// Reads all of source into bytes, for the decoders whose libraries take a
// file in one buffer or seek about in it (libtiff, libwebp, libheif,
// libjxl): Failure::none when it did, else why not (empty, outOfMemory,
// unreadable, or incomplete when the file ended before its length).
DecodedImage::Failure readWholeSource (ByteSource& source, juce::MemoryBlock& bytes);

} // namespace ochrella::imaging
