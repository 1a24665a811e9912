// Where the onnx tests find the project's tiny voice, its generator and the
// ONNX Runtime library that the set-up unpacked.
#pragma once

#include <filesystem>

namespace kit {

// engine/onnx/tests/data: voice/ (the bundle), voice-variants/, labels/.
inline std::filesystem::path data_dir() {
    return std::filesystem::path(VELMORA_SOURCE_DIR) / "engine/onnx/tests/data";
}
inline std::filesystem::path voice_dir() {
    return data_dir() / "voice";
}
inline std::filesystem::path variant(const char* name) {
    return data_dir() / "voice-variants" / name;
}

inline std::filesystem::path generator() {
    return std::filesystem::path(VELMORA_SOURCE_DIR) / "tools/make_tiny_voice.py";
}

// .deps/onnxruntime/lib/libonnxruntime.so
inline std::filesystem::path ort_library() {
    return VELMORA_ORT_LIBRARY;
}

} // namespace kit
