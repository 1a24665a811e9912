// Runtime archives: the first byte picks zip or gzip-compressed tar, the rest
// is the archive, whose native libraries are extracted into a fresh folder.
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "editor/runtime/runtime_archive.h"

#include <atomic>

int fuzz_runtime_archive(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    using editor::runtime::ArchiveKind;
    const ArchiveKind kind{data[0] % 2 == 0 ? ArchiveKind::Zip : ArchiveKind::TarGz};
    std::filesystem::path archive = fuzz::write_scratch_file("runtime.archive", {data + 1, size - 1});
    std::filesystem::path destination = fuzz::scratch_dir() / "runtime";
    std::filesystem::remove_all(destination);
    const std::atomic<std::uint8_t> cancel{0};
    (void)editor::runtime::extract_libraries(archive, kind, destination, "libonnxruntime.so", cancel);
    if (std::filesystem::exists(destination)) {
        for (const auto& entry : std::filesystem::directory_iterator(destination)) {
            fuzz::require(entry.is_regular_file() && !entry.is_symlink(),
                          "only plain library files are extracted");
        }
    }
    return 0;
}
