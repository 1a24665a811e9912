/*
 * Writes and reads install records and decides from them which runtimes count as installed.
 * installed_runtime joins the pieces: it reads the record in an entry's folder, compares it with
 * the catalogue entry and the expected library path, and then checks the library itself.
 * installed_runtimes collects the entries that pass, while resolve_active stops at the first match
 * for an id and can fall back to a bare library file that has no record.
 */
#include "editor/runtime/installed_runtimes.h"

#include "base/read_file.h"
#include "base/toml_text.h"
#include "base/unicode.h"
#include "base/wall_clock.h"
#include "editor/runtime/toml_fields.h"
#include "plugin_protocol/plugin_manifest.h"

#include <fmt/format.h>

#include <chrono>
#include <sys/stat.h>

namespace editor::runtime {

namespace fs = std::filesystem;

namespace {

// The path's elements without the empty ones a doubled or trailing
// separator leaves.
std::vector<fs::path> runtime_path_elements(const fs::path& path) {
    // Iterating a path yields an empty element for a trailing separator, so "/r/cpu/" and "/r/cpu"
    // both become "/", "r", "cpu".
    std::vector<fs::path> elements;
    for (const fs::path& element : path) {
        if (!element.empty()) {
            elements.push_back(element);
        }
    }
    return elements;
}

// Purely textual: links and ".." are not resolved, so "/r/x/../cpu" differs from "/r/cpu".
bool same_runtime_library_path(const fs::path& a, const fs::path& b) {
    return runtime_path_elements(a) == runtime_path_elements(b);
}

// An install record is a few lines of TOML.
constexpr base::FileLimit kRuntimeRecordLimit{plugin_protocol::kMaxManifestBytes, "a runtime record"};

// An unreadable record and one that does not parse give the same empty result, and the reason is
// dropped.
std::optional<ManagedRuntimeMetadata> read_runtime_record(const fs::path& record) {
    auto text = base::read_text_file(record, kRuntimeRecordLimit);
    if (!text) {
        return std::nullopt;
    }
    auto parsed = parse_runtime_record(*text);
    if (!parsed) {
        return std::nullopt;
    }
    return std::move(*parsed);
}

} // namespace

std::string format_metadata_at(const RuntimeMetadata& entry, const fs::path& library,
                               std::uint64_t updated_unix) {
    // The texts go through toml_basic_string, which supplies their quotes, while the two numbers
    // are written bare. A key renamed here must be renamed in parse_runtime_record too, or new
    // records will no longer be read back.
    return fmt::format("format = 1\nid = {}\ncomponent = {}\nversion = {}\nsource_url = {}\nlibrary = {}\n"
                       "updated_unix = {}\n",
                       base::toml_basic_string(entry.id), base::toml_basic_string(entry.component),
                       base::toml_basic_string(entry.version), base::toml_basic_string(entry.url),
                       base::toml_basic_string(base::utf8_lossy(library.native())), updated_unix);
}

std::string format_metadata(const RuntimeMetadata& entry, const fs::path& library) {
    return format_metadata_at(entry, library, base::unix_time_now<std::chrono::seconds>());
}

std::expected<ManagedRuntimeMetadata, std::string> parse_runtime_record(std::string_view text) {
    auto document = toml_fields::parse_document(text);
    if (!document) {
        return std::unexpected(document.error());
    }
    ManagedRuntimeMetadata record;
    auto format = toml_fields::required_u32(*document, "format", "");
    if (!format) {
        return std::unexpected(format.error());
    }
    // The number is stored without being judged; installed_runtime is what insists on 1.
    record.format = *format;
    // Each key is paired with a pointer to its member, so the loop fills the record directly. The
    // first field that fails ends the read, and the partly filled record is discarded.
    for (auto [key, field] : {std::pair{"id", &record.id}, std::pair{"component", &record.component},
                              std::pair{"version", &record.version}, std::pair{"library", &record.library}}) {
        auto value = toml_fields::required_string(*document, key, "");
        if (!value) {
            return std::unexpected(value.error());
        }
        *field = std::move(*value);
    }
    return record;
}

bool is_usable_runtime_library(const fs::path& library) {
    struct stat info {};
    return ::stat(library.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

namespace {

// The host entry installed under `runtime_dir`, as installed_runtimes takes it.
std::optional<RuntimeInstallOutcome> installed_runtime(const RuntimeMetadata& entry,
                                                       const fs::path& runtime_dir) {
    const fs::path folder = runtime_dir / entry.id;
    fs::path library = folder / kRuntimeLibraryName;
    const std::optional<ManagedRuntimeMetadata> record = read_runtime_record(folder / kRuntimeRecordName);
    // The tests run left to right: the null check must come first because the others dereference
    // the record, and the library's stat comes last. The recorded path has to match the present
    // one, so a runtime directory moved after the install no longer matches its records, unless
    // they are rewritten.
    if (!record || record->format != 1 || record->id != entry.id || record->component != entry.component ||
        record->version != entry.version || !record->version.starts_with("1.24.") ||
        !same_runtime_library_path(fs::path(record->library), library) ||
        !is_usable_runtime_library(library)) {
        return std::nullopt;
    }
    return RuntimeInstallOutcome{entry.id, record->version, std::move(library)};
}

} // namespace

std::vector<RuntimeInstallOutcome> installed_runtimes(const RuntimeCatalog& catalog,
                                                      const fs::path& runtime_dir) {
    std::vector<RuntimeInstallOutcome> installed;
    // The pointers refer into the catalogue, which outlives the loop; the outcomes copy what they
    // need and stay valid after it.
    for (const RuntimeMetadata* entry : host_runtimes(catalog)) {
        if (auto runtime = installed_runtime(*entry, runtime_dir)) {
            installed.push_back(std::move(*runtime));
        }
    }
    return installed;
}

std::vector<RuntimeInstallOutcome> installed_runtimes(const fs::path& runtime_dir) {
    return installed_runtimes(catalog(), runtime_dir);
}

std::optional<fs::path> resolve_active(const RuntimeCatalog& catalog, const fs::path& runtime_dir,
                                       std::string_view id) {
    // The first installed runtime of that id; the records of the others are
    // not read.
    for (const RuntimeMetadata* entry : host_runtimes(catalog)) {
        // Ids need not be unique in a catalogue, so a matching entry that is not installed does
        // not end the search.
        if (entry->id != id) {
            continue;
        }
        if (auto runtime = installed_runtime(*entry, runtime_dir)) {
            return std::move(runtime->library);
        }
    }
    // No record is consulted here, so a library placed by hand is found. The folder of the id is
    // tried before the shared one directly under the runtime directory.
    for (fs::path candidate : {runtime_dir / id / kRuntimeLibraryName, runtime_dir / kRuntimeLibraryName}) {
        if (is_usable_runtime_library(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::optional<fs::path> resolve_active(const fs::path& runtime_dir, std::string_view id) {
    return resolve_active(catalog(), runtime_dir, id);
}

} // namespace editor::runtime
