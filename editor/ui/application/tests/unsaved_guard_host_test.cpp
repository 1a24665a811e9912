// The close request and the unsaved-changes question: the guard's decisions
// as tables, and sequences through whole frames of the application with the
// real modal, the toolkit's Escape and backdrop clicks, and a save on the
// real task lanes that ends in the pending Quit.
#include "editor/project/project_files.h"
#include "editor/project/tests/project_world.h"
#include "editor/ui/application/tests/app_fixture.h"
#include "editor/ui/application/unsaved_guard_host.h"
#include "editor/ui/test_support/imgui_harness.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace editor::ui {
namespace {

// An empty optional, spelled once so that table rows can say "no action pending" or "nothing to
// run".
constexpr std::optional<AppAction> kNoAction;

// One row for guard_close_request: the guard and the dirty flag go in, the new guard and the hold
// decision come out. In a guard's braces the first value is the waiting action and the second
// tells whether a save is under way.
struct CloseCase {
    const char* name;
    bool dirty;
    UnsavedGuard before;
    UnsavedGuard after;
    // True when the window's close must be held back because the question still has to be asked.
    bool cancel_close;
};

// A close is held only when edits exist and Quit is not already the pending action; in each held
// row the action becomes Quit. The saving flag survives that change: {OpenProject, true} becomes
// {Quit, true}, so a save already running now ends in quitting instead of opening. With nothing
// unsaved the guard passes through untouched, even with New waiting.
TEST(UnsavedGuardClose, AHeldBackCloseAlwaysLeavesQuitPending) {
    const CloseCase cases[] = {
        {"nothing unsaved", false, {kNoAction, false}, {kNoAction, false}, false},
        {"nothing unsaved, New waiting",
         false,
         {AppAction::NewProject, false},
         {AppAction::NewProject, false},
         false},
        {"unsaved, nothing pending", true, {kNoAction, false}, {AppAction::Quit, false}, true},
        {"unsaved, Quit asked already", true, {AppAction::Quit, false}, {AppAction::Quit, false}, false},
        {"unsaved, Quit saving", true, {AppAction::Quit, true}, {AppAction::Quit, true}, false},
        // A close while another action waits must not drop the edits.
        {"unsaved, New waiting", true, {AppAction::NewProject, false}, {AppAction::Quit, false}, true},
        {"unsaved, Open waiting", true, {AppAction::OpenProject, false}, {AppAction::Quit, false}, true},
        {"unsaved, Open saving", true, {AppAction::OpenProject, true}, {AppAction::Quit, true}, true},
        {"unsaved, reference import waiting",
         true,
         {AppAction::ImportReference, false},
         {AppAction::Quit, false},
         true},
        {"unsaved, compaction waiting",
         true,
         {AppAction::CompactProject, false},
         {AppAction::Quit, false},
         true},
    };
    for (const CloseCase& c : cases) {
        const GuardCloseStep step = guard_close_request(c.before, c.dirty);
        EXPECT_EQ(step.guard, c.after) << c.name;
        EXPECT_EQ(step.cancel_close, c.cancel_close) << c.name;
    }
}

// One row for guard_answer. The answer is empty when the question got no reply, and then the guard
// must come back unchanged with nothing to do.
struct AnswerCase {
    const char* name;
    UnsavedGuard before;
    std::optional<UnsavedChoice> answer;
    UnsavedGuard after;
    // Whether the caller must start a save now, which differs from the saving flag inside the
    // guard: "save while saving" keeps the flag true but expects false here, so a second save is
    // not started.
    bool save;
    // The action to carry out at once with the edits dropped; set only by a Discard while no save
    // is running.
    std::optional<AppAction> discard_and_run;
};

// A running save changes what the answers do. Discard is ignored, since the edits are already
// being written, while Cancel still empties the guard, so the waiting action is forgotten. Save
// with nothing pending does nothing, because there would be no action to follow it.
TEST(UnsavedGuardAnswer, SaveKeepsTheActionDiscardRunsItCancelEmpties) {
    const AnswerCase cases[] = {
        {"no answer", {AppAction::Quit, false}, std::nullopt, {AppAction::Quit, false}, false, kNoAction},
        {"save",
         {AppAction::NewProject, false},
         UnsavedChoice::Save,
         {AppAction::NewProject, true},
         true,
         kNoAction},
        {"save while saving",
         {AppAction::NewProject, true},
         UnsavedChoice::Save,
         {AppAction::NewProject, true},
         false,
         kNoAction},
        {"discard",
         {AppAction::OpenProject, false},
         UnsavedChoice::Discard,
         {kNoAction, false},
         false,
         AppAction::OpenProject},
        {"discard while saving",
         {AppAction::Quit, true},
         UnsavedChoice::Discard,
         {AppAction::Quit, true},
         false,
         kNoAction},
        {"cancel", {AppAction::Quit, false}, UnsavedChoice::Cancel, {kNoAction, false}, false, kNoAction},
        {"cancel while saving",
         {AppAction::Quit, true},
         UnsavedChoice::Cancel,
         {kNoAction, false},
         false,
         kNoAction},
        {"nothing pending", {kNoAction, false}, UnsavedChoice::Save, {kNoAction, false}, false, kNoAction},
    };
    for (const AnswerCase& c : cases) {
        const GuardAnswerStep step = guard_answer(c.before, c.answer);
        EXPECT_EQ(step.guard, c.after) << c.name;
        EXPECT_EQ(step.save, c.save) << c.name;
        EXPECT_EQ(step.discard_and_run, c.discard_and_run) << c.name;
    }
}

// Whole frames of an application with unsaved edits.
struct UnsavedGuardFrames : ::testing::Test, test::AppWithFrames {
    // Overwritten by each call of frame(), so a test that spans several frames has to collect it
    // after each one.
    bool escape_after_guard = false; // seen by a widget drawn after the frame

    // The added note and document_edited make the document dirty, which these tests rely on: with
    // a clean document a close request would pass without a question.
    void SetUp() override {
        app.edit_document().add_note_on_channel(0, 480, 60, score::MidiChannel(0));
        app.document_edited(DocumentEdit::Unrendered);
        // The window has run before the first close request: its panels
        // exist when the modal first appears.
        frame();
    }
    // Each call starts from fresh commands, so what it returns was asked for in this frame alone.
    // The Escape check runs inside the same callback, after app.ui, because it has to see the key
    // as a later widget of that frame would.
    ViewportCommands frame() {
        ViewportCommands commands;
        ui.frame([&](const FrameInput& input) {
            app.ui(input, commands);
            escape_after_guard = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
        });
        return commands;
    }
    ViewportCommands close_request() {
        ui.push(CloseRequested{});
        return frame();
    }
    // Queues the press and then the release without running a frame; the caller runs frames until
    // the harness has no input left.
    void escape() {
        ui.push(KeyStroke{keybinds::LogicalKey::Escape, 27, 41, true, false, {}});
        ui.push(KeyStroke{keybinds::LogicalKey::Escape, 27, 41, false, false, {}});
    }
    // Whether the last frame drew the question about `action` (the drawn
    // text has no spaces).
    bool question_shown(AppAction action) const {
        // Looks for the first 12 bytes of the question, in the language of the settings, with
        // blanks and line breaks removed so that wrapping cannot split the match. The comparison
        // is bytewise, so a cut inside a multibyte character does no harm.
        std::string body = unsaved_dialog_texts(app.settings.language, action).body;
        std::erase(body, ' ');
        std::erase(body, '\n');
        std::string drawn = ui.drawn_text();
        std::erase(drawn, '\n');
        return drawn.find(body.substr(0, 12)) != std::string::npos;
    }
};

// The first close finds an empty guard and leaves Quit in it; the second finds Quit there and is
// let through, although the edits are still unsaved.
TEST_F(UnsavedGuardFrames, TheFirstCloseAsksTheSecondCloses) {
    const ViewportCommands first = close_request();
    EXPECT_TRUE(first.cancel_close);
    EXPECT_FALSE(first.close);
    EXPECT_EQ(app.pending_confirm, AppAction::Quit);
    frame();
    EXPECT_TRUE(question_shown(AppAction::Quit)) << ui.drawn_text();

    const ViewportCommands second = close_request();
    EXPECT_FALSE(second.cancel_close) << "asked twice: the window closes";
    EXPECT_EQ(app.pending_confirm, AppAction::Quit);
}

TEST_F(UnsavedGuardFrames, AWindowFirstShownInTheQuestionsFirstFrameGoesBehindIt) {
    // A tooltip or dialog appearing in the very frame of the close request.
    ui.push(CloseRequested{});
    ViewportCommands commands;
    // The late window begins after app.ui in the same callback, so it is created after the guard's
    // modal and would normally land in front of it.
    ui.frame([&](const FrameInput& input) {
        app.ui(input, commands);
        ImGui::Begin("appearing late");
        ImGui::TextUnformatted("late");
        ImGui::End();
    });
    ASSERT_EQ(app.pending_confirm, AppAction::Quit);
    const ImVector<ImGuiWindow*>& order = ImGui::GetCurrentContext()->Windows; // back to front
    const auto place = [&](const char* name) {
        return std::find(order.begin(), order.end(), ImGui::FindWindowByName(name)) - order.begin();
    };
    // A smaller index means further back in the display order.
    EXPECT_LT(place("appearing late"), place("velmora_unsaved_guard"));
}

TEST_F(UnsavedGuardFrames, AQuestionSettledElsewhereLetsTheWindowGo) {
    app.pending_confirm = AppAction::NewProject;
    app.confirm_saving = true;
    frame();
    frame();
    ASSERT_NE(ImGui::GetTopMostPopupModal(), nullptr);
    // The save's result ran the action and emptied the guard.
    app.pending_confirm.reset();
    // The two fields form one guard and are cleared together, as no save may be marked as running
    // without an action to follow it.
    app.confirm_saving = false;
    frame();
    frame();
    EXPECT_EQ(ImGui::GetTopMostPopupModal(), nullptr) << "nothing blocks or dims the window";
    // The modal check sees only modal windows; an empty stack also rules out a popup of another
    // kind left open.
    EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 0);
}

TEST_F(UnsavedGuardFrames, ACloseWhileNewOrOpenWaitsBecomesAQuitQuestion) {
    for (const AppAction waiting : {AppAction::NewProject, AppAction::OpenProject}) {
        app.pending_confirm = waiting;
        frame(); // the modal sizes itself unseen in its first frame
        frame();
        EXPECT_TRUE(question_shown(waiting)) << ui.drawn_text();
        const ViewportCommands held = close_request();
        EXPECT_TRUE(held.cancel_close) << "the edits are not lost unasked";
        EXPECT_EQ(app.pending_confirm, AppAction::Quit);
        EXPECT_TRUE(app.dirty());
        frame();
        EXPECT_TRUE(question_shown(AppAction::Quit)) << ui.drawn_text();
        EXPECT_FALSE(close_request().cancel_close);
        // Empties the guard and runs a frame, so the next action starts with its own question.
        app.pending_confirm.reset();
        frame();
    }
}

TEST_F(UnsavedGuardFrames, EscapeAndABackdropClickCancelUnlessASaveIsUnderWay) {
    struct Gesture {
        const char* name;
        std::function<void()> make;
    };
    const Gesture gestures[] = {
        {"escape", [&] { escape(); }},
        {"backdrop click", [&] { ui.click(40, 600); }},
    };
    for (const Gesture& gesture : gestures) {
        for (const bool saving : {true, false}) {
            app.pending_confirm = AppAction::Quit;
            app.confirm_saving = saving;
            frame();
            gesture.make();
            bool escape_passed = false;
            // Press and release may be spread over several frames, so the loop drains them and
            // remembers whether Escape got past the modal in any one.
            while (ui.has_pending_input()) {
                frame();
                escape_passed = escape_passed || escape_after_guard;
            }
            frame();
            EXPECT_FALSE(escape_passed) << gesture.name << ": the modal keeps its Escape";
            // By the answer table a Cancel would empty the guard even during a save, so here the
            // gesture must not arrive as a Cancel at all.
            if (saving) {
                EXPECT_EQ(app.pending_confirm, AppAction::Quit) << gesture.name << " while saving";
                EXPECT_TRUE(app.confirm_saving) << gesture.name;
            } else {
                EXPECT_FALSE(app.pending_confirm) << gesture.name;
                EXPECT_FALSE(app.confirm_saving) << gesture.name;
                EXPECT_TRUE(app.dirty()) << gesture.name;
            }
            app.pending_confirm.reset();
            app.confirm_saving = false;
            frame();
        }
    }
}

// Were the document still dirty, the emptied guard would treat the reported close as a first
// request and hold it again.
TEST_F(UnsavedGuardFrames, DiscardOnQuitClearsTheEditsSoItsCloseIsNotHeldAgain) {
    app.pending_confirm = AppAction::Quit;
    ViewportCommands commands;
    apply_guard_answer(app, commands, UnsavedChoice::Discard);
    EXPECT_TRUE(commands.close);
    EXPECT_FALSE(app.dirty());
    EXPECT_FALSE(app.pending_confirm);
    // The close the window reports back goes through.
    apply_close_request(app, commands);
    EXPECT_FALSE(commands.cancel_close);
    EXPECT_FALSE(app.pending_confirm);
}

// This fixture starts no worker. guard_answer alone would mark the guard as saving, so the host
// has to leave the flag false when the save cannot start; otherwise the question would wait for a
// result that never comes.
TEST_F(UnsavedGuardFrames, ASaveTheLanesRefuseLeavesTheQuestionOpen) {
    app.pending_confirm = AppAction::Quit;
    ViewportCommands commands;
    apply_guard_answer(app, commands, UnsavedChoice::Save); // no lanes run
    EXPECT_EQ(app.status, "Background worker unavailable");
    EXPECT_FALSE(app.confirm_saving) << "no save is under way";
    EXPECT_EQ(app.pending_confirm, AppAction::Quit);
    EXPECT_TRUE(app.dirty());
    EXPECT_FALSE(commands.close);
}

TEST_F(UnsavedGuardFrames, DiscardOnNewStartsAnEmptyProject) {
    app.pending_confirm = AppAction::NewProject;
    ViewportCommands commands;
    apply_guard_answer(app, commands, UnsavedChoice::Discard);
    EXPECT_FALSE(commands.close);
    EXPECT_FALSE(app.dirty());
    EXPECT_FALSE(app.pending_confirm);
    EXPECT_TRUE(app.document->notes.empty());
}

TEST(UnsavedGuardSave, SaveFromTheQuestionWritesTheProjectThenQuits) {
    project::test::ProjectWorld world;
    const std::filesystem::path file = world.projects() / "kept.velmora";
    score::ScoreDocument saved;
    saved.name = "kept";
    // The file starts without notes, so the single note found on reopening can only come from the
    // save under test.
    ASSERT_TRUE(project::save(file, saved, 1));

    test_support::ImGuiHarness ui;
    VelmoraApp app;
    app.roll_fonts = PianoRollSurface{ui.fonts().sans, ui.fonts().phosphor};
    app.io = workers::IoWorker::spawn();
    app.project_path = file;
    app.workspace_path = AppPaths::discover().saved_workspace_project_path(file);
    app.edit_document().name = "kept";
    app.edit_document().add_note_on_channel(0, 480, 62, score::MidiChannel(0));
    app.document_edited(DocumentEdit::Unrendered);
    ViewportCommands commands;
    ui.frame([&](const FrameInput& input) { app.ui(input, commands); });
    ui.push(CloseRequested{});
    ui.frame([&](const FrameInput& input) { app.ui(input, commands); });
    ASSERT_TRUE(commands.cancel_close);

    ViewportCommands answered;
    // Only starts the save; the result arrives in a later frame, which is why Quit is still
    // pending here.
    apply_guard_answer(app, answered, UnsavedChoice::Save);
    EXPECT_TRUE(app.confirm_saving);
    EXPECT_EQ(app.pending_confirm, AppAction::Quit);
    EXPECT_EQ(app.status, "Saving...");

    // Frames run until the save's result carries out the Quit.
    bool closed = false;
    // The deadline turns a save that never reports back into a failed check instead of an endless
    // loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (!closed && std::chrono::steady_clock::now() < deadline) {
        ViewportCommands later;
        ui.frame([&](const FrameInput& input) { app.ui(input, later); });
        closed = later.close;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(closed) << app.status;
    EXPECT_FALSE(app.confirm_saving);
    EXPECT_FALSE(app.pending_confirm);
    EXPECT_FALSE(app.dirty());
    auto reopened = project::open(file);
    ASSERT_TRUE(reopened) << reopened.error().text();
    EXPECT_EQ(reopened->document.notes.size(), 1u);
}

} // namespace
} // namespace editor::ui
