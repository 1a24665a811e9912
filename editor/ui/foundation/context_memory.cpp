#include "editor/ui/foundation/context_memory.h"

#include <imgui_internal.h>

#include <map>
#include <memory>

namespace editor::ui::foundation {

namespace {

// One memory per live context; a context's entry goes with its shutdown, so
// a later context at the same address starts empty.
std::map<ImGuiContext*, std::unique_ptr<ContextMemory>>& memories_by_context() {
    static std::map<ImGuiContext*, std::unique_ptr<ContextMemory>> memories;
    return memories;
}

void forget_context_memory(ImGuiContext* context, ImGuiContextHook*) {
    memories_by_context().erase(context);
}

} // namespace

ContextMemory& context_memory() {
    ImGuiContext* context = ImGui::GetCurrentContext();
    auto& memories = memories_by_context();
    auto found = memories.find(context);
    if (found == memories.end()) {
        ImGuiContextHook hook;
        hook.Type = ImGuiContextHookType_Shutdown;
        hook.Callback = forget_context_memory;
        ImGui::AddContextHook(context, &hook);
        found = memories.emplace(context, std::make_unique<ContextMemory>()).first;
    }
    return *found->second;
}

ImGuiID memory_id(std::string_view text) {
    return ImHashStr(text.data(), text.size(), 0);
}

} // namespace editor::ui::foundation
