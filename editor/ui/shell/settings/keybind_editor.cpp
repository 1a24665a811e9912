/*
 * Draws the key-binding page and turns key presses into chords. At most one action listens at a
 * time; its number lives in the toolkit context's memory, so it survives from one frame to the
 * next. Each frame loads that number, offers the frame's key events to the capture, draws a row
 * per action with a chord button and a reset button, and writes the number back at the end.
 * Changes go straight into the caller's keymap.
 */
#include "editor/ui/shell/settings/keybind_editor.h"

#include "editor/ui/foundation/context_memory.h"
#include "editor/ui/foundation/icons.h"
#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/foundation/translate.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace editor::ui {

namespace {

const ImVec4 kMutedColour(100 / 255.0f, 116 / 255.0f, 139 / 255.0f, 1.0f);
const ImVec4 kGroupColour(5 / 255.0f, 150 / 255.0f, 105 / 255.0f, 1.0f);
const ImVec4 kCaptureColour(219 / 255.0f, 39 / 255.0f, 119 / 255.0f, 1.0f);

ImGuiID keybind_listen_id() {
    return ui::foundation::memory_id("velmora_keybind_listen");
}

// No action listening is stored as a missing entry, which is what awaited_key_action() reads as
// empty.
void store_awaited_key_action(std::optional<keybinds::KeyAction> action) {
    auto& numbers = ui::foundation::context_memory().numbers;
    if (action) {
        numbers[keybind_listen_id()] = static_cast<int>(*action);
    } else {
        numbers.erase(keybind_listen_id());
    }
}

} // namespace

// Walks from the newest event to the oldest, and the first named press decides. If Esc and then
// another named key are pressed in one frame, the other key is bound and the Esc is ignored.
ChordCapture capture_chord(std::span<const keybinds::KeyEvent> events) {
    for (auto event = events.rbegin(); event != events.rend(); ++event) {
        if (!event->pressed) {
            continue;
        }
        const std::string_view name = keybinds::key_name(event->key);
        if (name.empty()) {
            continue;
        }
        // Tested before a chord is built, so Esc can never be bound through this capture.
        if (name == "Esc") {
            return {ChordCapture::Outcome::Cancelled, {}};
        }
        keybinds::KeyChord chord;
        chord.key = std::string(name);
        // Control and both command flags fold into one, so a chord captured with Command equals
        // the same chord captured with Ctrl.
        chord.ctrl = event->modifiers.ctrl || event->modifiers.command || event->modifiers.mac_cmd;
        chord.alt = event->modifiers.alt;
        chord.shift = event->modifiers.shift;
        return {ChordCapture::Outcome::Bound, std::move(chord)};
    }
    return {};
}

std::string keybind_action_label_id(keybinds::KeyAction action) {
    std::string id = "keybind-action-";
    const std::string_view name = keybinds::identifier(action);
    // Drops the five letters of "voice" and puts a hyphen before the number, so "voice1" ends as
    // "voice-1". The range test needs Voice1 to Voice10 to stay contiguous in the enum.
    if (action >= keybinds::KeyAction::Voice1 && action <= keybinds::KeyAction::Voice10) {
        id += "voice-";
        id += name.substr(5);
        return id;
    }
    for (const char c : name) {
        id += c == '_' ? '-' : c;
    }
    return id;
}

// Groups are ranges of the action order, each test naming the last action of its group. An action
// added or moved in the enum lands in a group by position alone, so these boundaries must move
// with it.
std::string_view keybind_group_id(keybinds::KeyAction action) {
    const std::size_t index = keybinds::index_of(action);
    if (index <= keybinds::index_of(keybinds::KeyAction::Quit)) {
        return "keybind-group-file";
    }
    if (index <= keybinds::index_of(keybinds::KeyAction::SlurSelection)) {
        return "keybind-group-edit";
    }
    if (index <= keybinds::index_of(keybinds::KeyAction::SeekEnd)) {
        return "keybind-group-transport";
    }
    if (index <= keybinds::index_of(keybinds::KeyAction::ModePitch)) {
        return "keybind-group-mode";
    }
    if (index <= keybinds::index_of(keybinds::KeyAction::ToolSlur)) {
        return "keybind-group-tool";
    }
    if (index <= keybinds::index_of(keybinds::KeyAction::DebugToggle)) {
        return "keybind-group-view";
    }
    return "keybind-group-voice";
}

std::optional<keybinds::KeyAction> awaited_key_action() {
    auto& numbers = ui::foundation::context_memory().numbers;
    const auto found = numbers.find(keybind_listen_id());
    // The stored value is a plain int, so it is range-checked before the cast; a number outside
    // the actions counts as nothing listening.
    if (found == numbers.end() || found->second < 0 || found->second >= int(keybinds::kKeyActionCount)) {
        return std::nullopt;
    }
    return static_cast<keybinds::KeyAction>(found->second);
}

void show_keybind_editor(settings::UiLanguage language, keybinds::Keymap& keymap,
                         std::span<const keybinds::KeyEvent> events) {
    const auto tr = [&](std::string_view id) { return ui::foundation::tr_id(language, id); };
    ui::foundation::rich_label({ui::foundation::tr(language, ui::foundation::UiKey::SettingsKeybinds),
                                ui::FontFamily::Proportional, 14.0f});
    ImGui::TextColored(kMutedColour, "%s", tr("settings-keybinds-rebind-help").c_str());
    ImGui::Dummy(ImVec2(0, 6));

    // The capture runs before the rows, so a click that starts one never
    // sees a key of its own frame.
    std::optional<keybinds::KeyAction> awaited = awaited_key_action();
    if (awaited) {
        // A Waiting outcome changes nothing, so the action goes on listening in later frames.
        ChordCapture capture = capture_chord(events);
        if (capture.outcome == ChordCapture::Outcome::Cancelled) {
            awaited.reset();
        } else if (capture.outcome == ChordCapture::Outcome::Bound) {
            keymap.set(*awaited, std::move(capture.chord));
            awaited.reset();
        }
    }

    const keybinds::Keymap defaults = keybinds::Keymap::defaults();
    const std::string press_key = tr("settings-keybinds-press-key");
    const std::string reset = tr("action-reset");
    std::string_view group;
    for (const keybinds::KeyAction action : keybinds::kAllKeyActions) {
        const std::string_view action_group = keybind_group_id(action);
        // A heading appears whenever the group differs from the previous row's, so the actions of
        // a group must be adjacent or its heading would repeat.
        if (action_group != group) {
            if (!group.empty()) {
                ImGui::Dummy(ImVec2(0, 4));
            }
            group = action_group;
            ImGui::TextColored(kGroupColour, "%s", tr(group).c_str());
        }
        // Every row uses the same "###chord" and reset labels; the action's number keeps their ids
        // apart.
        ImGui::PushID(static_cast<int>(action));
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(tr(keybind_action_label_id(action)).c_str());
        ImGui::SameLine();
        const float spacing = ImGui::GetStyle().ItemSpacing.x;
        // Pushes the buttons to the right: 140 for the chord button, 48 for the reset button and
        // one spacing. With 400 available and a spacing of 8 the gap is 204; in a narrow window it
        // stops at 0.
        const float gap = std::max(ImGui::GetContentRegionAvail().x - 140.0f - 48.0f - spacing, 0.0f);
        ImGui::Dummy(ImVec2(std::floor(gap * 32.0f) / 32.0f, 0));
        ImGui::SameLine();
        // Fixed before the button is drawn, so the colour push and pop stay paired even though a
        // click changes the awaited action.
        const bool listening = awaited == action;
        if (listening) {
            ImGui::PushStyleColor(ImGuiCol_Text, kCaptureColour);
        }
        const bool clicked = ImGui::Button(
            ui::foundation::bounded_string(listening ? press_key : keymap.label(action), "###chord").c_str(),
            ImVec2(140, 22));
        if (listening) {
            ImGui::PopStyleColor();
        }
        if (clicked) {
            // Clicking the listening row stops it; clicking another row moves the listening there.
            awaited = listening ? std::nullopt : std::optional<keybinds::KeyAction>(action);
        }
        ImGui::SameLine();
        if (ImGui::SmallButton(reset.c_str())) {
            if (const keybinds::KeyChord* chord = defaults.find(action)) {
                keymap.set(action, *chord);
            }
            // Ends the capture too, or the next key press would overwrite the chord just restored.
            if (awaited == action) {
                awaited.reset();
            }
        }
        ImGui::PopID();
    }
    ImGui::Dummy(ImVec2(0, 8));
    if (ImGui::Button(tr("settings-keybinds-reset-all").c_str())) {
        keymap = defaults;
        awaited.reset();
    }
    store_awaited_key_action(awaited);
}

} // namespace editor::ui
