// The first-run setup wizard's window: five pages leading a new installation
// through a read-me, the user agreement, the ONNX Runtime build, the voice
// models and a first inference. Drawn once per frame while the application's
// show_setup flag is true; it only changes its own state and returns what the
// user asked for, which the application turns into jobs.
//
//   const setup::SetupReadiness ready = setup::readiness(settings);
//   const setup::SetupFrameResult done =
//       show_setup_wizard(show_setup, state, settings, ready, busy, install_busy, status);
//   if (done.later) show_setup = false;
//   if (done.action) ... submit jobs ...
//
// The window is "velmora_setup" whatever the language of its title. The
// view model and the reducer it draws, which draw nothing, are in
// editor/setup/setup_view.h and setup_frame.h.
#pragma once

#include "editor/settings/app_settings.h"
#include "editor/setup/setup_frame.h"
#include "editor/setup/setup_readiness.h"
#include "editor/setup/setup_state.h"
#include "editor/setup/setup_view.h"

#include <string_view>

namespace editor::ui {

// One frame over the process-wide catalogues; the welcome page's portable
// note comes from a fresh look at the application's folders.
setup::SetupFrameResult show_setup_wizard(bool& show_setup, setup::SetupState& state,
                                          const settings::AppSettings& settings,
                                          const setup::SetupReadiness& readiness, bool busy,
                                          bool install_busy, std::string_view status);

// One frame over the catalogues and inputs of `context` (texts in
// context.settings.language).
setup::SetupFrameResult show_setup_wizard(bool& show_setup, setup::SetupState& state,
                                          const setup::SetupContext& context);

// The parts of the page, called by show_setup_wizard only.
void show_step_header(settings::UiLanguage language, setup::SetupStep current);
void show_runtime_step(settings::UiLanguage language, const setup::RuntimePageView& page,
                       setup::SetupClicks& clicks);
void show_voices_step(settings::UiLanguage language, const setup::VoicesPageView& page, bool terms_accepted,
                      setup::SetupClicks& clicks);
void show_navigation(settings::UiLanguage language, const setup::NavigationView& navigation,
                     setup::SetupClicks& clicks);

// `text` wrapped at 13 points in a framed scroll area `id` (6-point margins,
// the frame colours of the theme) no taller than `max_height`.
void show_text_document(std::string_view id, float max_height, std::string_view text);

} // namespace editor::ui
