#include "editor/f0fxp/preset_files.h"

#include "base/atomic_file.h"
#include "base/file_operations.h"
#include "base/read_file.h"
#include "base/unicode.h"
#include "plugin_protocol/plugin_manifest.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace editor::f0fxp {

namespace {

// A preset is a few kilobytes of text; a file of more than a plug-in
// manifest's cap is no preset (and is not read).
constexpr base::FileLimit kPresetFileLimit{plugin_protocol::kMaxManifestBytes, "a preset"};

// Where the last component of a path lies in its bytes, when it is a file
// name: separators and "." components are skipped; none for an empty path,
// a root, a lone "." and a final "..".
struct NameRange {
    std::size_t begin = 0;
    std::size_t end = 0;
};

std::optional<NameRange> file_name_range(std::string_view path) {
    std::optional<NameRange> last;
    std::size_t pos = 0;
    while (pos < path.size()) {
        const std::size_t slash = path.find('/', pos);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        const std::string_view component = path.substr(pos, end - pos);
        if (!component.empty() && component != ".") {
            last = NameRange{pos, end};
        }
        pos = end + 1;
    }
    if (!last || path.substr(last->begin, last->end - last->begin) == "..") {
        return std::nullopt;
    }
    return last;
}

bool ends_with_ascii_lower(std::string_view name, std::string_view suffix) {
    return base::ascii_lowercase(name).ends_with(suffix);
}

// The folder part of a path whose last component is at `name`: the bytes
// before it without trailing separators ("/" stays "/"); "." when empty.
std::filesystem::path folder_of(std::string_view path, NameRange name) {
    std::string_view folder = path.substr(0, name.begin);
    while (folder.size() > 1 && folder.back() == '/') {
        folder.remove_suffix(1);
    }
    return folder.empty() ? std::filesystem::path(".") : std::filesystem::path(std::string(folder));
}

F0FxPresetError write_error(const std::error_code& code) {
    return F0FxPresetError::io(F0FxPresetErrorKind::Write, base::io_error_from_errno(code.value()));
}

} // namespace

bool has_f0fxp_extension(const std::filesystem::path& path) {
    const std::string& text = path.native();
    const std::optional<NameRange> name = file_name_range(text);
    if (!name) {
        return false;
    }
    const std::string_view file_name = std::string_view(text).substr(name->begin, name->end - name->begin);
    return base::is_valid_utf8(file_name) && ends_with_ascii_lower(file_name, kPresetExtension);
}

std::filesystem::path normalize_f0fxp_path(const std::filesystem::path& path) {
    if (has_f0fxp_extension(path)) {
        return path;
    }
    const std::string& text = path.native();
    const std::optional<NameRange> name = file_name_range(text);
    if (!name) {
        return path;
    }
    const std::string_view file_name = std::string_view(text).substr(name->begin, name->end - name->begin);
    std::string renamed;
    if (!base::is_valid_utf8(file_name)) {
        // The extension (after the last dot that does not lead the name) is
        // replaced, or the ending added.
        const std::size_t dot = file_name.rfind('.');
        const std::string_view stem =
            dot == std::string_view::npos || dot == 0 ? file_name : file_name.substr(0, dot);
        renamed = std::string(stem) + std::string(kPresetExtension);
    } else {
        std::string_view stem = file_name;
        if (ends_with_ascii_lower(file_name, ".f0fxp")) {
            stem.remove_suffix(6);
        } else if (ends_with_ascii_lower(file_name, ".ron")) {
            stem.remove_suffix(4);
        }
        renamed = std::string(stem) + std::string(kPresetExtension);
    }
    return std::filesystem::path(text.substr(0, name->begin) + renamed);
}

std::expected<F0FxPreset, F0FxPresetError> read_preset(const std::filesystem::path& path,
                                                       const F0FxCatalog& catalog) {
    if (!has_f0fxp_extension(path)) {
        return std::unexpected(F0FxPresetError::of(F0FxPresetErrorKind::Extension));
    }
    auto text = base::read_text_file(path, kPresetFileLimit);
    if (!text) {
        return std::unexpected(F0FxPresetError::io(F0FxPresetErrorKind::Read, std::move(text.error())));
    }
    return F0FxPreset::parse(*text, catalog);
}

std::expected<std::filesystem::path, F0FxPresetError> write_preset_atomic(const std::filesystem::path& path,
                                                                          const F0FxPreset& preset) {
    const std::filesystem::path normalized = normalize_f0fxp_path(path);
    const std::string& text = normalized.native();
    const std::optional<NameRange> name = file_name_range(text);
    if (!name) {
        // Only a path without a file name gets here (a root, "." or "..").
        return std::unexpected(write_error(std::make_error_code(std::errc::is_a_directory)));
    }

    // A preset that would fail to read with any catalogue is not written:
    // the file could never be loaded again (two layers of one package, say).
    if (auto readable = preset.validate(F0FxCatalog{}); !readable) {
        return std::unexpected(std::move(readable.error()));
    }

    const std::string file_name = text.substr(name->begin, name->end - name->begin);
    const std::filesystem::path folder = folder_of(text, *name);
    const std::filesystem::path target = folder / file_name;

    if (auto made = base::make_folders(folder); !made) {
        return std::unexpected(F0FxPresetError::io(F0FxPresetErrorKind::Write, std::move(made.error())));
    }

    auto content = preset.to_text();
    if (!content) {
        return std::unexpected(
            F0FxPresetError::io(F0FxPresetErrorKind::Write, base::io_error(content.error().message())));
    }
    if (auto written = base::write_file_atomically(target, *content); !written) {
        return std::unexpected(F0FxPresetError::io(F0FxPresetErrorKind::Write, std::move(written.error())));
    }
    // A path ending in separators or "." names the file without them.
    return name->end == text.size() ? normalized : target;
}

std::filesystem::path profiles_dir(const AppPaths& paths) {
    return paths.data_dir / "profiles";
}

std::filesystem::path default_preset_path(const AppPaths& paths) {
    return profiles_dir(paths) / std::string(kDefaultPresetFileName);
}

} // namespace editor::f0fxp
