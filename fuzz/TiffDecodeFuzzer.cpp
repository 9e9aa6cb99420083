// The TIFF decoder (libtiff) fed arbitrary bytes.
#include "DecoderFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    return fuzzFormat (ochrella::imaging::FormatId::tiff, data, size);
}
