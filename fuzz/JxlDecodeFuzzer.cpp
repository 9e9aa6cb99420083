// The JPEG XL decoder (libjxl) fed arbitrary bytes.
#include "DecoderFuzzing.h"
#include "imaging/formats/jxl/JxlDecoder.h"

using namespace ochrella::imaging;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    return fuzzDecoder<JxlDecoder> (data, size);
}
