// Widget state that lasts across frames but not across runs, kept per
// toolkit context under ids made from fixed texts ("velmora_settings_cat").
// The toolkit's own state storage belongs to the window drawing at the time;
// this one is reachable from any window, so the File menu can choose the
// settings dialog's page. It is released with its context.
#pragma once

#include <imgui.h>

#include <string>
#include <string_view>
#include <unordered_map>

namespace editor::ui::foundation {

struct ContextMemory {
    std::unordered_map<ImGuiID, int> numbers;
    std::unordered_map<ImGuiID, std::string> texts;
};

// The memory of the current toolkit context (one must be current).
ContextMemory& context_memory();

// The id made from a fixed text, the same in every window.
ImGuiID memory_id(std::string_view text);

} // namespace editor::ui::foundation
