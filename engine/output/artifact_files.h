// Writing render artifacts to disk: timing labels, raw F0 and mel floats and
// the render WAV.
//
// Every artifact is written whole under a temporary name beside its target,
// flushed, and renamed over it (base/atomic_file.h): a failed write (a full
// disk, a file-size limit, a signal) leaves the earlier file as it was. The
// target must be a regular file or a free name; anything else (a FIFO, a
// device, a link to one) is refused before anything is written. The four
// files of a whole render go in place together or not at all, so that a
// failed render (a full disk, a folder in the way) leaves the output folder
// as it was, and two renders of the same names never leave a mixed set.
#pragma once

#include "engine/error.h"
#include "engine/output/render.h"
#include "engine/score/score.h"

#include "base/atomic_file.h"

#include <expected>
#include <filesystem>
#include <span>
#include <string_view>

namespace engine::output {

// One artifact written in pieces, for a writer that makes its bytes as it
// goes (a table row by row): nothing is at the target until commit(). An
// OutputFile dropped uncommitted leaves the target as it was. Every error
// is `OutputWrite` with the artifact `kind` ("F0", "WAV", ...), which must
// outlive the file, and the path.
//
//   auto file = OutputFile::create("pitch-study TSV", path);
//   for (...) { if (auto w = file->write(row); !w) return w; }
//   return file->commit();
class OutputFile {
public:
    static std::expected<OutputFile, Error> create(std::string_view kind, const std::filesystem::path& path);

    std::expected<void, Error> write(std::string_view bytes);
    std::expected<void, Error> write(std::span<const std::string_view> pieces);
    std::expected<void, Error> commit();

private:
    OutputFile(std::string_view kind, base::AtomicFile file) : kind_(kind), file_(std::move(file)) {}
    Error failure(base::IoError error) const;

    std::string_view kind_;
    base::AtomicFile file_;
};

// Writes all bytes to the file as described above. `kind` names the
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
