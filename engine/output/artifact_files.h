// Writing render artifacts to disk: timing labels, raw F0 and mel floats and
// the render WAV.
//
// Files are written in place (no temporary name): these are the command
// line's outputs, and a failed render leaves what it wrote so far.
#pragma once

#include "engine/error.h"
#include "engine/output/render.h"
#include "engine/score/score.h"

#include <expected>
#include <filesystem>
#include <span>
#include <string_view>

namespace engine::output {

// Creates or truncates the file and writes all bytes. `kind` names the
// artifact in the error ("F0", "WAV", ...).
std::expected<void, Error> write_bytes(std::string_view kind, const std::filesystem::path& path,
                                       std::string_view bytes);

std::expected<void, Error> write_f0(const std::filesystem::path& path, std::span<const float> values);
std::expected<void, Error> write_wav(const std::filesystem::path& path, std::span<const float> samples);
std::expected<void, Error> write_score_lab(const std::filesystem::path& path, const score::Score& score);

// Creates the directory and writes "{stem}.lab", "{stem}.f0",
// "{stem}.melspec" and "{stem}.wav" into it, in that order, stopping at the
// first failure.
std::expected<void, Error> write_render(const std::filesystem::path& directory, std::string_view stem,
                                        const Render& render);

} // namespace engine::output
