#include "editor/test_support/x11_window.h"

#include "test_support/oracles.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace test_support {

unsigned long wait_for_window(int pid, int timeout_seconds) {
    const RunResult result = run_python(R"(
import sys, time
from Xlib import X, display
d = display.Display()
pid_atom = d.intern_atom('_NET_WM_PID')
deadline = time.monotonic() + float(sys.argv[2])
def find(window):
    try:
        value = window.get_full_property(pid_atom, X.AnyPropertyType)
        if value is not None and int(value.value[0]) == int(sys.argv[1]):
            return window.id
        for child in window.query_tree().children:
            found = find(child)
            if found:
                return found
    except Exception:
        pass
    return 0
while time.monotonic() < deadline:
    found = find(d.screen().root)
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
                                        {std::to_string(pid), std::to_string(timeout_seconds)});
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
    const RunResult result = run(argv);
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
}

bool screenshot_window(unsigned long window, const std::filesystem::path& png) {
    // import waits without end for an event of a window that is destroyed
    // while it reads it (its program died): a capture taking longer fails.
    const RunResult result =
        run({"timeout", "--kill-after=5", "30", "import", "-window", std::to_string(window), png.string()});
    EXPECT_EQ(result.status, 0) << result.err;
    return result.status == 0;
}

namespace {

// Python that defines send_delete(), which sends WM_DELETE_WINDOW to the
// window given as the first argument, and gone(), whether that window no
// longer exists.
constexpr std::string_view kDeleteWindowScript = R"(
import sys, time
from Xlib import X, display, error, protocol
d = display.Display()
window = d.create_resource_object('window', int(sys.argv[1]))
def send_delete():
    protocols = d.intern_atom('WM_PROTOCOLS')
    delete = d.intern_atom('WM_DELETE_WINDOW')
    event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                         data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(event, event_mask=X.NoEventMask)
    d.sync()
def gone():
    try:
        window.get_attributes()
        return False
    except error.BadWindow:
        return True
)";

} // namespace

bool request_close(unsigned long window) {
    const RunResult result =
        run_python(std::string(kDeleteWindowScript) + "send_delete()\n", {std::to_string(window)});
    return result.status == 0;
}

bool close_dropping_edits(unsigned long window) {
    const RunResult result = run_python(std::string(kDeleteWindowScript) + R"(
for attempt in range(10):
    if gone():
        sys.exit(0)
    send_delete()
    deadline = time.monotonic() + 1.0
    while time.monotonic() < deadline and not gone():
        time.sleep(0.05)
sys.exit(0 if gone() else 1)
)",
                                        {std::to_string(window)});
    return result.status == 0;
}

} // namespace test_support
