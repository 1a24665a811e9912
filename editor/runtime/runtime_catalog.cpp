/*
 * Finds, parses and checks the catalogue of runtime builds, then answers which of them suit this
 * host. On first use catalog() takes the text of a candidate file or else the built-in one, parses
 * it, and keeps the result for the life of the process; a catalogue that fails to parse is a fatal
 * configuration error. The host lookups return pointers into a catalogue rather than copies.
 * runtime_id_for_providers works apart from the catalogue and turns a choice of providers into one
 * runtime id.
 */
#include "editor/runtime/runtime_catalog.h"

#include "editor/diagnostics/fatal_configuration_error.h"
#include "editor/runtime/catalog_search.h"
#include "editor/runtime/toml_fields.h"

#include "studio_protocol/inference_provider.h"

#include <fmt/format.h>

#include <mutex>

namespace editor::runtime {

namespace fs = std::filesystem;

namespace {

// The builds the editor knows. Their archive addresses, sizes and digests
// are not filled in yet: each entry loads, and its install is refused for
// want of a digest.
constexpr std::string_view kBuiltinRuntimeCatalog = R"(format = 1

[[runtimes]]
id = "onnxruntime"
component = "cpu"
os = "linux"
arch = "x86_64"
version = "1.24.1"
archive = "tar_gz"
url = ""

[[runtimes]]
id = "onnxruntime-gpu"
component = "cuda"
os = "linux"
arch = "x86_64"
version = "1.24.1"
archive = "tar_gz"
url = ""

[[runtimes]]
id = "onnxruntime-openvino"
component = "openvino"
os = "linux"
arch = "x86_64"
version = "1.24.1"
archive = "zip"
url = ""

[[runtimes]]
id = "onnxruntime-rocm"
component = "rocm"
os = "linux"
arch = "x86_64"
version = "1.22.1"
archive = "zip"
url = ""

[[runtimes]]
id = "onnxruntime-migraphx"
component = "migraphx"
os = "linux"
arch = "x86_64"
version = "1.23.2"
archive = "zip"
url = ""

[[runtimes]]
id = "onnxruntime"
component = "cpu"
os = "windows"
arch = "x86_64"
version = "1.24.1"
archive = "zip"
url = ""

[[runtimes]]
id = "onnxruntime-gpu"
component = "cuda"
os = "windows"
arch = "x86_64"
version = "1.24.1"
archive = "zip"
url = ""

[[runtimes]]
id = "onnxruntime-openvino"
component = "openvino"
os = "windows"
arch = "x86_64"
version = "1.24.1"
archive = "zip"
url = ""
)";

constexpr std::string_view kRuntimeCatalogInvalid = "ONNX Runtime catalog is valid";
constexpr std::string_view kRuntimeCatalogUnsupported =
    "ONNX Runtime catalog contains an unsupported version or archive";

// Fills an entry field by field and stops at the first failure, with `where` naming the table in
// the error text. The seven listed keys must be present, though an empty text such as the built-in
// `url` is accepted.
std::expected<RuntimeMetadata, std::string> read_runtime_entry(const toml::table& table,
                                                               std::string_view where) {
    using namespace toml_fields;
    RuntimeMetadata entry;
    for (auto [key, field] :
         {std::pair{"id", &entry.id}, std::pair{"component", &entry.component}, std::pair{"os", &entry.os},
          std::pair{"arch", &entry.arch}, std::pair{"version", &entry.version},
          std::pair{"archive", &entry.archive}, std::pair{"url", &entry.url}}) {
        auto value = required_string(table, key, where);
        if (!value) {
            return std::unexpected(value.error());
        }
        *field = std::move(*value);
    }
    // The size and the digest may be absent, but a failure in reading either one still rejects the
    // entry.
    auto size = optional_u64(table, "expected_size", where);
    if (!size) {
        return std::unexpected(size.error());
    }
    entry.expected_size = *size;
    auto digest = optional_string(table, "sha256", where);
    if (!digest) {
        return std::unexpected(digest.error());
    }
    entry.sha256 = std::move(*digest);
    return entry;
}

std::string runtime_catalog_invalid(std::string_view description) {
    return fmt::format("{}: {}", kRuntimeCatalogInvalid, description);
}

} // namespace

std::string_view builtin_runtime_catalog_text() {
    return kBuiltinRuntimeCatalog;
}

bool is_supported_runtime_version(std::string_view id, std::string_view version) {
    // The dot after 24 keeps a version such as "1.240.0" out. The two older versions are each tied
    // to a single id and refused for any other.
    return version.starts_with("1.24.") || (id == kMigraphxRuntimeId && version == "1.23.2") ||
           (id == kRocmRuntimeId && version == "1.22.1");
}

std::expected<RuntimeCatalog, std::string> parse_runtime_catalog(std::string_view text) {
    auto document = toml_fields::parse_document(text);
    if (!document) {
        return std::unexpected(runtime_catalog_invalid(document.error()));
    }
    RuntimeCatalog catalog;
    auto format = toml_fields::required_u32(*document, "format", "");
    if (!format) {
        return std::unexpected(runtime_catalog_invalid(format.error()));
    }
    catalog.format = *format;
    auto tables = toml_fields::required_tables(*document, "runtimes", "");
    if (!tables) {
        return std::unexpected(runtime_catalog_invalid(tables.error()));
    }
    catalog.runtimes.reserve(tables->size());
    for (std::size_t i = 0; i < tables->size(); ++i) {
        // The index counts from zero, so a fault in the second table is reported under
        // "runtimes[1]".
        auto entry = read_runtime_entry(*(*tables)[i], fmt::format("runtimes[{}]", i));
        if (!entry) {
            return std::unexpected(runtime_catalog_invalid(entry.error()));
        }
        catalog.runtimes.push_back(std::move(*entry));
    }
    // The format number is judged only after the entries are read, so a catalogue of another
    // format that also lacks a required field reports the field.
    if (catalog.format != 1) {
        return std::unexpected(
            fmt::format("unsupported ONNX Runtime catalog format {}; expected 1", catalog.format));
    }
    // One unsupported entry rejects the whole catalogue, entries for other systems included. The
    // two archive words are the ones ArchiveKind::parse accepts, so both places must change
    // together.
    for (const RuntimeMetadata& entry : catalog.runtimes) {
        if (!is_supported_runtime_version(entry.id, entry.version) ||
            (entry.archive != "zip" && entry.archive != "tar_gz")) {
            return std::unexpected(std::string(kRuntimeCatalogUnsupported));
        }
    }
    return catalog;
}

// The order is the order of preference: the working directory's two places, then the data
// directory, then the folder of the executable.
std::vector<fs::path> runtime_catalog_candidates(const fs::path& working_dir, const AppPaths& paths) {
    return {working_dir / "metadata" / "runtimes" / "catalog.toml",
            working_dir / "data" / "runtimes" / "catalog.toml", paths.data_dir / "runtimes" / "catalog.toml",
            paths.exe_dir / "metadata" / "runtimes" / "catalog.toml"};
}

std::string load_runtime_catalog_text(const fs::path& working_dir, const AppPaths& paths) {
    const std::vector<fs::path> candidates = runtime_catalog_candidates(working_dir, paths);
    // The text is handed on unparsed. The built-in catalogue stands in when no candidate is found,
    // not when the chosen one later fails to parse.
    if (auto found = first_readable_catalog(candidates)) {
        return std::move(found->text);
    }
    return std::string(kBuiltinRuntimeCatalog);
}

const RuntimeCatalog& catalog() {
    static std::once_flag loaded;
    static const RuntimeCatalog* process_catalog = nullptr;
    // Threads that arrive during the first load wait here until it is done, so the pointer is set
    // before anyone dereferences it. Later changes to the catalogue file are not seen by a running
    // process.
    std::call_once(loaded, [] {
        std::error_code error;
        fs::path working_dir = fs::current_path(error);
        if (error) {
            // With "." the candidates become relative paths, which the system still resolves
            // against the current directory.
            working_dir = ".";
        }
        auto parsed = parse_runtime_catalog(load_runtime_catalog_text(working_dir, AppPaths::discover()));
        if (!parsed) {
            // This call must not return, because the code below dereferences the parsed catalogue.
            diagnostics::fatal_configuration_error(parsed.error());
        }
        // Never released: references into it stay valid for the process.
        process_catalog = new RuntimeCatalog(std::move(*parsed));
    });
    return *process_catalog;
}

// The pointers lead into `catalog.runtimes`, so the catalogue must outlive them and its list must
// not change; a temporary catalogue would leave them dangling. Catalogue order is kept, and the
// built-in text yields its five Linux entries.
std::vector<const RuntimeMetadata*> host_runtimes(const RuntimeCatalog& catalog) {
    std::vector<const RuntimeMetadata*> host;
    for (const RuntimeMetadata& entry : catalog.runtimes) {
        if (entry.os == "linux" && entry.arch == "x86_64") {
            host.push_back(&entry);
        }
    }
    return host;
}

std::vector<const RuntimeMetadata*> host_runtimes() {
    return host_runtimes(catalog());
}

// The first matching entry wins, and null means that the catalogue has no CPU build for this host.
// The pointer has the same lifetime as those from host_runtimes.
const RuntimeMetadata* host_runtime(const RuntimeCatalog& catalog) {
    for (const RuntimeMetadata& entry : catalog.runtimes) {
        if (entry.os == "linux" && entry.arch == "x86_64" && entry.component == "cpu") {
            return &entry;
        }
    }
    return nullptr;
}

const RuntimeMetadata* host_runtime() {
    return host_runtime(catalog());
}

// Finds the one runtime build that can serve all four providers. CPU entries place no demand on
// the choice, so three CPU providers and one OpenVINO provider give the OpenVINO id, while CUDA
// together with OpenVINO gives nothing.
std::optional<std::string_view> runtime_id_for_providers(const std::array<std::string_view, 4>& providers) {
    using studio_protocol::RuntimeProvider;
    // The build of each runtime provider, in the enumeration's order.
    constexpr std::array<std::string_view, 5> kRuntimeIds = {kCpuRuntimeId, kCudaRuntimeId, kRocmRuntimeId,
                                                             kMigraphxRuntimeId, kOpenVinoRuntimeId};
    std::optional<std::string_view> family;
    for (std::string_view text : providers) {
        RuntimeProvider runtime = RuntimeProvider::Cpu;
        // The provider table is asked first and the prefix is tried only for names it lacks. A
        // name that matches neither stays at Cpu and so has no say in the result.
        if (const auto provider = studio_protocol::find_provider(&studio_protocol::ProviderRow::name, text)) {
            runtime = studio_protocol::provider_row(*provider).runtime;
        } else if (text.starts_with("openvino")) {
            // Any OpenVINO device, also one this editor does not name yet.
            runtime = RuntimeProvider::OpenVino;
        }
        if (runtime == RuntimeProvider::Cpu) {
            continue;
        }
        // The enumeration value is used directly as an index, so a provider added or reordered
        // there needs the same change in kRuntimeIds.
        const std::string_view id = kRuntimeIds[static_cast<std::size_t>(runtime)];
        // Ids are compared rather than providers, so two different providers served by the same
        // build do not conflict.
        if (family && *family != id) {
            return std::nullopt;
        }
        family = id;
    }
    // When no provider asked for a special build, the CPU one is the answer; an empty result thus
    // means a conflict and nothing else.
    return family.value_or(kCpuRuntimeId);
}

} // namespace editor::runtime
