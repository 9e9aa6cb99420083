#include "image/JxlEncoder.h"

namespace JxlEncoder
{
    bool encode (const DeepImage&, const SourceEncoding&, const MetadataBlocks&, juce::MemoryBlock&)
    {
        return false;
    }
}
