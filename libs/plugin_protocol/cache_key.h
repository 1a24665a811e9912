// Cache keys of post-pitch plug-ins.
//
// A rendered pitch curve depends on the plug-ins that reshaped it, on their
// versions and on the settings that change their output (each plug-in's
// cache configuration). One plug-in becomes a fragment
//
//     "vietnamese-tonal@1.0.0:<64 hex digits of BLAKE3(compact JSON of the configuration)>"
//
// and a chain the fragments joined by "|". The engine puts the key into its
// stage cache keys and the editor recomputes the same keys in its own process
// to find stems the engine stored, so both programs must produce the same
// bytes: the configuration goes through base's compact JSON writer (keys in
// byte order, shortest floats, non-finite floats as null).
#pragma once

#include "base/json_value.h"

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace plugin_protocol {

// The settings of one plug-in that must invalidate a cached curve, keyed by
// setting name (byte order).
using PluginCacheConfig = std::map<std::string, base::JsonValue>;

// The configuration as compact JSON text: "{", the entries in key order as
// "key":value separated by ",", then "}", with no white space anywhere.
// Nothing when it cannot be written: a key or string that is not UTF-8.
std::optional<std::string> cache_config_json(const PluginCacheConfig& config);

// "{id}@{version}:{digest}", the digest being the lower-case hexadecimal
// BLAKE3 hash of cache_config_json(config), or of "{}" when the
// configuration cannot be written. Id and version are copied unchanged.
std::string plugin_cache_fragment(std::string_view id, std::string_view version,
                                  const PluginCacheConfig& config);

// The fragments in order, joined by "|"; the empty text for no fragments.
std::string plugins_cache_key(std::span<const std::string> fragments);

} // namespace plugin_protocol
