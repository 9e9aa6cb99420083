// The HEIF decoder (libheif, with libde265, dav1d or aom below it) fed arbitrary bytes.
#include "DecoderFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    return fuzzFormat (ochrella::imaging::FormatId::heif, data, size);
}
