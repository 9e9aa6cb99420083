/*
 * Lets libtiff read from and write to memory through callbacks that get this object as their
 * handle. Reading and writing share one offset, which seekProc moves and the read and write
 * callbacks advance. When writing, writtenSize is the file's length, while the block behind it may
 * be larger. The order for a written file is open, then libtiff's writes, then close, then
 * takeWritten.
 */
#include "imaging/formats/tiff/TiffMemoryFile.h"

#include <cstdio>
#include <cstring>

namespace ochrella::imaging
{

// Null data counts as length 0, so readProc returns before it would touch the pointer.
TiffMemoryFile::TiffMemoryFile (const void* data, size_t size)
    : readData (static_cast<const juce::uint8*> (data)), readSize (data != nullptr ? size : 0)
{
}

TiffMemoryFile::TiffMemoryFile() : writing (true)
{
}

TiffMemoryFile::~TiffMemoryFile()
{
    // For an unclosed file being written, TIFFClose may still call writeProc; the buffer is alive
    // here, as members are destroyed after this body.
    if (tiff != nullptr)
        TIFFClose (tiff);
}

TIFF* TiffMemoryFile::open (tmsize_t maxSingle)
{
    std::unique_ptr<TIFFOpenOptions, decltype (&TIFFOpenOptionsFree)> options (TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree);

    if (options == nullptr)
        return nullptr;

    // At least 1, because libtiff takes 0 as no limit at all.
    TIFFOpenOptionsSetMaxSingleMemAlloc (options.get(), juce::jmax<tmsize_t> (1, maxSingle));
    TIFFOpenOptionsSetErrorHandlerExtR (options.get(), onError, this);
    TIFFOpenOptionsSetWarningHandlerExtR (options.get(), onWarning, this);

    // "m": no memory mapping, every read goes through readProc's checks.
    tiff = TIFFClientOpenExt ("memory", writing ? "wm" : "rm", this, readProc, writeProc, seekProc, closeProc,
                              sizeProc, mapProc, unmapProc, options.get());
    return tiff;
}

bool TiffMemoryFile::close()
{
    if (tiff == nullptr)
        return false;

    // Flushed separately because TIFFClose returns nothing that would tell of a failed write.
    const bool flushed = ! writing || TIFFFlush (tiff) != 0;
    TIFFClose (tiff);
    tiff = nullptr;
    // Read after TIFFClose, so an error reported while closing counts too. The flag is never
    // cleared: an earlier error also makes this false.
    return flushed && ! errorReported;
}

void TiffMemoryFile::expectWritten (size_t bytes)
{
    try
    {
        written.ensureSize (bytes, false);
    }
    catch (const std::bad_alloc&)
    {
        // then it grows as it is written
    }
}

juce::MemoryBlock TiffMemoryFile::takeWritten()
{
    // Cuts off the room reserved beyond the bytes really written.
    written.setSize (writtenSize);
    writtenSize = 0;
    return std::move (written);
}

tmsize_t TiffMemoryFile::readProc (thandle_t handle, void* dest, tmsize_t size)
{
    auto& self = *static_cast<TiffMemoryFile*> (handle);
    const auto available = self.writing ? self.writtenSize : self.readSize;
    const auto* data = self.writing ? static_cast<const juce::uint8*> (self.written.getData()) : self.readData;

    if (size <= 0 || self.offset >= available)
        return 0;

    // A read across the end is shortened: 100 bytes asked at offset 90 of 96 give 6.
    const auto n = juce::jmin ((size_t) size, available - self.offset);
    std::memcpy (dest, data + self.offset, n);
    self.offset += n;
    return (tmsize_t) n;
}

tmsize_t TiffMemoryFile::writeProc (thandle_t handle, void* source, tmsize_t size)
{
    auto& self = *static_cast<TiffMemoryFile*> (handle);

    if (! self.writing || size < 0)
        return -1;

    try
    {
        const auto end = self.offset + (size_t) size;

        // Growing by at least half keeps reallocations few: a full block of 1000 bytes that needs
        // 1010 becomes 1500.
        if (end > self.written.getSize())
            self.written.ensureSize (juce::jmax (end, self.written.getSize() + self.written.getSize() / 2), false);

        // A seek past the end leaves zeros, as a file's would read.
        if (self.offset > self.writtenSize)
            std::memset (static_cast<juce::uint8*> (self.written.getData()) + self.writtenSize, 0, self.offset - self.writtenSize);

        // libtiff goes back to patch earlier bytes, which must not shorten the file: 4 bytes
        // rewritten at offset 4 of 5000 end at 8, and the length stays 5000.
        self.writtenSize = juce::jmax (self.writtenSize, end);
    }
    catch (const std::bad_alloc&)
    {
        return -1;
    }

    // The buffer's address is fetched only now, since ensureSize may have moved it.
    std::memcpy (static_cast<juce::uint8*> (self.written.getData()) + self.offset, source, (size_t) size);
    self.offset += (size_t) size;
    return size;
}

toff_t TiffMemoryFile::seekProc (thandle_t handle, toff_t position, int whence)
{
    auto& self = *static_cast<TiffMemoryFile*> (handle);
    const auto size = (toff_t) (self.writing ? self.writtenSize : self.readSize);
    // From offset 100, a step of -20 arrives as a huge unsigned number, and the sum wraps to 80. A
    // step to before the start stays huge and is refused by the limit below.
    const auto base = whence == SEEK_CUR ? (toff_t) self.offset : whence == SEEK_END ? size : 0;

    // Offsets are unsigned: a negative step has wrapped around.
    const auto target = base + position;

    // A damaged directory may point anywhere; reads past the end just return nothing.
    if (target > ((toff_t) 1 << 40))
        return (toff_t) -1;

    self.offset = (size_t) target;
    return target;
}

int TiffMemoryFile::closeProc (thandle_t)                        { return 0; }
// 0 tells libtiff that there is no mapping, so it reads through readProc.
int TiffMemoryFile::mapProc (thandle_t, void**, toff_t*)         { return 0; }
void TiffMemoryFile::unmapProc (thandle_t, void*, toff_t)        {}

toff_t TiffMemoryFile::sizeProc (thandle_t handle)
{
    auto& self = *static_cast<TiffMemoryFile*> (handle);
    return (toff_t) (self.writing ? self.writtenSize : self.readSize);
}

int TiffMemoryFile::onError (TIFF*, void* handle, const char*, const char* format, va_list arguments)
{
    auto& self = *static_cast<TiffMemoryFile*> (handle);
    self.errorReported = true;

    // libtiff's words for a failed allocation: "Out of memory", "No space
    // for ...", "Cannot allocate ...", "Memory allocation of N bytes is
    // beyond the limit ...".
    char message[512] = {};
    // Cuts a long message to fit the buffer, still terminated.
    std::vsnprintf (message, sizeof (message), format, arguments);
    const juce::String text (message);

    if (text.containsIgnoreCase ("memory") || text.containsIgnoreCase ("allocat") || text.containsIgnoreCase ("no space"))
        self.memoryErrorReported = true;

    // Non-zero marks the message as handled, so libtiff does not pass it on to its global handler.
    return 1;
}

int TiffMemoryFile::onWarning (TIFF*, void*, const char*, const char*, va_list)
{
    // Warnings are dropped without setting errorReported, so they do not make close fail.
    return 1;
}

} // namespace ochrella::imaging
