// Downloaded voice-model graphs as the OpenVINO rewrite reads them: the
// first byte picks the stage file (p.bin, s.bin or v.bin), the rest is the
// model's protobuf bytes, walked field by field and rewritten.
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "engine/onnx/openvino_model.h"

#include <array>

int fuzz_onnx_model(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    static constexpr std::array<std::string_view, 3> kStageFiles = {"p.bin", "s.bin", "v.bin"};
    std::string_view model = fuzz::as_text(data + 1, size - 1);
    auto rewritten = engine::onnx::specialized_model_bytes(model, kStageFiles[data[0] % kStageFiles.size()]);
    (void)engine::onnx::vocoder_graph_is_specialized(model);
    if (rewritten) {
        (void)engine::onnx::vocoder_graph_is_specialized(*rewritten);
    }
    return 0;
}
