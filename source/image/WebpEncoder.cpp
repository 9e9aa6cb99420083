/*
 * Declines every image by returning false, with the result block left untouched.
 */
#include "image/WebpEncoder.h"

namespace WebpEncoder
{
    bool encode (const DeepImage&, const SourceEncoding&, const MetadataBlocks&, juce::MemoryBlock&)
    {
        return false;
    }
}
