// The document's state flags set by kind of edit, and the language engine
// kept on the active voice: every way another voice becomes the active one,
// or the active voice another language, loads the engine for it, so that
// the inspector's plug-in rows are the active voice's package's.
#include "editor/ui/application/tests/app_fixture.h"
#include "editor/ui/application/tests/app_flags.h"
#include "editor/ui/editor/voice_rail/tests/item_probe.h"
#include "editor/ui/test_support/imgui_harness.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <set>

namespace editor::ui {
namespace {

using keybinds::LogicalKey;
using score::MidiChannel;

struct Flags {
    bool dirty, roll_sync, voice_sync, sound_stale;
    bool operator==(const Flags&) const = default;
};

Flags flags_of(const VelmoraApp& app) {
    return {app.dirty(), app.roll_sync(), app.voice_sync(), app.sound_stale()};
}

TEST(DocumentEdits, EachKindSetsItsFlagsAndNoOther) {
    struct Case {
        const char* name;
        DocumentEdit kind;
        Flags set;
    };
    const std::vector<Case> cases = {
        {"score", DocumentEdit::Score, {true, true, true, true}},
        {"phone boundaries", DocumentEdit::PhoneBoundaries, {true, false, true, true}},
        {"pitch effects", DocumentEdit::PitchEffects, {true, false, false, true}},
        {"sound", DocumentEdit::Sound, {true, false, false, true}},
        {"unrendered", DocumentEdit::Unrendered, {true, false, false, false}},
        {"active voice", DocumentEdit::ActiveVoice, {false, true, true, false}},
    };
    for (const Case& test : cases) {
        VelmoraApp app;
        test::AppFlags::clear(app);
        app.document_edited(test.kind);
        EXPECT_EQ(flags_of(app), test.set) << test.name;
    }
}

// An application whose voice 4 (channel 3) is active and whose language
// engine was loaded for it. No package is installed: each load logs why, once.
void load_for_voice_four(VelmoraApp& app, const AppPaths& paths) {
    score::ScoreDocument& document = app.edit_document();
    document.cast_mut(MidiChannel(6)).language = LanguageId::from("ja");
    document.active_channel = MidiChannel(3);
    app.reload_language_engine(paths);
}

TEST(LanguageFollow, OnlyAnotherVoiceOrTheActiveVoicesLanguageReloads) {
    test::PortableData data;
    struct Case {
        const char* edit;
        std::function<void(score::ScoreDocument&)> apply;
        bool reloads;
    };
    const std::vector<Case> cases = {
        {"active language",
         [](score::ScoreDocument& d) { d.cast_mut(MidiChannel(3)).language = LanguageId::from("ja"); }, true},
        {"active language plug-in",
         [](score::ScoreDocument& d) { d.cast_mut(MidiChannel(3)).language_plugin_id = "lang.ja"; }, true},
        {"active fallbacks only",
         [](score::ScoreDocument& d) {
             d.cast_mut(MidiChannel(3)).language_fallbacks.push_back(LanguageId::from("en"));
         },
         false},
        {"another voice's language",
         [](score::ScoreDocument& d) { d.cast_mut(MidiChannel(4)).language = LanguageId::from("ja"); },
         false},
        {"another active voice", [](score::ScoreDocument& d) { d.active_channel = MidiChannel(6); }, true},
        {"the active voice's mix", [](score::ScoreDocument& d) { d.cast_mut(MidiChannel(3)).gain = 0.5f; },
         false},
    };
    for (const Case& test : cases) {
        VelmoraApp app;
        app.settings = test::test_settings(data.root.path());
        load_for_voice_four(app, AppPaths::discover());
        const std::size_t loads = app.render_progress.log.size() + (test.reloads ? 1 : 0);
        test.apply(app.edit_document());
        test::AppFlags::clear(app);
        app.document_edited(DocumentEdit::Unrendered);
        EXPECT_EQ(app.render_progress.log.size(), loads) << test.edit;
        // A load asks for a plan of the voice it was made for.
        EXPECT_EQ(app.roll_sync(), test.reloads) << test.edit;
        // Told twice, loaded once.
        app.document_edited(DocumentEdit::Unrendered);
        EXPECT_EQ(app.render_progress.log.size(), loads) << test.edit;
    }
    // An engine never loaded is left to the construction's first load.
    VelmoraApp unloaded;
    unloaded.set_active_voice(MidiChannel(6));
    EXPECT_TRUE(unloaded.render_progress.log.empty());
    EXPECT_TRUE(unloaded.plugin_attributes.empty());
}

// Voice 1 sings through the test package, voice 2 through the probe package;
// each declares its own plug-in controls, which the inspector lists.
struct ActiveVoiceRows : ::testing::Test {
    test::PortableData data;
    test_support::ImGuiHarness ui;
    std::unique_ptr<VelmoraApp> app;
    ViewportCommands commands;

    void SetUp() override {
        data.add_language_package("lang.vi.test");
        data.add_language_package("lang.vi.probe");
        app = VelmoraApp::with_settings(test::test_settings(data.root.path()), AppStart{});
        app->roll_fonts = PianoRollSurface{ui.fonts().sans, ui.fonts().phosphor};
    }
    static std::shared_ptr<const score::ScoreDocument> two_voices(MidiChannel active) {
        auto document = std::make_shared<score::ScoreDocument>();
        document->cast_mut(MidiChannel(0)).language_plugin_id = "lang.vi.test";
        document->cast_mut(MidiChannel(1)).language_plugin_id = "lang.vi.probe";
        (void)document->add_note_on_channel(0, 480, 60, MidiChannel(0));
        (void)document->add_note_on_channel(480, 960, 62, MidiChannel(1));
        document->active_channel = active;
        return document;
    }
    void frame() {
        commands = {};
        ui.frame([&](const FrameInput& input) { app->ui(input, commands); });
    }
    // A key pressed in one frame and released in the next; the status the
    // press left.
    std::string key(LogicalKey key, keybinds::KeyModifiers modifiers) {
        ui.push(KeyStroke{.key = key, .pressed = true, .modifiers = modifiers});
        frame();
        std::string status = app->status;
        ui.push(KeyStroke{.key = key, .pressed = false, .modifiers = {}});
        frame();
        return status;
    }
    // Jobs the test set off (the opened project's workspace, the models kept
    // alive) end before the application does.
    void TearDown() override { EXPECT_TRUE(test::poll_until_idle(*app)); }
    std::set<std::string> row_packages() const {
        std::set<std::string> packages;
        for (const PluginAttributeRow& row : app->plugin_attributes) {
            packages.insert(row.package_id);
        }
        return packages;
    }
    static std::string inspector_text() {
        const ImGuiWindow* inspector = voice_rail_test::window_named("inspector_scroll");
        return inspector != nullptr ? test_support::drawn_text(*inspector->DrawList, *ImGui::GetIO().Fonts)
                                    : std::string("no inspector");
    }
    // The rows, the inspector's heading and its controls are voice `n`'s.
    void expect_voice(int n, const char* step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(app->document->active_channel, MidiChannel(static_cast<std::uint8_t>(n - 1)));
        const char* package = n == 1 ? "lang.vi.test" : "lang.vi.probe";
        EXPECT_EQ(row_packages(), std::set<std::string>{package});
        frame();
        const std::string shown = inspector_text();
        EXPECT_NE(shown.find(fmt::format("Voice{}", n)), std::string::npos) << shown;
        EXPECT_EQ(shown.find("Showtestphonesplits") != std::string::npos, n == 1) << shown;
        EXPECT_EQ(shown.find("Probesplits") != std::string::npos, n == 2) << shown;
    }
};

TEST_F(ActiveVoiceRows, KeysUndoRedoOpenAndImportsLoadThePackageOfTheActiveVoice) {
    constexpr keybinds::KeyModifiers kAlt{.alt = true};
    constexpr keybinds::KeyModifiers kCtrl{.ctrl = true, .command = true};
    constexpr keybinds::KeyModifiers kCtrlShift{.ctrl = true, .shift = true, .command = true};

    // Opened with voice 2 active (the start-up document's voice sang
    // through the test package), then voice 1 chosen by key.
    app->handle_io_result(
        commands, workers::result::OpenProject{data.root / "two.velmora", two_voices(MidiChannel(1))});
    expect_voice(2, "opened");
    key(LogicalKey::Num1, kAlt);
    expect_voice(1, "voice 1 by key");

    // An edit on voice 1 (its note moved up), then voice 2 by key.
    app->selection = {app->document->notes.front().id};
    key(LogicalKey::ArrowUp, {});
    ASSERT_EQ(app->undo.undo_entries().size(), 1u);
    key(LogicalKey::Num2, kAlt);
    expect_voice(2, "voice 2 by key");

    // Undo brings back the document of voice 1 active, redo the one of voice 2.
    ASSERT_EQ(key(LogicalKey::Z, kCtrl), "Undo");
    expect_voice(1, "undo");
    ASSERT_EQ(key(LogicalKey::Z, kCtrlShift), "Redo");
    expect_voice(2, "redo");

    // A score imported into voice 1 makes it the active voice.
    workers::result::ImportScore imported;
    imported.path = data.root / "in.mid";
    imported.document = two_voices(MidiChannel(0));
    imported.target_channel = MidiChannel(0);
    app->handle_io_result(commands, std::move(imported));
    ASSERT_TRUE(test::poll_until(*app, [&] { return !app->deferred_result; }));
    expect_voice(1, "imported into voice 1");

    // The status names the voice chosen, after the engine's own.
    EXPECT_EQ(key(LogicalKey::Num2, kAlt), "Voice 2");
    expect_voice(2, "voice 2 by key again");
}

} // namespace
} // namespace editor::ui
