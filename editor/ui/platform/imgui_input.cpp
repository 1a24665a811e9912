/*
 * Fills Dear ImGui's input state from the editor's own. configure_imgui_io sets the lasting
 * options, and feed_imgui copies in one FrameInput ahead of a toolkit frame. The two are tied by
 * SDL scancodes: KeyMap names the slots of KeysDown that feed_imgui writes. Pointer position,
 * buttons and modifiers are overwritten on every call, while a key's slot keeps its value until an
 * event changes it.
 */
#include "editor/ui/platform/imgui_input.h"

#include "base/overloaded.h"

#include <SDL_scancode.h>
#include <imgui.h>

#include <variant>

namespace editor::ui {

void configure_imgui_io(ImGuiIO& io) {
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigFlags &= ~(ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad);
    io.MouseDragThreshold = 8.0f;
    // Tells ImGui that the platform side applies the cursor shapes it asks for.
    io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
    // Scancodes name positions, not letters: on a French AZERTY keyboard the slot for A is the key
    // labelled Q.
    io.KeyMap[ImGuiKey_Tab] = SDL_SCANCODE_TAB;
    io.KeyMap[ImGuiKey_LeftArrow] = SDL_SCANCODE_LEFT;
    io.KeyMap[ImGuiKey_RightArrow] = SDL_SCANCODE_RIGHT;
    io.KeyMap[ImGuiKey_UpArrow] = SDL_SCANCODE_UP;
    io.KeyMap[ImGuiKey_DownArrow] = SDL_SCANCODE_DOWN;
    io.KeyMap[ImGuiKey_PageUp] = SDL_SCANCODE_PAGEUP;
    io.KeyMap[ImGuiKey_PageDown] = SDL_SCANCODE_PAGEDOWN;
    io.KeyMap[ImGuiKey_Home] = SDL_SCANCODE_HOME;
    io.KeyMap[ImGuiKey_End] = SDL_SCANCODE_END;
    io.KeyMap[ImGuiKey_Insert] = SDL_SCANCODE_INSERT;
    io.KeyMap[ImGuiKey_Delete] = SDL_SCANCODE_DELETE;
    io.KeyMap[ImGuiKey_Backspace] = SDL_SCANCODE_BACKSPACE;
    io.KeyMap[ImGuiKey_Space] = SDL_SCANCODE_SPACE;
    io.KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
    io.KeyMap[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
    io.KeyMap[ImGuiKey_KeyPadEnter] = SDL_SCANCODE_KP_ENTER;
    io.KeyMap[ImGuiKey_A] = SDL_SCANCODE_A;
    io.KeyMap[ImGuiKey_C] = SDL_SCANCODE_C;
    io.KeyMap[ImGuiKey_V] = SDL_SCANCODE_V;
    io.KeyMap[ImGuiKey_X] = SDL_SCANCODE_X;
    io.KeyMap[ImGuiKey_Y] = SDL_SCANCODE_Y;
    io.KeyMap[ImGuiKey_Z] = SDL_SCANCODE_Z;
}

void feed_imgui(const FrameInput& input, ImGuiIO& io) {
    io.DisplaySize = ImVec2(input.display_width, input.display_height);
    io.DisplayFramebufferScale = ImVec2(input.pixels_per_point, input.pixels_per_point);
    // ImGui asserts that the time step is above zero, so a zero or negative one becomes a sixtieth
    // of a second.
    io.DeltaTime = input.delta_time > 0 ? input.delta_time : 1.0f / 60.0f;
    // -FLT_MAX is ImGui's mark for no mouse, so nothing stays hovered after the pointer leaves.
    io.MousePos =
        input.pointer_inside ? ImVec2(input.pointer_x, input.pointer_y) : ImVec2(-FLT_MAX, -FLT_MAX);
    for (std::size_t i = 0; i < kPointerButtonCount; ++i) {
        io.MouseDown[i] = input.buttons_down[i];
    }
    io.KeyCtrl = input.modifiers.ctrl;
    io.KeyShift = input.modifiers.shift;
    io.KeyAlt = input.modifiers.alt;
    io.KeySuper = input.modifiers.mac_cmd;
    for (const InputEvent& event : input.events) {
        // The generic last handler takes the event kinds not named before it, such as pointer
        // moves, whose effect was already copied as state above.
        std::visit(base::Overloaded{
                       [&](const WheelScrolled& wheel) {
                           // Added up because one frame may hold several wheel events; ImGui
                           // clears both sums when its frame ends.
                           io.MouseWheelH += wheel.dx;
                           io.MouseWheel += wheel.dy;
                       },
                       [&](const TextEntered& text) { io.AddInputCharactersUTF8(text.utf8.c_str()); },
                       [&](const KeyStroke& key) {
                           if (key.scancode >= 0 && key.scancode < IM_ARRAYSIZE(io.KeysDown)) {
                               io.KeysDown[key.scancode] = key.pressed;
                           }
                       },
                       [](const auto&) {},
                   },
                   event);
    }
}

} // namespace editor::ui
