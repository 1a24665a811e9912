// Texts on their way to the toolkit, held to what one draw call can take.
//
// Dear ImGui reserves four vertices for every byte it may draw of a text (a
// line seen only in part still counts whole, a wrapped text from its first
// visible line to its end) and, as Debian builds it, numbers them with 16-bit
// indices: one draw command holds 65,536 vertices. A wrapped text longer than
// that overruns the command (the toolkit stops on an assertion), and a line
// of a few hundred megabytes makes the reservation itself fail. Every widget
// that shows a text from outside the program (a file's lyrics or names, a
// plug-in's or a reader's message, an error) draws it through here: labels,
// widget labels (which keep their "##id" whole), texts for the draw lists
// and the text fields. scripts/check-toolkit-texts.py holds the tree to it.
//
//   bounded_label(app.status);
//   ImGui::Checkbox(bounded_string(name, "##enabled").c_str(), &on);
//   const std::string_view shown = bounded_text(message);
//   draw.AddText(at, colour, shown.data(), shown.data() + shown.size());
//   bounded_field("##name", cast.name, kMaxNameBytes);
//   bounded_multiline_field("##lyrics", text, score::kMaxLyricsTextBytes, size);
#pragma once

#include <imgui.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace editor::ui::foundation {

// At four vertices a byte, 64,000 vertices: a whole draw command.
inline constexpr std::size_t kMaxDrawnTextBytes = 16000;

// `text` cut to at most `max_bytes` bytes (never more than
// kMaxDrawnTextBytes), at a character boundary.
std::string_view bounded_text(std::string_view text, std::size_t max_bytes = kMaxDrawnTextBytes);

// `text` bounded as bounded_text bounds it, as a NUL-terminated string for
// the toolkit's calls that take one: the label of a widget (a button, a check
// box, a menu entry, a combo box and its preview, a header, a window's
// title), with `id` ("##enabled", "###group") appended whole, or the text of
// a "%s". The toolkit shows a label up to its first "##" and tells the widget
// by the whole label, so a widget keeps its identity however its text was cut
// (an `id` that does not begin with "##" is shown, and bounded with the text).
std::string bounded_string(std::string_view text, std::string_view id = {},
                           std::size_t max_bytes = kMaxDrawnTextBytes);

// A single-line text field `id` (a toolkit label) editing `text`, whose
// typing and pasting it holds to `max_bytes` (never more than
// kMaxDrawnTextBytes). A longer text, which only a file can bring, is shown
// cut and read-only, and left as it is. `hint`, when given, shows while the
// field is empty; `flags`, `callback` and `user_data` go to the toolkit's
// field (a callback sees the field's own buffer). True when the toolkit's
// field answers true (an edit, or Enter with ImGuiInputTextFlags_EnterReturnsTrue);
// `text` holds every edit either way. Once the buffer of an editable text
// has grown to the bound, a frame allocates nothing.
bool bounded_field(const char* id, std::string& text, std::size_t max_bytes, ImGuiInputTextFlags flags = 0,
                   const char* hint = nullptr, ImGuiInputTextCallback callback = nullptr,
                   void* user_data = nullptr);

// A read-only multi-line field `id` of `size` over `text`, for selecting and
// copying a long text the program carries (its licence texts), never one
// from outside: the toolkit draws only the lines in view, and the program's
// own texts have short lines. `text` ends in its NUL, which the field reads.
void program_text_view(const char* id, const std::string& text, const ImVec2& size);

// A label of `text`, bounded, in the current style (wrapped where a wrap
// position is pushed).
void bounded_label(std::string_view text, std::size_t max_bytes = kMaxDrawnTextBytes);

// What a multi-line field did in one frame.
struct FieldEdit {
    bool changed = false; // the text changed
    bool refused = false; // typing or a paste would have made it longer than its bound: none of that went in
    bool cut = false;     // it was longer than its bound and was cut before it was shown
};

// A multi-line text field `id` (a toolkit label) of `size` editing `text`,
// which it holds to `max_bytes`: a longer text is cut before it is shown, and
// a typed character or a paste that would pass the bound is refused whole;
// the result says which, for the caller to tell the user. The bound may pass
// kMaxDrawnTextBytes: the field draws only the characters in sight, but it
// walks each line in sight from its start every frame (the whole text while
// it is edited), so the bound is what a frame can afford. The text's buffer
// grows with the text; a frame that does not change it allocates nothing.
FieldEdit bounded_multiline_field(const char* id, std::string& text, std::size_t max_bytes,
                                  const ImVec2& size);

} // namespace editor::ui::foundation
