// The processor extensions the Deflate engine's fast paths use, detected
// once per process. VORN_PORTABLE_CODE=1 in the environment turns them all
// off, so the tests run the portable paths too, and a result in doubt can
// be checked without them.
#pragma once

struct TZpCpuFeatures {
    bool bmi2 = false; // the decoder's loop
    bool pclmul = false; // CRC-32 folding by 128 bits
    bool vpclmul512 = false; // CRC-32 folding by 512 bits (with AVX-512F and VL)
};

const TZpCpuFeatures& ZpCpuFeatures();
