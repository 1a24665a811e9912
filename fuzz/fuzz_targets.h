// The fuzz targets, one per reader of outside input. Each takes any bytes,
// returns 0, and stops the process (a sanitizer report or fuzz::require) on a
// fault. libFuzzer programs call one through LLVMFuzzerTestOneInput; the
// replay driver (driver/) runs them all.
#pragma once

#include <cstddef>
#include <cstdint>

int fuzz_f0fx_preset(const std::uint8_t* data, std::size_t size);
int fuzz_flac(const std::uint8_t* data, std::size_t size);
int fuzz_fluent(const std::uint8_t* data, std::size_t size);
int fuzz_json_text(const std::uint8_t* data, std::size_t size);
int fuzz_label_text(const std::uint8_t* data, std::size_t size);
int fuzz_legacy_json_score(const std::uint8_t* data, std::size_t size);
int fuzz_model_archive(const std::uint8_t* data, std::size_t size);
int fuzz_model_catalog(const std::uint8_t* data, std::size_t size);
int fuzz_musicxml(const std::uint8_t* data, std::size_t size);
int fuzz_object_notation(const std::uint8_t* data, std::size_t size);
int fuzz_onnx_model(const std::uint8_t* data, std::size_t size);
int fuzz_plugin_manifest(const std::uint8_t* data, std::size_t size);
int fuzz_plugin_response(const std::uint8_t* data, std::size_t size);
int fuzz_plugin_state(const std::uint8_t* data, std::size_t size);
int fuzz_runtime_archive(const std::uint8_t* data, std::size_t size);
int fuzz_runtime_catalog(const std::uint8_t* data, std::size_t size);
int fuzz_runtime_record(const std::uint8_t* data, std::size_t size);
int fuzz_score_text(const std::uint8_t* data, std::size_t size);
int fuzz_settings_text(const std::uint8_t* data, std::size_t size);
int fuzz_smf(const std::uint8_t* data, std::size_t size);
int fuzz_stage_array(const std::uint8_t* data, std::size_t size);
int fuzz_studio_frames(const std::uint8_t* data, std::size_t size);
int fuzz_studio_payload(const std::uint8_t* data, std::size_t size);
int fuzz_track_definition(const std::uint8_t* data, std::size_t size);
int fuzz_voice_info(const std::uint8_t* data, std::size_t size);
int fuzz_wav(const std::uint8_t* data, std::size_t size);
