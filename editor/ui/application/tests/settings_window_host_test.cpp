// What a settings change sets off in the frame that made it: a reopened
// audio output (ALSA's real "null" device, or a refused one), the presence
// mode sent to a real worker thread or a new one started, the stem template
// as an undoable edit, and render settings re-arming the previews.
#include "editor/ui/application/settings_window_host.h"
#include "editor/ui/application/tests/app_fixture.h"
#include "editor/ui/foundation/translate.h"
#include "editor/ui/test_support/imgui_harness.h"
#include "test_support/build_paths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace editor::ui {
namespace {

using discord_presence::PresenceMode;
using std::chrono::milliseconds;

// These tests mostly skip drawing: `change` snapshots the settings, applies an edit and passes the
// snapshot with the dialog requests to apply_settings_side_effects, which acts on what differs.
// SetUp routes app.open_audio through the fixture, so a test can check the output asked for in
// `opened` apart from the one that plays. Results are then read from the app's own state, such as
// its status line, undo entries, edit revision and preview deadline. One test draws the real
// window through host_settings_window, to show that drawing it alone sets nothing off.
struct SettingsWindowHost : ::testing::Test, test::AppOnTestData {
    std::vector<playback::AudioOutputConfig> opened; // what the output was asked for

    void SetUp() override {
        // Whatever is asked for, ALSA's null device plays.
        app.open_audio = [this](const playback::AudioOutputConfig& config) {
            opened.push_back(config);
            return playback::AuditionPlayer::open({"", "null"});
        };
    }
    // The side effects of a window frame that changed `edit` in the settings.
    void change(const std::function<void(settings::AppSettings&)>& edit,
                SettingsDialogRequests requests = {}) {
        // The snapshot has to come before the edit; taken after it, it would equal the new
        // settings and no change would be seen.
        const SettingsSnapshot before = take_settings_snapshot(app);
        edit(app.settings);
        apply_settings_side_effects(app, before, requests);
    }
};

// Host and device fall back separately, so one may be named while the other is a default. A given
// name is shown as written: "alsa" stays in lower case.
TEST(AudioOutputStatus, EmptyHostAndDeviceAreNamedAsTheDefaults) {
    const struct {
        const char* host;
        const char* device;
        const char* status;
    } cases[] = {
        {"", "", "Audio output: default / System default"},
        {"", "null", "Audio output: default / null"},
        {"ALSA", "", "Audio output: ALSA / System default"},
        {"alsa", "hw:0,0", "Audio output: alsa / hw:0,0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(audio_output_status(c.host, c.device), c.status) << c.host << " / " << c.device;
    }
}

TEST_F(SettingsWindowHost, ADeviceChangeStopsPlaybackAndReopensWithTheTracks) {
    auto first = playback::AuditionPlayer::open({"", "null"});
    ASSERT_TRUE(first) << first.error().message();
    app.audition.emplace(std::move(*first));
    playback::TrackBuffer stem;
    stem.id = "voice-1";
    // The samples must not be empty, because the wait at the end of this test takes a nonzero
    // length as the sign that the tracks arrived.
    stem.samples = std::make_shared<const std::vector<float>>(4800, 0.25f);
    stem.sample_rate = 48000;
    app.audition_tracks.push_back(stem);
    app.playing = true;
    // Playhead and anchor are moved off their resting values so that the reset by the reopening
    // shows.
    app.playhead_tick = 1920;
    app.play_anchor_instant = *clock.now;
    // Set before `change` takes its snapshot, so the host is no part of the difference and only
    // the device sets off the reopening.
    app.settings.audio_host = "";

    change([](settings::AppSettings& s) { s.audio_device = ""; });
    // Asserted rather than expected, since opened[0] is read next and must exist.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].host, "");
    EXPECT_EQ(opened[0].device, "");
    EXPECT_FALSE(app.playing);
    EXPECT_EQ(app.playhead_tick, 0);
    EXPECT_FALSE(app.play_anchor_instant);
    ASSERT_TRUE(app.audition);
    EXPECT_FALSE(app.audition->playing->load());
    EXPECT_EQ(app.status, "Audio output: default / System default");
    // The new player received the tracks: its length appears once its
    // thread has taken them.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The player's thread takes the tracks in its own time, so the length is polled. The deadline
    // turns tracks that never arrive into a failed check below instead of a hang.
    while (app.audition->total_frames->load() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(5));
    }
    EXPECT_GT(app.audition->total_frames->load(), 0u);
}

TEST_F(SettingsWindowHost, AnOutputThatWillNotOpenLeavesNoPlayer) {
    auto first = playback::AuditionPlayer::open({"", "null"});
    ASSERT_TRUE(first) << first.error().message();
    app.audition.emplace(std::move(*first));
    app.playing = true;
    app.playhead_tick = 960;
    const playback::PlaybackError refused{playback::PlaybackError::Kind::DeviceNotFound, "nowhere"};
    // Replaces the opener from SetUp. It holds `refused` by reference, so it may be called only
    // while this test's body runs.
    app.open_audio = [&](const playback::AudioOutputConfig& config) {
        opened.push_back(config);
        return std::expected<playback::AuditionPlayer, playback::PlaybackError>(std::unexpected(refused));
    };

    // Only the host is edited, yet the request carries both settings: the device stays "null", as
    // the fixture's settings have it.
    change([](settings::AppSettings& s) { s.audio_host = "ALSA"; });
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].host, "ALSA");
    EXPECT_EQ(opened[0].device, "null");
    EXPECT_FALSE(app.audition);
    EXPECT_FALSE(app.playing);
    EXPECT_EQ(app.playhead_tick, 0);
    EXPECT_EQ(app.status, "Audio output unavailable: " + refused.message());

    // Unchanged output settings open nothing.
    change([](settings::AppSettings& s) { s.cpu_workers = s.cpu_workers; });
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(SettingsWindowHost, PresenceIsSentOnlyWhenNewToTheWorker) {
    // The test keeps the receiving end, so it reads exactly what the worker would have been sent.
    auto [sender, modes] = base::make_channel<PresenceMode>();
    app.presence.emplace(discord_presence::PresenceWorker(std::move(sender)), PresenceMode::On);
    app.settings.discord_presence = PresenceMode::On;

    change([](settings::AppSettings& s) { s.discord_presence = PresenceMode::Silent; });
    EXPECT_EQ(modes.try_recv(), PresenceMode::Silent);
    EXPECT_EQ(app.presence->mode, PresenceMode::Silent);

    // Back to the mode the worker has: the settings moved from On, but the
    // worker already shows Silent.
    app.settings.discord_presence = PresenceMode::On;
    change([](settings::AppSettings& s) { s.discord_presence = PresenceMode::Silent; });
    // The first Silent was already taken by the earlier read, so an empty channel means that no
    // second one was sent.
    EXPECT_EQ(modes.try_recv().error(), base::RecvError::Empty);
    // A frame that changed nothing sends nothing.
    change([](settings::AppSettings&) {});
    EXPECT_EQ(modes.try_recv().error(), base::RecvError::Empty);
}

TEST_F(SettingsWindowHost, AGoneOrMissingPresenceWorkerIsStartedAgain) {
    {
        // The sender moves into the worker while `modes` dies with this block, so a later send
        // finds no receiver.
        auto [sender, modes] = base::make_channel<PresenceMode>();
        app.presence.emplace(discord_presence::PresenceWorker(std::move(sender)), PresenceMode::Silent);
    } // the worker's end of the channel is gone
    app.settings.discord_presence = PresenceMode::Silent;
    change([](settings::AppSettings& s) { s.discord_presence = PresenceMode::On; });
    ASSERT_TRUE(app.presence);
    EXPECT_EQ(app.presence->mode, PresenceMode::On);
    ASSERT_TRUE(app.presence->worker);
    // The first worker's channel had lost its receiver, so a send that succeeds shows that another
    // worker took its place.
    EXPECT_TRUE(app.presence->worker->sender.send(PresenceMode::Silent)) << "a live worker takes modes";

    app.presence.reset();
    // The first half left the setting at On; without this step back to Silent the next edit would
    // change nothing.
    app.settings.discord_presence = PresenceMode::Silent;
    change([](settings::AppSettings& s) { s.discord_presence = PresenceMode::On; });
    ASSERT_TRUE(app.presence);
    EXPECT_EQ(app.presence->mode, PresenceMode::On);
    ASSERT_TRUE(app.presence->worker);
    EXPECT_TRUE(app.presence->worker->sender.send(PresenceMode::Silent));
}

TEST_F(SettingsWindowHost, ANewStemTemplateIsOneUndoStepAndTheSameTextNone) {
    const std::string original = app.document->meta.stem_export_template;
    // Kept across both requests: the undo entry must equal this snapshot, and its template must
    // still read as before, so the edit may not write into the shared document.
    const DocumentSnapshot before = app.document;

    SettingsDialogRequests same;
    // The template travels in the requests, not in the settings, which is why the edits given to
    // `change` here are empty.
    same.stem_template = original;
    change([](settings::AppSettings&) {}, same);
    EXPECT_TRUE(app.undo.undo_entries().empty());
    EXPECT_FALSE(app.dirty());
    EXPECT_EQ(app.document, before);

    SettingsDialogRequests fresh;
    fresh.stem_template = "{project}-{voice}";
    change([](settings::AppSettings&) {}, fresh);
    ASSERT_EQ(app.undo.undo_entries().size(), 1u);
    EXPECT_EQ(app.undo.undo_entries()[0], before);
    EXPECT_EQ(before->meta.stem_export_template, original) << "the snapshot is not changed";
    EXPECT_EQ(app.document->meta.stem_export_template, "{project}-{voice}");
    EXPECT_TRUE(app.dirty());
    EXPECT_EQ(app.status, "Stem filename template updated");
}

TEST_F(SettingsWindowHost, ChangedRenderSettingsArmTheNextPreview) {
    // Starting from 7 lets the test check for exactly one step, to 8, and not merely for some
    // change.
    app.edit_revision = 7;
    app.set_sound_current(true);
    change([](settings::AppSettings& s) { s.cpu_workers = s.cpu_workers + 3; });
    EXPECT_TRUE(app.dirty());
    EXPECT_TRUE(app.sound_stale());
    EXPECT_EQ(app.edit_revision, 8u);
    EXPECT_TRUE(app.preview_due.timing_due) << "Plan mode previews the timing";

    // A change outside the render settings arms nothing.
    app.document_saved();
    // Together with document_saved this clears what the first change left, so a flag or deadline
    // set again would show. The revision is not reset and must stay at 8.
    app.preview_due.timing_due.reset();
    change([](settings::AppSettings& s) { s.bg_update_fps = s.bg_update_fps + 1; });
    EXPECT_FALSE(app.dirty());
    EXPECT_EQ(app.edit_revision, 8u);
    EXPECT_FALSE(app.preview_due.timing_due);
}

TEST_F(SettingsWindowHost, AnOpenWindowLeftAloneSetsOffNothing) {
    // The voice-model catalogue the pages list, where an installed editor
    // keeps it.
    std::filesystem::create_directories(data.root / "models");
    // copy_file does not create missing directories, so "models" has to be made first.
    std::filesystem::copy_file(std::filesystem::path(VELMORA_SOURCE_DIR) / "metadata/casts/catalog.toml",
                               data.root / "models" / "catalog.toml");
    test_support::ImGuiHarness ui;
    app.settings_open = true;
    app.status = "kept";
    // Several frames, so that a change wrongly seen between one frame and the next would show too.
    for (int i = 0; i < 3; ++i) {
        ui.frame([&](const FrameInput& input) { host_settings_window(app, input); });
    }
    std::string title = foundation::tr(app.settings.language, foundation::UiKey::SettingsTitle);
    // The harness's drawn text has no spaces, so the title must lose its own before the search.
    std::erase(title, ' ');
    EXPECT_NE(ui.drawn_text().find(title), std::string::npos) << ui.drawn_text();
    EXPECT_TRUE(app.settings_open);
    EXPECT_TRUE(opened.empty()) << "the audio output is not reopened";
    EXPECT_FALSE(app.presence) << "no worker started";
    EXPECT_TRUE(app.undo.undo_entries().empty());
    EXPECT_FALSE(app.dirty());
    EXPECT_EQ(app.edit_revision, 0u);
    EXPECT_FALSE(app.preview_due.timing_due);
    EXPECT_EQ(app.status, "kept");
    EXPECT_FALSE(app.settings_save.requested);

    app.settings_open = false;
    ui.frame([&](const FrameInput& input) { host_settings_window(app, input); });
    EXPECT_EQ(ui.drawn_text().find(title), std::string::npos);
}

TEST_F(SettingsWindowHost, CloseAndSaveRequests) {
    app.settings_open = true;
    SettingsDialogRequests save;
    save.save = true;
    change([](settings::AppSettings&) {}, save);
    EXPECT_TRUE(app.settings_open);
    // Saving only raises a request and leaves the window open; closing is a separate request,
    // tested next.
    EXPECT_TRUE(app.settings_save.requested);

    SettingsDialogRequests close;
    close.close = true;
    change([](settings::AppSettings&) {}, close);
    EXPECT_FALSE(app.settings_open);
}

} // namespace
} // namespace editor::ui
