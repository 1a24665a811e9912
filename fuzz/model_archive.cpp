// Voice-model archives: the entry listing, the choice of the five model
// files and their extraction into a staging folder.
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "editor/models/extract_model_files.h"

#include <atomic>

int fuzz_model_archive(const std::uint8_t* data, std::size_t size) {
    auto archive = editor::models::open_model_archive(fuzz::write_scratch_file("model.zip", {data, size}));
    if (!archive) {
        return 0;
    }
    std::filesystem::path staged = fuzz::scratch_dir() / "model";
    std::filesystem::remove_all(staged);
    std::filesystem::create_directories(staged);
    const std::atomic<std::uint8_t> cancel{0};
    (void)editor::models::extract_model_files(*archive, "TONE", staged, cancel,
                                              [](float, std::string_view) {});
    for (const auto& entry : std::filesystem::directory_iterator(staged)) {
        fuzz::require(entry.is_regular_file() && !entry.is_symlink(), "only plain model files are extracted");
    }
    return 0;
}
