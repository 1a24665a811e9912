// Telling that CJK glyphs of the deferred bake never come.
#pragma once

#include <string>

namespace editor::ui {

struct VelmoraApp;

// Logs `failure` (why CJK glyphs never come: the bake's own failure, or an
// atlas without memory for them) and tells it in the window; nothing for
// "". The bake gives its failure once, so it is told once.
void tell_missing_cjk_glyphs(VelmoraApp& app, std::string failure);

} // namespace editor::ui
