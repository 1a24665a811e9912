#pragma once

#include <string_view>

namespace engine::studio {

// The log target of the render server.
inline constexpr std::string_view kLogTarget = "quillstone::studio";

} // namespace engine::studio
