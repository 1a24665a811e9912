/*
 * Turns a dialog request into one of three results: a chosen path, an empty value for a dismissal,
 * or an error. The file and folder calls differ only in the request they build and share one
 * route, the portal first and then the helper program. The replace warning goes straight to the
 * helper, since it needs a yes or no and not a path.
 */
#include "editor/workers/host/worker_host.h"

#include "editor/workers/host/dialog_helper.h"
#include "editor/workers/host/portal_file_chooser.h"

#include "base/file_name_fit.h"

namespace editor::workers {

namespace {

DialogAnswer show(const DialogRequest& request) {
    // An engaged answer ends the call whatever it holds, so a dismissal or error from the portal
    // doesn't open a second dialog through the helper.
    if (auto answer = run_portal_dialog(request)) {
        return std::move(*answer);
    }
    auto helper = run_dialog_helper(request);
    if (!helper) {
        return std::unexpected(std::move(helper.error()));
    }
    if (!helper->accepted) {
        return std::nullopt;
    }
    // Accepted but empty output is reported as an error; passed on, it would become an empty path
    // that callers take for a real choice.
    if (helper->output.empty()) {
        return std::unexpected(dialog_error("the dialog program answered without a path"));
    }
    return std::filesystem::path(std::move(helper->output));
}

} // namespace

DialogAnswer WorkerHost::pick_file(DialogPick pick) {
    return show({DialogKind::OpenFile, std::move(pick.filters), {}, {}, {}});
}

DialogAnswer WorkerHost::save_file(DialogPick pick, const std::string& proposed_name) {
    // A name the file system would refuse is no use to propose, and one of
    // more than 128 KiB cannot even be handed to the helper program.
    return show({DialogKind::SaveFile, std::move(pick.filters), base::fit_file_name(proposed_name), {}, {}});
}

DialogAnswer WorkerHost::pick_folder() {
    return show({DialogKind::ChooseFolder, {}, {}, {}, {}});
}

std::expected<bool, DialogError>
WorkerHost::confirm_replace_stems(const std::vector<std::filesystem::path>& existing) {
    auto answer = run_dialog_helper(
        {DialogKind::ConfirmReplace, {}, {}, "Replace existing stems?", replace_stems_text(existing)});
    if (!answer) {
        return std::unexpected(std::move(answer.error()));
    }
    return answer->accepted;
}

std::string replace_stems_text(const std::vector<std::filesystem::path>& existing) {
    std::string text = "The following files already exist and will be replaced:\n\n";
    for (std::size_t i = 0; i < existing.size(); ++i) {
        if (i > 0) {
            text += '\n';
        }
        text += "- ";
        text += existing[i].string();
    }
    return text;
}

} // namespace editor::workers
