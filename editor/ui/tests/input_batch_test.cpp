// Input batching and its feed into the toolkit, on a headless context with
// the real fonts: what a widget sees of scripted clicks, drags and keys.
#include "editor/ui/platform/input_batch.h"

#include "editor/ui/test_support/imgui_harness.h"

#include <SDL_keycode.h>
#include <SDL_scancode.h>
#include <gtest/gtest.h>
#include <imgui.h>

namespace {

using editor::ui::FrameInput;
using editor::ui::PointerButton;
using editor::ui::PointerButtonEvent;

// A button at the window's top left corner: (8, 8) is inside it.
bool button_frame(test_support::ImGuiHarness& ui) {
    bool clicked = false;
    ui.frame([&](const FrameInput&) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        clicked = ImGui::Button("target", ImVec2(200, 100));
        ImGui::End();
    });
    return clicked;
}

std::vector<PointerButtonEvent> button_events(const FrameInput& input) {
    std::vector<PointerButtonEvent> events;
    for (const auto& event : input.events) {
        if (const auto* button = std::get_if<PointerButtonEvent>(&event)) {
            events.push_back(*button);
        }
    }
    return events;
}

TEST(InputBatch, PressAndReleaseQueuedTogetherReachTheWidgetAsAClick) {
    test_support::ImGuiHarness ui;
    ui.move_to(50, 40);
    button_frame(ui); // the pointer hovers the button first
    ui.press(PointerButton::Primary, 50, 40);
    ui.release(PointerButton::Primary, 50, 40);
    ui.push(editor::ui::TextEntered{"a"});
    ASSERT_FALSE(button_frame(ui)); // the press alone
    ASSERT_TRUE(ui.has_pending_input());
    EXPECT_TRUE(button_frame(ui)); // the release, with the text after it
    EXPECT_FALSE(ui.has_pending_input());
}

TEST(InputBatch, EachFrameTakesOneChangePerButtonAndKeepsTheOrder) {
    editor::ui::InputBatcher batch;
    // A double click and a right click queued within one frame.
    batch.push(PointerButtonEvent{PointerButton::Primary, true, 1, 10, 10});
    batch.push(PointerButtonEvent{PointerButton::Secondary, true, 1, 10, 10});
    batch.push(PointerButtonEvent{PointerButton::Primary, false, 1, 10, 10});
    batch.push(PointerButtonEvent{PointerButton::Secondary, false, 1, 10, 10});
    batch.push(PointerButtonEvent{PointerButton::Primary, true, 2, 10, 10});
    batch.push(PointerButtonEvent{PointerButton::Primary, false, 2, 10, 10});

    struct Expected {
        std::vector<std::pair<PointerButton, bool>> changes;
        std::vector<std::uint8_t> clicks;
        bool primary_down;
    };
    const std::vector<Expected> frames = {
        {{{PointerButton::Primary, true}, {PointerButton::Secondary, true}}, {1, 1}, true},
        {{{PointerButton::Primary, false}, {PointerButton::Secondary, false}}, {1, 1}, false},
        {{{PointerButton::Primary, true}}, {2}, true},
        {{{PointerButton::Primary, false}}, {2}, false},
    };
    for (std::size_t f = 0; f < frames.size(); ++f) {
        SCOPED_TRACE(f);
        const FrameInput input = batch.next_frame();
        const auto events = button_events(input);
        ASSERT_EQ(events.size(), frames[f].changes.size());
        for (std::size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].button, frames[f].changes[i].first);
            EXPECT_EQ(events[i].pressed, frames[f].changes[i].second);
            EXPECT_EQ(events[i].clicks, frames[f].clicks[i]);
        }
        EXPECT_EQ(input.buttons_down[0], frames[f].primary_down);
    }
    EXPECT_FALSE(batch.has_pending());
    EXPECT_TRUE(batch.next_frame().events.empty());
}

// A drag queued while a frame was drawn: each frame that takes a press or a
// release has the pointer where the button changed; the moves come after.
TEST(InputBatch, MovesAfterAButtonChangeWaitForTheNextFrame) {
    editor::ui::InputBatcher batch;
    batch.push(editor::ui::PointerMoved{10, 10});
    batch.push(PointerButtonEvent{PointerButton::Primary, true, 1, 10, 10});
    batch.push(editor::ui::PointerMoved{40, 10});
    batch.push(editor::ui::PointerMoved{80, 10});
    batch.push(PointerButtonEvent{PointerButton::Primary, false, 1, 80, 10});
    batch.push(editor::ui::PointerMoved{200, 50});

    struct Expected {
        std::size_t events;
        float pointer_x;
        bool primary_down;
    };
    const Expected frames[] = {{2, 10, true}, {3, 80, false}, {1, 200, false}};
    for (std::size_t f = 0; f < std::size(frames); ++f) {
        SCOPED_TRACE(f);
        const FrameInput input = batch.next_frame();
        EXPECT_EQ(input.events.size(), frames[f].events);
        EXPECT_EQ(input.pointer_x, frames[f].pointer_x);
        EXPECT_EQ(input.buttons_down[0], frames[f].primary_down);
    }
    EXPECT_FALSE(batch.has_pending());
}

TEST(InputBatch, ToolkitSeesTheDoubleClickOnTheSecondPress) {
    test_support::ImGuiHarness ui;
    ui.move_to(50, 40);
    ui.frame();
    ui.press(PointerButton::Primary, 50, 40, 1);
    ui.release(PointerButton::Primary, 50, 40, 1);
    ui.press(PointerButton::Primary, 50, 40, 2);
    ui.release(PointerButton::Primary, 50, 40, 2);
    std::vector<bool> double_clicked;
    while (ui.has_pending_input()) {
        ui.frame([&](const FrameInput&) { double_clicked.push_back(ImGui::IsMouseDoubleClicked(0)); });
    }
    EXPECT_EQ(double_clicked, (std::vector<bool>{false, false, true, false}));
}

TEST(InputBatch, KeyPressedAndReleasedInOneFrameIsSeenDown) {
    test_support::ImGuiHarness ui;
    editor::ui::KeyStroke down{
        editor::keybinds::LogicalKey::Delete, SDLK_DELETE, SDL_SCANCODE_DELETE, true, false,
        {.ctrl = true, .command = true}};
    editor::ui::KeyStroke up = down;
    up.pressed = false;
    // Caps Lock with Ctrl already held: the frame's modifiers stay the same.
    editor::ui::KeyStroke unnamed{std::nullopt, SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK,
                                  true,         false,         down.modifiers};
    ui.push(unnamed);
    ui.push(down);
    ui.push(up);
    bool seen = false;
    FrameInput first = ui.frame([&](const FrameInput&) { seen = ImGui::IsKeyPressed(SDL_SCANCODE_DELETE); });
    EXPECT_TRUE(seen);
    EXPECT_TRUE(first.modifiers.ctrl);
    // The key map reads the named keys only, as its own records.
    EXPECT_EQ(editor::ui::key_events(first),
              (std::vector<editor::keybinds::KeyEvent>{
                  {editor::keybinds::LogicalKey::Delete, true, false, down.modifiers}}));
    FrameInput second = ui.frame([&](const FrameInput&) { seen = ImGui::IsKeyDown(SDL_SCANCODE_DELETE); });
    EXPECT_FALSE(seen);
    EXPECT_EQ(editor::ui::key_events(second),
              (std::vector<editor::keybinds::KeyEvent>{
                  {editor::keybinds::LogicalKey::Delete, false, false, down.modifiers}}));
}

TEST(InputBatch, AChordWhoseModifierComesUpFirstIsSeenWithTheModifier) {
    using editor::ui::KeyStroke;
    const editor::keybinds::KeyModifiers ctrl{.ctrl = true, .command = true};
    test_support::ImGuiHarness ui;
    // Ctrl+A as X delivers a quick chord: Ctrl goes down in a frame of its
    // own, then A goes down, Ctrl comes up and A comes up.
    ui.push(KeyStroke{std::nullopt, SDLK_LCTRL, SDL_SCANCODE_LCTRL, true, false, ctrl});
    ui.frame();
    ui.push(KeyStroke{editor::keybinds::LogicalKey::A, SDLK_a, SDL_SCANCODE_A, true, false, ctrl});
    ui.push(KeyStroke{std::nullopt, SDLK_LCTRL, SDL_SCANCODE_LCTRL, false, false, {}});
    ui.push(KeyStroke{editor::keybinds::LogicalKey::A, SDLK_a, SDL_SCANCODE_A, false, false, {}});
    bool chord = false;
    const FrameInput first = ui.frame(
        [&](const FrameInput&) { chord = ImGui::IsKeyPressed(SDL_SCANCODE_A) && ImGui::GetIO().KeyCtrl; });
    EXPECT_TRUE(chord);
    EXPECT_TRUE(first.modifiers.ctrl);
    const FrameInput second = ui.frame([&](const FrameInput&) { chord = ImGui::IsKeyDown(SDL_SCANCODE_A); });
    EXPECT_FALSE(chord);
    EXPECT_FALSE(second.modifiers.ctrl);
    EXPECT_FALSE(ui.has_pending_input());
}

// Whether the toolkit calls a held press a drag after the pointer moved by
// (dx, dy): up to 8 points it is still a click.
TEST(InputBatch, DragStartsAtEightPoints) {
    struct Case {
        float dx;
        float dy;
        bool dragging;
    };
    // Positions are whole points (the toolkit floors them): -7.9 is -8.
    const Case cases[] = {
        {0, 0, false}, {7, 0, false}, {5, 6, false}, {0, -7, false},
        {8, 0, true},  {-8, 0, true}, {6, 6, true},  {0, 30, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        test_support::ImGuiHarness ui;
        ui.move_to(100, 100);
        ui.frame();
        ui.press(PointerButton::Primary, 100, 100);
        ui.frame();
        ui.move_to(100 + c.dx, 100 + c.dy);
        bool dragging = false;
        ui.frame([&](const FrameInput&) { dragging = ImGui::IsMouseDragging(ImGuiMouseButton_Left); });
        EXPECT_EQ(dragging, c.dragging);
        // Released there, the button still takes a small move as a click.
        ui.release(PointerButton::Primary, 100 + c.dx, 100 + c.dy);
        bool released_as_click = false;
        ui.frame([&](const FrameInput&) {
            released_as_click =
                ImGui::IsMouseReleased(0) && ImGui::GetIO().MouseDragMaxDistanceSqr[0] < 64.0f;
        });
        EXPECT_EQ(released_as_click, !c.dragging);
    }
}

TEST(InputBatch, CopyAndPasteComeFromCtrlCAndCtrlV) {
    struct Case {
        std::int32_t keycode;
        editor::keybinds::KeyModifiers modifiers;
        bool pressed;
        bool repeat;
        int expected; // 0 nothing, 1 copy, 2 paste
    };
    const Case cases[] = {
        {SDLK_c, {.ctrl = true}, true, false, 1},
        {SDLK_v, {.ctrl = true}, true, false, 2},
        {SDLK_c, {.ctrl = true, .shift = true}, true, false, 1},
        {SDLK_c, {}, true, false, 0},
        {SDLK_c, {.ctrl = true}, false, false, 0},
        {SDLK_v, {.ctrl = true}, true, true, 0},
        {SDLK_c, {.alt = true, .ctrl = true}, true, false, 0},
        {SDLK_x, {.ctrl = true}, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.keycode << " ctrl " << c.modifiers.ctrl << " pressed " << c.pressed);
        int reads = 0;
        auto event = editor::ui::clipboard_event(
            editor::ui::KeyStroke{std::nullopt, c.keycode, 0, c.pressed, c.repeat, c.modifiers}, [&] {
                ++reads;
                return std::string("pasted ✓");
            });
        if (c.expected == 0) {
            EXPECT_FALSE(event.has_value());
        } else if (c.expected == 1) {
            ASSERT_TRUE(event.has_value());
            EXPECT_TRUE(std::holds_alternative<editor::ui::CopyRequested>(*event));
        } else {
            ASSERT_TRUE(event.has_value());
            ASSERT_TRUE(std::holds_alternative<editor::ui::PasteRequested>(*event));
            EXPECT_EQ(std::get<editor::ui::PasteRequested>(*event).text, "pasted ✓");
        }
        EXPECT_EQ(reads, c.expected == 2 ? 1 : 0); // the clipboard is read for a paste only
    }
}

} // namespace
