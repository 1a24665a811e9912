// Handing a folder or a web address to the desktop: "xdg-open" from PATH,
// started from an argument vector (no shell) with the streams inherited.
// The child is reaped by a thread of its own, so the caller never waits and
// no zombie stays; it is not watched otherwise. end_desktop_openers ends
// those threads before the window's end.
//
//   open_with_desktop(folder.string());            // the file manager
//   open_web_address("https://example.org/terms"); // the web browser
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace editor::ui::foundation {

// Starts "xdg-open" on `target`. The opener's process id, or none when it
// could not be started or `target` is empty or begins with '-' (it would be
// read as an option).
std::optional<pid_t> open_with_desktop(const std::string& target);

// Stops the openers' reaper threads and waits for them; an opener still
// running then is killed (what it started goes on). The window calls it as
// it ends, so that no thread outlives the program's main.
void end_desktop_openers();

// True for an address the web browser should get: "http://" or "https://"
// at the start (ASCII case ignored) and no control character in it.
bool is_web_address(std::string_view address);

// open_with_desktop for a web address only; none for anything else, so that
// a catalogue's text cannot make the desktop run a local file.
std::optional<pid_t> open_web_address(std::string_view address);

} // namespace editor::ui::foundation
