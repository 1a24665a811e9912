// The setup wizard's chain of voice-model installs: the wizard queues the
// chosen models, the first is handed to the Install lane at once, and each
// finished install hands over the next (engine_results.cpp). A failed or
// cancelled job while the wizard is open ends the chain: the rest of the
// queue is dropped and the wizard says why.
#pragma once

#include "editor/ui/application/velmora_app.h"

#include <string>
#include <string_view>

namespace editor::ui {

// The wizard's text for a submission the lanes refused.
inline constexpr std::string_view kSetupRetryText = "Wait for the current operation, then retry.";
// The wizard's text for a cancelled job.
inline constexpr std::string_view kSetupCancelledText =
    "Setup was cancelled; partial install files were cleaned up.";

// While the wizard is open: its install queue is emptied and its own status
// text becomes `message`. Nothing otherwise.
void end_setup_chain(VelmoraApp& app, std::string message);

} // namespace editor::ui
