/*
 * Turns a package folder into a registry record by reading its manifest, choosing whether it is
 * enabled, loading its files within limits and obtaining a description, which is then checked
 * against the manifest. For an enabled package the order is fixed: guest files are read, then the
 * entry bundle, then the bundle is hashed, and it is evaluated in a script environment after its
 * digest has been accepted. A disabled or mismatching package takes its description from the
 * manifest instead. Helpers hand failures back as text in std::expected, and load_package turns
 * that text into a warning and returns no record.
 */
#include "editor/plugins/store/plugin_record.h"

#include "base/read_file.h"
#include "base/sha256.h"
#include "base/unicode.h"
#include "editor/long_names.h"
#include "editor/plugins/long_package_names.h"
#include "editor/plugins/promise_wait.h"
#include "editor/plugins/script_setup.h"
#include "logging/process_logging.h"
#include "plugin_protocol/plugin_request.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <utility>
#include <variant>

namespace editor::plugins {

namespace pp = plugin_protocol;
namespace fs = std::filesystem;

// The event is emitted before the vector entry is built because building the entry moves `text`
// away.
void plugin_warning(std::vector<diagnostics::ParsedLogLine>& warnings, std::string text) {
    logging::emit(logging::Level::Warn, "plugin-loader", text);
    warnings.push_back(diagnostics::ParsedLogLine{diagnostics::LogLevel::Warn,
                                                  std::string("velmora::plugin-loader"), std::move(text)});
}

std::string hex_sha256(std::string_view bytes) {
    return base::hex_sha256(bytes);
}

std::string quickjs_error_detail(const ScriptError& error) {
    // Failures that are not script exceptions take their text from the error kind; the message and
    // stack are consulted for exceptions alone.
    if (error.kind != ScriptErrorKind::Exception) {
        return message(error);
    }
    if (error.error_message && error.stack) {
        // Looking for the message inside the stack keeps it from being printed twice. An empty
        // message is found in any stack, so it yields the stack alone.
        if (error.stack->find(*error.error_message) != std::string::npos) {
            return *error.stack;
        }
        return *error.error_message + "\n" + *error.stack;
    }
    if (error.error_message) {
        return *error.error_message;
    }
    if (error.stack) {
        return *error.stack;
    }
    return error.detail;
}

std::optional<std::string> language_tag_from_plugin_id(std::string_view id) {
    constexpr std::string_view prefix = "lang.";
    // The bare text "lang." passes this test and leaves an empty rest, which the missing second
    // dot then rejects.
    if (id.size() < 5 || !id.starts_with(prefix)) {
        return std::nullopt;
    }
    const std::string_view rest = id.substr(prefix.size());
    const auto dot = rest.find('.');
    // The tag needs a dot after it and at least one character before that dot. What follows the
    // dot is not looked at, so "lang.vi." also gives "vi".
    if (dot == std::string_view::npos || dot == 0) {
        return std::nullopt;
    }
    return std::string(rest.substr(0, dot));
}

// Judges the text alone and touches no disk, so a link leading out of the package passes here;
// resolve_package_file follows it with is_inside_package on the resolved path. Components are
// compared whole: "a..b/c" is accepted, while "a/../b" is refused even though it would end up
// inside.
bool is_package_relative(std::string_view path) {
    if (path.empty() || path.front() == '/') {
        return false;
    }
    for (const auto& component : fs::path(path)) {
        if (component == "..") {
            return false;
        }
    }
    return true;
}

// Walks both paths component by component, not character by character. With the folder /p/foo, the
// path /p/foo/x uses up the folder and has "x" left, so it is inside; /p/foobar/x stops at
// "foobar" and is not, though the strings share a prefix. The folder itself leaves nothing over
// and is refused.
bool is_inside_package(const fs::path& canonical_dir, const fs::path& canonical) {
    const auto [dir_end, path_end] =
        std::mismatch(canonical_dir.begin(), canonical_dir.end(), canonical.begin(), canonical.end());
    return dir_end == canonical_dir.end() && path_end != canonical.end();
}

pp::PluginDescribe describe_from_manifest(const pp::PluginManifest& manifest) {
    pp::PluginDescribe describe;
    describe.protocol = manifest.protocol;
    describe.id = manifest.id;
    describe.version = manifest.version;
    describe.name = manifest.name;
    describe.role = manifest.role;
    describe.stage = manifest.stage;
    // The one value not copied from the manifest; it is fixed for every description made this way.
    describe.preserves_unvoiced = true;
    return describe;
}

namespace {

// The enumerator's value is the index into the table, so kPackageRoleForms must keep the order of
// PackageRole.
std::string_view role_name(pp::PackageRole role) {
    return pp::kPackageRoleForms[static_cast<std::size_t>(role)];
}

// Serves failures of both set_up_environment and load_bundle, since both report a SetupError. A
// step with no case here would leave the prefix empty and show the detail alone.
std::string setup_failure(const SetupError& error) {
    std::string_view prefix;
    switch (error.step) {
    case SetupStep::Runtime:
        prefix = "QuickJS runtime: ";
        break;
    case SetupStep::Context:
        prefix = "QuickJS context: ";
        break;
    case SetupStep::VectorIntrinsics:
    case SetupStep::TextEncoding:
        prefix = "text encoding polyfill: ";
        break;
    case SetupStep::HostVersion:
        prefix = "install host version: ";
        break;
    case SetupStep::HostKernel:
        prefix = "host-kernel QuickJS: ";
        break;
    case SetupStep::GuestFiles:
        prefix = "install guest files: ";
        break;
    case SetupStep::Bundle:
        prefix = "plugin QuickJS bundle: ";
        break;
    case SetupStep::InvokeFunction:
        prefix = "get invoke function: ";
        break;
    }
    return std::string(prefix) + quickjs_error_detail(error.error);
}

// Uses the serialised form of a default-constructed request. The literal stands in when
// serialising fails, so it has to be kept in step with the protocol by hand.
std::string describe_request_text() {
    auto text = pp::serialize_request(pp::PluginRequest{});
    return text ? *text : std::string(R"({"op":"describe","protocol":"velmora.plugin/v1"})");
}

// A file a manifest names, held to its package, and its size.
struct PackageFile {
    // With links resolved, this also identifies the file: two names that reach the same file by
    // different routes get equal paths.
    fs::path canonical;
    // The size when the file was looked up; the file may have changed by the time it is read.
    std::uint64_t size = 0;
};

std::expected<PackageFile, std::string> resolve_package_file(const fs::path& canonical_dir,
                                                             const fs::path& dir, std::string_view id,
                                                             std::string_view name, std::string_view path) {
    // Comes before the join because joining an absolute path to `dir` would discard `dir`
    // altogether.
    if (!is_package_relative(path)) {
        return std::unexpected(
            fmt::format("plugin `{}` file `{}` must use a package-relative path, got `{}`", id, name, path));
    }
    const fs::path joined = dir / path;
    std::error_code error;
    // Fails when the file does not exist, so a missing file is reported here with the system's
    // reason.
    fs::path canonical = fs::canonical(joined, error);
    if (error) {
        return std::unexpected(fmt::format("resolve plugin `{}` file `{}` at {}: {}", id, name,
                                           joined.string(), base::os_error_text(error)));
    }
    struct stat info {};
    // The containment test runs on the resolved path, which catches links out of the package.
    // Directories, pipes and devices are refused as well: their size says nothing useful, and
    // reading a pipe could block.
    if (!is_inside_package(canonical_dir, canonical) || ::stat(canonical.c_str(), &info) != 0 ||
        !S_ISREG(info.st_mode)) {
        return std::unexpected(fmt::format("plugin `{}` file `{}` escapes its package or is not a file: {}",
                                           id, name, canonical.string()));
    }
    return PackageFile{std::move(canonical), static_cast<std::uint64_t>(info.st_size)};
}

std::string read_fault(std::string_view id, std::string_view name, const fs::path& canonical,
                       std::string_view reason) {
    return fmt::format("read plugin `{}` file `{}` at {}: {}", id, name, canonical.string(), reason);
}

// Why a guest file of `size` bytes may not join the `package_bytes` its
// package's files hold and the `other_bytes` of other packages; none when it
// may.
std::optional<std::string> guest_file_fault(std::uint64_t size, std::uint64_t package_bytes,
                                            std::uint64_t other_bytes) {
    // Limits are inclusive and checked from the narrowest to the widest. With `size` bounded first
    // and `package_bytes` already within its own limit, the package sum below cannot overflow.
    if (size > kGuestFileLimit.bytes) {
        return base::file_over_limit(size, kGuestFileLimit);
    }
    // For example, a 200 MiB file passes the single-file limit, but joining 400 MiB already
    // counted makes 600 MiB, over the 512 MiB for a package.
    if (package_bytes + size > kPackageGuestLimit.bytes) {
        return fmt::format("file is {} bytes, which brings the package's guest files to {} bytes, over the "
                           "{}-byte limit for {}",
                           size, package_bytes + size, kPackageGuestLimit.bytes, kPackageGuestLimit.what);
    }
    // A package within its own limit can still fail here: 700 MiB in other packages, 200 MiB
    // counted and a 200 MiB file make 1100 MiB, over 1024.
    if (other_bytes + package_bytes + size > kAllGuestLimit.bytes) {
        return fmt::format("file is {} bytes, which brings the guest files of all packages to {} bytes, over "
                           "the {}-byte limit for {}",
                           size, other_bytes + package_bytes + size, kAllGuestLimit.bytes,
                           kAllGuestLimit.what);
    }
    return std::nullopt;
}

// The guest files of an enabled package, in the order of their names. Every
// file is held to the package and its size to the limits before any is
// read, so a package over a limit costs no reading; then each file is read
// once, however many names it has, and shared by them.
std::expected<GuestFileMap, std::string> read_guest_files(const fs::path& canonical_dir, const fs::path& dir,
                                                          const pp::PluginManifest& m,
                                                          std::uint64_t other_bytes) {
    // Points at the names inside `m.fs` instead of copying them, so the manifest must stay
    // unchanged until this function returns.
    std::vector<std::pair<const std::string*, fs::path>> named;
    std::set<fs::path> sized;
    std::uint64_t package_bytes = 0;
    for (const auto& [name, path] : m.fs) {
        auto file = resolve_package_file(canonical_dir, dir, m.id, name, path);
        if (!file) {
            return std::unexpected(std::move(file.error()));
        }
        // A file is counted on its first appearance. If two names lead to one 10 MiB file,
        // `package_bytes` grows by 10 MiB, yet both names are kept for the second loop. The path
        // is copied into the set because it is moved into `named` afterwards.
        if (sized.insert(file->canonical).second) {
            if (auto fault = guest_file_fault(file->size, package_bytes, other_bytes)) {
                return std::unexpected(read_fault(m.id, name, file->canonical, *fault));
            }
            package_bytes += file->size;
        }
        named.emplace_back(&name, std::move(file->canonical));
    }
    // The files are read within the limits again: one may have grown since.
    std::map<fs::path, SharedBytes> read;
    // Counts again from zero, this time with the bytes really read, so the sums hold even if sizes
    // changed after the first loop.
    std::uint64_t held = 0;
    GuestFileMap files;
    for (const auto& [name, canonical] : named) {
        auto found = read.find(canonical);
        if (found == read.end()) {
            auto bytes = base::read_file(canonical, kGuestFileLimit);
            if (!bytes) {
                return std::unexpected(read_fault(m.id, *name, canonical, bytes.error().message));
            }
            // read_file bounds this one file; the package and overall sums have to be checked
            // here.
            if (auto fault = guest_file_fault(bytes->size(), held, other_bytes)) {
                return std::unexpected(read_fault(m.id, *name, canonical, *fault));
            }
            held += bytes->size();
            // The length is added to `held` before this line because the bytes are moved out here.
            found = read.emplace(canonical, std::make_shared<const std::string>(std::move(*bytes))).first;
        }
        // Copies the shared pointer, so several names for one file refer to the same bytes.
        files.emplace(*name, found->second);
    }
    return files;
}

} // namespace

std::expected<std::string, std::string> read_package_file(const fs::path& canonical_dir, const fs::path& dir,
                                                          std::string_view id, std::string_view name,
                                                          std::string_view path) {
    auto file = resolve_package_file(canonical_dir, dir, id, name, path);
    if (!file) {
        return std::unexpected(std::move(file.error()));
    }
    // Opens the resolved path that was checked, not the joined one. The entry has its own limit
    // and is not added to the guest file sums.
    auto bytes = base::read_file(file->canonical, kEntryFileLimit);
    if (!bytes) {
        return std::unexpected(read_fault(id, name, file->canonical, bytes.error().message));
    }
    return std::move(*bytes);
}

// Sends one describe request to the bundle's invoke function and parses the string it answers
// with. Each failure text starts with the step that failed, and load_package puts it into its
// warning.
std::expected<pp::PluginDescribe, std::string> describe_loaded_package(const pp::PluginManifest& manifest,
                                                                       std::string_view bundle,
                                                                       const GuestFileMap& files) {
    // Bounded like every other package context: a looping or greedy package
    // must not hold up the registry build.
    SetupOptions options;
    options.ignore_intrinsics_failure = true;
    options.deadline = kScriptTimeLimit;
    // Holds a pointer to the caller's `files`, so the map has to stay in place while the
    // environment exists.
    const std::array<GuestPackage, 1> packages{GuestPackage{manifest.id, &files}};
    // Declared before the script values below, so on an early return they are destroyed first;
    // QuickJS values must be freed before their context goes away.
    auto environment = set_up_environment(options, packages);
    if (!environment) {
        return std::unexpected(setup_failure(environment.error()));
    }
    auto invoke_fn = load_bundle(*environment, bundle);
    if (!invoke_fn) {
        return std::unexpected(setup_failure(invoke_fn.error()));
    }
    JSContext* ctx = environment->context();
    const std::string request_text = describe_request_text();
    JsValue request(ctx, JS_NewStringLen(ctx, request_text.data(), request_text.size()));
    if (request.is_exception()) {
        return std::unexpected("invoke describe: " + quickjs_error_detail(take_allocation_failure(ctx)));
    }
    // The array borrows the request value; `request` still owns it and must outlive the call.
    const std::array<JSValueConst, 1> args{request.get()};
    auto returned = call_function(ctx, invoke_fn->get(), JS_UNDEFINED, args);
    if (!returned) {
        return std::unexpected("invoke describe: " + quickjs_error_detail(returned.error()));
    }
    JsValue value = std::move(*returned);
    // Names the route by which the answer came, so that later failures tell a direct answer from a
    // promised one.
    std::string_view string_step = "get string describe: ";
    // A bundle may answer at once or through a promise; after this block `value` holds the final
    // answer in both cases.
    if (JS_IsPromise(value.get())) {
        auto settled = wait_for_promise(ctx, value.get());
        if (!settled) {
            return std::unexpected("promise describe: " + quickjs_error_detail(settled.error()));
        }
        value = std::move(*settled);
        string_step = "promise describe: ";
    }
    // Checked explicitly because the conversion below would turn other values into text, an object
    // into "[object Object]" for instance, and the fault would surface later as a confusing parse
    // error.
    if (!JS_IsString(value.get())) {
        return std::unexpected(std::string(string_step) + "value is not a string");
    }
    std::size_t length = 0;
    const char* text = JS_ToCStringLen(ctx, &length, value.get());
    if (text == nullptr) {
        return std::unexpected(std::string(string_step) + quickjs_error_detail(take_allocation_failure(ctx)));
    }
    // Copied by length before the QuickJS buffer is freed, so the reply survives the release and
    // keeps embedded zero bytes.
    const std::string reply(text, length);
    JS_FreeCString(ctx, text);
    invoke_fn->reset();
    value.reset();
    request.reset();

    auto response = pp::parse_response(reply);
    if (!response) {
        return std::unexpected("parse response describe: " + response.error().text());
    }
    // A well-formed error reply from the package is a failure of the handshake too, reported in
    // the package's own words.
    if (const auto* error = std::get_if<pp::PluginError>(&*response)) {
        return std::unexpected("describe failed: " + error->error.message);
    }
    if (auto* describe = std::get_if<pp::PluginDescribe>(&*response)) {
        return std::move(*describe);
    }
    return std::unexpected(std::string("unexpected describe response"));
}

std::optional<PluginRecord> load_package(const fs::path& dir, const PluginStateFile& state,
                                         std::vector<diagnostics::ParsedLogLine>& warnings,
                                         std::uint64_t other_guest_bytes) {
    const fs::path manifest_path = dir / "plugin.toml";
    auto manifest_text = base::read_text_file(manifest_path, kManifestLimit);
    if (!manifest_text) {
        plugin_warning(warnings, fmt::format("read failed {}: {}", manifest_path.string(),
                                             manifest_text.error().message));
        return std::nullopt;
    }
    auto manifest = pp::parse_manifest(*manifest_text);
    if (!manifest) {
        plugin_warning(warnings, fmt::format("manifest parse error {}: {}", manifest_path.string(),
                                             manifest.error().text()));
        return std::nullopt;
    }
    // Done before the id is used, so the lookup in the state file, the messages and the
    // comparisons below all see the shortened names.
    std::size_t names_cut = cut_long_package_names(*manifest);
    PluginRecord record;
    record.dir = dir;
    record.manifest = std::move(*manifest);
    // Refers to the record's copy, since the parsed manifest has just been moved from.
    const pp::PluginManifest& m = record.manifest;
    const auto choice = state.enabled.find(m.id);
    // A stored choice wins over the manifest in either direction: a package enabled by default
    // stays off if the state file says false. Without a stored choice the default applies.
    record.enabled = choice != state.enabled.end() ? choice->second : m.enabled_by_default;
    const std::string entry_name = m.entry.value_or("plugin.iife.js");

    if (!record.enabled) {
        // Nothing runs; the entry is read only for its digest, and only
        // when its name stays inside the package.
        record.describe = describe_from_manifest(m);
        // Looks at the declared entry, not the fallback name, so a manifest without one gets no
        // digest. A failed read is silent and also leaves the digest empty, in which case the hash
        // comparison further down is skipped.
        if (m.entry && is_package_relative(*m.entry)) {
            if (auto bytes = base::read_file(dir / *m.entry, kEntryFileLimit)) {
                record.entry_sha256 = hex_sha256(*bytes);
            }
        }
    } else {
        std::error_code error;
        // The containment checks compare resolved paths, so the folder must be resolved as well.
        // The record still keeps `dir` as it was listed.
        const fs::path canonical_dir = fs::canonical(dir, error);
        if (error) {
            plugin_warning(warnings, fmt::format("resolve plugin directory {}: {}", dir.string(),
                                                 base::os_error_text(error)));
            return std::nullopt;
        }
        auto read = read_guest_files(canonical_dir, dir, m, other_guest_bytes);
        if (!read) {
            plugin_warning(warnings, std::move(read.error()));
            return std::nullopt;
        }
        // Held locally for now, so a package whose digest does not match leaves `record.files`
        // empty.
        GuestFileMap files = std::move(*read);
        auto bundle = read_package_file(canonical_dir, dir, m.id, "entry", entry_name);
        if (!bundle) {
            plugin_warning(warnings, std::move(bundle.error()));
            return std::nullopt;
        }
        record.entry_sha256 = hex_sha256(*bundle);
        // A manifest that declares no digest counts as verified. Letter case is ignored, so "AB12"
        // matches the computed "ab12".
        const bool verified = !m.sha256 || base::ascii_iequals(*m.sha256, *record.entry_sha256);
        if (!verified) {
            // Kept so that the user sees it, but nothing of it runs.
            record.describe = describe_from_manifest(m);
        } else {
            std::expected<pp::PluginDescribe, std::string> described;
            // Follows the hashing, which works on the raw bytes; text that is not UTF-8 is turned
            // away before it reaches the script engine.
            if (!base::is_valid_utf8(*bundle)) {
                described = std::unexpected(
                    fmt::format("read {}: stream did not contain valid UTF-8", (dir / entry_name).string()));
            } else {
                described = describe_loaded_package(m, *bundle, files);
            }
            if (!described) {
                plugin_warning(warnings,
                               fmt::format("plugin describe failed {}: {}", dir.string(), described.error()));
                return std::nullopt;
            }
            record.describe = std::move(*described);
            // Moved after the describe call has returned, because the script environment was given
            // a pointer to this map.
            record.files = std::move(files);
        }
    }

    // The description may come from the script with long names of its own. Adding to the earlier
    // count gives one notice for both.
    names_cut += cut_long_package_names(record.describe);
    if (names_cut > 0) {
        plugin_warning(
            warnings, fmt::format("plugin `{}` at {}: {}", m.id, dir.string(), long_names_notice(names_cut)));
    }
    const pp::PluginDescribe& d = record.describe;
    if (d.id != m.id) {
        plugin_warning(warnings, fmt::format("manifest id `{}` does not match plugin id `{}` at {}", m.id,
                                             d.id, dir.string()));
        return std::nullopt;
    }
    // Applies to disabled and mismatching packages too: their description carries the manifest's
    // protocol, so another value there drops the package.
    if (d.protocol != pp::kPluginProtocol) {
        plugin_warning(warnings, fmt::format("plugin `{}` described protocol `{}`, expected `{}`", m.id,
                                             d.protocol, pp::kPluginProtocol));
        return std::nullopt;
    }
    if (d.role != m.role) {
        plugin_warning(warnings, fmt::format("manifest role={} does not match plugin role={} for `{}`",
                                             role_name(m.role), role_name(d.role), m.id));
        return std::nullopt;
    }

    // The order decides which status is shown. A disabled package whose digest differs is reported
    // as a hash mismatch, not as disabled, and a disabled language package as disabled. Unlike the
    // mismatches above, this one keeps the record.
    if (m.sha256 && record.entry_sha256 && !base::ascii_iequals(*m.sha256, *record.entry_sha256)) {
        record.status = kStatusHashMismatch;
        plugin_warning(warnings, fmt::format("hash mismatch for plugin `{}` at {}", m.id, dir.string()));
    } else if (!record.enabled) {
        record.status = kStatusDisabled;
    } else if (d.role == pp::PackageRole::Language) {
        record.status = kStatusLanguage;
    } else {
        record.status = kStatusReady;
    }
    logging::emit(logging::Level::Info, "plugin-loader", "loaded plugin",
                  {{"plugin_id", logging::Shown{m.id}},
                   {"plugin_name", logging::Shown{d.name}},
                   {"role", logging::Shown{std::string(role_name(d.role))}},
                   {"status", logging::Shown{record.status}},
                   {"path", logging::Shown{dir.string()}}});
    return record;
}

} // namespace editor::plugins
