#pragma once

#include <juce_core/juce_core.h>

namespace ochrella::imaging
{

// What a HEIF or AVIF file's boxes and codec headers say of its sizes, read
// from the bytes before libheif decodes anything: libheif 1.15 decodes a
// coded picture, or pastes a grid, at the size the codec or the grid gives,
// and compares it with the size the file declares only afterwards. A small
// byte-level reading of ISO/IEC 14496-12 and 23008-12 boxes, the HEVC
// sequence parameter set (ITU-T H.265, 7.3.2.2) and the AV1 sequence header
// (the AV1 bitstream format, section 5.5); anything it cannot read it leaves to
// libheif.
class HeifLayout
{
public:
    HeifLayout (const juce::uint8* data, size_t size) : bytes (data), length (size) {}

    // The largest and smallest sizes the 'ispe' boxes among the file's item
    // properties declare (the picture's, and a grid tile's or a thumbnail's);
    // 0 when there are none.
    struct DeclaredSizes
    {
        juce::int64 largestWidth = 0, largestHeight = 0, smallestWidth = 0, smallestHeight = 0;
    };

    DeclaredSizes declaredSizes() const;

    // The largest coded picture a sequence parameter set in the file's HEVC
    // configuration boxes (among its item properties) gives; false when
    // there is none.
    bool largestHevcCodedSize (juce::int64& width, juce::int64& height) const;

    // The largest frame the AV1 sequence header in the primary item's own
    // data allows (a grid's tiles are not looked at); false when there is none.
    bool primaryAv1CodedSize (juce::int64& width, juce::int64& height) const;

    // What the codec configuration properties say (hvcC's chroma_format_idc,
    // av1C's subsampling bits): any AV1 item (an alpha plane's too) makes the
    // file AV1's, and the first configuration in colour is the primary
    // image's in the files cameras and encoders write (an alpha plane's is
    // monochrome). The subsampling is 420, 422 or 444; 0 when none is found.
    struct CodecConfiguration
    {
        bool av1 = false;
        int chromaSubsampling = 0;
    };

    CodecConfiguration codecConfiguration() const;

    // The size the primary item's grid description gives; false when the
    // primary item is not a grid.
    bool gridSize (juce::int64& width, juce::int64& height) const;

private:
    bool primaryItem (size_t& offset, size_t& size, bool& grid) const;

    const juce::uint8* bytes;
    const size_t length;

    JUCE_DECLARE_NON_COPYABLE (HeifLayout)
};

} // namespace ochrella::imaging
