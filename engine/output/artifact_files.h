// Writing render artifacts to disk: timing labels, raw F0 and mel floats and
// the render WAV.
//
// A single artifact is written in place (no temporary name), so that a
// command's output can be any file it names. The four files of a whole
// render go in place together or not at all: each is written whole under a
// temporary name, flushed, and renamed over its target only when all four
// are, so that a failed render (a full disk, a folder in the way) leaves the
// output folder as it was.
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
// "{stem}.melspec" and "{stem}.wav" into it, in that order, as described
// above; the error names the first file that failed.
std::expected<void, Error> write_render(const std::filesystem::path& directory, std::string_view stem,
                                        const Render& render);

} // namespace engine::output
