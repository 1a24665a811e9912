#include "base/file_name_fit.h"

#include "base/unicode.h"

namespace base {

namespace {

// Longer tails after a dot are no extension but part of the name.
constexpr std::size_t kMaxExtensionBytes = 16;

} // namespace

std::string fit_file_name(std::string_view name, std::size_t max_bytes) {
    if (name.size() <= max_bytes) {
        return std::string(name);
    }
    std::string_view extension;
    if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos && dot > 0 &&
                                                 name.size() - dot <= kMaxExtensionBytes &&
                                                 name.size() - dot < max_bytes) {
        extension = name.substr(dot);
    }
    std::string fitted(
        utf8_prefix(name.substr(0, name.size() - extension.size()), max_bytes - extension.size()));
    fitted.append(extension);
    return fitted;
}

} // namespace base
