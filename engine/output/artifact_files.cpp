/*
 * Writes a render's results to disk: timing labels, F0, mel and 16-bit WAV. There are three ways
 * in: whole-buffer writes through write_bytes(), a piecewise OutputFile that needs commit() after
 * its last write, and write_render(), which prepares four files and commits them together. File
 * failures come back as OutputWrite errors carrying the kind of output and its path, while
 * encoding errors are passed on as they are.
 */
#include "engine/output/artifact_files.h"

#include "engine/output/raw_f32.h"
#include "engine/output/wav.h"
#include "engine/score/label_text.h"

#include "base/atomic_file.h"
#include "base/file_operations.h"
#include "base/io_error.h"

#include <fmt/format.h>

#include <vector>

namespace engine::output {

namespace {

// For failures known only by their errno value; the other paths already hold an IoError and move
// it in.
Error output_write(std::string_view kind, const std::filesystem::path& path, int code) {
    return Error{Error::OutputWrite{kind, path, base::io_error_from_errno(code)}};
}

} // namespace

std::expected<OutputFile, Error> OutputFile::create(std::string_view kind,
                                                    const std::filesystem::path& path) {
    auto file = base::AtomicFile::create(path);
    if (!file) {
        return std::unexpected(Error{Error::OutputWrite{kind, path, std::move(file.error())}});
    }
    return OutputFile(kind, std::move(*file));
}

// Takes the path from the file's target, so the error names the file the caller asked for.
Error OutputFile::failure(base::IoError error) const {
    return Error{Error::OutputWrite{kind_, file_.target(), std::move(error)}};
}

std::expected<void, Error> OutputFile::write(std::string_view bytes) {
    // The span covers the parameter itself as a list of one piece, which is valid because the call
    // ends before `bytes` goes away.
    return write(std::span(&bytes, 1));
}

std::expected<void, Error> OutputFile::write(std::span<const std::string_view> pieces) {
    if (auto written = file_.write(pieces); !written) {
        return std::unexpected(failure(std::move(written.error())));
    }
    return {};
}

std::expected<void, Error> OutputFile::commit() {
    if (auto committed = file_.commit(); !committed) {
        return std::unexpected(failure(std::move(committed.error())));
    }
    return {};
}

std::expected<void, Error> write_bytes(std::string_view kind, const std::filesystem::path& path,
                                       std::string_view bytes) {
    if (auto written = base::write_file_atomically(path, bytes); !written) {
        return std::unexpected(Error{Error::OutputWrite{kind, path, std::move(written.error())}});
    }
    return {};
}

std::expected<void, Error> write_f0(const std::filesystem::path& path, std::span<const float> values) {
    // The returned bytes may lie in `storage`, so it has to live until the write is done.
    std::string storage;
    return write_bytes("F0", path, f32_le_bytes(values, storage));
}

// The header, then the samples converted a block at a time as they are
// written: a long track is not held a second time.
std::expected<void, Error> write_wav(const std::filesystem::path& path, std::span<const float> samples) {
    // Made before the file is created, so samples that cannot be given a header leave the path
    // untouched.
    auto header = wav_header(samples);
    if (!header) {
        return std::unexpected(std::move(header.error()));
    }
    auto file = OutputFile::create("WAV", path);
    if (!file) {
        return std::unexpected(std::move(file.error()));
    }
    if (auto written = file->write(*header); !written) {
        return written;
    }
    if (auto written =
            write_pcm16_blocks(samples, [&](std::string_view block) { return file->write(block); });
        !written) {
        return written;
    }
    // Reached only when the header and every block were written; the early returns above leave the
    // file uncommitted.
    return file->commit();
}

std::expected<void, Error> write_score_lab(const std::filesystem::path& path, const score::Score& score) {
    auto text = score::timing_lab_bytes(score.labels());
    if (!text) {
        return std::unexpected(std::move(text.error()));
    }
    return write_bytes("timing label", path, *text);
}

std::expected<void, Error> write_render(const std::filesystem::path& directory, std::string_view stem,
                                        const Render& render) {
    // Encoding errors come before any file is touched.
    auto lab = score::timing_lab_bytes(render.score.labels());
    if (!lab) {
        return std::unexpected(std::move(lab.error()));
    }
    auto wav = wav_header(render.waveform);
    if (!wav) {
        return std::unexpected(std::move(wav.error()));
    }
    if (auto made = base::make_folders(directory); !made) {
        return std::unexpected(output_write("output directory", directory, made.error().code));
    }

    // The table below holds views that may point into these two strings, so they must outlive the
    // loop. Each track has its own because both views are in use at once.
    std::string f0_storage;
    std::string mel_storage;
    // The WAV file is its header and the samples, converted to 16 bits a
    // block at a time as they are written: the track is not held twice.
    const struct {
        std::string_view kind;
        std::string_view extension;
        std::string_view bytes;
        std::span<const float> pcm16; // written after `bytes`
    } outputs[] = {
        {"timing label", "lab", *lab, {}},
        {"F0", "f0", f32_le_bytes(render.f0, f0_storage), {}},
        {"mel-spectrogram", "melspec", f32_le_bytes(render.mel, mel_storage), {}},
        {"WAV", "wav", *wav, render.waveform},
    };
    // Filled in the order of `outputs`, so one index fits both. The files stay open here,
    // uncommitted, until all four are written.
    std::vector<base::AtomicFile> files;
    for (const auto& output : outputs) {
        const std::filesystem::path path = directory / fmt::format("{}.{}", stem, output.extension);
        auto file = base::AtomicFile::create(path);
        if (!file) {
            return std::unexpected(Error{Error::OutputWrite{output.kind, path, std::move(file.error())}});
        }
        // The bytes go first and the samples after them, which puts the WAV header at the front.
        // For the other three outputs `pcm16` is empty.
        auto written = file->write(output.bytes);
        if (written) {
            written =
                write_pcm16_blocks(output.pcm16, [&](std::string_view block) { return file->write(block); });
        }
        if (!written) {
            // Returning here commits none of the files, including those already written in full.
            return std::unexpected(Error{Error::OutputWrite{output.kind, path, std::move(written.error())}});
        }
        files.push_back(std::move(*file));
    }
    if (auto committed = base::commit_all(files); !committed) {
        // The index picks the kind and the path of the same output: 1 gives "F0" and the target
        // ending in ".f0".
        const std::size_t failed = committed.error().index;
        return std::unexpected(Error{Error::OutputWrite{outputs[failed].kind, files[failed].target(),
                                                        std::move(committed.error().error)}});
    }
    return {};
}

} // namespace engine::output
