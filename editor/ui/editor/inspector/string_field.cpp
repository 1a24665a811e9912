#include "editor/ui/editor/inspector/string_field.h"

#include "editor/ui/foundation/text_bound.h"

#include <imgui.h>

namespace editor::ui {

namespace {

// Completion (Tab) is asked of the field only so that it keeps the keyboard.
int keep_tab(ImGuiInputTextCallbackData*) {
    return 0;
}

} // namespace

bool string_field(const char* id, const std::string& hint, std::string& text, float width, bool keep_tab_key,
                  std::size_t max_bytes) {
    if (width > 0.0f) {
        ImGui::SetNextItemWidth(width);
    }
    // A completion callback makes the field claim Tab for itself.
    return foundation::bounded_field(id, text, max_bytes,
                                     keep_tab_key ? ImGuiInputTextFlags_CallbackCompletion : 0, hint.c_str(),
                                     keep_tab_key ? keep_tab : nullptr);
}

} // namespace editor::ui
