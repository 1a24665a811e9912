/*
 * Shows a desktop dialog by running an external program and turning its exit status and output
 * into a HelperAnswer. run_dialog_helper checks for a display, tries the zenity and then the
 * kdialog argument vector until one starts, reads the child's two pipes through capture and then
 * waits for its exit. Status 0 or 1 becomes an answer, other endings a DialogError. A stop request
 * seen while reading skips the wait and counts as a dismissal.
 */
#include "editor/workers/host/dialog_helper.h"

#include "base/child_process.h"
#include "base/thread_stop.h"
#include "base/white_space.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <poll.h>
#include <unistd.h>

namespace editor::workers {

namespace {

// "*.a *.b" for the extensions of one filter.
std::string glob_list(const DialogFilter& filter) {
    std::string out;
    for (const std::string& extension : filter.extensions) {
        // The space goes before each later entry, so "wav" and "flac" give "*.wav *.flac" with
        // nothing trailing, and no extensions give an empty string.
        if (!out.empty()) {
            out += ' ';
        }
        out += "*.";
        out += extension;
    }
    return out;
}

bool has_display() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        // A variable that is set but empty counts as missing.
        if (value != nullptr && *value != '\0') {
            return true;
        }
    }
    return false;
}

// What the helper wrote; when `stopped` is set, both texts may be incomplete.
struct Captured {
    std::string out;
    std::string err;
    bool stopped = false; // the thread was asked to stop before the helper answered
};

// How often a wait for the user looks whether its thread was asked to stop.
constexpr int kStopCheckMilliseconds = 100;

// Reads both streams to their ends together, so that a helper that writes
// much to one while we wait on the other never stalls; stops early when the
// calling thread is asked to stop.
std::expected<Captured, base::IoError> capture(base::UniqueFd out_fd, base::UniqueFd err_fd) {
    Captured captured;
    base::UniqueFd* fds[2] = {&out_fd, &err_fd};
    std::string* sinks[2] = {&captured.out, &captured.err};
    char buffer[4096];
    // A stream's descriptor is reset at its end, so the loop runs until both streams have closed,
    // not just the first.
    while (out_fd || err_fd) {
        if (base::this_thread_stop_requested()) {
            captured.stopped = true;
            return captured;
        }
        // The timeout brings a silent helper's wait back to the stop check about every 100 ms;
        // without it a stop request would go unseen until the user answered.
        pollfd polled[2] = {{out_fd.get(), POLLIN, 0}, {err_fd.get(), POLLIN, 0}};
        if (::poll(polled, 2, kStopCheckMilliseconds) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(base::io_error_from_errno(errno));
        }
        for (int i = 0; i < 2; ++i) {
            // Tests for any event, not POLLIN alone: a closed pipe may report only POLLHUP, and
            // the read that follows returns 0 and ends the stream.
            if (!*fds[i] || polled[i].revents == 0) {
                continue;
            }
            // A read that was interrupted or would block leaves the stream open for the next
            // round.
            const ssize_t n = ::read(fds[i]->get(), buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0) {
                fds[i]->reset();
            } else if (errno != EINTR && errno != EAGAIN) {
                return std::unexpected(base::io_error_from_errno(errno));
            }
        }
    }
    return captured;
}

std::string stderr_note(const std::string& err) {
    // Blank error text adds nothing, so a message never ends in a bare colon.
    const std::string_view trimmed = base::trim_white_space(err);
    return trimmed.empty() ? std::string() : fmt::format(": {}", trimmed);
}

} // namespace

std::vector<std::string> zenity_arguments(const DialogRequest& request) {
    std::vector<std::string> args{"zenity"};
    if (request.kind == DialogKind::ConfirmReplace) {
        // "--no-markup" keeps the text literal; otherwise "&" or "<" in a file name would be
        // parsed as markup.
        args.insert(args.end(),
                    {"--question", "--title=" + request.title, "--text=" + request.text, "--no-markup",
                     "--icon-name=dialog-warning", "--ok-label=OK", "--cancel-label=Cancel"});
        return args;
    }
    args.push_back("--file-selection");
    if (request.kind == DialogKind::SaveFile) {
        args.insert(args.end(), {"--save", "--confirm-overwrite", "--filename=" + request.proposed_name});
    }
    if (request.kind == DialogKind::ChooseFolder) {
        args.push_back("--directory");
        return args;
    }
    for (const DialogFilter& filter : request.filters) {
        args.push_back(fmt::format("--file-filter={} | {}", filter.name, glob_list(filter)));
    }
    return args;
}

std::vector<std::string> kdialog_arguments(const DialogRequest& request) {
    std::string filters;
    for (const DialogFilter& filter : request.filters) {
        if (!filters.empty()) {
            filters += '\n';
        }
        // Patterns come before the name here, the reverse of zenity's order.
        filters += fmt::format("{}|{}", glob_list(filter), filter.name);
    }
    switch (request.kind) {
    case DialogKind::OpenFile:
        // The empty string fills kdialog's start folder position, so that the filters land in the
        // argument after it.
        return {"kdialog", "--getopenfilename", "", filters};
    case DialogKind::SaveFile:
        return {"kdialog", "--getsavefilename", request.proposed_name, filters};
    case DialogKind::ChooseFolder:
        return {"kdialog", "--getexistingdirectory"};
    case DialogKind::ConfirmReplace:
        return {"kdialog",     "--title", request.title, "--warningyesno", request.text,
                "--yes-label", "OK",      "--no-label",  "Cancel"};
    }
    // Reached only by a value outside the enumeration, as each enumerator returns above.
    return {};
}

std::expected<HelperAnswer, DialogError> run_dialog_helper(const DialogRequest& request) {
    if (!has_display()) {
        return std::unexpected(dialog_error("no display to show it on: set DISPLAY or WAYLAND_DISPLAY"));
    }
    const base::SpawnOptions options{base::Stdio::Null, base::Stdio::Pipe, base::Stdio::Pipe, {}};
    const std::vector<std::string> environment = base::current_environment();
    for (const auto& arguments : {zenity_arguments(request), kdialog_arguments(request)}) {
        auto child = base::ChildProcess::spawn(arguments, environment, options);
        if (!child) {
            // Only a program that is missing or not executable leads on to the next helper. Once
            // one has started, its outcome is final, so one request never shows two dialogs.
            if (child.error().code == ENOENT || child.error().code == EACCES) {
                continue; // not installed here: try the next helper
            }
            return std::unexpected(
                dialog_error(fmt::format("cannot start {}: {}", arguments[0], child.error().message)));
        }
        // Both pipes are drained before the wait: a helper blocked on a full pipe could not exit,
        // and waiting first would hang.
        auto captured = capture(child->take_stdout(), child->take_stderr());
        if (captured && captured->stopped) {
            return HelperAnswer{}; // dismissed: the helper is killed with its handle
        }
        // Also runs after a failed read, so that the child's exit is collected; if both fail, the
        // read error is the one reported.
        auto status = child->wait();
        if (!captured || !status) {
            const base::IoError& error = !captured ? captured.error() : status.error();
            return std::unexpected(
                dialog_error(fmt::format("reading {} failed: {}", arguments[0], error.message)));
        }
        if (status->exited() && (status->code() == 0 || status->code() == 1)) {
            HelperAnswer answer{status->code() == 0, std::move(captured->out)};
            // Takes off one line feed only, so a path that itself ends in a line feed keeps its
            // own.
            if (answer.output.ends_with('\n')) {
                answer.output.pop_back();
            }
            return answer;
        }
        if (status->signalled()) {
            return std::unexpected(dialog_error(fmt::format("{} was stopped by signal {}{}", arguments[0],
                                                            status->signal(), stderr_note(captured->err))));
        }
        return std::unexpected(dialog_error(fmt::format("{} exited with status {}{}", arguments[0],
                                                        status->code(), stderr_note(captured->err))));
    }
    // Both helpers failed to start with ENOENT or EACCES.
    return std::unexpected(dialog_error("no dialog program found: install zenity (or kdialog)"));
}

} // namespace editor::workers
