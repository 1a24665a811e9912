// The render settings every engine job carries, and binding a voice model
// to a voice.
#include "editor/ui/application/velmora_app.h"

#include "editor/runtime/installed_runtimes.h"
#include "editor/score/voices.h"
#include "editor/settings/provider_family.h"

#include <algorithm>

namespace editor::ui {

// Gathers the settings anew on each call, so a job carries the values in force when it was built.
// The runtime fields keep their defaults when no runtime matches the four providers.
project::VocalRenderSettings VelmoraApp::vocal_render_settings() const {
    project::VocalRenderSettings out;
    // The order of the names matters: timing, pitch, melspec, vocoder.
    const std::array<std::string_view, 4> names = settings::stage_provider_names(settings);
    out.timing_provider = std::string(names[0]);
    out.pitch_provider = std::string(names[1]);
    out.melspec_provider = std::string(names[2]);
    out.vocoder_provider = std::string(names[3]);
    if (const auto id = runtime::runtime_id_for_providers(names)) {
        out.runtime_id = std::string(*id);
        // The id is kept even when no installed runtime has it; the version then stays at its
        // default.
        for (const runtime::RuntimeInstallOutcome& installed :
             runtime::installed_runtimes(settings.runtime_directory)) {
            if (installed.id == *id) {
                out.runtime_version = installed.version;
                break;
            }
        }
    }
    // A setting of 0 workers becomes 1 thread.
    out.threads = static_cast<std::size_t>(std::max<std::uint64_t>(settings.cpu_workers, 1));
    out.diagnostic_collection = settings.diagnostic_collection;
    return out;
}

// Picks the runtime from the same provider names as vocal_render_settings, so the library and the
// job settings agree on it. Nothing is returned when no runtime fits the providers.
std::optional<std::filesystem::path> VelmoraApp::active_runtime_library() const {
    const auto id = runtime::runtime_id_for_providers(settings::stage_provider_names(settings));
    if (!id) {
        return std::nullopt;
    }
    return runtime::resolve_active(settings.runtime_directory, *id);
}

void VelmoraApp::assign_model(score::MidiChannel channel, const std::string& model_id,
                              const std::string& display_name, const std::filesystem::path& model_path) {
    const std::string path_text = settings::path_text(model_path);
    score::VocalCast& cast = edit_document().cast_mut(channel);
    cast.model_path = path_text;
    cast.cast_id = score::cast_id_from_model_id(model_id);
    cast.name = display_name;
    // New projects start with this path, so the model assigned last becomes their default.
    settings.default_model_path = path_text;
    // The voice's rendered audio no longer fits it.
    const std::string track = project::voice_track_id(channel.value);
    // Matching by track id leaves the audio of the other voices in place.
    std::erase_if(audition_tracks, [&](const playback::TrackBuffer& buffer) { return buffer.id == track; });
    document_edited(DocumentEdit::Score);
    schedule_engine_preview(edit_revision + 1);
}

} // namespace editor::ui
