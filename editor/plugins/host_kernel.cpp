/*
 * Evaluates the kernel text in a context only after the writer of plain replies is installed
 * there, so the kernel finds that global function from its first statement on.
 */
#include "editor/plugins/host_kernel.h"

#include "editor/plugins/plain_json.h"

namespace editor::plugins {

namespace {
#include "host_kernel_text.inc"
} // namespace

std::string_view host_kernel_source() {
    return {kHostKernelText, sizeof kHostKernelText};
}

std::expected<void, ScriptError> evaluate_host_kernel(JSContext* ctx) {
    if (auto installed = install_plain_json(ctx); !installed) {
        return installed;
    }
    auto result = eval_script(ctx, host_kernel_source(), "<host kernel>");
    if (!result) {
        return std::unexpected(std::move(result.error()));
    }
    return {};
}

} // namespace editor::plugins
