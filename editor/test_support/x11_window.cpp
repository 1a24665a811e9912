#include "editor/test_support/x11_window.h"

#include "test_support/oracles.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace test_support {

namespace {

std::string command_line(const std::vector<std::string>& argv) {
    std::string text;
    for (const std::string& arg : argv) {
        text += (text.empty() ? "" : " ") + arg;
    }
    return text;
}

// Python that connects to the display as `d`, with the modules the other
// pieces use.
constexpr std::string_view kDisplayScript = R"(
import sys, time
from Xlib import X, display, error, protocol
d = display.Display()
)";

// Python that defines window_of(pid): the id of a top-level window of the
// process `pid` (by _NET_WM_PID), or 0 while it has none.
constexpr std::string_view kWindowOfScript = R"(
pid_atom = d.intern_atom('_NET_WM_PID')
def window_of(pid, window=None):
    if window is None:
        window = d.screen().root
    try:
        value = window.get_full_property(pid_atom, X.AnyPropertyType)
        if value is not None and int(value.value[0]) == pid:
            return window.id
        for child in window.query_tree().children:
            found = window_of(pid, child)
            if found:
                return found
    except Exception:
        pass
    return 0
)";

// Python that defines send_delete(window_id), which sends WM_DELETE_WINDOW
// to that window, and gone(window_id), whether it no longer exists.
constexpr std::string_view kDeleteWindowScript = R"(
def send_delete(window_id):
    window = d.create_resource_object('window', window_id)
    protocols = d.intern_atom('WM_PROTOCOLS')
    delete = d.intern_atom('WM_DELETE_WINDOW')
    event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                         data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(event, event_mask=X.NoEventMask)
    d.sync()
def gone(window_id):
    try:
        d.create_resource_object('window', window_id).get_attributes()
        return False
    except error.BadWindow:
        return True
)";

// Python run as an X client, under the same bound as the tools.
RunResult run_python_x_client(std::string_view script, const std::vector<std::string>& args,
                              std::chrono::milliseconds limit = kXClientLimit) {
    const RunResult result = run_python(script, args, RunOptions{.time_limit = limit});
    EXPECT_FALSE(result.timed_out) << "a python3-xlib script on the display: " << result.err;
    return result;
}

} // namespace

RunResult run_x_client(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
    const RunResult result = run(argv, RunOptions{.time_limit = limit});
    EXPECT_FALSE(result.timed_out) << command_line(argv) << ": " << result.err;
    return result;
}

unsigned long wait_for_window(int pid, int timeout_seconds) {
    const RunResult result =
        run_python_x_client(std::string(kDisplayScript) + std::string(kWindowOfScript) + R"(
deadline = time.monotonic() + float(sys.argv[2])
while time.monotonic() < deadline:
    found = window_of(int(sys.argv[1]))
    if found:
        print(found)
        break
    time.sleep(0.1)
else:
    print(0)
    def dump(window, depth):
        try:
            pid = window.get_full_property(pid_atom, X.AnyPropertyType)
            name = window.get_wm_name()
            sys.stderr.write('  ' * depth + hex(window.id) + ' pid=' + (str(pid.value[0]) if pid else '-') + ' name=' + repr(name) + '\n')
            for child in window.query_tree().children:
                dump(child, depth + 1)
        except Exception as error:
            sys.stderr.write('  ' * depth + 'error ' + repr(error) + '\n')
    dump(d.screen().root, 0)
)",
                            {std::to_string(pid), std::to_string(timeout_seconds)},
                            std::chrono::seconds(timeout_seconds) + kXClientLimit);
    EXPECT_EQ(result.status, 0) << result.err;
    if (result.out.starts_with("0")) {
        ADD_FAILURE() << "no window of process " << pid << "; the display holds:\n" << result.err;
    }
    try {
        return std::stoul(result.out);
    } catch (const std::exception&) {
        return 0;
    }
}

std::string xprop(unsigned long window, const std::vector<std::string>& properties) {
    std::vector<std::string> argv = {"xprop", "-id", std::to_string(window)};
    argv.insert(argv.end(), properties.begin(), properties.end());
    const RunResult result = run_x_client(argv);
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
}

bool screenshot_window(unsigned long window, const std::filesystem::path& png) {
    // import waits without end for an event of a window that is destroyed
    // while it reads it (its program died): a capture taking longer fails.
    const RunResult result =
        run_x_client({"import", "-window", std::to_string(window), png.string()}, std::chrono::seconds(30));
    EXPECT_EQ(result.status, 0) << result.err;
    return result.status == 0;
}

bool request_close(unsigned long window) {
    const RunResult result = run_python_x_client(
        std::string(kDisplayScript) + std::string(kDeleteWindowScript) + "send_delete(int(sys.argv[1]))\n",
        {std::to_string(window)});
    return result.status == 0;
}

bool close_dropping_edits(unsigned long window) {
    const RunResult result =
        run_python_x_client(std::string(kDisplayScript) + std::string(kDeleteWindowScript) + R"(
window_id = int(sys.argv[1])
for attempt in range(10):
    if gone(window_id):
        sys.exit(0)
    send_delete(window_id)
    deadline = time.monotonic() + 1.0
    while time.monotonic() < deadline and not gone(window_id):
        time.sleep(0.05)
sys.exit(0 if gone(window_id) else 1)
)",
                            {std::to_string(window)}, std::chrono::seconds(10) + kXClientLimit);
    return result.status == 0;
}

PendingClose::PendingClose(int pid)
    : client_(
          {kPython3, "-c",
           std::string(kDisplayScript) + std::string(kWindowOfScript) + std::string(kDeleteWindowScript) + R"(
# Connected, and the window looked for while the line has not come, so that
# the message goes at once when it does; an input that ends without the
# line sends nothing.
import select
pid = int(sys.argv[1])
found = window_of(pid)
while not found and not select.select([sys.stdin], [], [], 0.05)[0]:
    found = window_of(pid)
if sys.stdin.readline() != 'close\n':
    sys.exit(0)
if found and gone(found):
    found = window_of(pid)
deadline = time.monotonic() + float(sys.argv[2])
while not found and time.monotonic() < deadline:
    time.sleep(0.05)
    found = window_of(pid)
if not found:
    sys.exit('no window of process ' + sys.argv[1])
send_delete(found)
)",
           std::to_string(pid), std::to_string(kXClientLimit.count())}) {}

bool PendingClose::send() {
    if (!client_.write_stdin("close\n")) {
        return false;
    }
    client_.close_stdin();
    return client_.wait() == 0;
}

} // namespace test_support
