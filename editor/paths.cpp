/*
 * Works out the editor's directories from the environment and the executable's place, and derives
 * autosave file names from them. A portable root given by the environment wins over the marker
 * file, which wins over the ordinary per-user layout. The path methods only compute names and
 * create no folders.
 */
#include "editor/paths.h"

#include "base/blake3.h"
#include "base/unicode.h"
#include "base/wall_clock.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <unistd.h>

namespace fs = std::filesystem;

namespace editor {
namespace {

// Shared by the whole process; the atomic increment gives each thread its own number.
std::atomic<std::uint64_t> unsaved_workspace_sequence{0};

// The environment variable, or nullptr when unset.
const char* env(const char* name) {
    return std::getenv(name);
}

fs::path executable_dir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.has_parent_path()) {
        return ".";
    }
    return exe.parent_path();
}

// Digits are taken from the low end and put in front, so 31 gives "f", then "1f". Zero needs its
// own case because the loop would yield no digits.
std::string hex(EpochNanos value) {
    if (value == 0) {
        return "0";
    }
    std::string digits;
    while (value != 0) {
        digits.insert(digits.begin(), "0123456789abcdef"[static_cast<unsigned>(value & 15)]);
        value >>= 4;
    }
    return digits;
}

} // namespace

AppPaths AppPaths::portable_layout(fs::path exe_dir, fs::path root) {
    AppPaths paths;
    paths.exe_dir = std::move(exe_dir);
    // Must come before `root` is moved from below.
    paths.config_dir = root / "config";
    paths.data_dir = std::move(root);
    paths.portable = true;
    return paths;
}

AppPaths AppPaths::discover() {
    return discover_beside(executable_dir());
}

AppPaths AppPaths::discover_beside(fs::path exe_dir) {
    if (const char* root = env("VELMORA_PORTABLE_DIR"); root && *root) {
        return portable_layout(exe_dir, root);
    }
    std::error_code ec;
    // With an error code a failed check counts as no marker instead of throwing.
    if (fs::is_regular_file(exe_dir / "velmora-portable.txt", ec)) {
        return portable_layout(exe_dir, exe_dir / "data");
    }
    AppPaths paths;
    paths.exe_dir = exe_dir;
    paths.data_dir = exe_dir / "data";
    if (const char* xdg = env("XDG_CONFIG_HOME"); xdg && *xdg) {
        paths.config_dir = fs::path(xdg) / "velmora";
    } else if (const char* home = env("HOME")) {
        paths.config_dir = fs::path(home) / ".config" / "velmora";
    } else {
        paths.config_dir = paths.data_dir / "config";
    }
    paths.portable = false;
    return paths;
}

fs::path AppPaths::saved_workspace_project_path(const fs::path& project) const {
    std::error_code ec;
    // Resolves links, but needs an existing file; otherwise a relative path is put behind the
    // current folder.
    fs::path absolute = fs::canonical(project, ec);
    if (ec) {
        if (project.native().starts_with('/')) {
            absolute = project;
        } else {
            fs::path cwd = fs::current_path(ec);
            absolute = ec ? project : cwd / project;
        }
    }
    std::string text = base::utf8_lossy(absolute.native());
    std::string digest = base::blake3_hex(text);
    return data_dir / "autosave" / "projects" / (digest.substr(0, 24) + ".velmora");
}

fs::path AppPaths::new_unsaved_workspace_project_path() const {
    // Separates calls that read the same clock value; the process id separates running editors.
    std::uint64_t sequence = unsaved_workspace_sequence.fetch_add(1);
    const EpochNanos time = base::unix_time_now<std::chrono::nanoseconds>();
    auto pid = static_cast<std::uint32_t>(::getpid());
    return data_dir / "autosave" / "unsaved" / unsaved_workspace_file_name(pid, time, sequence);
}

std::string unsaved_workspace_file_name(std::uint32_t pid, EpochNanos nanos, std::uint64_t sequence) {
    // Process 42, time 255 and sequence 16 give "42-ff-10.velmora".
    return fmt::format("{}-{}-{:x}.velmora", pid, hex(nanos), sequence);
}

} // namespace editor
