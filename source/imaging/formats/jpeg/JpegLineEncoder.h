#pragma once

#include "imaging/formats/SourceEncoding.h"

#include <juce_core/juce_core.h>

#include <csetjmp>
#include <memory>

namespace ochrella::imaging
{

// libjpeg-turbo's compressor fed a few lines at a time, with the settings
// JpegEncoder writes every JPEG with (integer DCT, optimised Huffman
// tables, JFIF header; a quality or a source's tables and sampling): the
// same lines give the same file however they are grouped.
class JpegLineEncoder
{
public:
    // How the picture is coded: at a quality, or with a source's tables
    // and sampling (source null: at the quality).
    struct Coding
    {
        int quality = 85;
        const JpegCoding* source = nullptr;
        bool grey = false;      // one component
        bool turned = false;    // the source was turned a quarter: its sampling and tables too
    };

    // What the lines hold: one grey byte a pixel, red green blue, or the
    // bytes of an opaque RGB image in the order it stores them.
    enum class Layout { grey, rgb, stored };

    JpegLineEncoder();
    ~JpegLineEncoder();

    // False when the codec refuses the picture. Throws std::bad_alloc when
    // it runs out of memory, as every step that cannot get its memory does.
    bool start (int width, int height, const Coding& coding, Layout layout);

    // The next lines, top down; false once the codec has failed.
    bool write (const juce::uint8* const* rows, int count);

    // Ends the file; true with result holding it when every line was written.
    bool finish (juce::MemoryBlock& result);

private:
    struct State;
    std::unique_ptr<State> state;
    bool failed = false;

    void checkMemory();

    JUCE_DECLARE_NON_COPYABLE (JpegLineEncoder)
};

} // namespace ochrella::imaging
