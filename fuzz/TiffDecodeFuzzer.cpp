// The TIFF decoder (libtiff) fed arbitrary bytes.
#include "DecoderFuzzing.h"
#include "imaging/formats/tiff/TiffDecoder.h"

using namespace ochrella::imaging;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    return fuzzDecoder<TiffDecoder> (data, size);
}
