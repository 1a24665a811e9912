#include "editor/ui/foundation/desktop_opener.h"

#include "base/child_process.h"
#include "base/unicode.h"

#include <system_error>
#include <thread>

namespace editor::ui::foundation {

std::optional<pid_t> open_with_desktop(const std::string& target) {
    if (target.empty() || target.front() == '-') {
        return std::nullopt;
    }
    auto child = base::ChildProcess::spawn({"xdg-open", target}, base::current_environment());
    if (!child) {
        return std::nullopt;
    }
    const pid_t pid = child->pid();
    // A waitpid on this one child only: the engine child's own waits stay
    // undisturbed, which SIGCHLD set to SIG_IGN would break.
    try {
        std::thread([opener = std::move(*child)]() mutable { (void)opener.wait(); }).detach();
    } catch (const std::system_error&) {
        return std::nullopt; // the child was killed and reaped with its handle
    }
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
