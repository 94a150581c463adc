// Fuzz target: any bytes as a Reduce stream; the mode byte picks the factor.
#include "LegacyFuzzCommon.h"
#include "zip/deflate/Unreduce.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzLegacyDecoder(data, size, [](auto& in, auto& out, uint8_t mode) { ZpUnreduce(in, out, 1 + mode % 4); });
}
