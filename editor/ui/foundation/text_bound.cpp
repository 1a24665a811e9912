#include "editor/ui/foundation/text_bound.h"

#include "base/unicode.h"

#include <imgui_internal.h>

#include <algorithm>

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

namespace {

// The field in its toolkit call: its text and bound, the clipboard reader it
// stands in for, and what it refused.
struct FieldCall {
    std::string& text;
    std::size_t max_bytes;
    ImGuiID id;
    const char* (*clipboard)(void*);
    void* clipboard_data;
    bool pasting = false;
    bool refused = false;
};

// The bytes the toolkit stores for `c`, one of its 16-bit characters.
std::size_t utf8_bytes(unsigned c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
}

// How many more bytes the active field's text takes once its selection, which
// an insertion replaces, is gone.
std::size_t room(const FieldCall& call) {
    const ImGuiInputTextState* state = ImGui::GetInputTextState(call.id);
    if (state == nullptr) {
        return call.max_bytes;
    }
    const int first = std::min(state->Stb.select_start, state->Stb.select_end);
    const int last = std::max(state->Stb.select_start, state->Stb.select_end);
    const auto selected = static_cast<std::size_t>(
        ImTextCountUtf8BytesFromStr(state->TextW.Data + first, state->TextW.Data + last));
    const std::size_t kept = static_cast<std::size_t>(state->CurLenA) - selected;
    return kept < call.max_bytes ? call.max_bytes - kept : 0;
}

// The clipboard as the toolkit pastes it into the field: whole when it fits,
// else nothing at all (the toolkit would otherwise drop the selection and
// insert nothing). The toolkit reads the clipboard for a paste only.
const char* field_clipboard(void* data) {
    FieldCall& call = *static_cast<FieldCall*>(data);
    const char* text = call.clipboard != nullptr ? call.clipboard(call.clipboard_data) : nullptr;
    if (text == nullptr) {
        return nullptr;
    }
    // At most what the toolkit inserts: it decodes the text into its 16-bit
    // characters (one U+FFFD for each that is not valid or does not fit) and
    // leaves some out.
    const std::size_t fits = room(call);
    std::size_t bytes = 0;
    for (const char* at = text; *at != '\0' && bytes <= fits;) {
        unsigned c = 0;
        at += ImTextCharFromUtf8(&c, at, nullptr);
        bytes += utf8_bytes(c > IM_UNICODE_CODEPOINT_MAX ? IM_UNICODE_CODEPOINT_INVALID : c);
    }
    if (bytes > fits) {
        call.refused = true;
        return "";
    }
    call.pasting = true;
    return text;
}

int field_callback(ImGuiInputTextCallbackData* data) {
    FieldCall& call = *static_cast<FieldCall*>(data->UserData);
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        // The toolkit's new text length; it writes the text itself.
        call.text.resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = call.text.data();
    } else if (data->EventFlag == ImGuiInputTextFlags_CallbackCharFilter && !call.pasting &&
               utf8_bytes(data->EventChar) > room(call)) {
        // A typed character past the bound (a paste was measured whole).
        call.refused = true;
        return 1;
    }
    return 0;
}

} // namespace

FieldEdit bounded_multiline_field(const char* id, std::string& text, std::size_t max_bytes,
                                  const ImVec2& size) {
    FieldEdit edit;
    if (text.size() > max_bytes) {
        // A copy of the prefix, so that the long text's memory goes with it.
        text = std::string(base::utf8_prefix(text, max_bytes));
        edit.cut = true;
    }
    ImGuiIO& io = ImGui::GetIO();
    FieldCall call{text, max_bytes, ImGui::GetID(id), io.GetClipboardTextFn, io.ClipboardUserData};
    io.GetClipboardTextFn = field_clipboard;
    io.ClipboardUserData = &call;
    // The text is the toolkit's buffer, as large as its capacity; the toolkit
    // asks for more through the callback.
    edit.changed = ImGui::InputTextMultiline(
        id, text.data(), text.capacity() + 1, size,
        ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_CallbackCharFilter, field_callback, &call);
    io.GetClipboardTextFn = call.clipboard;
    io.ClipboardUserData = call.clipboard_data;
    edit.refused = call.refused;
    return edit;
}

} // namespace editor::ui::foundation
