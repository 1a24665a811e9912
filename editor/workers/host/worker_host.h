// The dialogs of background jobs. Each call runs on a lane thread and parks
// it until the user answers, or until the lane is stopped (the dialog is
// then taken down and reads as dismissed); the GUI thread is never involved. Dialogs go to
// the desktop portal when the session bus has one, else to a helper program
// (zenity, else kdialog); they carry no title, starting folder or parent
// window of ours.
//
//     auto chosen = WorkerHost::pick_file(DialogPick::static_filters({{"Score", {"mid", "midi"}}}));
//     if (!chosen) return result::Failed{chosen.error().message};
//     if (!*chosen) return result::Cancelled{};
//
// A dialog that cannot be shown (no helper installed, no display) is an
// error naming what to install or set, never a silent dismissal.
#pragma once

#include "editor/workers/host/dialog_pick.h"
#include "editor/workers/host/dialog_request.h"

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace editor::workers {

class WorkerHost {
public:
    // An open-file dialog offering `pick`'s filters in order.
    static DialogAnswer pick_file(DialogPick pick);
    // A save dialog with `proposed_name` filled in, cut to what a file name
    // may hold (base::fit_file_name).
    static DialogAnswer save_file(DialogPick pick, const std::string& proposed_name);
    // A folder choice, without filters.
    static DialogAnswer pick_folder();
    // The warning box "Replace existing stems?" listing `existing` one path
    // a line, with OK and Cancel, always through the helper program: true
    // for OK, false for Cancel or a closed box.
    static std::expected<bool, DialogError>
    confirm_replace_stems(const std::vector<std::filesystem::path>& existing);
};

// The warning box's text: "The following files already exist and will be
// replaced:\n\n" and one "- {path}" line per path.
std::string replace_stems_text(const std::vector<std::filesystem::path>& existing);

} // namespace editor::workers
