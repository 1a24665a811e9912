#include "editor/ui/foundation/text_bound.h"

#include "base/unicode.h"

#include <algorithm>
#include <cstring>

namespace editor::ui::foundation {

std::string_view bounded_text(std::string_view text, std::size_t max_bytes) {
    return base::utf8_prefix(text, std::min(max_bytes, kMaxDrawnTextBytes));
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
