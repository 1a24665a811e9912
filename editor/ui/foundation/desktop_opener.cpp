#include "editor/ui/foundation/desktop_opener.h"

#include "base/child_process.h"
#include "base/unicode.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace editor::ui::foundation {

namespace {

// How often a reaper looks whether its opener has ended.
constexpr std::chrono::milliseconds kReapInterval{20};

// An opener's reaper: a thread that waits for this one child only (the
// engine child's own waits stay undisturbed, which SIGCHLD set to SIG_IGN
// would break), looking every kReapInterval, so that it can be stopped.
struct Reaper {
    std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
    std::jthread thread;
};

struct Openers {
    std::mutex mutex;
    std::vector<Reaper> reapers;
};

Openers& openers() {
    static Openers all;
    return all;
}

void reap(base::ChildProcess& opener, const std::stop_token& stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    for (;;) {
        auto ended = opener.try_wait();
        if (!ended || ended->has_value()) {
            return;
        }
        wake.wait_for(lock, stop, kReapInterval, [] { return false; });
        if (stop.stop_requested()) {
            return; // the opener is killed and reaped with its handle
        }
    }
}

} // namespace

std::optional<pid_t> open_with_desktop(const std::string& target) {
    if (target.empty() || target.front() == '-') {
        return std::nullopt;
    }
    auto child = base::ChildProcess::spawn({"xdg-open", target}, base::current_environment());
    if (!child) {
        return std::nullopt;
    }
    const pid_t pid = child->pid();
    Openers& all = openers();
    std::lock_guard lock(all.mutex);
    std::erase_if(all.reapers, [](const Reaper& reaper) { return reaper.ended->load(); });
    Reaper reaper;
    try {
        reaper.thread =
            std::jthread([opener = std::move(*child), ended = reaper.ended](std::stop_token stop) mutable {
                reap(opener, stop);
                ended->store(true);
            });
    } catch (const std::system_error&) {
        return std::nullopt; // the child was killed and reaped with its handle
    }
    all.reapers.push_back(std::move(reaper));
    return pid;
}

void end_desktop_openers() {
    Openers& all = openers();
    std::lock_guard lock(all.mutex);
    for (Reaper& reaper : all.reapers) {
        reaper.thread.request_stop();
    }
    all.reapers.clear();
}

bool is_web_address(std::string_view address) {
    for (const char c : address) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return false;
        }
    }
    for (const std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
        if (address.size() > scheme.size() && base::ascii_iequals(address.substr(0, scheme.size()), scheme)) {
            return true;
        }
    }
    return false;
}

std::optional<pid_t> open_web_address(std::string_view address) {
    if (!is_web_address(address)) {
        return std::nullopt;
    }
    return open_with_desktop(std::string(address));
}

} // namespace editor::ui::foundation
