// Fuzz target: any bytes as an Implode stream; the mode byte picks the
// dictionary size and the tree count.
#include "LegacyFuzzCommon.h"
#include "zip/deflate/Explode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzLegacyDecoder(data, size,
                             [](auto& in, auto& out, uint8_t mode) { ZpExplode(in, out, mode & 1, mode & 2); });
}
