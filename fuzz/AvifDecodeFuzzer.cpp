// The AVIF decoder (libheif, with dav1d or aom below it) fed arbitrary bytes.
#include "DecoderFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    return fuzzFormat (ochrella::imaging::FormatId::avif, data, size);
}
