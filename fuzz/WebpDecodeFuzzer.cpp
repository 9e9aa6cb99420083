// The WebP decoder (libwebp) fed arbitrary bytes.
#include "DecoderFuzzing.h"
#include "imaging/formats/webp/WebpDecoder.h"

using namespace ochrella::imaging;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    return fuzzDecoder<WebpDecoder> (data, size);
}
