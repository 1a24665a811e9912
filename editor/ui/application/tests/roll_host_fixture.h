// Driving the application's frame headless with pointer input on the piano
// roll: notes placed by tick and pitch, pointer positions computed from the
// roll's own geometry of the last frame, and clicks and drags spread over
// frames the way the window delivers them.
#pragma once

#include "editor/ui/application/tests/app_fixture.h"
#include "editor/ui/piano_roll/canvas_layout.h"
#include "editor/ui/piano_roll/interaction_geometry.h"
#include "editor/ui/test_support/imgui_harness.h"

#include <SDL_scancode.h>
#include <gtest/gtest.h>

namespace editor::ui::test {

struct Point {
    float x = 0;
    float y = 0;
};

struct RollHost : ::testing::Test {
    PortableData data;
    ManualClock clock;
    test_support::ImGuiHarness ui;
    VelmoraApp app;

    void SetUp() override {
        app.clock = clock.function();
        app.settings = test_settings(data.root.path());
        app.settings_save.saved = app.settings;
        app.roll_fonts = PianoRollSurface{ui.fonts().sans, ui.fonts().phosphor};
        frame(); // the first layout
        frame();
    }

    ViewportCommands frame() {
        ViewportCommands commands;
        ui.frame([&](const FrameInput& input) { app.ui(input, commands); });
        return commands;
    }

    score::NoteId add(std::uint32_t start, std::uint32_t end, std::uint8_t midi, std::uint8_t channel = 0) {
        const auto id =
            app.edit_document().add_note_on_channel(start, end, midi, score::MidiChannel(channel));
        EXPECT_TRUE(id.has_value());
        app.roll.note_order_dirty = true;
        return id.value_or(score::NoteId{});
    }
    const score::Note& note(score::NoteId id) const {
        const score::Note* found = app.document->find_note(id);
        EXPECT_NE(found, nullptr) << "note " << id.value;
        static const score::Note none;
        return found != nullptr ? *found : none;
    }

    // The point at a tick on pitch row `midi`, `dy` pixels below the row top.
    Point at(double tick, int midi, float dy = 9) const {
        const PixelRect& grid = app.roll.grid_area;
        return Point{document_x_of_tick(*app.document, tick, grid.left, app.roll.scroll_x, app.roll.zoom),
                     grid.top + static_cast<float>(kTopPitch - midi) * kRowHeight - app.roll.scroll_y + dy};
    }

    // Scrolls row `midi` to the middle of the grid (as far as the view goes).
    void show_row(int midi) {
        const PixelRect& grid = app.roll.grid_area;
        app.roll.scroll_y = static_cast<float>(kTopPitch - midi) * kRowHeight - (grid.bottom - grid.top) / 2;
        frame();
    }

    void move(Point p) {
        ui.move_to(p.x, p.y);
        frame();
    }
    void press(Point p, PointerButton button = PointerButton::Primary, std::uint8_t clicks = 1) {
        ui.move_to(p.x, p.y);
        ui.press(button, p.x, p.y, clicks);
        frame();
    }
    void release(Point p, PointerButton button = PointerButton::Primary, std::uint8_t clicks = 1) {
        ui.release(button, p.x, p.y, clicks);
        frame();
    }
    void click(Point p, PointerButton button = PointerButton::Primary, std::uint8_t clicks = 1) {
        press(p, button, clicks);
        release(p, button, clicks);
    }
    void double_click(Point p) {
        click(p);
        click(p, PointerButton::Primary, 2);
    }
    // A primary drag from `from` through `via` (past the drag threshold) to
    // `to`, one frame per step.
    void drag(Point from, Point via, Point to) {
        move(from);
        press(from);
        move(via);
        move(to);
        release(to);
    }
    void drag(Point from, Point to) {
        drag(from, Point{(from.x + to.x) / 2 + 12, (from.y + to.y) / 2 + 12}, to);
    }

    // Holds or lets go of Ctrl and Shift (the next events carry them).
    void hold(bool ctrl, bool shift) {
        KeyStroke key;
        key.scancode = shift ? SDL_SCANCODE_LSHIFT : SDL_SCANCODE_LCTRL;
        key.pressed = ctrl || shift;
        key.modifiers.ctrl = ctrl;
        key.modifiers.shift = shift;
        ui.push(key);
        frame();
    }
    void let_go() {
        for (const int scancode : {SDL_SCANCODE_LSHIFT, SDL_SCANCODE_LCTRL}) {
            KeyStroke key;
            key.scancode = scancode;
            key.pressed = false;
            ui.push(key);
            frame();
        }
    }
};

} // namespace editor::ui::test
