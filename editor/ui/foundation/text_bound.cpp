#include "editor/ui/foundation/text_bound.h"

#include "base/unicode.h"

#include <algorithm>
#include <cstring>

namespace editor::ui::foundation {

std::string_view bounded_text(std::string_view text, std::size_t max_bytes) {
    return base::utf8_prefix(text, std::min(max_bytes, kMaxDrawnTextBytes));
}

std::string bounded_string(std::string_view text, std::string_view id, std::size_t max_bytes) {
    std::string label(bounded_text(text, max_bytes));
    label.append(id);
    if (!id.starts_with("##")) {
        // Not hidden by the toolkit: drawn with the text, so bounded with it.
        label.resize(bounded_text(label, max_bytes).size());
    }
    return label;
}

bool bounded_field(const char* id, std::string& text, std::size_t max_bytes, ImGuiInputTextFlags flags,
                   const char* hint, ImGuiInputTextCallback callback, void* user_data) {
    const std::size_t bound = std::min(max_bytes, kMaxDrawnTextBytes);
    const auto field = [&](char* buffer, std::size_t size, ImGuiInputTextFlags field_flags) {
        return hint != nullptr
                   ? ImGui::InputTextWithHint(id, hint, buffer, size, field_flags, callback, user_data)
                   : ImGui::InputText(id, buffer, size, field_flags, callback, user_data);
    };
    if (text.size() > bound) {
        std::string shown(bounded_text(text, bound));
        (void)field(shown.data(), shown.size() + 1, flags | ImGuiInputTextFlags_ReadOnly);
        return false;
    }
    // The toolkit edits a buffer of a fixed size in place and refuses what
    // would not fit; the text itself, filled up with zero bytes, is that
    // buffer. An edit marks the item edited, also where the field answers
    // only Enter.
    const std::size_t length = text.size();
    text.resize(bound);
    const bool answered = field(text.data(), bound + 1, flags);
    text.resize(ImGui::IsItemEdited() ? std::char_traits<char>::length(text.c_str()) : length);
    return answered;
}

void program_text_view(const char* id, const std::string& text, const ImVec2& size) {
    // Read-only: the toolkit never writes into the buffer.
    ImGui::InputTextMultiline(id, const_cast<char*>(text.c_str()), text.size() + 1, size,
                              ImGuiInputTextFlags_ReadOnly);
}

void bounded_label(std::string_view text, std::size_t max_bytes) {
    const std::string_view shown = bounded_text(text, max_bytes);
    ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
}

bool bounded_multiline_field(const char* id, std::string& text, std::size_t max_bytes, const ImVec2& size) {
    const std::size_t bound = std::min(max_bytes, kMaxDrawnTextBytes);
    if (text.size() > bound) {
        // A copy of the prefix, so that the long text's memory goes with it.
        text = std::string(base::utf8_prefix(text, bound));
    }
    // The toolkit edits a buffer of a fixed size in place and refuses what
    // would not fit; the text itself, filled up with zero bytes, is that
    // buffer.
    const std::size_t length = text.size();
    text.resize(bound);
    const bool changed = ImGui::InputTextMultiline(id, text.data(), bound + 1, size);
    text.resize(changed ? std::strlen(text.c_str()) : length);
    return changed;
}

} // namespace editor::ui::foundation
