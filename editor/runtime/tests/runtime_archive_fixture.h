// ONNX Runtime archives for the install tests, made by GNU tar from the
// set-up's runtime library.
#pragma once

#include <filesystem>

namespace editor::runtime::test {

// The release tarball's shape, written to `archive` (its tree is built under
// `scratch`): "onnxruntime-linux-x64-1.29.0/" with the library under its full
// version and two links to it in "lib/", the provider library beside them
// and a header in "include/".
void make_release_tarball(const std::filesystem::path& scratch, const std::filesystem::path& archive);

} // namespace editor::runtime::test
