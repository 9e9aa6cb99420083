// The WebP decoder (libwebp) fed arbitrary bytes.
#include "DecoderFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    return fuzzFormat (ochrella::imaging::FormatId::webp, data, size);
}
