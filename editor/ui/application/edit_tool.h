// The piano roll's editing tools.
#pragma once

#include <cstdint>

namespace editor::ui {

enum class EditTool : std::uint8_t { Pointer, Pencil, Eraser, SplitJoin, Slur };

} // namespace editor::ui
