#pragma once

#include <juce_core/juce_core.h>

#include <tiffio.h>

#include <vector>

namespace ochrella::imaging
{

// A TIFF file in memory, opened through libtiff: the bytes of a file read
// whole (libtiff jumps about the file, which a forward-only source cannot
// do), or a growing buffer being written. Each file keeps its own error
// handler, so that libtiff's messages neither reach standard error nor mix
// between threads, and libtiff allocates at most maxSingleAllocation at a time.
class TiffMemoryFile
{
public:
    // For reading these bytes (kept by the caller while the file is open).
    TiffMemoryFile (const void* data, size_t size);

    // For writing into a buffer of its own (see takeWritten).
    TiffMemoryFile();

    ~TiffMemoryFile();

    // Opens the file; nullptr when libtiff refuses it (see hadError). Closed
    // with this object. libtiff allocates at most maxSingle bytes at a time.
    TIFF* open (tmsize_t maxSingle = maxSingleAllocation);

    // Writes out what libtiff holds and closes the file; false when it failed.
    bool close();

    // True once libtiff has reported an error on this file.
    bool hadError() const noexcept   { return errorReported; }

    // True once that error was memory it could not have (a buffer beyond
    // the allocation limit, or one the system refused).
    bool hadMemoryError() const noexcept   { return memoryErrorReported; }

    // Room for about this many bytes to be written, taken at once: growing
    // a large buffer step by step leaves the steps behind in memory.
    void expectWritten (size_t bytes);

    // The bytes written, after close.
    juce::MemoryBlock takeWritten();

    // Well above a 16-bit RGBA strip or tile of any real picture, far below
    // what a hostile header could ask for.
    static constexpr tmsize_t maxSingleAllocation = (tmsize_t) 1 << 30;

private:
    static tmsize_t readProc (thandle_t, void*, tmsize_t);
    static tmsize_t writeProc (thandle_t, void*, tmsize_t);
    static toff_t seekProc (thandle_t, toff_t, int);
    static int closeProc (thandle_t);
    static toff_t sizeProc (thandle_t);
    static int mapProc (thandle_t, void**, toff_t*);
    static void unmapProc (thandle_t, void*, toff_t);
    static int onError (TIFF*, void*, const char*, const char*, va_list);
    static int onWarning (TIFF*, void*, const char*, const char*, va_list);

    const juce::uint8* readData = nullptr;
    size_t readSize = 0;
    // Grown by realloc, which moves a large block's pages without copying
    // them, and handed over whole: a written file is in memory once.
    juce::MemoryBlock written;
    size_t writtenSize = 0;
    bool writing = false;
    size_t offset = 0;
    bool errorReported = false, memoryErrorReported = false;
    TIFF* tiff = nullptr;

    JUCE_DECLARE_NON_COPYABLE (TiffMemoryFile)
};

} // namespace ochrella::imaging
