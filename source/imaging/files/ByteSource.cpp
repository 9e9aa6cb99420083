/*
 * Feeds encoded bytes to the decoders from a memory block or an open descriptor. Callers go
 * through read or readExactly, which call the source's readRaw and move position on by the count
 * it returns, so readRaw must report exactly what it delivered. A short count means the end of the
 * data, or a failure when readFailed is set.
 */
#include "imaging/files/ByteSource.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace ochrella::imaging
{

void ByteSource::skip (juce::int64 numBytes)
{
    char scratch[4096];

    while (numBytes > 0)
    {
        const auto chunk = (size_t) juce::jmin<juce::int64> (numBytes, (juce::int64) sizeof (scratch));

        // The bytes are read and thrown away; read has already counted them in position. A short
        // read ends the skip without setting endOfData, so the caller's next readExactly finds
        // out.
        if (read (scratch, chunk) != chunk)
            return;

        numBytes -= (juce::int64) chunk;
    }
}

//==============================================================================
size_t MemorySource::readRaw (void* dest, size_t numBytes)
{
    // offset never passes dataSize, so the subtraction cannot wrap. Null data has dataSize 0 and
    // is never copied from.
    const auto n = juce::jmin (numBytes, dataSize - offset);

    if (n > 0)
        std::memcpy (dest, data + offset, n);

    offset += n;
    return n;
}

//==============================================================================
FileSource::~FileSource()   { ::close (fd); }

bool FileSource::rewind()
{
    // readFailed is left as it is: a read error outlasts the rewind.
    position = 0;
    endOfData = false;
    return ::lseek (fd, 0, SEEK_SET) == 0;
}

size_t FileSource::readRaw (void* dest, size_t numBytes)
{
    auto* out = static_cast<char*> (dest);
    size_t done = 0;

    // One ::read may deliver less than was asked, so only 0 counts as the end. EINTR repeats the
    // call with nothing lost.
    while (done < numBytes)
    {
        const auto n = ::read (fd, out + done, numBytes - done);

        if (n > 0)
            done += (size_t) n;
        else if (n == 0)
            break;
        else if (errno != EINTR)
        {
            readFailed = true;
            break;
        }
    }

    return done;
}

DecodedImage::Failure readWholeSource (ByteSource& source, juce::MemoryBlock& bytes)
{
    using Failure = DecodedImage::Failure;

    if (source.totalSize <= 0)
        return Failure::empty;

    try
    {
        bytes.setSize ((size_t) source.totalSize);
    }
    catch (const std::bad_alloc&)
    {
        return Failure::outOfMemory;
    }

    if (! source.readExactly (bytes.getData(), bytes.getSize()))
        return source.readFailed ? Failure::unreadable : Failure::incomplete;

    return Failure::none;
}

} // namespace ochrella::imaging
