#include "editor/settings/settings_file.h"

#include "base/atomic_file.h"
#include "base/file_operations.h"
#include "base/io_error.h"
#include "base/read_file.h"
#include "base/unicode.h"
#include "editor/held_numbers.h"
#include "editor/long_names.h"
#include "editor/paths.h"
#include "editor/settings/settings_text.h"
#include "logging/process_logging.h"
#include "plugin_protocol/plugin_manifest.h"

#include <fmt/format.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <unistd.h>

namespace fs = std::filesystem;

namespace editor::settings {
namespace {

constexpr std::string_view kLogTarget = "velmora::settings";

void report_unusable(const fs::path& path, std::string_view error, std::string_view kept_as) {
    logging::emit(logging::Level::Warn, kLogTarget,
                  "settings file could not be read; using the default settings",
                  {{"path", path_text(path)}, {"error", error}, {"kept_as", kept_as}});
}

// The settings text is a few kilobytes; a file of more than a plug-in
// manifest's cap is no settings file (and is not read).
constexpr base::FileLimit kSettingsFileLimit{plugin_protocol::kMaxManifestBytes, "a settings file"};

fs::path bad_copy_path(const fs::path& path) {
    fs::path copy = path;
    copy += ".bad";
    return copy;
}

// Keeps the bytes of an unusable settings file beside it, so that the first
// save after this start does not destroy what the user wrote.
void keep_unusable_copy(const fs::path& path, std::string_view bytes, std::string_view error) {
    const fs::path copy = bad_copy_path(path);
    if (auto written = base::write_file_atomically(copy, bytes); !written) {
        report_unusable(path, fmt::format("{} (no copy kept: {})", error, written.error().message), "");
        return;
    }
    report_unusable(path, error, path_text(copy));
}

// A file too large to read is kept by moving it aside, not by a copy of all
// it holds.
void move_unusable_aside(const fs::path& path, std::string_view error) {
    const fs::path moved = bad_copy_path(path);
    if (auto renamed = base::rename_file(path, moved); !renamed) {
        report_unusable(path, fmt::format("{} (not kept: {})", error, renamed.error().message), "");
        return;
    }
    report_unusable(path, error, path_text(moved));
}

// The last component of `text` when it is an ordinary name. Trailing
// slashes and "." components do not count: "voices/alto/" ends in "alto";
// "", "/", "." and "voices/.." end in no name.
std::optional<fs::path> last_name(const std::string& text) {
    std::optional<fs::path> last;
    const fs::path path(text);
    for (const fs::path& part : path) {
        if (part.empty() || part == ".") {
            continue;
        }
        last = part;
    }
    if (!last || *last == ".." || *last == path.root_directory()) {
        return std::nullopt;
    }
    return last;
}

} // namespace

AppSettings read_settings_file(const fs::path& path, const AppSettings& defaults) {
    auto bytes = base::read_file(path, kSettingsFileLimit);
    if (!bytes) {
        if (bytes.error().code == EFBIG) {
            move_unusable_aside(path, bytes.error().message);
        } else if (bytes.error().code != ENOENT) {
            report_unusable(path, bytes.error().message, "");
        }
        return defaults;
    }
    if (!base::is_valid_utf8(*bytes)) {
        keep_unusable_copy(path, *bytes, "stream did not contain valid UTF-8");
        return defaults;
    }
    auto settings = read_settings_text(*bytes, defaults);
    if (!settings) {
        keep_unusable_copy(path, *bytes, settings.error().text());
        return defaults;
    }
    return std::move(*settings);
}

std::size_t clean_up_loaded_settings(AppSettings& settings, const fs::path& data_dir) {
    const fs::path models = data_dir / "models";
    settings.models_directory = path_text(models);
    settings.runtime_directory = path_text(data_dir / "runtimes");
    if (const auto name = last_name(settings.default_model_path)) {
        settings.default_model_path = path_text(models / *name);
    }
    if (settings.run_mode == RunMode::WhilePlaying && settings.present_mode == PresentModePref::Mailbox &&
        settings.max_frame_latency == 1) {
        settings.present_mode = PresentModePref::AutoVsync;
        settings.max_frame_latency = 2;
    }
    // A NaN never equals itself: the saving rule would rewrite the file on
    // every frame. Finite values are all usable: their uses clamp them.
    const AppSettings fixed;
    constexpr float kLowest = std::numeric_limits<float>::lowest();
    constexpr float kHighest = std::numeric_limits<float>::max();
    const std::size_t held =
        hold_in_range(settings.seek_dock_px, kLowest, kHighest, fixed.seek_dock_px) +
        hold_in_range(settings.auto_follow_dock, kLowest, kHighest, fixed.auto_follow_dock);
    keybinds::complete_keymap(settings.keybinds);
    return held;
}

std::size_t cut_long_setting_names(AppSettings& settings) {
    std::size_t cut = cut_long_name(settings.audio_host) + cut_long_name(settings.audio_device) +
                      cut_long_name(settings.default_language_plugin_id) +
                      cut_long_name(settings.active_runtime);
    for (const keybinds::KeyAction action : keybinds::kAllKeyActions) {
        if (const keybinds::KeyChord* chord = settings.keybinds.find(action);
            chord && chord->key.size() > kMaxNameBytes) {
            keybinds::KeyChord kept = *chord;
            cut_long_name(kept.key);
            settings.keybinds.set(action, std::move(kept));
            ++cut;
        }
    }
    return cut;
}

AppSettings AppSettings::load(std::size_t* names_cut, std::size_t* numbers_held) {
    const fs::path path = config_path();
    AppSettings settings = read_settings_file(path, defaults());
    const std::size_t held = clean_up_loaded_settings(settings, AppPaths::discover().data_dir);
    if (held > 0) {
        logging::emit(logging::Level::Warn, kLogTarget, "settings numbers out of range",
                      {{"path", path_text(path)}, {"numbers", held}});
    }
    if (numbers_held != nullptr) {
        *numbers_held = held;
    }
    const std::size_t cut = cut_long_setting_names(settings);
    if (cut > 0) {
        logging::emit(logging::Level::Warn, kLogTarget, "long settings names cut",
                      {{"path", path_text(path)}, {"names", cut}, {"max_name_bytes", kMaxNameBytes}});
    }
    if (names_cut != nullptr) {
        *names_cut = cut;
    }
    return settings;
}

std::expected<void, std::string> save_settings_file(const fs::path& path, const AppSettings& settings) {
    auto fail = [](std::string_view error) {
        return std::unexpected(fmt::format("Save settings: {}", error));
    };
    if (path.has_parent_path()) {
        if (auto made = base::make_folders(path.parent_path()); !made) {
            return fail(made.error().message);
        }
    }
    auto text = write_settings_text(settings);
    if (!text) {
        return fail(base::message(text.error()));
    }
    // A link to a settings file kept elsewhere stays a link: write its target.
    fs::path target = path;
    std::error_code ec;
    if (fs::is_symlink(path, ec)) {
        target = fs::weakly_canonical(path, ec);
        if (ec) {
            return fail(base::os_error_text(ec.value()));
        }
    }
    // The new file replaces the old by a rename, which the old file's own
    // permissions would not stop: a file the user made read-only stays so.
    if (::access(target.c_str(), W_OK) != 0 && errno != ENOENT) {
        return fail(base::os_error_text(errno));
    }
    if (auto written = base::write_file_atomically(target, *text); !written) {
        return fail(written.error().message);
    }
    return {};
}

} // namespace editor::settings
