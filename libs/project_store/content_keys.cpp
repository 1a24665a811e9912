/*
 * Computes the keys under which content and stage results are cached. Both stage keys pass a JSON
 * array to one shared function, which adds the identity of the language module and the languages.
 * The keys form a chain: the engine-score key contains the phone-plan key, so a change to the
 * authored track renews both. Changing the order of the parts or the JSON text makes existing
 * entries unfindable.
 */
#include "project_store/content_keys.h"

#include "base/blake3.h"
#include "base/json_writer.h"

namespace project_store {

namespace {

// The zero byte keeps the boundaries between parts: without it "ab", "c" and "a", "bc" would hash
// alike.
void update_part(base::Blake3Hasher& hasher, std::string_view part) {
    static constexpr char kZero = '\0';
    hasher.update(part);
    hasher.update(&kZero, 1);
}

std::string json_string(std::string_view text) {
    base::JsonWriter w;
    w.write(text);
    return w.finish();
}

} // namespace

std::string content_cache_key(std::string_view kind, std::span<const std::uint8_t> bytes) {
    base::Blake3Hasher hasher;
    update_part(hasher, kind);
    hasher.update(bytes);
    return hasher.finalize_hex();
}

std::string content_cache_key(std::string_view kind, std::string_view bytes) {
    base::Blake3Hasher hasher;
    update_part(hasher, kind);
    hasher.update(bytes);
    return hasher.finalize_hex();
}

std::string provenance_cache_key(std::string_view stage, const VocalTrackDefinition& definition,
                                 std::string_view payload) {
    base::Blake3Hasher hasher;
    update_part(hasher, stage);
    update_part(hasher, kLanguageTag);
    // An absent value still adds its zero byte, so the later parts keep their positions.
    update_part(hasher, definition.language_module_id.value_or(""));
    update_part(hasher, definition.language_module_version.value_or(""));
    update_part(hasher, definition.language_module_hash.value_or(""));
    update_part(hasher, definition.language);
    for (const std::string& fallback : definition.language_fallbacks) {
        update_part(hasher, fallback);
    }
    hasher.update(payload);
    // The stage is hashed and also stands in front as plain text, so a key shows which stage it
    // belongs to.
    std::string key(stage);
    key += ':';
    key += hasher.finalize_hex();
    return key;
}

std::string VocalTrackDefinition::phone_plan_cache_key() const {
    // [authored track, the language module's own parameters]
    std::string payload = "[";
    payload += authored_track ? base::to_json(*authored_track) : "null";
    payload += ',';
    const std::map<std::string, base::JsonValue>* module_parameters = nullptr;
    // Only the chosen module's parameters count; changing those of another plugin keeps the key.
    // Without a module id or an entry for it, the element is null.
    if (language_module_id) {
        if (auto found = plugin_parameters.find(*language_module_id); found != plugin_parameters.end()) {
            module_parameters = &found->second;
        }
    }
    payload += module_parameters != nullptr ? base::to_json(*module_parameters) : "null";
    payload += ']';
    return provenance_cache_key("phone_plan", *this, payload);
}

std::string VocalTrackDefinition::engine_score_cache_key() const {
    // [phone-plan key, phone plan, timing edits]; the engine score itself is
    // what the key names, so it does not enter.
    std::string payload = "[";
    payload += json_string(phone_plan_cache_key());
    payload += ',';
    payload += phone_plan ? language_protocol::to_compact_json(*phone_plan) : "null";
    payload += ',';
    payload += base::to_json(timing_edits);
    payload += ']';
    return provenance_cache_key("engine_score", *this, payload);
}

} // namespace project_store
