// The compiled kernels keep every multiply and add a rounding of its own: no
// fused multiply-add instruction may appear in their object code.
#include "test_support/build_paths.h"
#include "test_support/oracles.h"
#include "test_support/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

TEST(SimdKernelsObject, HasNoFusedMultiplyAdd) {
    ASSERT_TRUE(test_support::require_tool("objdump"));
    const std::filesystem::path object =
        std::filesystem::path(VELMORA_BINARY_DIR) / "editor/CMakeFiles/editor_backend.dir/plugins/simd/kernels.cpp.o";
    ASSERT_TRUE(std::filesystem::exists(object)) << object;
    const test_support::RunResult disassembly =
        test_support::run({"objdump", "-dr", "--no-show-raw-insn", object});
    ASSERT_EQ(disassembly.status, 0) << disassembly.err;
    const std::string& code = disassembly.out;
    const auto has = [&](const char* text) { return code.find(text) != std::string::npos; };
    // The right object: multiplies, adds and calls to sinf are there...
    EXPECT_TRUE(has("mulss") && has("mulps"));
    EXPECT_TRUE(has("addss") && has("addps"));
    EXPECT_TRUE(has("R_X86_64_PLT32\tsinf") || has("R_X86_64_PLT32 sinf")) << "no call to sinf";
    // ...and never fused (vfmadd..., vfmsub..., vfnmadd..., vfnmsub...).
    for (const char* fused : {"fmadd", "fmsub", "fnmadd", "fnmsub"}) {
        EXPECT_FALSE(has(fused)) << fused;
    }
}

} // namespace
