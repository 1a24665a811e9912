/*
 * Shows one file dialog through sd-bus, start to finish on the calling thread. run_portal_dialog
 * opens its own connection, finds the portal's unique name, predicts the request's object path,
 * subscribes to the signals that can end the wait and then sends the call. The two callbacks run
 * inside sd_bus_process on this same thread and leave their findings in one Waiting object, which
 * the loop tests between steps, so no lock is needed. Early exits rely on the unique_ptr wrappers
 * to free the bus, messages and slots.
 */
#include "editor/workers/host/portal_file_chooser.h"

#include "base/thread_stop.h"
#include "editor/workers/host/file_uri.h"

#include <fmt/format.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace editor::workers {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
// How often the wait for the user looks whether its thread was asked to stop.
constexpr std::uint64_t kStopCheckMicroseconds = 100'000;

// The flush matters: it pushes out messages still queued, such as the Close that close_request
// sends just before the function returns.
struct BusClose {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
struct SlotUnref {
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
using Bus = std::unique_ptr<sd_bus, BusClose>;
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;
using Slot = std::unique_ptr<sd_bus_slot, SlotUnref>;

// Owns the error that sd-bus fills in and frees its strings on every way out of the block. sd-bus
// reports failures as negative errno values, hence the negated code when there is no message to
// quote.
struct BusError {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    ~BusError() { sd_bus_error_free(&error); }
    std::string text(int code) const {
        return error.message != nullptr ? std::string(error.message) : std::string(std::strerror(-code));
    }
};

// What the Response signal and the owner watch leave for the waiting thread.
struct Waiting {
    std::string owner; // the portal's unique name
    // Set by either callback; it is what ends the wait loop.
    bool done = false;
    // Means something only once `done` is set and `failure` is empty.
    std::uint32_t response = 0;
    std::vector<std::string> uris;
    // When set, it wins over `response` and `uris`, which may then be half filled.
    std::optional<std::string> failure;
};

// Reads a body of type ua{sv}: the response code, then a dictionary of results. Returns a negative
// errno value as soon as something does not fit. Each container entered has to be left again
// before the next element can be read.
int read_response(sd_bus_message* message, Waiting& waiting) {
    int r = sd_bus_message_read(message, "u", &waiting.response);
    if (r < 0) {
        return r;
    }
    r = sd_bus_message_enter_container(message, 'a', "{sv}");
    if (r < 0) {
        return r;
    }
    // Entering gives 0 at the end of the array, which ends the loop normally, and a negative value
    // on a malformed message; the final return tells the two apart.
    while ((r = sd_bus_message_enter_container(message, 'e', "sv")) > 0) {
        const char* key = nullptr;
        if ((r = sd_bus_message_read(message, "s", &key)) < 0) {
            return r;
        }
        // The value is a variant holding an array of strings, so two containers are entered and
        // two left. A "uris" of another type makes the whole answer unreadable. Values under other
        // keys still have to be skipped, because a dictionary entry cannot be left with unread
        // content.
        if (std::strcmp(key, "uris") == 0) {
            if ((r = sd_bus_message_enter_container(message, 'v', "as")) < 0 ||
                (r = sd_bus_message_enter_container(message, 'a', "s")) < 0) {
                return r;
            }
            const char* uri = nullptr;
            // `uri` points into the message, which does not outlive the callback, so each string
            // is copied.
            while ((r = sd_bus_message_read(message, "s", &uri)) > 0) {
                waiting.uris.emplace_back(uri);
            }
            if (r < 0 || (r = sd_bus_message_exit_container(message)) < 0 ||
                (r = sd_bus_message_exit_container(message)) < 0) {
                return r;
            }
        } else if ((r = sd_bus_message_skip(message, "v")) < 0) {
            return r;
        }
        if ((r = sd_bus_message_exit_container(message)) < 0) {
            return r;
        }
    }
    return r < 0 ? r : sd_bus_message_exit_container(message);
}

int on_response(sd_bus_message* message, void* userdata, sd_bus_error*) {
    Waiting& waiting = *static_cast<Waiting*>(userdata);
    // Set before the body is read, so that a malformed answer also ends the wait, with `failure`
    // telling why.
    waiting.done = true;
    if (const int r = read_response(message, waiting); r < 0) {
        waiting.failure = fmt::format("unreadable answer from the desktop portal: {}", std::strerror(-r));
    }
    return 0;
}

// The portal's connection closed while the dialog was open.
int on_owner_gone(sd_bus_message* message, void* userdata, sd_bus_error*) {
    const char* name = nullptr;
    const char* old_owner = nullptr;
    const char* new_owner = nullptr;
    Waiting& waiting = *static_cast<Waiting*>(userdata);
    // The subscription brings ownership changes of every name on the bus, so others are filtered
    // out here. A connection that closes is announced with an empty new owner: name ":1.42", old
    // ":1.42", new "".
    if (sd_bus_message_read(message, "sss", &name, &old_owner, &new_owner) >= 0 && waiting.owner == name &&
        *new_owner == '\0') {
        waiting.done = true;
        waiting.failure = "the desktop portal went away before answering";
    }
    return 0;
}

// Whether `name` (a unique name) is still connected to the bus; a failed
// question counts as connected.
bool has_owner(sd_bus* bus, const std::string& name) {
    BusError error;
    sd_bus_message* raw_reply = nullptr;
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", &error.error, &raw_reply, "s", name.c_str()) < 0) {
        return true;
    }
    Message reply(raw_reply);
    // sd-bus stores a "b" in an int, not in a bool.
    int owned = 1;
    if (sd_bus_message_read(reply.get(), "b", &owned) < 0) {
        return true;
    }
    return owned != 0;
}

// Our part of a request path: the unique name without its colon, dots as
// underscores (":1.42" gives "1_42").
std::string sender_element(const char* unique_name) {
    std::string out = unique_name[0] == ':' ? unique_name + 1 : unique_name;
    for (char& c : out) {
        if (c == '.') {
            c = '_';
        }
    }
    return out;
}

// The process id keeps processes apart and the atomic counter keeps dialogs from several threads
// apart: the first token of process 4321 is "velmora_4321_1". The token becomes an element of an
// object path, so it may hold only letters, digits and underscores.
std::string next_token() {
    static std::atomic<std::uint64_t> counter{0};
    return fmt::format("velmora_{}_{}", static_cast<long>(::getpid()), counter.fetch_add(1) + 1);
}

// The errors that say the name, object, interface or method does not exist, so no dialog was shown
// and the caller may look for another way. Any other error counts as the portal's own refusal.
bool means_no_file_chooser(const sd_bus_error& error) {
    for (const char* name : {SD_BUS_ERROR_UNKNOWN_METHOD, SD_BUS_ERROR_UNKNOWN_INTERFACE,
                             SD_BUS_ERROR_UNKNOWN_OBJECT, SD_BUS_ERROR_SERVICE_UNKNOWN}) {
        if (sd_bus_error_has_name(&error, name)) {
            return true;
        }
    }
    return false;
}

// The variant takes two arguments, its content type "s" and then the value. The options array must
// be open in `call`.
int append_string_option(sd_bus_message* call, const char* key, const std::string& value) {
    return sd_bus_message_append(call, "{sv}", key, "s", value.c_str());
}

// "filters": a(sa(us)), each extension as the glob "*.ext" (kind 0).
int append_filters(sd_bus_message* call, const std::vector<DialogFilter>& filters) {
    int r = 0;
    // Opens three containers that stay open across the loop: the dictionary entry, its variant and
    // the array of filters. On an error they are left open, and the half-built message must not be
    // sent.
    if ((r = sd_bus_message_open_container(call, 'e', "sv")) < 0 ||
        (r = sd_bus_message_append(call, "s", "filters")) < 0 ||
        (r = sd_bus_message_open_container(call, 'v', "a(sa(us))")) < 0 ||
        (r = sd_bus_message_open_container(call, 'a', "(sa(us))")) < 0) {
        return r;
    }
    for (const DialogFilter& filter : filters) {
        if ((r = sd_bus_message_open_container(call, 'r', "sa(us)")) < 0 ||
            (r = sd_bus_message_append(call, "s", filter.name.c_str())) < 0 ||
            (r = sd_bus_message_open_container(call, 'a', "(us)")) < 0) {
            return r;
        }
        for (const std::string& extension : filter.extensions) {
            // An extension may itself contain a dot: "velmora.ron" gives "*.velmora.ron".
            const std::string glob = "*." + extension;
            if ((r = sd_bus_message_append(call, "(us)", 0u, glob.c_str())) < 0) {
                return r;
            }
        }
        // Closes the array of globs, then the filter's own struct.
        if ((r = sd_bus_message_close_container(call)) < 0 ||
            (r = sd_bus_message_close_container(call)) < 0) {
            return r;
        }
    }
    // Closes the array, the variant and the dictionary entry, innermost first.
    for (int level = 0; level < 3; ++level) {
        if ((r = sd_bus_message_close_container(call)) < 0) {
            return r;
        }
    }
    return 0;
}

// Fills `out` with a call ready to send, or returns a negative errno value. `token` must be the
// one in the path the caller already watches, or the answer arrives on another path.
int build_call(sd_bus* bus, const DialogRequest& request, const std::string& token, Message& out) {
    // A folder choice also goes out as OpenFile; the "directory" option below sets it apart.
    const char* method = request.kind == DialogKind::SaveFile ? "SaveFile" : "OpenFile";
    sd_bus_message* raw = nullptr;
    int r = sd_bus_message_new_method_call(bus, &raw, kPortalName, kPortalPath,
                                           "org.freedesktop.portal.FileChooser", method);
    if (r < 0) {
        return r;
    }
    // Ownership passes to the caller's pointer at once, so the early returns below leak nothing.
    out.reset(raw);
    sd_bus_message* call = raw;
    // No parent window and no title: the portal's own default title shows.
    if ((r = sd_bus_message_append(call, "ss", "", "")) < 0 ||
        (r = sd_bus_message_open_container(call, 'a', "{sv}")) < 0 ||
        (r = append_string_option(call, "handle_token", token)) < 0) {
        return r;
    }
    if (request.kind == DialogKind::SaveFile &&
        (r = append_string_option(call, "current_name", request.proposed_name)) < 0) {
        return r;
    }
    // Filters are not sent for a folder choice, and an empty list sends no "filters" option at
    // all.
    if (request.kind == DialogKind::ChooseFolder) {
        if ((r = sd_bus_message_append(call, "{sv}", "directory", "b", 1)) < 0) {
            return r;
        }
    } else if (!request.filters.empty() && (r = append_filters(call, request.filters)) < 0) {
        return r;
    }
    return sd_bus_message_close_container(call);
}

int watch_response(sd_bus* bus, const std::string& owner, const char* path, Waiting& waiting, Slot& slot) {
    sd_bus_slot* raw = nullptr;
    const int r = sd_bus_match_signal(bus, &raw, owner.c_str(), path, "org.freedesktop.portal.Request",
                                      "Response", on_response, &waiting);
    // On a second call for the same slot the new subscription is already in place when the old one
    // is dropped.
    slot.reset(raw);
    return r;
}

// Asks the portal to close the request at `path`, without waiting for it.
void close_request(sd_bus* bus, const std::string& owner, const std::string& path) {
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus, &raw, owner.c_str(), path.c_str(),
                                       "org.freedesktop.portal.Request", "Close") < 0) {
        return;
    }
    // Failures are ignored because the caller reports a dismissal either way.
    Message close(raw);
    (void)sd_bus_message_set_expect_reply(close.get(), 0);
    (void)sd_bus_send(bus, close.get(), nullptr);
}

DialogAnswer failure(std::string text) {
    return std::unexpected(dialog_error(text));
}

} // namespace

// nullopt is returned only while the portal has not accepted the call. From then on each way out
// is an answer or an error, so a caller that reacts to nullopt by opening another dialog does not
// show the user a second one.
std::optional<DialogAnswer> run_portal_dialog(const DialogRequest& request) {
    sd_bus* raw_bus = nullptr;
    if (sd_bus_open_user(&raw_bus) < 0) {
        return std::nullopt;
    }
    Bus bus(raw_bus);

    // The portal's unique name: its answers must come from that connection.
    std::string owner;
    {
        BusError error;
        sd_bus_message* raw_reply = nullptr;
        if (sd_bus_call_method(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "GetNameOwner", &error.error, &raw_reply, "s",
                               kPortalName) < 0) {
            return std::nullopt; // no bus after all, or nobody owns the portal name
        }
        Message reply(raw_reply);
        const char* name = nullptr;
        if (sd_bus_message_read(reply.get(), "s", &name) < 0) {
            return std::nullopt;
        }
        // Copied because `name` points into the reply, which is freed at the end of this block.
        owner = name;
    }

    const char* unique_name = nullptr;
    int r = sd_bus_get_unique_name(bus.get(), &unique_name);
    if (r < 0) {
        return failure(fmt::format("session bus: {}", std::strerror(-r)));
    }
    const std::string token = next_token();
    // The portal builds the request path from the caller's name and token, so it can be watched
    // before the call is made. With the unique name ":1.42" and the token "velmora_4321_1" it ends
    // in "/request/1_42/velmora_4321_1".
    const std::string expected_path =
        fmt::format("/org/freedesktop/portal/desktop/request/{}/{}", sender_element(unique_name), token);

    // Declared before both slots, so it is destroyed after them: sd-bus keeps its address for the
    // callbacks.
    Waiting waiting;
    waiting.owner = owner;
    Slot response_slot;
    if ((r = watch_response(bus.get(), owner, expected_path.c_str(), waiting, response_slot)) < 0) {
        return failure(fmt::format("cannot watch the desktop portal: {}", std::strerror(-r)));
    }
    Slot owner_slot;
    {
        // Also in place before the call, so that a portal lost at any moment after it is noticed.
        sd_bus_slot* raw = nullptr;
        r = sd_bus_match_signal(bus.get(), &raw, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus", "NameOwnerChanged", on_owner_gone, &waiting);
        owner_slot.reset(raw);
        if (r < 0) {
            return failure(fmt::format("cannot watch the desktop portal: {}", std::strerror(-r)));
        }
    }

    std::string request_path = expected_path;
    Message call;
    if ((r = build_call(bus.get(), request, token, call)) < 0) {
        return failure(fmt::format("cannot build the portal request: {}", std::strerror(-r)));
    }
    {
        BusError error;
        sd_bus_message* raw_reply = nullptr;
        // The 0 selects the library's default timeout. It limits the wait for the request handle,
        // not the time the user takes. Signals that arrive meanwhile stay queued until
        // sd_bus_process runs.
        r = sd_bus_call(bus.get(), call.get(), 0, &error.error, &raw_reply);
        if (r < 0) {
            if (means_no_file_chooser(error.error)) {
                return std::nullopt;
            }
            // A portal that quit before answering the call itself went away,
            // whatever the bus made of the missing reply.
            if (!has_owner(bus.get(), owner)) {
                return failure("the desktop portal went away before answering");
            }
            return failure(fmt::format("the desktop portal refused the dialog: {}", error.text(r)));
        }
        Message reply(raw_reply);
        const char* handle = nullptr;
        if (sd_bus_message_read(reply.get(), "o", &handle) < 0) {
            return failure("the desktop portal answered the dialog without a request handle");
        }
        // Older portals choose the request path themselves.
        if (expected_path != handle && !waiting.done &&
            (r = watch_response(bus.get(), owner, handle, waiting, response_slot)) < 0) {
            return failure(fmt::format("cannot watch the desktop portal: {}", std::strerror(-r)));
        }
        // Copied before the reply that holds `handle` is freed; close_request needs the path the
        // portal really uses.
        request_path = handle;
    }

    while (!waiting.done) {
        if (base::this_thread_stop_requested()) {
            // The portal takes its dialog down (no reply awaited; the bus is
            // flushed as it closes); the answer is a dismissal.
            close_request(bus.get(), owner, request_path);
            return DialogAnswer(std::nullopt);
        }
        // Handles at most one message, so `done` is tested after each and the first callback to
        // set it decides the outcome.
        r = sd_bus_process(bus.get(), nullptr);
        if (r < 0) {
            return failure(fmt::format("session bus: {}", std::strerror(-r)));
        }
        // Progress was made and more may be queued, so the loop goes round again without sleeping.
        if (r > 0) {
            continue;
        }
        r = sd_bus_wait(bus.get(), kStopCheckMicroseconds);
        // A signal to the process may cut the wait short; that only brings the next stop check
        // forward.
        if (r < 0 && r != -EINTR) {
            return failure(fmt::format("session bus: {}", std::strerror(-r)));
        }
    }
    // Tested first, because after an unreadable answer `response` may still be 0 and look like
    // success.
    if (waiting.failure) {
        return failure(*waiting.failure);
    }
    if (waiting.response == 1) {
        return DialogAnswer(std::nullopt);
    }
    if (waiting.response != 0) {
        return failure(fmt::format("the desktop portal ended the dialog with response {}", waiting.response));
    }
    if (waiting.uris.empty()) {
        return failure("the desktop portal answered without a file");
    }
    auto path = path_from_file_uri(waiting.uris.front());
    if (!path) {
        return failure(
            fmt::format("the desktop portal answered with `{}`, not a local file", waiting.uris.front()));
    }
    return DialogAnswer(std::move(*path));
}

} // namespace editor::workers
