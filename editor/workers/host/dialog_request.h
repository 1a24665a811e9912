// What a dialog asks of the desktop, and how it ended. The portal and the
// helper program each turn a DialogRequest into their own call.
#pragma once

#include "editor/workers/host/dialog_pick.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace editor::workers {

enum class DialogKind {
    OpenFile,
    SaveFile,
    ChooseFolder,
    // A warning box with OK and Cancel; the helper program shows it (the
    // portal has no message box).
    ConfirmReplace,
};

struct DialogRequest {
    DialogKind kind = DialogKind::OpenFile;
    std::vector<DialogFilter> filters; // open and save dialogs only
    std::string proposed_name;         // save dialogs only
    std::string title;                 // the warning box only
    std::string text;                  // the warning box only
};

// A dialog that could not be shown or failed: the whole text a job reports,
// "File dialog: {}".
struct DialogError {
    std::string message;

    friend bool operator==(const DialogError&, const DialogError&) = default;
};

// The chosen path, or nothing when the user dismissed the dialog.
using DialogAnswer = std::expected<std::optional<std::filesystem::path>, DialogError>;

// "File dialog: {what}".
DialogError dialog_error(std::string_view what);

} // namespace editor::workers
