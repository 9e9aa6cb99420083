// The PNG decoder (libpng) fed arbitrary bytes.
#include "DecoderFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    return fuzzFormat (ochrella::imaging::FormatId::png, data, size);
}
