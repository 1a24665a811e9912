// The frozen global `file`: a package's guest files as read-only
// ArrayBuffers over the host's own bytes, shared by every context (and
// thread) that shows the package, never copied.
#pragma once

#include "editor/plugins/js_value.h"

#include <quickjs.h>

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace editor::plugins {

using SharedBytes = std::shared_ptr<const std::string>;
// Relative path -> bytes, in the paths' byte order.
using GuestFileMap = std::map<std::string, SharedBytes>;

// The bytes the map holds, a buffer shared by several paths counted once.
std::uint64_t held_bytes(const GuestFileMap& files);

struct GuestPackage {
    std::string_view package_id;
    const GuestFileMap* files = nullptr;
};

// `file[package_id][path]` for every package in order (a later package with
// the same id replaces the earlier one); every package object and `file`
// frozen, every buffer immutable, `file` not writable nor configurable.
std::expected<void, ScriptError> install_guest_files(JSContext* ctx, std::span<const GuestPackage> packages);
std::expected<void, ScriptError> install_guest_files(JSContext* ctx, std::string_view package_id,
                                                     const GuestFileMap& files);

} // namespace editor::plugins
