#include "editor/ui/foundation/desktop_opener.h"

#include "base/child_process.h"
#include "base/unicode.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace editor::ui::foundation {

namespace {

// The openers not yet seen to end. A waitpid on each of these children only:
// the engine child's own waits stay undisturbed, which SIGCHLD set to SIG_IGN
// would break. No thread waits for them, so none outlives the program's main.
struct Openers {
    std::mutex mutex;
    std::vector<base::ChildProcess> children;
};

Openers& openers() {
    static Openers running; // what still runs at exit is killed and reaped then
    return running;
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
    std::erase_if(all.children, [](base::ChildProcess& opener) {
        auto ended = opener.try_wait();
        return !ended || ended->has_value();
    });
    all.children.push_back(std::move(*child));
    return pid;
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
