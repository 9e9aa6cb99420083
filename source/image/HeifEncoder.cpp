/*
 * Returns false for every picture and leaves the output block untouched.
 */
#include "image/HeifEncoder.h"

namespace HeifEncoder
{
    bool encode (const DeepImage&, const SourceEncoding&, const MetadataBlocks&, juce::MemoryBlock&, bool)
    {
        return false;
    }
}
