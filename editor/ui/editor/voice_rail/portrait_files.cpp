#include "editor/ui/editor/voice_rail/portrait_files.h"

#include "base/read_file.h"
#include "editor/paths.h"
#include "editor/ui/editor/voice_rail/portrait_pixels.h"

#include <fmt/format.h>

#include <system_error>

namespace editor::ui::voice_rail {

namespace {

// A portrait file is read only up to the decoder's own memory limit: a PNG
// of more bytes than its decoded pixels may take is no portrait.
constexpr base::FileLimit kPortraitFileLimit{kPngMemoryLimit, "a portrait"};

} // namespace

std::vector<std::filesystem::path> portrait_folders() {
    std::error_code error;
    std::filesystem::path cwd = std::filesystem::current_path(error);
    if (error) {
        cwd.clear(); // relative folders then resolve against whatever the process sees
    }
    const AppPaths paths = AppPaths::discover();
    return {cwd / "metadata" / "casts", cwd / "data" / "models", paths.data_dir / "models",
            paths.exe_dir / "metadata" / "casts"};
}

bool is_plain_file_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

PortraitAsset load_portrait(std::string key, std::optional<std::string_view> face_file,
                            std::span<const std::filesystem::path> folders) {
    PortraitAsset asset;
    const std::string name = face_file ? std::string(*face_file) : fmt::format("{}.png", key);
    asset.key = std::move(key);
    if (!is_plain_file_name(name)) {
        return asset;
    }
    for (const std::filesystem::path& folder : folders) {
        auto bytes = base::read_file(folder / name, kPortraitFileLimit);
        if (!bytes) {
            continue;
        }
        auto pixels =
            decode_png(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
        if (pixels) {
            asset.accent = accent_color(*pixels);
            asset.image = std::make_shared<const PortraitPixels>(std::move(*pixels));
        }
        break; // the first readable file decides, decoded or not
    }
    return asset;
}

} // namespace editor::ui::voice_rail
