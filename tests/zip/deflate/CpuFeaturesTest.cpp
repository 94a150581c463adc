// The portable pass (ctest's zip_deflate_test_portable) runs every Deflate
// test again with VORN_PORTABLE_CODE=1: this makes sure it really left the
// processor's extensions out, so the portable paths are what it tested.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

#include "zip/deflate/CpuFeatures.h"
#include "zip/deflate/Crc32.h"

namespace {

TEST(CpuFeatures, PortablePassUsesNoExtension)
{
    const char* v = std::getenv("VORN_PORTABLE_CODE");
    if (v == nullptr || std::string_view(v) != "1")
        GTEST_SKIP() << "checked in the portable pass (VORN_PORTABLE_CODE=1)";
    EXPECT_FALSE(ZpCpuFeatures().bmi2);
    EXPECT_FALSE(ZpCpuFeatures().pclmul);
    EXPECT_FALSE(ZpCpuFeatures().vpclmul512);
    EXPECT_FALSE(ZpCrc32HasFolding());
}

} // namespace
