// The voice mixer's host: deleting a voice (ordinary or the reference voice,
// with and without a project file), the audition channels a cast edit
// invalidates (none for a mix-only edit), one language reload per language
// change of the active voice, the default preset for an added voice, the
// drawer toggle reaching the frame, and a voice chosen on a card followed by
// the inspector and the phone plan.
#include "editor/ui/application/voice_mixer_host.h"

#include "editor/ui/application/tests/app_fixture.h"
#include "editor/ui/application/tests/app_flags.h"
#include "editor/ui/editor/voice_rail/tests/item_probe.h"
#include "editor/ui/test_support/imgui_harness.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <functional>

namespace editor::ui {
namespace {

struct MixerHost : ::testing::Test, test::AppOnTestData {
    void SetUp() override {
        score::ScoreDocument& document = app.edit_document();
        for (std::uint8_t channel : {0, 2, 4}) {
            (void)document.add_note_on_channel(0, 480, 60, score::MidiChannel(channel));
            document.cast_mut(score::MidiChannel(channel)).name = fmt::format("Singer {}", channel + 1);
        }
        clear_flags();
    }
    void clear_flags() { test::AppFlags::clear(app); }
    // The mixer edits the document as `edit` does and reports `output`.
    bool run(const std::function<void(score::ScoreDocument&)>& edit, voice_rail::VoiceMixerOutput output) {
        const std::vector<score::VocalCast> before = app.document->casts;
        edit(app.edit_document());
        return apply_voice_mixer_output(app, before, output);
    }
    static voice_rail::VoiceMixerOutput changed() {
        voice_rail::VoiceMixerOutput output;
        output.casts_changed = true;
        return output;
    }
    void give_tracks() {
        for (const char* id : {"voice-1", "voice-3", "voice-5"}) {
            app.audition_tracks.push_back(
                playback::TrackBuffer{id, std::make_shared<const std::vector<float>>(4, 0.0f)});
        }
    }
    std::vector<std::string> track_ids() const {
        std::vector<std::string> ids;
        for (const playback::TrackBuffer& track : app.audition_tracks) {
            ids.push_back(track.id);
        }
        return ids;
    }
    // Every reload without a usable language package logs one warning.
    std::size_t reloads() const { return app.render_progress.log.size(); }
};

TEST_F(MixerHost, DeletingVoiceThreeIsOneUndoStepThatBringsItBack) {
    app.selection = {app.document->notes.front().id};
    voice_rail::VoiceMixerOutput output;
    output.delete_channel = 2;
    run([](score::ScoreDocument&) {}, output);

    EXPECT_EQ(app.status, "Deleted Voice 3");
    EXPECT_TRUE(app.selection.empty());
    EXPECT_TRUE(app.dirty());
    EXPECT_TRUE(app.roll_sync());
    EXPECT_TRUE(app.voice_sync());
    EXPECT_TRUE(app.sound_stale());
    EXPECT_TRUE(app.roll.note_order_dirty);
    EXPECT_EQ(app.document->cast_for_reading(2), score::default_cast(2));
    EXPECT_TRUE(std::none_of(app.document->notes.begin(), app.document->notes.end(),
                             [](const score::Note& note) { return note.channel.value == 2; }));
    ASSERT_EQ(app.undo.undo_entries().size(), 1u);

    app.do_undo();
    EXPECT_EQ(app.document->cast_for_reading(2).name, "Singer 3");
    EXPECT_EQ(app.document->notes.size(), 3u);
}

TEST_F(MixerHost, TheReferenceVoiceIsDecidedBeforeItsDeletion) {
    struct Case {
        const char* name;
        bool saved; // a project file exists
        std::string status;
        std::size_t tasks;
    };
    const std::vector<Case> cases = {
        {"never saved", false, "Reference voice has no project storage", 0},
        {"saved", true, "Deleting reference voice...", 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        VelmoraApp fresh;
        fresh.clock = clock.function();
        fresh.settings = app.settings;
        fresh.io = workers::IoWorker::spawn();
        if (test.saved) {
            fresh.project_path = data.root / "song.velmora";
            fresh.workspace_path = data.root / "workspace";
        }
        // Surrounding white space does not hide the reference voice.
        fresh.edit_document().cast_mut(score::MidiChannel(6)) =
            score::VocalCast::reference_audio("Reference");
        fresh.edit_document().cast_mut(score::MidiChannel(6)).cast_id = "  velmora.reference_audio ";
        const std::vector<score::VocalCast> before = fresh.document->casts;
        voice_rail::VoiceMixerOutput output;
        output.delete_channel = 6;
        apply_voice_mixer_output(fresh, before, output);

        EXPECT_EQ(fresh.status, test.status);
        EXPECT_EQ(fresh.io.coordinator.records.size(), test.tasks);
        // Deleted in the document either way, with its undo entry.
        EXPECT_FALSE(fresh.document->cast_for_reading(6).is_reference_audio());
        EXPECT_EQ(fresh.undo.undo_entries().size(), 1u);
    }
}

TEST_F(MixerHost, MixOnlyEditsInvalidateNoChannelAndLeaveTheSoundCurrent) {
    give_tracks();
    run(
        [](score::ScoreDocument& d) {
            score::VocalCast& cast = d.cast_mut(score::MidiChannel(2));
            cast.gain = 0.3f;
            cast.pan = -0.5f;
            cast.mute = true;
            cast.solo = true;
            cast.name = "Quieter";
        },
        changed());
    EXPECT_TRUE(app.dirty());
    EXPECT_FALSE(app.sound_stale());
    EXPECT_EQ(track_ids(), (std::vector<std::string>{"voice-1", "voice-3", "voice-5"}));

    // A render-relevant edit drops that channel's audition track.
    run([](score::ScoreDocument& d) { d.cast_mut(score::MidiChannel(2)).pitch_seed = 9; }, changed());
    EXPECT_TRUE(app.sound_stale());
    EXPECT_EQ(track_ids(), (std::vector<std::string>{"voice-1", "voice-5"}));
}

TEST_F(MixerHost, NothingHappensWithoutAnEdit) {
    give_tracks();
    const bool toggled = run([](score::ScoreDocument&) {}, voice_rail::VoiceMixerOutput{});
    EXPECT_FALSE(toggled);
    EXPECT_FALSE(app.dirty());
    EXPECT_FALSE(app.sound_stale());
    EXPECT_EQ(app.undo.undo_entries().size(), 0u);
    EXPECT_EQ(track_ids().size(), 3u);
}

TEST_F(MixerHost, EachLanguageChangeOfTheActiveVoiceReloadsTheEngineOnce) {
    // No language package is installed: every reload logs why, once.
    app.reload_language_engine(AppPaths::discover());
    ASSERT_EQ(reloads(), 1u);

    app.edit_document().active_channel = score::MidiChannel(2);
    run([](score::ScoreDocument& d) { d.cast_mut(score::MidiChannel(2)).language = LanguageId::from("ja"); },
        changed());
    EXPECT_EQ(reloads(), 2u);
    run([](score::ScoreDocument& d) { d.cast_mut(score::MidiChannel(2)).language_plugin_id = "lang.ja"; },
        changed());
    EXPECT_EQ(reloads(), 3u);
    // Another voice's language, or the active voice's mix: no reload.
    run([](score::ScoreDocument& d) { d.cast_mut(score::MidiChannel(4)).language = LanguageId::from("ja"); },
        changed());
    run([](score::ScoreDocument& d) { d.cast_mut(score::MidiChannel(2)).gain = 0.5f; }, changed());
    EXPECT_EQ(reloads(), 3u);
}

TEST_F(MixerHost, AnAddedVoiceTakesTheDefaultPreset) {
    f0fxp::F0FxPreset preset;
    preset.layers.push_back(f0fxp::F0FxLayer{"fx.vibrato", true});
    app.default_f0fxp = preset;
    voice_rail::VoiceMixerOutput output = changed();
    output.added_channel = 7;
    run([](score::ScoreDocument& d) { d.cast_mut(score::MidiChannel(7)).cast_id = "zephyron.MIRAL"; },
        output);
    const score::VocalCast& added = app.document->cast_for_reading(7);
    ASSERT_EQ(added.plugin_layers.size(), 1u);
    EXPECT_EQ(added.plugin_layers[0].package_id, "fx.vibrato");
    EXPECT_TRUE(app.sound_stale());
}

// The mixer drawn by the whole frame.
struct MixerFrame : ::testing::Test {
    test::PortableData data;
    test_support::ImGuiHarness ui;
    VelmoraApp app;
    ViewportCommands commands;
    const std::function<void(const FrameInput&)> body = [this](const FrameInput& input) {
        app.ui(input, commands);
    };

    void SetUp() override {
        app.settings = test::test_settings(data.root.path());
        app.settings_save.saved = app.settings;
        app.roll_fonts = PianoRollSurface{ui.fonts().sans, ui.fonts().phosphor};
    }
};

// Its toggle flips the drawer.
TEST_F(MixerFrame, TheDrawerToggleFlipsTheMixerOncePerPress) {
    ui.frame(body);
    ui.frame(body);
    ImGuiWindow* panel = ImGui::FindWindowByName("voice_mixer_expanded");
    ASSERT_NE(panel, nullptr);
    const ImGuiID toggle = ImHashStr("##voice_drawer_toggle", 0, panel->ID);
    const auto at = ui.find_item("voice_mixer_expanded", toggle, body);
    ASSERT_TRUE(at.has_value());
    ui.click(at->first, at->second);
    for (int i = 0; i < 3; ++i) {
        ui.frame(body);
    }
    EXPECT_FALSE(app.mixer_expanded);
}

// A voice chosen on a card becomes the active voice of every view in the
// frame that follows the click, as a key binding makes it one: the
// inspector heads the new voice and shows no note of the last one, and the
// plan asked for is the new voice's.
TEST_F(MixerFrame, AVoiceChosenOnACardIsTheVoiceOfTheInspectorAndOfThePlan) {
    const auto first = app.edit_document().add_note_on_channel(0, 480, 60, score::MidiChannel(0));
    ASSERT_TRUE(first);
    ASSERT_TRUE(app.edit_document().add_note_on_channel(960, 1440, 62, score::MidiChannel(1)));
    app.roll.note_order_dirty = true;
    app.selection = {*first};
    ui.frame(body);
    ui.frame(body);
    const auto inspector_text = [] {
        const ImGuiWindow* inspector = voice_rail_test::window_named("inspector_scroll");
        return inspector != nullptr ? test_support::drawn_text(*inspector->DrawList, *ImGui::GetIO().Fonts)
                                    : std::string("no inspector");
    };
    const std::string note_row = fmt::format("#{}-MIDI60", first->value);
    ASSERT_NE(inspector_text().find(note_row), std::string::npos) << inspector_text();

    // The second card (72 points wide, side by side from the scroll area's
    // left edge): pointer there, press, release, and the frame after.
    const ImGuiWindow* cards = voice_rail_test::window_named("voice_mixer_scroll");
    ASSERT_NE(cards, nullptr);
    ui.click(cards->Pos.x + 72 + 36, cards->Pos.y + 36);
    for (int i = 0; i < 4; ++i) {
        ui.frame(body);
    }
    ASSERT_EQ(app.document->active_channel, score::MidiChannel(1));
    EXPECT_TRUE(app.selection.empty());
    const std::string shown = inspector_text();
    EXPECT_NE(shown.find("Voice2"), std::string::npos) << shown;
    EXPECT_EQ(shown.find(note_row), std::string::npos) << shown;
    EXPECT_EQ(app.plan_channel, 1) << "the plan wanted is the second voice's";
}

} // namespace
} // namespace editor::ui
