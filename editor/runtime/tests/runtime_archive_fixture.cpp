/*
 * Builds a small release tree under a scratch folder and packs it with tar; a failed ASSERT ends
 * this function early, and the caller then carries on.
 */
#include "editor/runtime/tests/runtime_archive_fixture.h"

#include "test_support/build_paths.h"
#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

namespace editor::runtime::test {

namespace fs = std::filesystem;

void make_release_tarball(const fs::path& scratch, const fs::path& archive) {
    const fs::path ort_dir = fs::path(VELMORA_ORT_LIBRARY).parent_path();
    const fs::path top = scratch / "tar";
    const fs::path tree = top / "onnxruntime-linux-x64-1.29.0";
    fs::create_directories(tree / "lib");
    fs::create_directories(tree / "include");
    fs::copy_file(VELMORA_ORT_LIBRARY, tree / "lib/libonnxruntime.so.1.29.0");
    // The links are relative, so they resolve inside whatever folder the archive is unpacked to.
    fs::create_symlink("libonnxruntime.so.1.29.0", tree / "lib/libonnxruntime.so.1");
    fs::create_symlink("libonnxruntime.so.1", tree / "lib/libonnxruntime.so");
    fs::copy_file(ort_dir / "libonnxruntime_providers_shared.so",
                  tree / "lib/libonnxruntime_providers_shared.so");
    test_support::write_file(tree / "include/onnxruntime_c_api.h", "/* header */\n");
    ASSERT_TRUE(test_support::require_tool("tar"));
    // tar runs in the folder above the tree, so member names begin with the release folder and not
    // with the scratch path.
    const auto made = test_support::run({"tar", "czf", archive.string(), "onnxruntime-linux-x64-1.29.0"},
                                        {.working_dir = top.string()});
    ASSERT_EQ(made.status, 0) << "tar: " << made.err;
}

} // namespace editor::runtime::test
