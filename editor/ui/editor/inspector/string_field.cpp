#include "editor/ui/editor/inspector/string_field.h"

#include <imgui.h>

namespace editor::ui {

namespace {

int grow_string_field(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* text = static_cast<std::string*>(data->UserData);
        text->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = text->data();
    }
    return 0;
}

} // namespace

bool string_field(const char* id, const std::string& hint, std::string& text, float width, bool keep_tab) {
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackResize;
    if (keep_tab) {
        // A completion callback makes the field claim Tab for itself.
        flags |= ImGuiInputTextFlags_CallbackCompletion;
    }
    if (width > 0.0f) {
        ImGui::SetNextItemWidth(width);
    }
    return ImGui::InputTextWithHint(id, hint.c_str(), text.data(), text.capacity() + 1, flags,
                                    grow_string_field, &text);
}

} // namespace editor::ui
