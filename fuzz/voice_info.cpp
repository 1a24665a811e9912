// The "info.toml" of a downloaded voice-model folder, read for the singer's
// key range.
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "engine/onnx/model_set.h"

int fuzz_voice_info(const std::uint8_t* data, std::size_t size) {
    std::filesystem::create_directories(fuzz::scratch_dir() / "voice");
    fuzz::write_scratch_file("voice/info.toml", {data, size});
    if (auto range = engine::onnx::load_singer_range(fuzz::scratch_dir() / "voice")) {
        fuzz::require(range->bottom_key <= range->top_key && range->top_key <= 127,
                      "a read key range is ordered");
    }
    return 0;
}
