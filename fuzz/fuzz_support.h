// What the fuzz targets share: a check whose failure stops the run with the
// input that caused it, and a scratch folder for readers that take a path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace fuzz {

// Aborts with `what` on standard error when `holds` is false; both the replay
// driver and libFuzzer then report the input.
void require(bool holds, const char* what);

// The input as text, byte for byte.
inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A folder of this process's own in /dev/shm (else the system's temporary
// folder), made on first use and removed when the process exits.
const std::filesystem::path& scratch_dir();

// Writes `bytes` to `name` in scratch_dir(), replacing what was there, and
// returns its path.
std::filesystem::path write_scratch_file(std::string_view name, std::span<const std::uint8_t> bytes);

} // namespace fuzz
