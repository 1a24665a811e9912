// File dialogs through the desktop portal (org.freedesktop.portal.FileChooser
// on the session bus, spoken with sd-bus). The call returns a request object
// at once; its Response signal carries the answer. We subscribe to that
// signal, from the portal's own connection only, before making the call,
// and park the calling thread until it comes, or until the thread is asked
// to stop (base/thread_stop.h): the request is then closed and the answer is
// a dismissal.
#pragma once

#include "editor/workers/host/dialog_request.h"

#include <optional>

namespace editor::workers {

// nullopt when there is no portal to ask: no session bus, or nobody owns
// "org.freedesktop.portal.Desktop" (or it offers no file chooser). Else the
// answer: response 0 with the first URI of "uris" decoded to a path, 1 a
// dismissal, anything else an error. `request` must be an open or save
// dialog or a folder choice.
std::optional<DialogAnswer> run_portal_dialog(const DialogRequest& request);

} // namespace editor::workers
