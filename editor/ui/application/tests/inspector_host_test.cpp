// The inspector's host: every reported edit is one undo entry; a change of
// the active voice's pitch effects refreshes the pitch (Timing and Pitch
// mode) or marks the shown F0 curve stale (Plan mode), anything else asks
// for a new phone plan; preset jobs, the override notice and the warnings.
#include "editor/ui/application/inspector_host.h"

#include "editor/f0fxp/preset_files.h"
#include "editor/ui/application/tests/app_fixture.h"
#include "editor/ui/application/tests/app_flags.h"
#include "editor/ui/test_support/imgui_harness.h"
#include "editor/ui/theme/palette.h"

#include <SDL_scancode.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <functional>
#include <thread>

namespace editor::ui {
namespace {

// Each test draws the real panel through an ImGui harness and reads the application state
// afterwards. The app is declared last, so it is destroyed first, while the clock and the data
// directory its settings were made from still exist. No worker lane is started here; a test that
// needs one has to spawn it itself.
struct InspectorHost : ::testing::Test {
    test::PortableData data;
    test::ManualClock clock;
    test_support::ImGuiHarness ui;
    VelmoraApp app;

    // The flags are cleared last, so a flag that a test finds set comes from its own edits and not
    // from the setup. The roll's note order flag is cleared separately.
    void SetUp() override {
        app.clock = clock.function();
        app.settings = test::test_settings(data.root.path());
        test::AppFlags::clear(app);
        app.roll.note_order_dirty = false;
    }

    // The inspector panel as the frame opens it, with the host inside.
    void body(const FrameInput&) {
        // A fixed position and size with no saved settings give the same layout in every run, so a
        // position found in one frame still holds for the click in a later one.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(360, 700));
        ImGui::Begin("inspector", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        host_inspector_panel(app);
        ImGui::End();
    }
    void frame() {
        ui.frame([&](const FrameInput& input) { body(input); });
    }
    // Press and release go into separate frames, so the focused widget sees the key held for one
    // whole frame before it goes up.
    void key(SDL_Scancode scancode) {
        ui.push(KeyStroke{std::nullopt, 0, scancode, true, false, {}});
        frame();
        ui.push(KeyStroke{std::nullopt, 0, scancode, false, false, {}});
        frame();
    }
    // The panel's scroll area, where the inspector's widgets live.
    static ImGuiWindow* scroll_area() {
        // ImGui lists a window only once it has been drawn, so this gives null before the first
        // frame. The first child of the panel in the list is taken, which is enough as long as the
        // panel has one scroll area.
        for (ImGuiWindow* window : GImGui->Windows) {
            if (window->ParentWindow != nullptr &&
                std::string_view(window->ParentWindow->Name) == "inspector") {
                return window;
            }
        }
        return nullptr;
    }
    // A missing lyric reads as an empty one, so a test using this cannot tell the two apart. The
    // note must exist, since the pointer is followed unchecked.
    std::string lyric(score::NoteId id) const { return app.document->find_note(id)->lyric.value_or(""); }
};

TEST_F(InspectorHost, ALyricTypedIntoTheInspectorIsOneUndoEntryAndANewPhonePlan) {
    // The notes are added without a checkpoint, so the undo stack is still empty when the typing
    // starts. The second note is there to show that only the selected one changes.
    const score::NoteId first = *app.edit_document().add_note_on_channel(0, 480, 60, score::MidiChannel(0));
    const score::NoteId second =
        *app.edit_document().add_note_on_channel(480, 960, 62, score::MidiChannel(0));
    app.selection = {first};
    frame();
    frame();
    ImGuiWindow* area = scroll_area();
    ASSERT_NE(area, nullptr);
    // The box's id: ("inspector_lyric", "##{note id}") under the area's.
    const ImGuiID box =
        ImHashStr(fmt::format("##{}", first.value).c_str(), 0, ImHashStr("inspector_lyric", 0, area->ID));
    // The id alone cannot be clicked: the search draws frames with the same body until it has the
    // box's position.
    const auto at = ui.find_item(area->Name, box, [&](const FrameInput& input) { body(input); });
    ASSERT_TRUE(at.has_value());
    ui.click(at->first, at->second);
    frame();
    frame();
    frame();
    // Without this, a click that missed would let the typed text go nowhere, and the later
    // failures would point at the lyric and not at the focus.
    ASSERT_EQ(GImGui->ActiveId, box);
    EXPECT_TRUE(app.undo.undo_entries().empty()); // focusing edits nothing

    ui.push(TextEntered{"sao"});
    frame();
    key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(lyric(first), "sao");
    EXPECT_EQ(lyric(second), "");
    // The text and the Return that commits it share one entry; a commit on each would make two.
    EXPECT_EQ(app.undo.undo_entries().size(), 1u);
    EXPECT_TRUE(app.dirty());
    EXPECT_TRUE(app.sound_stale());
    EXPECT_TRUE(app.roll_sync());
    EXPECT_TRUE(app.voice_sync());
    EXPECT_TRUE(app.roll.note_order_dirty);
    // A lyric is no pitch effect, so the edit takes the phone plan path and leaves the pitch
    // deadline unarmed.
    EXPECT_FALSE(app.preview_due.pitch_due.has_value());
    // Quiet frames afterwards take no entries.
    frame();
    frame();
    EXPECT_EQ(app.undo.undo_entries().size(), 1u);

    // The one entry holds the document from before the typing, so a single undo brings back the
    // note without a lyric.
    app.do_undo();
    EXPECT_EQ(lyric(first), "");
}

TEST_F(InspectorHost, PitchEffectEditsRefreshThePitchOrMarkTheCurveStale) {
    struct Case {
        const char* edit;
        EditorMode mode;
        bool curve_shown;
        std::function<void(score::VocalCast&)> apply;
        // In the table this and plan_rebuilt are never both true: an edit either refreshes the
        // pitch or asks for a new plan. Both are false in Plan mode, where a change of pitch
        // effects only concerns the shown curve.
        bool pitch_refresh; // a pitch deadline armed
        bool plan_rebuilt;  // roll_sync and voice_sync
        // Compared in Plan mode only; in the rows for the other modes the value has no effect.
        bool curve_stale;
    };
    // The last two rows take the plan path although they are in Timing mode. A tone weight moved
    // by 5e-8 counts as unchanged pitch effects, exactly like the edit that does nothing, and a
    // reported edit without a pitch change asks for a new plan.
    const std::vector<Case> cases = {
        {"amount in Timing mode", EditorMode::Timing, false,
         [](score::VocalCast& c) { c.pitch_influence_amount = 0.8f; }, true, false, false},
        {"layer in Pitch mode", EditorMode::Pitch, true,
         [](score::VocalCast& c) { c.ensure_plugin_layer("fx.vibrato", true); }, true, false, true},
        {"parameter in Plan mode with a curve", EditorMode::Plan, true,
         [](score::VocalCast& c) { c.plugin_parameters["fx.vibrato"]["depth"] = base::JsonValue{0.5}; },
         false, false, true},
        {"switch in Plan mode without a curve", EditorMode::Plan, false,
         [](score::VocalCast& c) { c.pitch_influence_enabled = true; }, false, false, false},
        {"tone weight below the epsilon in Timing mode", EditorMode::Timing, false,
         [](score::VocalCast& c) { c.vietnamese_tone_weight += 5e-8f; }, false, true, false},
        {"nothing in Timing mode", EditorMode::Timing, false, [](score::VocalCast&) {}, false, true, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.edit);
        // The rows share one app, so undo, deadlines, flags and curve are reset for each. The
        // document is not: the layer added in the second row is still there when the third sets
        // its depth, so each row compares only with its own snapshot.
        app.undo = UndoStack{};
        app.preview_due = PreviewDeadlines{};
        app.mode = test.mode;
        test::AppFlags::clear(app);
        app.f0_vis.reset();
        if (test.curve_shown) {
            app.f0_vis = render_data::RenderedF0::from_hz({220.0f, 221.0f}).value();
        }
        // Stale beforehand, to see Plan mode set it to whether a curve shows.
        test::AppFlags::f0_vis_stale(app) = !test.curve_shown;
        // Both snapshots have to be taken before the edit. The document one becomes the undo
        // entry, and the effects one is what the edited voice is compared with to see whether its
        // pitch effects changed.
        const DocumentSnapshot before = app.document;
        const PitchEffectSnapshot effects = take_pitch_effects(inspector_active_cast(*before));
        score::ScoreDocument& document = app.edit_document();
        test.apply(document.cast_mut(document.active_channel));
        apply_inspector_edit(app, before, effects);

        // This holds for the row that changes nothing too: the host trusts the report of an edit
        // and does not compare documents.
        EXPECT_EQ(app.undo.undo_entries().size(), 1u);
        EXPECT_EQ(app.undo.undo_entries().back(), before);
        EXPECT_TRUE(app.dirty());
        EXPECT_TRUE(app.sound_stale());
        EXPECT_EQ(app.preview_due.pitch_due.has_value(), test.pitch_refresh);
        EXPECT_EQ(app.roll_sync(), test.plan_rebuilt);
        EXPECT_EQ(app.voice_sync(), test.plan_rebuilt);
        // The flag has to flip in both Plan rows: with a curve it starts false and must end true,
        // without one it starts true and must end false.
        if (test.mode == EditorMode::Plan) {
            EXPECT_EQ(app.f0_vis_stale(), test.curve_stale);
        }
    }
}

TEST_F(InspectorHost, TheOverrideNoticeIsTakenIntoTheRenderLogOnce) {
    // The count is set by hand in place of a phoneme override; the next frame turns it into a log
    // line and empties it. If it stayed set, every further frame would log it again, which the
    // second frame below checks.
    app.inspector.phoneme_boundary_notes = 3;
    const std::size_t logged = app.render_progress.log.size();
    frame();
    ASSERT_EQ(app.render_progress.log.size(), logged + 1);
    const shell::RenderLogEntry& entry = app.render_progress.log.back();
    EXPECT_EQ(entry.level, 2);
    EXPECT_FALSE(entry.detail.has_value());
    EXPECT_EQ(entry.text, "phoneme override changed 3 note(s) with timing boundaries; the next preview may "
                          "reassociate or drop those offsets");
    EXPECT_FALSE(app.inspector.phoneme_boundary_notes.has_value());
    frame();
    EXPECT_EQ(app.render_progress.log.size(), logged + 1);
}

// Vertices of the last frame drawn in the warning colour.
int warning_vertices() {
    // ImGui keeps a vertex's colour as one packed value, so the theme colour is packed the same
    // way and compared whole. The same colour at another alpha is not counted.
    const ImU32 warning = IM_COL32(kWarningText.r, kWarningText.g, kWarningText.b, kWarningText.a);
    int count = 0;
    const ImDrawData* drawn = ImGui::GetDrawData();
    // The draw data is null when no frame has been rendered, and the count is then zero.
    for (int list = 0; drawn != nullptr && list < drawn->CmdListsCount; ++list) {
        for (const ImDrawVert& vertex : drawn->CmdLists[list]->VtxBuffer) {
            count += vertex.col == warning ? 1 : 0;
        }
    }
    return count;
}

TEST_F(InspectorHost, WarningsAreListedOnlyWhileTheyAreShown) {
    app.warnings = {"first-notice", "second-notice"};
    frame();
    std::string text = ui.drawn_text();
    const std::size_t title = text.find("Warnings");
    const std::size_t first = text.find("first-notice");
    const std::size_t second = text.find("second-notice");
    // The three presence checks must come before the comparisons: npos is the largest size_t, so a
    // missing notice would still count as standing after the title.
    ASSERT_NE(title, std::string::npos) << text;
    ASSERT_NE(first, std::string::npos) << text;
    ASSERT_NE(second, std::string::npos) << text;
    EXPECT_LT(title, first);
    EXPECT_LT(first, second);
    EXPECT_GT(warning_vertices(), 0);

    // The list itself stays filled, so it is the flag alone that hides the title, the notices and
    // their colour.
    app.show_warnings = false;
    frame();
    text = ui.drawn_text();
    EXPECT_EQ(text.find("Warnings"), std::string::npos) << text;
    EXPECT_EQ(text.find("first-notice"), std::string::npos) << text;
    EXPECT_EQ(warning_vertices(), 0);
}

TEST_F(InspectorHost, ARefusedPresetJobShowsTheRefusal) {
    // No lanes were spawned: every lane is unavailable.
    submit_preset_action(app, PresetAction::SaveAs);
    EXPECT_EQ(app.status, "Filesystem task lane is unavailable");
}

TEST_F(InspectorHost, SetAsDefaultWritesTheActiveVoicesPresetIntoTheProfiles) {
    // The lane must be running before the job is submitted, or it would be refused as in the test
    // above.
    app.io = workers::IoWorker::spawn();
    score::VocalCast& cast = app.edit_document().cast_mut(app.document->active_channel);
    cast.ensure_plugin_layer("fx.vibrato", true);
    cast.plugin_parameters["fx.vibrato"]["depth"] = base::JsonValue{0.4};
    app.status = "before";
    submit_preset_action(app, PresetAction::SetDefault);
    EXPECT_EQ(app.status, "before"); // an accepted job changes no status
    const std::filesystem::path written = data.root / "profiles" / "default.f0fxp.ron";
    // The file is written on the worker's thread, so the test polls for it in real time. The limit
    // makes a job that never writes fail the assertion below and not hang the run.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(written) && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(std::filesystem::exists(written));
    const auto preset = f0fxp::read_preset(written, app.current_f0fx_catalog());
    ASSERT_TRUE(preset.has_value()) << preset.error().message();
    // Without this check, two presets that had both lost the layer would compare equal below.
    ASSERT_EQ(preset->layers.size(), 1u);
    EXPECT_EQ(*preset,
              f0fxp::F0FxPreset::from_cast(inspector_active_cast(*app.document), app.current_f0fx_catalog()));
}

} // namespace
} // namespace editor::ui
