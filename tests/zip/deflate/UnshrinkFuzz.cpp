// Fuzz target: any bytes as a Shrink stream.
#include "LegacyFuzzCommon.h"
#include "zip/deflate/Unshrink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzLegacyDecoder(data, size, [](auto& in, auto& out, uint8_t) { ZpUnshrink(in, out); });
}
