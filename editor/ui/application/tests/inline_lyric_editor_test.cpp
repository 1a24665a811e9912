// The inline lyric editor through the application's frame: opened by a
// double-click on a note, typed into with text and key events as the window
// delivers them, and closed by Enter, Tab, Escape, a click outside, a second
// double-click, the note's deletion or a mode switch; with the undo steps and
// change flags the host derives from it.
#include "editor/ui/application/key_dispatch.h"
#include "editor/ui/application/tests/roll_host_fixture.h"
#include "editor/ui/application/view/action_bar.h"
#include "editor/ui/piano_roll/inline_lyric_editor.h"

#include <SDL_keycode.h>
#include <SDL_scancode.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace editor::ui::test {
namespace {

struct InlineLyricEditor : RollHost {
    // Four quarter notes of voice 1 from tick 0, one row apart upwards.
    std::vector<score::NoteId> four_notes() {
        std::vector<score::NoteId> ids;
        for (std::uint32_t i = 0; i < 4; ++i) {
            ids.push_back(add(i * 480, i * 480 + 480, static_cast<std::uint8_t>(60 + i)));
        }
        show_row(61);
        return ids;
    }

    // A double-click on the note at `p`, then the frame in which the field
    // takes the keyboard.
    void open_at(Point p) {
        double_click(p);
        frame();
    }
    void type(const std::string& text) {
        ui.push(TextEntered{text});
        frame();
    }
    void key(int scancode) {
        KeyStroke stroke;
        stroke.scancode = scancode;
        stroke.pressed = true;
        ui.push(stroke);
        frame();
        stroke.pressed = false;
        ui.push(stroke);
        frame();
    }
    std::optional<std::string> lyric(score::NoteId id) const { return note(id).lyric; }
    // The middle of the action bar's button for `mode`: PushID(mode) and
    // "##mode" in the bar's left area.
    std::optional<Point> mode_button(EditorMode mode) {
        for (ImGuiWindow* window : GImGui->Windows) {
            if (!window->Active ||
                std::string_view(window->Name).find(kActionBarLeftId) == std::string_view::npos) {
                continue;
            }
            const int index = static_cast<int>(mode);
            const ImGuiID id =
                ImHashStr("##mode", 0, ImHashData(&index, sizeof index, window->IDStack.back()));
            const std::string name = window->Name;
            const auto found = ui.find_item(name.c_str(), id, [&](const FrameInput& input) {
                ViewportCommands commands;
                app.ui(input, commands);
            });
            if (found) {
                return Point{found->first, found->second};
            }
        }
        return std::nullopt;
    }
    // Whether a text field is the toolkit's active item.
    bool field_has_keyboard() const {
        const ImGuiID active = ImGui::GetActiveID();
        return active != 0 && ImGui::GetInputTextState(active) != nullptr;
    }
};

TEST_F(InlineLyricEditor, EnterWritesTheTextFromTheCursorAfterTheLastCharacter) {
    struct Case {
        const char* name;
        std::optional<std::string> stored; // the first note's lyric before
        std::string typed;
        std::vector<std::optional<std::string>> expected; // the four lyrics after
        std::size_t undo_steps;
    };
    const std::vector<Case> cases = {
        {"an empty field on a note without lyric", std::nullopt, "", {{}, {}, {}, {}}, 0},
        {"three words fill three notes", std::nullopt, "sao sáng lắm", {"sao", "sáng", "lắm", {}}, 1},
        // The cursor stands after "g", not inside the "á" (a byte count).
        {"typing goes after a multi-byte lyric", "sáng", "!", {"sáng!", {}, {}, {}}, 1},
        {"an unchanged lyric is no edit", "la", "", {"la", {}, {}, {}}, 0},
    };
    for (const Case& c : cases) {
        app.replace_document(std::make_shared<const score::ScoreDocument>());
        app.undo.clear();
        app.document_saved();
        const std::vector<score::NoteId> ids = four_notes();
        app.edit_document().find_note(ids[0])->lyric = c.stored;
        frame();

        open_at(at(240, 60));
        ASSERT_EQ(app.inspector.inline_lyric_note, ids[0]) << c.name;
        EXPECT_EQ(app.inspector.inline_lyric_text, c.stored.value_or("")) << c.name;
        EXPECT_TRUE(field_has_keyboard()) << c.name;
        if (!c.typed.empty()) {
            type(c.typed);
        }
        key(SDL_SCANCODE_RETURN);

        EXPECT_FALSE(app.inspector.inline_lyric_note) << c.name;
        EXPECT_TRUE(app.inspector.inline_lyric_text.empty()) << c.name;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            EXPECT_EQ(lyric(ids[i]), c.expected[i]) << c.name << ", note " << i;
        }
        EXPECT_EQ(app.undo.undo_entries().size(), c.undo_steps) << c.name;
        EXPECT_EQ(app.dirty(), c.undo_steps > 0) << c.name;
        if (c.undo_steps > 0) {
            app.do_undo();
            for (std::size_t i = 0; i < ids.size(); ++i) {
                EXPECT_EQ(app.document->find_note(ids[i])->lyric, i == 0 ? c.stored : std::nullopt)
                    << c.name << ": one step takes back every note, note " << i;
            }
        }
    }
}

TEST_F(InlineLyricEditor, TabMovesOnWithinTheVoiceAndClosesAfterItsLastNote) {
    const score::NoteId first = add(0, 480, 60);
    add(240, 720, 62, 1); // another voice's note in between
    const score::NoteId second = add(960, 1440, 60);
    show_row(61);

    open_at(at(240, 60));
    type("la");
    key(SDL_SCANCODE_TAB);
    frame(); // the next field takes the keyboard
    EXPECT_EQ(lyric(first), "la");
    ASSERT_EQ(app.inspector.inline_lyric_note, second);
    EXPECT_EQ(app.selection, std::set<score::NoteId>{second});
    EXPECT_TRUE(field_has_keyboard()) << "the next note's field has the keyboard";

    type("li");
    key(SDL_SCANCODE_TAB);
    EXPECT_EQ(lyric(second), "li");
    EXPECT_FALSE(app.inspector.inline_lyric_note) << "no note follows in this voice";
    EXPECT_TRUE(app.inspector.inline_lyric_text.empty());
    EXPECT_EQ(app.undo.undo_entries().size(), 2u);
    frame();
    EXPECT_FALSE(field_has_keyboard());
}

TEST_F(InlineLyricEditor, EscapeDropsTheTypedText) {
    const score::NoteId id = add(0, 480, 60);
    app.edit_document().find_note(id)->lyric = "la";
    show_row(60);
    open_at(at(240, 60));
    type(" xyz");
    EXPECT_EQ(app.inspector.inline_lyric_text, "la xyz");
    key(SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(app.inspector.inline_lyric_note);
    EXPECT_TRUE(app.inspector.inline_lyric_text.empty());
    EXPECT_EQ(lyric(id), "la");
    EXPECT_TRUE(app.undo.undo_entries().empty());
    EXPECT_FALSE(app.dirty());
}

TEST_F(InlineLyricEditor, CtrlASelectsTheWholeLyricSoThatTypingReplacesIt) {
    const score::NoteId id = add(0, 480, 60);
    app.edit_document().find_note(id)->lyric = "la";
    show_row(60);
    open_at(at(240, 60));
    // Ctrl+A as X delivers it from a quick chord: Ctrl goes down in a frame
    // of its own, then A goes down, Ctrl comes up and A comes up.
    const keybinds::KeyModifiers ctrl{.ctrl = true, .command = true};
    ui.push(KeyStroke{std::nullopt, SDLK_LCTRL, SDL_SCANCODE_LCTRL, true, false, ctrl});
    frame();
    ui.push(KeyStroke{keybinds::LogicalKey::A, SDLK_a, SDL_SCANCODE_A, true, false, ctrl});
    ui.push(KeyStroke{std::nullopt, SDLK_LCTRL, SDL_SCANCODE_LCTRL, false, false, {}});
    ui.push(KeyStroke{keybinds::LogicalKey::A, SDLK_a, SDL_SCANCODE_A, false, false, {}});
    while (ui.has_pending_input()) {
        frame();
    }
    EXPECT_EQ(app.selection, std::set<score::NoteId>{id}) << "the field had the chord, not the roll";
    type("mi");
    key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(lyric(id), "mi");
}

TEST_F(InlineLyricEditor, ADoubleClickOnAnotherNoteCommitsOnTheSameOneResets) {
    // A long note and a short one after it: the field covers the long one
    // only up to 55% of the grid's width.
    const PixelRect& grid = app.roll.grid_area;
    const auto tick_at = [&](float share) {
        return static_cast<std::uint32_t>(share * (grid.right - grid.left) / app.roll.zoom);
    };
    const score::NoteId a = add(0, tick_at(0.8f), 60);
    const score::NoteId b = add(tick_at(0.8f), tick_at(0.95f), 64);
    show_row(62);
    open_at(at(240, 60));
    type("mo");

    // The same note, beyond the field: the typed text gives way to the
    // stored lyric (none), and nothing is written.
    open_at(at(tick_at(0.7f), 60));
    EXPECT_EQ(app.inspector.inline_lyric_note, a);
    EXPECT_EQ(app.inspector.inline_lyric_text, "");
    EXPECT_FALSE(lyric(a));
    EXPECT_TRUE(app.undo.undo_entries().empty());

    type("ba");
    open_at(at(tick_at(0.875f), 64));
    EXPECT_EQ(lyric(a), "ba");
    EXPECT_EQ(app.inspector.inline_lyric_note, b);
    EXPECT_EQ(app.selection, std::set<score::NoteId>{b});
    EXPECT_EQ(app.undo.undo_entries().size(), 1u);
    type("bi");
    key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(lyric(b), "bi");
    EXPECT_EQ(app.undo.undo_entries().size(), 2u);
}

TEST_F(InlineLyricEditor, ANoteDeletedMeanwhileClosesTheEditorSilently) {
    const score::NoteId gone = add(0, 480, 60);
    const score::NoteId other = add(960, 1440, 60);
    show_row(60);
    open_at(at(240, 60));
    type("la li");
    app.edit_document().remove_notes(std::set<score::NoteId>{gone});
    app.document_saved();
    frame();
    EXPECT_FALSE(app.inspector.inline_lyric_note);
    EXPECT_TRUE(app.inspector.inline_lyric_text.empty());
    EXPECT_FALSE(lyric(other)) << "the words went nowhere";
    EXPECT_TRUE(app.undo.undo_entries().empty());
    EXPECT_FALSE(app.dirty());
}

TEST_F(InlineLyricEditor, AClickOutsideCommitsOnlyAfterTheGraceFrames) {
    // The double-click's last frame counts the grace down from 6 to 5; the
    // frame that brings it to 0 is the first in which a lost keyboard or a
    // click outside commits. A click is a press frame and a release frame.
    struct Case {
        int idle_frames; // between the opening and the click's press
        bool commits;
    };
    for (const Case c : {Case{0, false}, Case{2, false}, Case{3, true}, Case{12, true}}) {
        app.replace_document(std::make_shared<const score::ScoreDocument>());
        app.undo.clear();
        app.inspector.inline_lyric_note.reset(); // left open by a click within the grace
        const score::NoteId id = add(0, 480, 60);
        show_row(60);
        double_click(at(240, 60));
        app.inspector.inline_lyric_text = "la";
        for (int i = 0; i < c.idle_frames; ++i) {
            frame();
        }
        click(at(3000, 64)); // empty canvas
        EXPECT_EQ(lyric(id).has_value(), c.commits) << c.idle_frames << " idle frames";
        EXPECT_EQ(app.inspector.inline_lyric_note.has_value(), !c.commits) << c.idle_frames << " idle frames";
        EXPECT_EQ(app.undo.undo_entries().size(), c.commits ? 1u : 0u) << c.idle_frames << " idle frames";
    }
}

TEST_F(InlineLyricEditor, APressThatTakesTheKeyboardWritesWhenItEnds) {
    // A box drawn on empty canvas: the press takes the keyboard from the
    // field, the lyric is written when the button comes up, not before.
    const score::NoteId id = add(0, 480, 60);
    show_row(60);
    open_at(at(240, 60));
    type("la");
    for (int i = 0; i < kLyricOpenGraceFrames; ++i) {
        frame();
    }
    move(at(2000, 64));
    press(at(2000, 64));
    EXPECT_FALSE(lyric(id)) << "not while the button is down";
    EXPECT_EQ(app.inspector.inline_lyric_note, id);
    move(at(2400, 66));
    move(at(2800, 68));
    EXPECT_FALSE(lyric(id));
    release(at(2800, 68));
    EXPECT_EQ(lyric(id), "la");
    EXPECT_FALSE(app.inspector.inline_lyric_note);
    EXPECT_EQ(app.undo.undo_entries().size(), 1u);
}

TEST_F(InlineLyricEditor, AModeSwitchClosesTheEditorWithoutWriting) {
    // The key binding's dispatch (the keys rest while the field is open, so
    // it is called directly) and a click on the action bar's selector, whose
    // press takes the keyboard from the field.
    struct Case {
        EditorMode mode;
        bool by_key;
    };
    for (const Case c : {Case{EditorMode::Timing, false}, Case{EditorMode::Pitch, false},
                         Case{EditorMode::Timing, true}, Case{EditorMode::Pitch, true}}) {
        const std::string where =
            fmt::format("{} by {}", editor_mode_name(c.mode), c.by_key ? "key" : "click");
        app.replace_document(std::make_shared<const score::ScoreDocument>());
        app.undo.clear();
        app.set_mode(EditorMode::Plan);
        const score::NoteId id = add(0, 480, 60);
        show_row(60);
        open_at(at(240, 60));
        type("la");
        for (int i = 0; i < kLyricOpenGraceFrames; ++i) {
            frame();
        }
        ASSERT_TRUE(field_has_keyboard()) << where;
        if (c.by_key) {
            KeyGestures keys;
            keys.pressed[keybinds::index_of(c.mode == EditorMode::Timing ? keybinds::KeyAction::ModeTiming
                                                                         : keybinds::KeyAction::ModePitch)] =
                true;
            ViewportCommands commands;
            dispatch_key_actions(app, keys, false, 1280, commands);
        } else {
            const std::optional<Point> button = mode_button(c.mode);
            ASSERT_TRUE(button) << where;
            click(*button);
        }
        frame(); // the field, no longer drawn, lets go of the keyboard
        frame();
        EXPECT_EQ(app.mode, c.mode) << where;
        EXPECT_FALSE(app.inspector.inline_lyric_note) << where;
        EXPECT_TRUE(app.inspector.inline_lyric_text.empty()) << where;
        EXPECT_FALSE(lyric(id)) << where;
        EXPECT_TRUE(app.undo.undo_entries().empty()) << where;
        EXPECT_FALSE(app.dirty()) << where;
        EXPECT_FALSE(field_has_keyboard()) << where;
    }
}

} // namespace
} // namespace editor::ui::test
