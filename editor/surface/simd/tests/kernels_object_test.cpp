// The compiled kernels keep every multiply and add a rounding of its own: no
// fused multiply-add instruction may appear in their object code.
#include "test_support/oracles.h"
#include "test_support/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

namespace {

TEST(SimdKernelsObject, HasNoFusedMultiplyAdd) {
    ASSERT_TRUE(test_support::require_tool("objdump"));
    const std::filesystem::path object =
        std::filesystem::path(VELMORA_BINARY_DIR) / "editor/CMakeFiles/editor.dir/surface/simd/kernels.cpp.o";
    ASSERT_TRUE(std::filesystem::exists(object)) << object;
    const test_support::RunResult disassembly =
        test_support::run({"objdump", "-dr", "--no-show-raw-insn", object});
    ASSERT_EQ(disassembly.status, 0) << disassembly.err;
    // The right object: multiplies, adds and calls to sinf are there...
    EXPECT_TRUE(std::regex_search(disassembly.out, std::regex(R"(\bmul[sp]s\b)")));
    EXPECT_TRUE(std::regex_search(disassembly.out, std::regex(R"(\badd[sp]s\b)")));
    EXPECT_TRUE(std::regex_search(disassembly.out, std::regex(R"(R_X86_64_PLT32\s+sinf\b)")));
    // ...and never fused.
    std::smatch fused;
    EXPECT_FALSE(std::regex_search(disassembly.out, fused, std::regex(R"(\bv?f(n)?m(add|sub)\w*)")))
        << fused.str();
}

} // namespace
