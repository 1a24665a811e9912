/*
 * Builds the support report as JSON text and gathers the voice-model values shown in it.
 * format_support_diagnostics sends each value through a ReportWriter, which keeps track of the
 * commas and is used up by finish(). On the model side, report_model_folder picks a folder, and
 * model_report reads its metadata and shortens its path with sanitized_path. Metadata that is
 * missing or unusable leaves values empty instead of failing the report. The formatter does not
 * hide the home directory itself, so callers must pass paths already shortened.
 */
#include "editor/diagnostics/support_report.h"

#include "base/json_writer.h"
#include "base/read_file.h"
#include "base/toml_text.h"
#include "base/unicode.h"
#include "base/white_space.h"
#include "project_store/voice_description.h"

#include <toml++/toml.h>

#include <cstdlib>
#include <vector>

namespace editor::diagnostics {

namespace {

// Writes the flat report object; every value is a scalar or an array of
// strings, so the layout needs no general pretty printer.
class ReportWriter {
public:
    ReportWriter() { out_ = "{"; }

    void key(std::string_view name) {
        // The comma goes before each key but the first, so no step has to know which entry is the
        // last.
        out_ += first_ ? "\n  " : ",\n  ";
        first_ = false;
        base::append_json_string(out_, name);
        out_ += ": ";
    }
    void text(std::string_view name, std::string_view value) {
        key(name);
        base::append_json_string(out_, value);
    }
    void optional_text(std::string_view name, const std::optional<std::string>& value) {
        key(name);
        if (value) {
            base::append_json_string(out_, *value);
        } else {
            out_ += "null";
        }
    }
    void number(std::string_view name, std::uint64_t value) {
        key(name);
        out_ += std::to_string(value);
    }
    void flag(std::string_view name, bool value) {
        key(name);
        out_ += value ? "true" : "false";
    }
    void texts(std::string_view name, const std::array<std::string, 4>& values) {
        key(name);
        out_ += "[";
        for (std::size_t i = 0; i < values.size(); ++i) {
            // Each element starts its own line, with a comma before all but the first, in the same
            // way as key().
            out_ += i ? ",\n    " : "\n    ";
            base::append_json_string(out_, values[i]);
        }
        out_ += "\n  ]";
    }
    std::string finish() {
        out_ += first_ ? "}\n" : "\n}\n";
        // Moves the text out, so the writer must not be used after this call.
        return std::move(out_);
    }

private:
    std::string out_;
    bool first_ = true;
};

// The non-empty elements of a path's text, split at slashes.
std::vector<std::string_view> components(std::string_view text) {
    // The views point into `text`, which must outlive the result.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // The bound includes text.size() so that the piece after the last slash is handled too;
    // `start` then becomes size + 1 and ends the loop. "/srv//a/./b/" gives srv, a and b. A ".."
    // is kept as it is, because nothing is resolved here.
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        if (end > start && text.substr(start, end - start) != ".") {
            parts.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

// Tells a missing key, which is allowed, from one of another type. The flag is set but never
// cleared, so one flag can cover several calls.
std::optional<std::string> string_entry(const toml::table& table, std::string_view key, bool& wrong_type) {
    const toml::node* node = table.get(key);
    if (node == nullptr) {
        return std::nullopt;
    }
    if (const auto* text = node->as_string()) {
        return text->get();
    }
    wrong_type = true;
    return std::nullopt;
}

} // namespace

std::string format_support_diagnostics(const SupportDiagnostics& r) {
    // The keys appear in the order of these calls.
    ReportWriter w;
    w.text("app_version", r.app_version);
    w.text("required_engine_version", r.required_engine_version);
    w.text("os", r.os);
    w.text("arch", r.arch);
    w.text("renderer", r.renderer);
    w.text("present_mode", r.present_mode);
    w.number("maximum_frame_latency", r.maximum_frame_latency);
    w.number("cpu_workers", r.cpu_workers);
    w.texts("inference_providers", r.inference_providers);
    w.flag("portable_mode", r.portable_mode);
    w.text("executable_dir", r.executable_dir);
    w.text("models_directory", r.models_directory);
    w.text("runtime_directory", r.runtime_directory);
    w.text("active_runtime", r.active_runtime);
    w.text("audio_host", r.audio_host);
    w.text("audio_device", r.audio_device);
    w.optional_text("runtime_version", r.runtime_version);
    w.optional_text("runtime_library", r.runtime_library);
    w.optional_text("model_id", r.model_id);
    w.optional_text("model_version", r.model_version);
    w.optional_text("model_path", r.model_path);
    w.number("project_schema", r.project_schema);
    w.flag("diagnostic_collection", r.diagnostic_collection);
    w.flag("telemetry", r.telemetry);
    w.flag("updater", r.updater);
    return w.finish();
}

std::string sanitized_path(const std::filesystem::path& path) {
    const std::string& text = path.native();
    const char* home = std::getenv("HOME");
    // An empty HOME names no folder: it hides nothing.
    if (home != nullptr && *home != '\0') {
        // Comparing whole components keeps a mere common prefix from matching: with HOME=/home/u,
        // the path /home/u/models/a becomes $HOME/models/a, while /home/user2/a stays as it is.
        // Repeated slashes and "." make no difference. The comparison is on text alone, so
        // symbolic links are not followed.
        const std::vector<std::string_view> home_parts = components(home);
        const std::vector<std::string_view> parts = components(text);
        // The components no longer show a leading slash, so this keeps the relative path home/u/a
        // from matching /home/u.
        const bool same_root = (home[0] == '/') == (!text.empty() && text[0] == '/');
        if (same_root && parts.size() >= home_parts.size() &&
            std::equal(home_parts.begin(), home_parts.end(), parts.begin())) {
            std::string shown = "$HOME/";
            // Slashes go only between the remaining parts, so a slash at the end of the path is
            // not kept.
            for (std::size_t i = home_parts.size(); i < parts.size(); ++i) {
                shown += parts[i];
                if (i + 1 < parts.size()) {
                    shown += '/';
                }
            }
            return base::utf8_lossy(shown);
        }
    }
    return base::utf8_lossy(text);
}

std::optional<ManagedModelDiagnostics> read_managed_model_diagnostics(const std::filesystem::path& file) {
    // The limit bounds how much is read from a file that may be anything; a failed read gives no
    // metadata.
    const auto text = base::read_text_file(file, project_store::kVoiceDescriptionLimit);
    if (!text) {
        return std::nullopt;
    }
    // toml++ refuses a key defined twice, as the report must.
    const auto table = base::parse_toml(*text);
    if (!table) {
        return std::nullopt;
    }
    bool wrong_type = false;
    ManagedModelDiagnostics found;
    found.id = string_entry(*table, "id", wrong_type);
    found.version = string_entry(*table, "version", wrong_type);
    // One value of the wrong type discards both, even when the other is a good string. A missing
    // key does not: it stays empty in the result.
    if (wrong_type) {
        return std::nullopt;
    }
    return found;
}

std::optional<std::filesystem::path>
report_model_folder(std::string_view default_model_path,
                    std::optional<std::filesystem::path> catalogue_folder) {
    // The path from the settings wins whenever it is not blank; whether the folder exists is not
    // checked here.
    const std::string_view trimmed = base::trim_white_space(default_model_path);
    if (!trimmed.empty()) {
        return std::filesystem::path(trimmed);
    }
    return catalogue_folder;
}

ModelReport model_report(const std::optional<std::filesystem::path>& folder) {
    ModelReport report;
    if (!folder) {
        return report;
    }
    std::optional<ManagedModelDiagnostics> metadata =
        read_managed_model_diagnostics(*folder / "velmora-model.toml");
    // The second file is tried when the first gives no metadata at all, whether it is absent or
    // unusable. A first file that parses but lacks an id is still accepted, and the second is then
    // not read.
    if (!metadata) {
        metadata = read_managed_model_diagnostics(*folder / "info.toml");
    }
    if (metadata) {
        report.model_version = metadata->version;
        // An id from the file is reported unchanged. Otherwise the folder name is used in ASCII
        // capitals: /m/voice gives VOICE, and so does /m/voice/, whose empty filename() makes the
        // code take the name from the parent path.
        if (metadata->id) {
            report.model_id = metadata->id;
        } else {
            // The folder's own name stands in for a missing id.
            const std::string name = folder->filename().empty() ? folder->parent_path().filename().native()
                                                                : folder->filename().native();
            // A name that is a dot entry, blank or not valid UTF-8 would identify nothing useful,
            // so the id stays empty.
            if (name != "." && name != ".." && base::is_valid_utf8(name) && !base::is_blank(name)) {
                report.model_id = base::ascii_uppercase(name);
            }
        }
    }
    // The path is reported even when no metadata was found, which shows where the lookup took
    // place.
    report.model_path = sanitized_path(*folder);
    return report;
}

} // namespace editor::diagnostics
