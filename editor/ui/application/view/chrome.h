// The two entry widgets of the drop-down menus: a clickable entry and a
// check-box entry, each with the chord of its key action standing dimmed at
// the drop-down's right edge. Each draws a bounded label and shortcut
// (foundation/text_bound.h): a key's name comes from the settings file.
#pragma once

#include <string_view>

namespace editor::ui {

// An entry: the label, a flexible gap and the weak shortcut text (an empty
// text leaves the label alone). True in the frame it was clicked. It does not
// close the drop-down itself.
bool menu_item(std::string_view label, std::string_view shortcut);

// A check box bound to `checked` with its label, and the weak shortcut text
// at the row's right end, outside the box's hit area. True only in the frame
// in which a click flipped `checked`. It does not close the drop-down itself.
bool menu_checkbox(std::string_view label, bool& checked, std::string_view shortcut);

} // namespace editor::ui
