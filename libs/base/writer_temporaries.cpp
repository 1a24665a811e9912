#include "base/writer_temporaries.h"

#include "base/descriptor_io.h"
#include "base/file_name_fit.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace base {

namespace {

// What tells this system's temporaries from look-alikes of other programs.
constexpr std::string_view kMark = "velmora-";

constexpr std::string_view kKinds[] = {kTemporaryWrite, kTemporaryStaged, kTemporaryBackup};

// The largest process id Linux hands out (PID_MAX_LIMIT on 64 bits).
constexpr std::uint64_t kMaxPid = 4'194'304;

// A decimal number as a counter prints it: digits only, no leading zero
// (but "0" itself), at most `max`.
std::optional<std::uint64_t> decimal(std::string_view digits, std::uint64_t max) {
    if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || end != digits.data() + digits.size() || value > max) {
        return std::nullopt;
    }
    return value;
}

// Whether the process `pid` may still run: only "no such process" says it
// does not (one of another user answers EPERM, and counts as running).
bool process_gone(pid_t pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Removes `name` in `folder` when it is a regular file of this user that no
// one holds locked, and is still the file that was checked when it goes.
void remove_if_abandoned(int folder, const char* name) {
    UniqueFd file(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file) {
        return;
    }
    struct stat opened {};
    if (::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_uid != ::geteuid()) {
        return;
    }
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        return;
    }
    struct stat named {};
    if (::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != opened.st_dev ||
        named.st_ino != opened.st_ino) {
        return;
    }
    ::unlinkat(folder, name, 0);
}

} // namespace

std::string temporary_file_name(std::string_view target_name, std::string_view tag, std::string_view kind,
                                std::size_t max_bytes) {
    // ".", ".", the mark, the tag, ".", the kind.
    const std::size_t frame = 1 + 1 + kMark.size() + tag.size() + 1 + kind.size();
    const std::size_t room = max_bytes > frame ? max_bytes - frame : 1;
    return fmt::format(".{}.{}{}.{}", fit_file_name(target_name, room), kMark, tag, kind);
}

std::optional<pid_t> temporary_writer_pid(std::string_view name) {
    if (!name.starts_with('.')) {
        return std::nullopt;
    }
    const std::size_t kind_dot = name.rfind('.');
    const std::string_view kind = name.substr(kind_dot + 1);
    if (kind_dot == 0 || std::find(std::begin(kKinds), std::end(kKinds), kind) == std::end(kKinds)) {
        return std::nullopt;
    }
    const std::string_view core = name.substr(1, kind_dot - 1);
    const std::size_t dot = core.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return std::nullopt;
    }
    std::string_view tag = core.substr(dot + 1);
    if (!tag.starts_with(kMark)) {
        return std::nullopt;
    }
    tag.remove_prefix(kMark.size());
    const std::size_t dash = tag.find('-');
    if (dash == std::string_view::npos) {
        return std::nullopt;
    }
    const auto pid = decimal(tag.substr(0, dash), kMaxPid);
    if (!pid || *pid == 0 || !decimal(tag.substr(dash + 1), UINT64_MAX)) {
        return std::nullopt;
    }
    return static_cast<pid_t>(*pid);
}

void remove_stale_temporaries(int folder) {
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) {
        return;
    }
    DIR* entries = ::fdopendir(listed); // owns `listed` from here on
    if (entries == nullptr) {
        ::close(listed);
        return;
    }
    while (const dirent* entry = ::readdir(entries)) {
        if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) {
            continue;
        }
        const auto pid = temporary_writer_pid(entry->d_name);
        if (pid && *pid != ::getpid() && process_gone(*pid)) {
            remove_if_abandoned(::dirfd(entries), entry->d_name);
        }
    }
    ::closedir(entries);
}

} // namespace base
