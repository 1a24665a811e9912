// Dialogs through a helper program: zenity when it is on PATH, else kdialog.
// The helper is started from an argument vector (never a shell) with no
// title, starting folder or parent window of ours, and answers on its
// standard output and exit status: 0 with the chosen path, 1 when the user
// dismissed the dialog.
//
// zenity also exits with 1 when it cannot open a display, which would read
// as a dismissal; so a missing DISPLAY and WAYLAND_DISPLAY is an error before
// anything starts.
#pragma once

#include "editor/workers/host/dialog_request.h"

#include <expected>
#include <string>
#include <vector>

namespace editor::workers {

// Argument vectors, program name first. zenity: one "--file-filter=Name |
// *.a *.b" per filter, "--save --confirm-overwrite --filename=NAME" for a
// save, "--directory" for a folder, "--question" for the warning box.
// kdialog: its filter list "*.a *.b|Name" one a line.
std::vector<std::string> zenity_arguments(const DialogRequest& request);
std::vector<std::string> kdialog_arguments(const DialogRequest& request);

struct HelperAnswer {
    bool accepted = false; // exit status 0
    std::string output;    // standard output without its final line feed
};

// Shows the dialog and waits for it. Errors: no display, no helper program,
// a failure to start it, or any exit but 0 and 1 (the helper's standard
// error in the text). When the calling thread is asked to stop
// (base/thread_stop.h) the helper is killed and the answer is a dismissal.
std::expected<HelperAnswer, DialogError> run_dialog_helper(const DialogRequest& request);

} // namespace editor::workers
