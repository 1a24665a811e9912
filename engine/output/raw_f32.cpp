#include "engine/output/raw_f32.h"

#include "base/descriptor_io.h"
#include "base/file_operations.h"
#include "base/numeric.h"
#include "base/try_reserve.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>

namespace engine::output {

namespace {

// Reads the whole file into float storage, growing it for a file longer than
// its announced size; `bytes` is how many bytes it had. The values are the
// whole ones, in the file's byte order. Nothing past `max_bytes` (a multiple
// of four) is held: a file that announces more is not read at all, and a
// stream is read until it has given more, so `bytes` over the limit means
// only that the file is too long.
std::expected<std::vector<float>, base::IoError> read_raw(const std::filesystem::path& path,
                                                          std::size_t max_bytes, std::size_t& bytes) {
    auto opened = base::open_file(path, O_RDONLY);
    if (!opened) {
        return std::unexpected(std::move(opened.error()));
    }
    const base::UniqueFd fd = std::move(*opened);
    struct stat info {};
    const std::size_t expected =
        ::fstat(fd.get(), &info) == 0 && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
    if (expected > max_bytes) {
        bytes = expected;
        return std::vector<float>{};
    }
    // One value more than the size says, so that a file of the size it
    // announced ends with a read of 0 bytes into spare room, not a regrowth;
    // a stream grows up to one value past the limit.
    const std::size_t most_values = max_bytes / 4 + 1;
    std::vector<float> values;
    if (!base::try_reserve(values, expected / 4 + 1)) {
        return std::unexpected(base::io_error_from_errno(ENOMEM));
    }
    values.resize(expected / 4 + 1);
    bytes = 0;
    for (;;) {
        if (bytes == values.size() * 4) {
            if (bytes > max_bytes) {
                break;
            }
            const std::size_t grown = std::min(values.size() * 2, most_values);
            if (!base::try_reserve(values, grown)) {
                return std::unexpected(base::io_error_from_errno(ENOMEM));
            }
            values.resize(grown);
        }
        const std::span<std::uint8_t> room(reinterpret_cast<std::uint8_t*>(values.data()) + bytes,
                                           values.size() * 4 - bytes);
        auto got = base::read_some(fd.get(), room);
        if (!got) {
            return std::unexpected(std::move(got.error()));
        }
        if (*got == 0) {
            break;
        }
        bytes += *got;
    }
    values.resize(bytes / 4);
    return values;
}

} // namespace

std::string encode_f32_le(std::span<const float> values) {
    std::string out;
    out.resize(values.size() * 4);
    std::size_t at = 0;
    for (float value : values) {
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
        for (int shift = 0; shift < 32; shift += 8) {
            out[at++] = static_cast<char>((bits >> shift) & 0xFF);
        }
    }
    return out;
}

std::string_view f32_le_bytes(std::span<const float> values, std::string& storage) {
    if constexpr (std::endian::native == std::endian::little) {
        return {reinterpret_cast<const char*>(values.data()), values.size_bytes()};
    }
    storage = encode_f32_le(values);
    return storage;
}

std::expected<std::vector<float>, ErrorChain> read_f32_le(const std::filesystem::path& path,
                                                          std::string_view label, std::size_t max_values) {
    std::size_t bytes = 0;
    auto values = read_raw(path, max_values * 4, bytes);
    if (!values) {
        return std::unexpected(
            ErrorChain(std::move(values.error())).context(fmt::format("read {} {}", label, path_text(path))));
    }
    if (bytes > max_values * 4) {
        return std::unexpected(ErrorChain::from_message(fmt::format(
            "{} {} has more than {} values, longer than one hour", label, path_text(path), max_values)));
    }
    if (bytes % 4 != 0) {
        return std::unexpected(ErrorChain::from_message(
            fmt::format("{} {} has {} bytes, not a whole number of little-endian f32 values", label,
                        path_text(path), bytes)));
    }
    // The file's bytes are little-endian; a big-endian host turns each value
    // around in place.
    if constexpr (std::endian::native == std::endian::big) {
        for (float& value : *values) {
            value = std::bit_cast<float>(std::byteswap(std::bit_cast<std::uint32_t>(value)));
        }
    }
    if (!base::all_finite(*values)) {
        return std::unexpected(ErrorChain::from_message(
            fmt::format("{} {} contains a non-finite value", label, path_text(path))));
    }
    return std::move(*values);
}

} // namespace engine::output
