/*
 * Detects the processor extensions once, on the first call to ZpCpuFeatures, and keeps them in a
 * function-local static. VORN_PORTABLE_CODE set to exactly "1" leaves every flag false.
 */
#include "zip/deflate/CpuFeatures.h"

#include <cstdlib>
#include <cstring>

namespace {

TZpCpuFeatures Detect()
{
    TZpCpuFeatures f;
    if (const char* v = std::getenv("VORN_PORTABLE_CODE"); v != nullptr && std::strcmp(v, "1") == 0)
        return f;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    f.bmi2 = __builtin_cpu_supports("bmi2");
    f.pclmul = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
    // The 512-bit flag also requires the 128-bit one, so vpclmul512 implies pclmul.
    f.vpclmul512 = f.pclmul && __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx512f") &&
                   __builtin_cpu_supports("avx512vl");
#endif
    return f;
}

} // namespace

const TZpCpuFeatures& ZpCpuFeatures()
{
    // Local, so other units' start-up code may ask first.
    static const TZpCpuFeatures features = Detect();
    return features;
}
