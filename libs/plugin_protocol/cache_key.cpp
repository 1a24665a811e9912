/*
 * Builds the cache key of a plug-in chain from the inside out: the settings become JSON text, its
 * hash joins id and version in a fragment, and the fragments are joined in order. A change to a
 * separator or to the JSON form changes the keys, so entries stored under the old ones no longer
 * match.
 */
#include "plugin_protocol/cache_key.h"

#include "base/blake3.h"
#include "base/json_writer.h"
#include "base/unicode.h"

namespace plugin_protocol {

namespace {

// Whether every object key and string inside `value` is UTF-8.
bool all_text_utf8(const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::string:
        return base::is_valid_utf8(value.get_ref<const std::string&>());
    case nlohmann::json::value_t::array:
        for (const auto& item : value) {
            if (!all_text_utf8(item)) {
                return false;
            }
        }
        return true;
    case nlohmann::json::value_t::object:
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!base::is_valid_utf8(it.key()) || !all_text_utf8(it.value())) {
                return false;
            }
        }
        return true;
    // Numbers, booleans and null hold no text to check.
    default:
        return true;
    }
}

} // namespace

std::optional<std::string> cache_config_json(const PluginCacheConfig& config) {
    base::JsonWriter w;
    w.begin_map();
    for (const auto& [key, value] : config) {
        // The check runs before the writer sees the entry, and one bad entry gives up the whole
        // text instead of being left out.
        if (!base::is_valid_utf8(key) || !all_text_utf8(value.value)) {
            return std::nullopt;
        }
        w.key(key);
        w.write(value);
    }
    w.end_map();
    return w.finish();
}

std::string plugin_cache_fragment(std::string_view id, std::string_view version,
                                  const PluginCacheConfig& config) {
    const std::optional<std::string> json = cache_config_json(config);
    std::string fragment;
    // The 2 covers "@" and ":", the 64 the hex digits of a 32-byte hash.
    fragment.reserve(id.size() + version.size() + 2 + 64);
    fragment.append(id);
    fragment.push_back('@');
    fragment.append(version);
    fragment.push_back(':');
    fragment.append(base::blake3_hex(json ? std::string_view(*json) : std::string_view("{}")));
    return fragment;
}

std::string plugins_cache_key(std::span<const std::string> fragments) {
    std::string key;
    // Fragments are not sorted, so the same plug-ins in another order give another key.
    for (std::size_t i = 0; i < fragments.size(); ++i) {
        if (i > 0) {
            key.push_back('|');
        }
        key.append(fragments[i]);
    }
    return key;
}

} // namespace plugin_protocol
