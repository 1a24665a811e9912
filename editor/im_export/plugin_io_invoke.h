// One import or export request of a plug-in package, run in a QuickJS runtime
// made for that call alone.
//
//     auto reply = invoke_plugin_io(format.package_dir, "onImport", format.member_id,
//                                   payload, bytes, format.files);
//
// Every call reads "plugin.toml" and the entry script from the package
// folder afresh, prepares a fresh runtime and context (128 MiB, 10 s from
// just after the runtime exists: text encoders, host version, host kernel,
// guest files, entry script; the kernel's `__getOutBuf` is kept before the
// entry script runs), lends the input bytes as buffer 1, calls the
// invoke function with the request text, drives its promise, clears the
// input buffers and reads the reply. The entry path must stay inside the
// package, and the entry bytes run only when they match the digest the
// manifest declares. Nothing survives the call; every failure is
// IoError::Failed.
#pragma once

#include "editor/im_export/io_adapter.h"
#include "editor/plugins/guest_files.h"

#include "base/json_value.h"

#include <quickjs.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace editor::im_export {

// The request as compact JSON text, members in ascending byte order: "op",
// "protocol" "velmora.plugin/v1", an empty "config", "target" when given,
// every member of `payload` (replacing any of those), and "context" holding
// the whole payload. "plugin request: {}" when it cannot be written.
std::expected<std::string, IoError> plugin_io_request_text(std::string_view op,
                                                           const std::optional<std::string>& target,
                                                           const nlohmann::json& payload);

// The script's reply, with its buffer references resolved; an error reply
// fails with "{code}: {message}". A reply whose value would take more than
// the script memory limit in the host fails as text that is not JSON does
// ("plugin response JSON: memory limit of 134217728 bytes exceeded at ...").
std::expected<nlohmann::json, IoError>
invoke_plugin_io(const std::filesystem::path& package_dir, std::string_view op,
                 const std::optional<std::string>& target, nlohmann::json payload,
                 std::optional<std::span<const std::uint8_t>> input, const plugins::GuestFileMap& files);

// Replaces every buffer reference in `value` ({"_ref": "Uint8Array" or
// "ArrayBuffer", "_id": an integer >= 0}, the object's other members
// dropped) by a binary value holding the buffer's bytes, looked up with
// `get_out_buf`: the kernel's own `__getOutBuf`, taken before the package's
// script ran, so that a bundle that replaces the global is never called. The
// host reads the bytes itself (as `new Uint8Array(buffer)` gives them; an
// unknown id gives none). Every reference counts its bytes against the
// script memory limit, the same id named twice twice: a reply past it fails
// before any bytes are copied. The first failure stops the walk.
std::expected<void, IoError> resolve_native_out_buffers(JSContext* ctx, JSValueConst get_out_buf,
                                                        nlohmann::json& value);

} // namespace editor::im_export
