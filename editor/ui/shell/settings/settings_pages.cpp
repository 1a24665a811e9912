// The pages of the settings dialog: General (with the audio output and the
// stem file names at its end), Defaults, Visuals, Rendering, Synthesis and
// Editor; Keybinds is the key-binding editor. Everything shown is derived
// from the live settings in each frame.
#include "editor/ui/shell/settings/settings_dialog.h"

#include "base/unicode.h"
#include "base/white_space.h"
#include "editor/score/voices.h"
#include "editor/stem_export/stem_name.h"
#include "editor/ui/foundation/context_memory.h"
#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/foundation/translate.h"
#include "editor/ui/platform/frame_input.h"
#include "editor/ui/shell/settings/keybind_editor.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <set>

namespace editor::ui {

namespace {

// ImGui colours run from 0 to 1, so the 0 to 255 channels are divided: 100 / 255 is about 0.39.
// The pages use it for side notes such as the stem preview lines.
const ImVec4 kPageMutedColour(100 / 255.0f, 116 / 255.0f, 139 / 255.0f, 1.0f);
// Shown where the four stages share no single value. settings_runtime_text also returns it for "no
// runtime", and synthesis_page compares against it to disable the install button, so both must go
// on using this one constant.
constexpr std::string_view kMixed = "---";
// What the stem file-name template's field takes: a template is a short
// pattern of a file name.
constexpr std::size_t kStemTemplateFieldBytes = 511;

using ui::foundation::tr;
using ui::foundation::UiKey;

// The language is read from the settings at the call, so text drawn after a language pick is
// already in the new language within the same frame.
std::string trid(const settings::AppSettings& settings, std::string_view id) {
    return ui::foundation::tr_id(settings.language, id);
}

// `value` is the enumerator's integer and also the row's ImGui id, so the values within one list
// must differ.
struct ComboEntry {
    int value;
    std::string text;
};

// A labelled drop-down over `value`; picking another entry sets it. True
// when the value changed.
bool page_combo(const std::string& label, float width, int& value, const std::vector<ComboEntry>& entries) {
    // Stays empty when no entry has the present value, for example 7 in a list of 0 to 2. The
    // closed box is then blank and the value is kept until the user picks a row.
    std::string current;
    for (const ComboEntry& entry : entries) {
        if (entry.value == value) {
            current = entry.text;
        }
    }
    bool changed = false;
    ImGui::SetNextItemWidth(width);
    if (ImGui::BeginCombo(label.c_str(), ui::foundation::bounded_string(current).c_str())) {
        for (const ComboEntry& entry : entries) {
            // The id comes from the value and not the text, so two rows with the same text remain
            // separate items.
            ImGui::PushID(entry.value);
            // Selectable also returns true for a click on the row already chosen. The second test
            // keeps that from being reported as a change.
            if (ImGui::Selectable(ui::foundation::bounded_string(entry.text).c_str(), entry.value == value) &&
                entry.value != value) {
                value = entry.value;
                changed = true;
            }
            ImGui::PopID();
        }
        // ImGui wants EndCombo just when BeginCombo returned true, so it stays inside the branch.
        ImGui::EndCombo();
    }
    return changed;
}

// Carries an enum through page_combo as an int and casts back after a pick. The entry values must
// therefore equal the enumerators' integers; a stored value that no entry has passes through
// untouched.
template <class Enum>
void enum_combo(const std::string& label, float width, Enum& setting,
                const std::vector<ComboEntry>& entries) {
    int value = static_cast<int>(setting);
    if (page_combo(label, width, value, entries)) {
        setting = static_cast<Enum>(value);
    }
}

// A combo over a text setting: `values[i]` shown as `texts[i]`; `current`
// is the text shown for the setting's present value.
void text_combo(const std::string& label, float width, std::string& setting, const std::string& current,
                const std::vector<std::string>& values, const std::vector<std::string>& texts) {
    ImGui::SetNextItemWidth(width);
    if (ImGui::BeginCombo(label.c_str(), ui::foundation::bounded_string(current).c_str())) {
        // `texts` is read at each index of `values` with no check of its own, so callers must fill
        // the two lists in step.
        for (std::size_t i = 0; i < values.size(); ++i) {
            // The index serves as the id because two texts may be equal, such as two output
            // devices of the same name.
            ImGui::PushID(static_cast<int>(i));
            // The mark on the chosen row follows the stored value, not the text in the box. A
            // setting that is not in the list shows `current` with no row marked.
            if (ImGui::Selectable(ui::foundation::bounded_string(texts[i]).c_str(), values[i] == setting) &&
                values[i] != setting) {
                // The box above was drawn with the caller's `current`, so it shows the new choice
                // from the next frame on.
                setting = values[i];
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
}

// Draws the label as text of its own and then the drag box, so `id` should start with "##" to keep
// ImGui from printing it a second time. `format` must suit a 64-bit unsigned value, as "%llu ms"
// does.
void labelled_u64(const std::string& label, const char* id, std::uint64_t& value, std::uint64_t low,
                  std::uint64_t high, const char* format, float speed = 1.0f) {
    // Lowers the text to the baseline of the framed box that follows on the same line.
    ImGui::AlignTextToFramePadding();
    ui::foundation::bounded_label(label);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(120);
    // `speed` is the change per pixel of drag. AlwaysClamp holds a number typed into the box to
    // the limits too, which ImGui does not do by default.
    ImGui::DragScalar(id, ImGuiDataType_U64, &value, speed, &low, &high, format,
                      ImGuiSliderFlags_AlwaysClamp);
}

// The 32-bit counterpart of labelled_u64. The data type tag must match the field's size: with the
// U64 tag, ImGui would read and write eight bytes through a pointer to four.
void labelled_u32(const std::string& label, const char* id, std::uint32_t& value, std::uint32_t low,
                  std::uint32_t high, const char* format, float speed = 1.0f) {
    ImGui::AlignTextToFramePadding();
    ui::foundation::bounded_label(label);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(120);
    ImGui::DragScalar(id, ImGuiDataType_U32, &value, speed, &low, &high, format,
                      ImGuiSliderFlags_AlwaysClamp);
}

// Without a display name, the plain name serves in the localized mode as well, so a voice's text
// does not depend on its being translated.
std::string voice_text(const settings::AppSettings& settings, const CatalogueVoice& voice) {
    if (settings.model_name_mode == settings::ModelNameMode::Localized && voice.display_name) {
        return *voice.display_name;
    }
    return voice.name;
}

void general_page(settings::AppSettings& settings, const SettingsPageData& data,
                  SettingsDialogRequests& requests);
// Declared ahead because general_page calls both bodies above their definitions.
void audio_output_body(settings::AppSettings& settings, const SettingsPageData& data);
void stem_file_name_body(settings::AppSettings& settings, const SettingsPageData& data,
                         SettingsDialogRequests& requests);

void general_page(settings::AppSettings& settings, const SettingsPageData& data,
                  SettingsDialogRequests& requests) {
    heading_with_info(trid(settings, "settings-frame-loop"), "frame_loop_help",
                      trid(settings, "settings-frame-loop-help"));
    enum_combo(trid(settings, "settings-run-mode"), 140, settings.run_mode,
               {{0, trid(settings, "settings-run-mode-reactive")},
                {1, trid(settings, "settings-run-mode-continuous")},
                {2, trid(settings, "settings-run-mode-while-playing")}});
    ImGui::Dummy(ImVec2(0, 8));
    // The cap can be set from 10 to 60 frames per second, at the default speed of one unit per
    // pixel.
    labelled_u32(trid(settings, "settings-background-update-cap"), "##bg_update_fps", settings.bg_update_fps,
                 10, 60, "%u FPS");
    // Bodies no category of their own reaches: the audio output and the stem
    // file names (the File menu's stem file-name entry opens this page).
    ImGui::Separator();
    // This body returns early when there are no audio hosts. Being a function of its own, it ends
    // just its own section, and the stem file names below are still drawn.
    audio_output_body(settings, data);
    ImGui::Separator();
    stem_file_name_body(settings, data, requests);
}

void audio_output_body(settings::AppSettings& settings, const SettingsPageData& data) {
    heading_with_info(tr(settings.language, UiKey::SettingsAudio), "audio_output_help",
                      trid(settings, "settings-audio-output-help"));
    // Without hosts there is nothing to choose from: a warning takes the place of both drop-downs,
    // and the stored host and device are left as they are.
    if (data.audio_hosts.empty()) {
        ImGui::TextColored(ImVec4(0.85f, 0.47f, 0.02f, 1.0f), "%s",
                           trid(settings, "settings-no-audio-hosts").c_str());
        return;
    }
    const std::string system_default = trid(settings, "settings-system-default");
    // The host called "default", in whatever letter case, is shown as the translated system
    // default. Other hosts are shown by the name they are stored under.
    const auto host_text = [&](const std::string& host) {
        return base::ascii_iequals(host, "default") ? system_default : host;
    };
    std::vector<std::string> hosts(data.audio_hosts.begin(), data.audio_hosts.end());
    std::vector<std::string> host_texts;
    for (const std::string& host : hosts) {
        host_texts.push_back(host_text(host));
    }
    text_combo(trid(settings, "settings-audio-backend"), 190, settings.audio_host,
               host_text(settings.audio_host), hosts, host_texts);
    // Row 0 stands for the system default and stores an empty string, which is also how an unset
    // device reads.
    std::vector<std::string> devices{""};
    std::vector<std::string> device_texts{system_default};
    // The callback may be unset, which leaves the system default as the sole row. It runs in each
    // frame this body is drawn, after the backend combo, so a newly picked backend lists its own
    // devices in that same frame.
    if (data.audio_devices) {
        for (std::string& device : data.audio_devices(settings.audio_host)) {
            // The copy has to come before the move. In the other order the text would be taken
            // from a string already emptied into `devices`.
            device_texts.push_back(device);
            devices.push_back(std::move(device));
        }
    }
    // A stored device that the list lacks, such as one that is unplugged, still shows by its
    // stored name and stays stored.
    text_combo(trid(settings, "settings-output-device"), 300, settings.audio_device,
               settings.audio_device.empty() ? system_default : settings.audio_device, devices, device_texts);
    if (base::ascii_iequals(settings.audio_host, "wasapi")) {
        ImGui::TextColored(kPageMutedColour, "%s", trid(settings, "settings-windows-native-backend").c_str());
    }
}

// Lets the user edit a draft of the stem template, renders it for the channels in use, and shows
// either the names or the first error. The document is only read here; applying goes out as a
// request.
void stem_file_name_body(settings::AppSettings& settings, const SettingsPageData& data,
                         SettingsDialogRequests& requests) {
    heading_with_info(trid(settings, "settings-stem-filenames"), "stem_filename_help",
                      trid(settings, "settings-stem-filenames-help"));
    // The template belongs to the document and not to the settings, so without a document the
    // heading stands alone.
    if (!data.document) {
        return;
    }
    const score::ScoreDocument& document = *data.document;
    const std::string& current = document.meta.stem_export_template;
    // The draft lives in the context memory under an id made from the fixed
    // text and the current template, so a changed template starts afresh.
    auto& texts = ui::foundation::context_memory().texts;
    const ImGuiID draft_id = ui::foundation::memory_id(std::string("velmora_stem_template_draft") + current);
    // try_emplace fills in the current template just the first time. In later frames it returns
    // the stored draft, which is how typed text lasts from frame to frame.
    std::string& draft = texts.try_emplace(draft_id, current).first->second;
    ImGui::SetNextItemWidth(-1);
    ui::foundation::bounded_field("##stem_template", draft, kStemTemplateFieldBytes);
    // A set, so channels come out once each and in rising order. The active channel is put in
    // first, so a document without notes still previews one name.
    std::set<std::uint8_t> channels{document.active_channel.value};
    for (const score::Note& note : document.notes) {
        channels.insert(note.channel.value);
    }
    std::vector<std::string> names;
    std::optional<stem_export::StemTemplateError> error;
    for (const std::uint8_t channel : channels) {
        // Channels count from 0 inside and from 1 for the user: channel 0 is passed on as 1. The
        // draft is used as it stands after this frame's typing.
        auto name = stem_export::render_stem_name(
            draft, {data.project_stem_name, document.cast_for_reading(channel).display_name(channel),
                    static_cast<std::uint8_t>(channel + 1)});
        // The first failing channel ends the loop, so `names` may be shorter than `channels`. The
        // preview below indexes `names` just when there is no error.
        if (!name) {
            error = name.error();
            break;
        }
        names.push_back(std::move(*name));
    }
    // The names can be compared with each other only once each channel has one. A template that
    // leaves out what tells channels apart could give two stems the same file name.
    if (!error) {
        error = stem_export::find_duplicate_stem(names);
    }
    // The height is fixed, so switching between one error line and several names does not move the
    // buttons below.
    ImGui::BeginChild("settings_stem_name_preview", ImVec2(0, 90), true);
    if (error) {
        ImGui::TextColored(ImVec4(0.86f, 0.15f, 0.15f, 1.0f), "%s",
                           ui::foundation::bounded_string(error->display()).c_str());
    } else {
        // `names` was filled by walking the same ordered set, so position i belongs to the same
        // channel here. With channels 0 and 3, names[0] is shown for channel 1 and names[1] for
        // channel 4.
        std::size_t i = 0;
        for (const std::uint8_t channel : channels) {
            const std::string line = ui::foundation::tr_message(
                settings.language, i18n::UiMessage("settings-stem-preview")
                                       .with("channel", fmt::format("{}", channel + 1))
                                       .with("name", names[i++]));
            ImGui::TextColored(kPageMutedColour, "%s", ui::foundation::bounded_string(line).c_str());
        }
    }
    // Unlike EndCombo, EndChild must follow BeginChild whatever that returned.
    ImGui::EndChild();
    // Nothing can be applied while the draft has an error or equals the stored template. A request
    // therefore carries a draft that has rendered for the channels checked in this frame.
    ImGui::BeginDisabled(error.has_value() || draft == current);
    if (ImGui::Button(trid(settings, "settings-apply-to-project").c_str())) {
        // Hands over a copy. Once the document's template has changed, the draft id changes with
        // it and a new draft starts from the new template.
        requests.stem_template = draft;
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    // Stands after EndDisabled, so it can still be pressed when the draft has an error.
    if (ImGui::SmallButton(trid(settings, "settings-reset-template").c_str())) {
        // Replaces the draft alone; the user still has to apply it. The field and preview above
        // were drawn with the old text and follow in the next frame.
        draft = "{{project}} - {{channel}}.wav";
    }
}

void defaults_page(settings::AppSettings& settings, const SettingsPageData& data) {
    ImGui::TextUnformatted(trid(settings, "settings-category-defaults").c_str());
    const std::string automatic = trid(settings, "settings-automatic");
    std::string current;
    // A path of nothing but spaces also counts as automatic. In that case no row of the list is
    // marked, since the automatic row stores an empty string.
    if (base::is_blank(settings.default_model_path)) {
        current = automatic;
    } else {
        const std::optional<std::string> model_id = score::model_id_from_path(settings.default_model_path);
        // end() covers both a path that yields no id and an id no voice has. Letter case is
        // ignored, so a path ending in "amber" finds the voice AMBER, whether or not that voice is
        // installed.
        const auto match = model_id ? std::find_if(data.voices.begin(), data.voices.end(),
                                                   [&](const CatalogueVoice& voice) {
                                                       return base::ascii_iequals(voice.id, *model_id);
                                                   })
                                    : data.voices.end();
        if (match != data.voices.end()) {
            current = voice_text(settings, *match);
        } else {
            // An unknown model is shown by the last part of its path: "/voices/GRANITE" gives
            // "GRANITE". With a trailing slash that part is empty, and "." or ".." would say
            // nothing, so the whole path is shown instead.
            const std::filesystem::path path(settings.default_model_path);
            const std::filesystem::path last = path.filename();
            current = last.empty() || last == "." || last == ".." ? settings.default_model_path
                                                                  : settings::path_text(last);
        }
    }
    std::vector<std::string> values{""};
    std::vector<std::string> texts{automatic};
    for (const CatalogueVoice& voice : data.voices) {
        // Voices that are not installed are left out of the list, as there is no path to store for
        // them. The test also guards the dereference below.
        if (voice.installed) {
            values.push_back(settings::path_text(*voice.installed));
            texts.push_back(voice_text(settings, voice));
        }
    }
    text_combo(trid(settings, "settings-default-voice"), 220, settings.default_model_path, current, values,
               texts);

    std::string plugin_current;
    const std::string& plugin_id = settings.default_language_plugin_id;
    if (base::is_blank(plugin_id)) {
        plugin_current = automatic;
    } else {
        // A plug-in that is not among the choices is shown by its bare id. Ids are compared
        // exactly here, unlike the voice ids above.
        plugin_current = plugin_id;
        for (const auto& [id, name] : data.language_choices) {
            if (id == plugin_id) {
                plugin_current = fmt::format("{} ({})", name, id);
                break;
            }
        }
    }
    std::vector<std::string> plugin_values{""};
    std::vector<std::string> plugin_texts{automatic};
    for (const auto& [id, name] : data.language_choices) {
        plugin_values.push_back(id);
        plugin_texts.push_back(fmt::format("{} ({})", name, id));
    }
    text_combo(trid(settings, "settings-default-phonemizer"), 280, settings.default_language_plugin_id,
               plugin_current, plugin_values, plugin_texts);
}

void visuals_page(settings::AppSettings& settings) {
    small_heading(tr(settings.language, UiKey::SettingsWindow));
    // The language names are written in their own languages and not translated, so each can be
    // recognised whichever is active. A pick takes effect at once for the rows below.
    enum_combo(tr(settings.language, UiKey::SettingsLanguage), 140, settings.language,
               {{0, "English"}, {1, "Tiếng Việt"}});
    enum_combo(trid(settings, "settings-cast-names"), 140, settings.model_name_mode,
               {{0, trid(settings, "settings-cast-names-romanized")},
                {1, trid(settings, "settings-cast-names-localized")}});
    ImGui::Separator();
    ImGui::Checkbox(trid(settings, "settings-custom-title-bar").c_str(), &settings.custom_frame);
    ImGui::Separator();
    enum_combo(trid(settings, "settings-discord-activity"), 140, settings.discord_presence,
               {{0, trid(settings, "settings-discord-silent")}, {1, trid(settings, "settings-discord-on")}});
    // IsItemHovered asks about the item drawn last, so it must come right after the combo.
    if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip("%s", trid(settings, "settings-discord-activity-help").c_str());
    }
    ImGui::Separator();
    ImGui::Checkbox(trid(settings, "settings-autosave").c_str(), &settings.autosave);
}

void rendering_page(settings::AppSettings& settings) {
    heading_with_info(trid(settings, "settings-present"), "graphics_help",
                      trid(settings, "settings-graphics-help"));
    enum_combo(
        trid(settings, "settings-renderer"), 140, settings.renderer,
        {{0, trid(settings, "settings-renderer-opengl")}, {1, trid(settings, "settings-renderer-vulkan")}});
    enum_combo(trid(settings, "settings-present-mode"), 140, settings.present_mode,
               {{0, trid(settings, "settings-present-auto-vsync")},
                {1, trid(settings, "settings-present-auto-no-vsync")},
                {2, trid(settings, "settings-present-fifo")},
                {3, trid(settings, "settings-present-fifo-relaxed")},
                {4, trid(settings, "settings-present-mailbox")},
                {5, trid(settings, "settings-present-immediate")}});
    // At 0.1 a step takes about ten pixels of drag. At the default speed, a pixel or two would
    // cross the whole range of 1 to 3.
    labelled_u32(trid(settings, "settings-max-frame-latency"), "##max_frame_latency",
                 settings.max_frame_latency, 1, 3, "%u", 0.1f);
    // Read after the combos above, so the notice follows a new renderer or present mode in the
    // same frame.
    if (settings.renderer == settings::RendererPref::OpenGl) {
        // The notice knows just on and off, so the six modes fall into two groups. Auto vsync and
        // the two FIFO modes count as on; auto without vsync, mailbox and immediate count as off.
        const bool vsync = settings.present_mode == settings::PresentModePref::AutoVsync ||
                           settings.present_mode == settings::PresentModePref::Fifo ||
                           settings.present_mode == settings::PresentModePref::FifoRelaxed;
        const std::string notice = ui::foundation::tr_message(
            settings.language, i18n::UiMessage("settings-opengl-vsync-notice")
                                   .with("state", trid(settings, vsync ? "settings-on" : "settings-off")));
        ImGui::TextColored(kPageMutedColour, "%s", ui::foundation::bounded_string(notice).c_str());
    }
}

void synthesis_page(settings::AppSettings& settings, const SettingsPageData& data) {
    const settings::UiLanguage language = settings.language;
    heading_with_info(tr(language, UiKey::SettingsSynthesis), "synthesis_help",
                      trid(settings, "settings-synthesis-help"));
    // The worker count is held between 1 and 64 when edited, so it cannot be set to 0 here.
    labelled_u64(tr(language, UiKey::SettingsWorkers), "##cpu_workers", settings.cpu_workers, 1, 64,
                 "%llu workers");
    ImGui::Separator();
    ImGui::TextUnformatted(tr(language, UiKey::SettingsExecution).c_str());

    // The family: picking one, even the one shown, sets all four stages.
    const std::optional<studio_protocol::ProviderFamily> family =
        settings::derive_family(settings::stage_providers(settings));
    ImGui::SetNextItemWidth(160);
    // Stages on the CPU do not stand against a family: Cuda with three CPU stages is still Cuda.
    // Cuda together with OpenVINO has no family and shows the mixed mark.
    const std::string family_text =
        family ? trid(settings, settings::family_label_id(*family)) : std::string(kMixed);
    if (ImGui::BeginCombo(trid(settings, "settings-acceleration-family").c_str(), family_text.c_str())) {
        for (const studio_protocol::ProviderFamily entry : settings::kProviderFamilies) {
            ImGui::PushID(static_cast<int>(entry));
            // There is no test against the present family, unlike in page_combo. The family can
            // read Cuda while a single stage uses it, and picking it again must bring the other
            // three along.
            if (ImGui::Selectable(trid(settings, settings::family_label_id(entry)).c_str(),
                                  family == entry)) {
                // A family stands for one provider, written to all four stages: Rocm gives
                // MIGraphX and OpenVINO its automatic provider.
                settings::set_stage_providers(settings, settings::family_provider(entry));
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    // The restriction below is the family of the providers as they now are.
    const std::optional<studio_protocol::ProviderFamily> restriction =
        settings::derive_family(settings::stage_providers(settings));
    // Has a value just when the four stages agree, which is stricter than the family: Cuda with
    // three CPU stages has a family but no common provider.
    const std::optional<studio_protocol::InferenceProvider> common =
        settings::common_provider(settings::stage_providers(settings));
    const std::string common_text =
        common ? tr(language, ui::foundation::provider_key(*common)) : std::string(kMixed);
    ImGui::SetNextItemWidth(190);
    if (ImGui::BeginCombo(trid(settings, "settings-bake-acceleration-preset").c_str(), common_text.c_str())) {
        // With a family, the list holds the CPU and that family's providers; without one it holds
        // all providers. The family combo above is thus the way from one accelerator family to
        // another.
        for (const studio_protocol::InferenceProvider provider : settings::offered_providers(restriction)) {
            ImGui::PushID(static_cast<int>(provider));
            if (ImGui::Selectable(tr(language, ui::foundation::provider_key(provider)).c_str(),
                                  common == provider)) {
                settings::set_stage_providers(settings, provider);
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::Separator();
    // These four combos edit one stage at a time, in the same fields the two combos above fill
    // together. `restriction` was worked out before the preset combo, so a pick there changes what
    // is offered here from the next frame.
    inference_provider_combo(tr(language, UiKey::SettingsTiming), settings.timing_provider, restriction,
                             language);
    inference_provider_combo(tr(language, UiKey::SettingsPitch), settings.pitch_provider, restriction,
                             language);
    inference_provider_combo(tr(language, UiKey::SettingsMel), settings.melspec_provider, restriction,
                             language);
    inference_provider_combo(tr(language, UiKey::SettingsWave), settings.vocoder_provider, restriction,
                             language);
    ImGui::Separator();

    // Worked out after the provider combos have run, so the line names the runtime for the
    // providers as this frame leaves them.
    const std::string runtime_text =
        settings_runtime_text(settings, data.host_runtimes, data.runtime_for_providers);
    // The mixed mark is the sole sign of a missing runtime. An id that the host list lacks still
    // counts as one, so it can be installed.
    const bool has_runtime = runtime_text != kMixed;
    ImGui::TextUnformatted(trid(settings, "settings-cpu").c_str());
    ImGui::SameLine();
    ImGui::TextUnformatted(trid(settings, "settings-host-cpu").c_str());
    ImGui::SameLine();
    ImGui::TextUnformatted("|");
    ImGui::SameLine();
    ImGui::TextUnformatted(trid(settings, "settings-ac1").c_str());
    ImGui::SameLine();
    ui::foundation::bounded_label(runtime_text);
    ImGui::BeginDisabled(!has_runtime);
    // Button has to come first in the condition, because calling it is what draws it. With the
    // pointer test first, a null pointer would make the button vanish.
    if (ImGui::Button(trid(settings, "settings-install-runtime").c_str()) && data.runtime_dialog_open) {
        *data.runtime_dialog_open = true;
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    // Stands outside the disabled block, so setup can be opened even when the providers have no
    // common runtime.
    if (ImGui::SmallButton(trid(settings, "action-setup").c_str()) && data.setup_wizard_open) {
        *data.setup_wizard_open = true;
    }
    ImGui::Separator();
    heading_with_info(tr(language, UiKey::SettingsDebounce), "debounce_help",
                      trid(settings, "settings-debounce-help"));
    // The visible label repeats that of the timing combo above, but it is plain text. The
    // "##timing_debounce" id is what identifies this box.
    labelled_u64(tr(language, UiKey::SettingsTiming), "##timing_debounce", settings.timing_debounce_ms, 0,
                 2000, "%llu ms");
    labelled_u64(tr(language, UiKey::SettingsPitch), "##pitch_debounce", settings.pitch_debounce_ms, 0, 30000,
                 "%llu ms");
    ImGui::Separator();
    ImGui::Checkbox(trid(settings, "settings-diagnostic-collection").c_str(),
                    &settings.diagnostic_collection);
    if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip("%s", trid(settings, "settings-diagnostic-collection-help").c_str());
    }
}

void editor_page(settings::AppSettings& settings) {
    ImGui::TextUnformatted(trid(settings, "settings-playhead").c_str());
    enum_combo(trid(settings, "settings-seek-dock"), 160, settings.seek_dock,
               {{0, trid(settings, "settings-seek-dock-free")},
                {1, trid(settings, "settings-seek-dock-grid")},
                {2, trid(settings, "settings-seek-dock-notes")},
                {3, trid(settings, "settings-seek-dock-grid-and-notes")}});
    // Takes the dock mode as the combo above has just left it. A disabled radius keeps its value
    // and returns when docking is turned on again.
    ImGui::BeginDisabled(settings.seek_dock == settings::SeekDockMode::Free);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(trid(settings, "settings-dock-radius").c_str());
    ImGui::SameLine();
    ImGui::SetNextItemWidth(120);
    ImGui::DragFloat("##seek_dock_px", &settings.seek_dock_px, 0.5f, 1.0f, 48.0f, "%.1f px",
                     ImGuiSliderFlags_AlwaysClamp);
    ImGui::EndDisabled();
    ImGui::Checkbox(trid(settings, "settings-auto-follow-playhead").c_str(), &settings.auto_follow);
    ImGui::BeginDisabled(!settings.auto_follow);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(trid(settings, "settings-follow-dock").c_str());
    ImGui::SameLine();
    ImGui::SetNextItemWidth(160);
    // The position is a share of the width, counted from the left: 0.25 reads "0.25 x width". The
    // slider ends at 0.85, short of the right edge.
    ImGui::SliderFloat("##auto_follow_dock", &settings.auto_follow_dock, 0.0f, 0.85f, "%.2f x width");
    ImGui::SameLine();
    ImGui::TextUnformatted(trid(settings, "settings-from-left").c_str());
    ImGui::EndDisabled();
    ImGui::Separator();
    small_heading(tr(settings.language, UiKey::SettingsEditor));
    ImGui::Checkbox(trid(settings, "settings-snap-notes").c_str(), &settings.snap_notes);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(trid(settings, "settings-quantize").c_str());
    ImGui::SameLine();
    // The label is drawn as text on the left, so the combo has just a hidden id.
    enum_combo("##settings_q", 72, settings.quantize, {{0, "1/4"}, {1, "1/8"}, {2, "1/16"}, {3, "1/32"}});
}

} // namespace

// Finds the runtime for the four stage providers and looks up its component among the host's
// runtimes. It yields "id (component)", the bare id when the host list lacks it, or the mixed mark
// when no runtime fits.
std::string
settings_runtime_text(const settings::AppSettings& settings, std::span<const HostRuntime> host_runtimes,
                      const std::function<std::optional<std::string>(std::span<const std::string_view, 4>)>&
                          runtime_for_providers) {
    const std::array<std::string_view, 4> names = settings::stage_provider_names(settings);
    // An unset callback is treated like one that finds no runtime.
    const std::optional<std::string> id = runtime_for_providers ? runtime_for_providers(names) : std::nullopt;
    if (!id) {
        return std::string(kMixed);
    }
    for (const HostRuntime& runtime : host_runtimes) {
        if (runtime.id == *id) {
            return fmt::format("{} ({})", runtime.id, runtime.component);
        }
    }
    return *id;
}

void show_settings_page(SettingsCategory category, settings::AppSettings& settings,
                        const SettingsPageData& data, SettingsDialogRequests& requests) {
    // An item without height that claims a width of at least 340: with 200 free it asks for 340,
    // with 600 it takes 600. This keeps the rows from being squeezed in a narrow pane.
    ImGui::Dummy(ImVec2(std::max(ImGui::GetContentRegionAvail().x, 340.0f), 0));
    switch (category) {
    case SettingsCategory::General:
        general_page(settings, data, requests);
        break;
    case SettingsCategory::Defaults:
        defaults_page(settings, data);
        break;
    case SettingsCategory::Visuals:
        visuals_page(settings);
        break;
    case SettingsCategory::Rendering:
        rendering_page(settings);
        break;
    case SettingsCategory::Synthesis:
        synthesis_page(settings, data);
        break;
    case SettingsCategory::Editor:
        editor_page(settings);
        break;
    case SettingsCategory::Keybinds: {
        // Without frame input the list is empty, so the editor is still drawn but has no key press
        // to capture.
        const std::vector<keybinds::KeyEvent> events =
            data.input ? ui::key_events(*data.input) : std::vector<keybinds::KeyEvent>{};
        show_keybind_editor(settings.language, settings.keybinds, events);
        break;
    }
    }
}

} // namespace editor::ui
