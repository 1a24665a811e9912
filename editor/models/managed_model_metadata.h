// The record an install leaves in a voice-model folder, "velmora-model.toml":
// what was installed from where and when. Written in this key order:
//
//   format = 1
//   id = "TONE"
//   version = "1.0.0"
//   source_url = "https://..."
//   archive_size = 123456
//   archive_sha256 = "..."
//   installed_parts = [ "timing", "pitch", "mel", "wave" ]
//   updated_unix = 1765700000
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace editor::models {

struct ManagedModelMetadata {
    std::uint32_t format = 1;
    std::string id{};
    std::string version{};
    std::string source_url{};
    std::uint64_t archive_size = 0;
    std::string archive_sha256{};               // as the catalogue writes it
    std::vector<std::string> installed_parts{}; // "timing", "pitch", "mel", "wave"
    std::uint64_t updated_unix = 0;
};

// The record as TOML text, keys in declaration order (a TOML library would
// sort them). Fails with the writer's text when a value has no TOML form: a
// text that is not UTF-8, or a number beyond TOML's signed 64-bit integers.
std::expected<std::string, std::string> format_model_record(const ManagedModelMetadata& record);

} // namespace editor::models
