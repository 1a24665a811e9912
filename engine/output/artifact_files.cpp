#include "engine/output/artifact_files.h"

#include "engine/output/raw_f32.h"
#include "engine/output/wav.h"
#include "engine/score/label_text.h"

#include "base/descriptor_io.h"
#include "base/io_error.h"

#include <fmt/format.h>

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace engine::output {

namespace {

Error output_write(std::string_view kind, const std::filesystem::path& path, int code) {
    return Error{Error::OutputWrite{kind, path, base::io_error_from_errno(code)}};
}

} // namespace

std::expected<void, Error> write_bytes(std::string_view kind, const std::filesystem::path& path,
                                       std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return std::unexpected(output_write(kind, path, errno));
    }
    if (auto written = base::write_all(fd, bytes); !written) {
        ::close(fd);
        return std::unexpected(Error{Error::OutputWrite{kind, path, std::move(written.error())}});
    }
    if (::close(fd) != 0 && errno != EINTR) {
        return std::unexpected(output_write(kind, path, errno));
    }
    return {};
}

std::expected<void, Error> write_f0(const std::filesystem::path& path, std::span<const float> values) {
    return write_bytes("F0", path, encode_f32_le(values));
}

std::expected<void, Error> write_wav(const std::filesystem::path& path, std::span<const float> samples) {
    auto bytes = wav_bytes(samples);
    if (!bytes) {
        return std::unexpected(std::move(bytes.error()));
    }
    return write_bytes("WAV", path, *bytes);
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
    std::error_code ec;
    std::filesystem::create_directories(directory, ec); // 0777 before the process mask
    if (ec) {
        return std::unexpected(output_write("output directory", directory, ec.value()));
    }
    auto file = [&](std::string_view extension) { return directory / fmt::format("{}.{}", stem, extension); };

    if (auto written = write_score_lab(file("lab"), render.score); !written) {
        return written;
    }
    if (auto written = write_f0(file("f0"), render.f0); !written) {
        return written;
    }
    if (auto written = write_bytes("mel-spectrogram", file("melspec"), encode_f32_le(render.mel)); !written) {
        return written;
    }
    return write_wav(file("wav"), render.waveform);
}

} // namespace engine::output
