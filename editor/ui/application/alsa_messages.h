// ALSA's library prints its own diagnostics on standard error (for example
// "cannot find card '0'" on a machine without a sound card) while the audio
// output is looked for. The editor reports a failed audio output itself, in
// its status line; these lines go to the debug log instead.
#pragma once

namespace editor::ui {

// Installs the handler once; later calls do nothing.
void route_alsa_messages_to_log();

} // namespace editor::ui
