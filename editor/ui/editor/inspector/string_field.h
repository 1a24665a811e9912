// A single-line text field over a std::string (the toolkit's own works on
// fixed buffers), with hint text, holding its text to the most one line of
// the toolkit shows (foundation::bounded_field), or less.
#pragma once

#include "editor/ui/foundation/text_bound.h"

#include <cstddef>
#include <string>

namespace editor::ui {

// Draws the field `id` (a toolkit label, "##..." to hide it) editing `text`,
// `width` points wide (0: the toolkit's default). With `keep_tab` the field
// keeps the keyboard when Tab is pressed, so that the caller can read the
// key. Typing and pasting stop at `max_bytes`. True when the text changed
// in this frame.
bool string_field(const char* id, const std::string& hint, std::string& text, float width = 0.0f,
                  bool keep_tab = false, std::size_t max_bytes = foundation::kMaxDrawnTextBytes);

} // namespace editor::ui
