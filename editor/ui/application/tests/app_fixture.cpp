/*
 * Puts an application onto a temporary data folder with a hand-moved clock and settings already
 * recorded as saved, then gives tests ways to step it: whole headless frames, or bare I/O polls
 * until a condition holds or the lanes are idle. The waiting runs on the real steady clock,
 * because the lanes work in real time while the manual clock stands still.
 */
#include "editor/ui/application/tests/app_fixture.h"

#include "editor/test_support/editor_run.h"

#include <gtest/gtest.h>

#include <thread>

namespace editor::ui::test {

void PortableData::add_language_package(std::string_view name) const {
    test_support::add_test_language_package(root.path(), name);
}

settings::AppSettings test_settings(const std::filesystem::path& data_dir) {
    settings::AppSettings settings = settings::AppSettings::defaults_for(2, data_dir);
    // ALSA's own "null" device: a real output that plays into nothing.
    settings.audio_device = "null";
    return settings;
}

namespace {

void start_on_test_data(VelmoraApp& app, const PortableData& data, const ManualClock& clock) {
    app.clock = clock.function();
    app.settings = test_settings(data.root.path());
    // The saved copy equals the current settings, so a test starts with nothing left to save.
    app.settings_save.saved = app.settings;
}

} // namespace

AppOnTestData::AppOnTestData() {
    start_on_test_data(app, data, clock);
}

AppWithFrames::AppWithFrames() {
    start_on_test_data(app, data, clock);
    app.roll_fonts = PianoRollSurface{ui.fonts().sans, ui.fonts().phosphor};
}

ViewportCommands AppWithFrames::frame() {
    ViewportCommands commands;
    ui.frame([&](const FrameInput& input) { app.ui(input, commands); });
    return commands;
}

bool lanes_idle(const VelmoraApp& app) {
    for (const workers::LaneWorker& lane : app.io.lanes) {
        if (lane.running || !lane.pending.empty()) {
            return false;
        }
    }
    return true;
}

bool poll_until(VelmoraApp& app, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (std::chrono::steady_clock::now() < deadline) {
        ViewportCommands commands;
        app.poll_io(commands);
        // Checked after the poll, so even a condition that already holds costs one poll.
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

bool poll_until_idle(VelmoraApp& app) {
    // Idle lanes alone are not enough: a result can still be parked in deferred_result when no job
    // is left.
    return poll_until(app, [&] { return lanes_idle(app) && !app.deferred_result; });
}

} // namespace editor::ui::test
