// Runs the inspector in a headless toolkit context (the real fonts and
// theme) inside a panel window at the top left, with scripted pointer and
// key input, and finds widgets by their toolkit ids by sweeping the pointer
// over the panel until the toolkit reports the widget hovered.
#pragma once

#include "editor/ui/editor/inspector/show_inspector.h"
#include "editor/ui/test_support/imgui_harness.h"
#include "editor/ui/theme/palette.h"

#include <SDL_scancode.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace editor::ui::inspector_test {

inline constexpr float kPanelWidth = 360.0f;
inline constexpr float kPanelHeight = 790.0f;

// A score with `count` notes of one beat each on a channel, from tick 0,
// MIDI 60 up, with the given lyrics; the ids they got.
inline std::vector<score::NoteId> add_notes(score::ScoreDocument& document, std::uint8_t channel,
                                            std::vector<std::string> lyrics, std::uint32_t start = 0) {
    std::vector<score::NoteId> ids;
    for (std::size_t i = 0; i < lyrics.size(); ++i) {
        const auto tick = static_cast<std::uint32_t>(start + i * 480);
        const auto id = document.add_note_on_channel(tick, tick + 480, static_cast<std::uint8_t>(60 + i),
                                                     score::MidiChannel(channel));
        EXPECT_TRUE(id);
        if (!lyrics[i].empty()) {
            document.find_note(*id)->lyric = lyrics[i];
        }
        ids.push_back(*id);
    }
    return ids;
}

// True when the markers appear in `text` in this order; else the first
// one missing from there on.
inline bool appears_in_order(const std::string& text, const std::vector<std::string>& markers,
                             std::string& missing) {
    std::size_t at = 0;
    for (const std::string& marker : markers) {
        const std::size_t found = text.find(marker, at);
        if (found == std::string::npos) {
            missing = marker;
            return false;
        }
        at = found + marker.size();
    }
    return true;
}

// The id a widget labelled `label` gets under `seed` (the toolkit's rule,
// "###" included).
inline ImGuiID label_id(ImGuiID seed, const std::string& label) {
    return ImHashStr(label.c_str(), 0, seed);
}
inline ImGuiID int_id(ImGuiID seed, int n) {
    return ImHashData(&n, sizeof n, seed);
}

class InspectorFixture {
public:
    test_support::ImGuiHarness ui;
    score::ScoreDocument document;
    std::set<score::NoteId> selection;
    InspectorState state;
    std::vector<PluginAttributeRow> rows;
    std::vector<phoneme::PhoneEvent> events;
    HookTimings hooks;
    bool phone_splits = false;
    EditorMode mode = EditorMode::Plan;
    phoneme::ApplyOptions scope;
    InspectorOutput out;
    bool any_change = false; // some frame since the last clear reported a change
    std::string transcript;  // the text the last frame drew, in order
    std::string history;     // the text of every frame, until cleared
    // Vertices the panel drew in the theme's warning colour, summed over
    // the frames until cleared (the text log stops at a popup's end, so
    // text drawn after an open combo is only seen here).
    int warning_vertices = 0;

    // One frame of the panel; its text goes to `transcript`.
    void frame() {
        ui.frame([&](const FrameInput&) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(kPanelWidth, kPanelHeight));
            ImGui::Begin("inspector", nullptr,
                         ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            ImGui::LogToBuffer();
            InspectorDocument lent(document);
            InspectorArgs args{rows,  events, &phone_splits, lent, selection,
                               state, scope,  hooks,         mode, settings::UiLanguage::English};
            out = show_inspector(args);
            any_change |= out.changed;
            transcript = GImGui->LogBuffer.c_str();
            history += transcript;
            ImGui::LogFinish();
            const ImU32 warning = IM_COL32(kWarningText.r, kWarningText.g, kWarningText.b, kWarningText.a);
            for (const ImDrawVert& vertex : ImGui::GetWindowDrawList()->VtxBuffer) {
                warning_vertices += vertex.col == warning ? 1 : 0;
            }
            ImGui::End();
        });
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            frame();
        }
    }

    ImGuiID panel_seed() const { return ImGui::FindWindowByName("inspector")->ID; }
    ImGuiID in_panel(const std::string& label) const { return label_id(panel_seed(), label); }
    // A widget of the open popup window `window`.
    static ImGuiID in_window(const char* window, const std::string& label) {
        ImGuiWindow* found = ImGui::FindWindowByName(window);
        return found != nullptr ? label_id(found->ID, label) : 0;
    }

    // Sweeps the pointer down the panel in a few columns (and the popups
    // beside it) until `id` is hovered; its point, or none.
    std::optional<ImVec2> find(ImGuiID id) {
        if (const auto known = found_.find(id); known != found_.end()) {
            return known->second;
        }
        for (float x = 10.0f; x < kPanelWidth + 200.0f; x += 24.0f) {
            for (float y = 4.0f; y < kPanelHeight; y += 3.0f) {
                ui.move_to(x, y);
                frame();
                if (GImGui->HoveredId == id) {
                    found_[id] = ImVec2(x, y);
                    return ImVec2(x, y);
                }
            }
        }
        return std::nullopt;
    }
    // Forgets the places found (after the layout changed).
    void relayout() { found_.clear(); }

    // A primary click on widget `id`; false when it was not found.
    bool click(ImGuiID id) {
        const auto at = find(id);
        if (!at) {
            return false;
        }
        click_at(at->x, at->y);
        return true;
    }
    void click_at(float x, float y) {
        ui.move_to(x, y);
        frame();
        ui.press(PointerButton::Primary, x, y);
        frame();
        ui.release(PointerButton::Primary, x, y);
        frame();
    }
    // A key pressed in one frame and released in the next.
    void key(SDL_Scancode scancode) {
        ui.push(KeyStroke{std::nullopt, 0, scancode, true, false, {}});
        frame();
        ui.push(KeyStroke{std::nullopt, 0, scancode, false, false, {}});
        frame();
    }
    void type(const std::string& text) {
        ui.push(TextEntered{text});
        frame();
    }
    // Text typed into the focused field after selecting all of it (Ctrl+A).
    void retype(const std::string& text) {
        keybinds::KeyModifiers ctrl;
        ctrl.ctrl = true;
        ctrl.command = true;
        ui.push(KeyStroke{std::nullopt, 0, SDL_SCANCODE_A, true, false, ctrl});
        frame();
        ui.push(KeyStroke{std::nullopt, 0, SDL_SCANCODE_A, false, false, ctrl});
        frame();
        ui.push(KeyStroke{std::nullopt, 0, SDL_SCANCODE_LCTRL, false, false, {}});
        frame();
        if (!text.empty()) {
            type(text);
        }
    }

private:
    std::map<ImGuiID, ImVec2> found_;
};

// The lyric box id of a note.
inline ImGuiID lyric_box_of(const InspectorFixture& fixture, score::NoteId id) {
    return label_id(label_id(fixture.panel_seed(), "inspector_lyric"), "##" + std::to_string(id.value));
}

} // namespace editor::ui::inspector_test
