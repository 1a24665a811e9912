// The language engine refresh: the editor's view of the installed plug-in
// packages rebuilt for the active voice, and the default pitch-effect
// preset applied to one voice.
#include "editor/ui/application/velmora_app.h"

#include "base/white_space.h"

#include <fmt/format.h>

namespace editor::ui {

namespace {

using surface::dravito::DravitoNozzle;

std::expected<DravitoNozzle, surface::dravito::PlanError> discover_for_cast(const AppPaths& paths,
                                                                            const score::VocalCast& cast) {
    if (!base::is_blank(cast.language_plugin_id)) {
        return DravitoNozzle::discover_with_paths_for_plugin(paths, cast.language_plugin_id);
    }
    return DravitoNozzle::discover_with_paths_for_language(paths, cast.language);
}

} // namespace

void VelmoraApp::reload_language_engine(const AppPaths& paths) {
    const plugins::PluginRegistry& registry = plugins_ui.current();
    // 1. The language packages a voice may use.
    language_choices = ui::language_choices(registry);

    // 2. The active voice's package.
    const score::VocalCast cast = document->cast_for_reading(document->active_channel.value);
    auto nozzle = discover_for_cast(paths, cast);

    std::vector<PluginAttributeRow> rows;
    std::set<std::string> added;
    missing_language_package.reset();
    if (!nozzle) {
        // 3. No usable package: one warning, shown everywhere, and no
        // engine results of the old package.
        timing_ux = {};
        render_source.reset();
        engine_timing.reset();
        engine_timing_track.reset();
        f0_vis.reset();
        f0_vis_track.reset();
        phone_events = std::make_shared<const std::vector<phoneme::PhoneEvent>>();
        shown_phone_events.clear();
        f0_vis_stale = false;
        if (!surface::dravito::has_language_package(paths, cast.language)) {
            missing_language_package =
                surface::dravito::missing_language_package_message(paths, cast.language);
        }
        const std::string message = nozzle.error().text();
        warnings = {message};
        status = message;
        render_progress.push_target(2, std::nullopt, message);
    } else {
        // 4. Its options, name and controls; failures fall back quietly.
        timing_ux = nozzle->timing_ux_options().value_or(surface::dravito::TimingUxOptions{});
        roll.show_phone_splits = timing_ux.default_on;
        const std::string plugin_id = nozzle->plugin_id.value_or(nozzle->manifest.id);
        auto describe = nozzle->describe();
        const std::string name = describe && !describe->name.empty() ? describe->name : plugin_id;
        const bool post_pitch = describe && describe->offers_post_pitch();
        auto controls = nozzle->plugin_controls();
        rows = attributes_from_package(plugin_id, name,
                                       controls ? std::move(*controls) : std::vector<PluginControl>{},
                                       post_pitch, true);
        added.insert(plugin_id);
        status = fmt::format("Language module - {} - {} v{}", plugin_id, nozzle->manifest.id,
                             nozzle->manifest.version);
    }
    // 5. The other packages; disabled ones lose their hook timings.
    OtherPackages other = other_package_rows(registry, added);
    for (const std::string& id : other.disabled) {
        render_progress.hook_timings.erase(id);
    }
    // 6. Layers of disabled packages are switched off, never back on.
    if (has_layers_to_switch_off(*document, other.disabled)) {
        switch_off_layers(edit_document(), other.disabled);
    }
    // 7. The rows, in order, and the plug-ins' score formats.
    rows.insert(rows.end(), std::make_move_iterator(other.rows.begin()),
                std::make_move_iterator(other.rows.end()));
    plugin_attributes = std::move(rows);
    plugin_io_formats = im_export::discover_plugin_io_formats(registry.records);
    // 8. Everything shown is asked for again.
    roll_sync = true;
    voice_sync = true;
    sound_stale = true;
}

void VelmoraApp::apply_default_f0fxp(score::MidiChannel channel) {
    if (!default_f0fxp) {
        return;
    }
    const f0fxp::F0FxCatalog catalog = current_f0fx_catalog();
    default_f0fxp->apply_to_cast(edit_document().cast_mut(channel), catalog);
}

} // namespace editor::ui
