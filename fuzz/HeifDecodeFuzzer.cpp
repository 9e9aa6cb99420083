// The HEIF and AVIF decoder (libheif, with libde265, dav1d or aom below it) fed arbitrary bytes.
#include "DecoderFuzzing.h"
#include "imaging/formats/heif/HeifDecoder.h"

using namespace ochrella::imaging;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    return fuzzDecoder<HeifDecoder> (data, size);
}
