/*
 * Builds the wizard's view for one frame. setup_view picks the page builder by the state's step,
 * then adds the error, the busy line and the navigation common to all pages. The state is read but
 * not changed: corrections such as the clamped runtime index travel in the view, and the reducer
 * stores them. The download actions are prepared here too, so what a button shows and what it asks
 * for come from the same data.
 */
#include "editor/setup/setup_view.h"

#include "base/white_space.h"
#include "editor/models/installed_model.h"
#include "editor/setup/download_size_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <set>

namespace editor::setup {

namespace {

// Used both to test for an empty folder and to fill the requests, so a folder of blanks counts as
// none.
std::string setup_trimmed(std::string_view text) {
    return std::string(base::trim_white_space(text));
}

std::optional<std::string> shown_path(const std::optional<std::filesystem::path>& path) {
    if (!path) {
        return std::nullopt;
    }
    return path->string();
}

RuntimePageView runtime_page_view(const SetupState& state, const SetupContext& context) {
    RuntimePageView page;
    page.folder = context.settings.runtime_directory;
    page.active_library = shown_path(context.readiness.runtime_library);
    const std::vector<const runtime::RuntimeMetadata*> hosts = runtime::host_runtimes(context.runtimes);
    // An index beyond the list falls back to 0. With an empty list 0 is no valid index either,
    // which is why the return below comes before hosts is indexed.
    page.chosen = state.runtime_index < hosts.size() ? state.runtime_index : 0;
    if (hosts.empty()) {
        page.unavailable = true;
        return page;
    }
    for (const runtime::RuntimeMetadata* entry : hosts) {
        page.choices.push_back(fmt::format("{} ({})", entry->component, entry->os));
    }
    const runtime::RuntimeMetadata& chosen = *hosts[page.chosen];
    page.face = fmt::format("{} ({})", chosen.component, chosen.version);
    page.published = chosen.expected_size.has_value() && chosen.sha256.has_value();
    if (chosen.component == "openvino") {
        page.requirement = "setup-openvino-requirement";
    } else if (chosen.component == "cuda") {
        page.requirement = "setup-cuda-requirement";
    }
    // Returning here leaves download_enabled false and on_download empty, so the reducer cannot
    // start an install of this build.
    if (!page.published) {
        page.details = i18n::UiMessage("setup-runtime-version-archive")
                           .with("version", chosen.version)
                           .with("archive", chosen.archive);
        return page;
    }
    page.details = i18n::UiMessage("setup-runtime-version-details")
                       .with("version", chosen.version)
                       .with("archive", chosen.archive)
                       .with("size", download_size_text(chosen.expected_size));
    page.download = i18n::UiMessage("setup-download-runtime").with("component", chosen.component);
    const std::string directory = setup_trimmed(context.settings.runtime_directory);
    // Only the install lane matters here, so a job on another lane does not hold up this download;
    // the voices page waits for every lane.
    page.download_enabled = !context.install_busy && !directory.empty();
    if (page.download_enabled) {
        page.on_download = DownloadRuntime{chosen.id, directory};
    }
    return page;
}

// Adds the first licence entry of each id of `model`, where the catalogue has
// one; whether it had any.
bool gather_model_licenses(const models::ModelCatalog& voices, const models::ModelMetadata& model,
                           std::set<LicenseLink>& links) {
    bool known = false;
    for (const std::string& id : model.licenses) {
        const auto found =
            std::find_if(voices.licenses.begin(), voices.licenses.end(),
                         [&](const models::ModelLicense& license) { return license.id == id; });
        if (found != voices.licenses.end()) {
            // The set sorts the links and drops repeats. The entry counts as known even when
            // another model added the same link before, since the terms apply to this model as
            // well.
            links.insert({found->name, found->url});
            known = true;
        }
    }
    return known;
}

VoicesPageView voices_page_view(const SetupState& state, const SetupContext& context) {
    VoicesPageView page;
    page.folder = context.settings.models_directory;
    const std::string directory = setup_trimmed(context.settings.models_directory);
    const std::filesystem::path models_dir(directory);
    std::set<LicenseLink> links;
    bool downloads_name_a_license = false;
    for (const models::ModelMetadata& model : context.voices.models) {
        const bool installed = models::model_path(models_dir, model).has_value();
        const bool downloadable = model.expected_size.has_value() && model.sha256.has_value();
        VoiceRow row;
        row.id = model.id;
        row.name = std::string(models::model_display_name(model, context.settings.model_name_mode));
        row.version = fmt::format("v{}", model.version);
        row.ticked = state.selected_models.contains(model.id);
        // An installed model stays selectable even when the catalogue lists no size or digest for
        // it.
        row.enabled = !context.busy && (installed || downloadable);
        if (installed) {
            row.note = VoiceRowNote::Installed;
        } else if (model.expected_size) {
            row.note = VoiceRowNote::Size;
            row.size = download_size_text(model.expected_size);
        }
        page.rows.push_back(std::move(row));
        // The row was moved into the list, so it is read back from there. An unticked model ends
        // here with its row alone: no licence link and no request.
        if (!page.rows.back().ticked) {
            continue;
        }
        // Done before the installed test, so a ticked model's licences are listed even when it
        // needs no download.
        const bool names_known = gather_model_licenses(context.voices, model, links);
        if (!installed && downloadable) {
            // The emptiness is read before the request is appended, so only the first one gets
            // true. With A installed and B and C downloadable, all ticked, B is requested with
            // true, C with false, and the count is 2.
            page.on_download.requests.push_back(models::ModelInstallRequest{
                .model_id = model.id,
                .models_directory = models_dir,
                .assign_to_cast = page.on_download.requests.empty(),
                .channel = 0,
            });
            downloads_name_a_license = downloads_name_a_license || names_known;
        }
    }
    page.licenses.assign(links.begin(), links.end());
    const std::size_t count = page.on_download.requests.size();
    // Ticked models that are all installed give a count of 0 and so no terms box, though their
    // licences are still listed.
    page.show_terms = count > 0 && downloads_name_a_license;
    page.download = i18n::UiMessage("setup-download-selected-voices").with("count", count);
    // With two models to download and the terms box shown, the button waits for the acceptance;
    // without the box, a free editor and a folder are enough.
    page.download_enabled =
        !context.busy && count > 0 && (!page.show_terms || state.voice_terms_accepted) && !directory.empty();
    return page;
}

ReadyPageView ready_page_view(const SetupContext& context) {
    return {shown_path(context.readiness.runtime_library), shown_path(context.readiness.model_path),
            setup_trimmed(context.settings.models_directory)};
}

NavigationView navigation_view(SetupStep step, const SetupState& state, const SetupContext& context) {
    NavigationView nav;
    const bool has_runtime = context.readiness.runtime_library.has_value();
    const bool has_model = context.readiness.model_path.has_value();
    // Stays true for Welcome, which asks for nothing.
    bool may_go_on = true;
    switch (step) {
    case SetupStep::Welcome:
        nav.forward = "setup-get-started";
        break;
    case SetupStep::Eula:
        nav.forward = "setup-continue";
        may_go_on = state.eula_accepted;
        break;
    case SetupStep::Runtime:
        nav.forward = "setup-continue";
        may_go_on = has_runtime;
        break;
    case SetupStep::Voices:
        nav.forward = "setup-continue";
        may_go_on = has_model;
        break;
    case SetupStep::Ready:
        nav.forward = "setup-run-first-inference";
        // Both are tested again, because either may have gone from the disk since its page was
        // passed.
        may_go_on = has_runtime && has_model;
        break;
    }
    // Leaves out busy, so that the reducer notices a missing part arriving even while a job still
    // runs.
    nav.page_satisfied = may_go_on;
    nav.forward_enabled = may_go_on && !context.busy;
    if (step == SetupStep::Welcome) {
        nav.back = "setup-later";
        // The wizard can be put off even during a job, while moving back between pages waits for
        // it.
        nav.back_enabled = true;
    } else {
        nav.back = "action-back";
        nav.back_enabled = !context.busy;
    }
    return nav;
}

} // namespace

SetupView setup_view(const SetupState& state, const SetupContext& context) {
    SetupView view;
    view.step = state.step;
    switch (state.step) {
    case SetupStep::Welcome:
        view.welcome_note =
            context.portable ? "setup-portable-download-location" : "setup-managed-download-location";
        break;
    case SetupStep::Eula:
        break;
    case SetupStep::Runtime:
        view.runtime = runtime_page_view(state, context);
        break;
    case SetupStep::Voices:
        view.voices = voices_page_view(state, context);
        break;
    case SetupStep::Ready:
        view.ready = ready_page_view(context);
        break;
    }
    view.error = state.error;
    // A job without a status text gives no busy line.
    if (context.busy && !context.status.empty()) {
        view.busy_status = std::string(context.status);
    }
    view.navigation = navigation_view(state.step, state, context);
    return view;
}

std::string step_header_label(SetupStep step, std::string_view translated_name) {
    // The enumerators count from 0 in page order, so Runtime, with the value 2, is shown as 3.
    // Reordering them would renumber the header.
    return fmt::format("{}  {}", static_cast<int>(step) + 1, translated_name);
}

} // namespace editor::setup
