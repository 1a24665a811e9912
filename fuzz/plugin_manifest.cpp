// Plug-in manifests ("plugin.toml"). A manifest that reads and has a TOML
// form must read back from it to the same text.
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "plugin_protocol/plugin_manifest.h"

int fuzz_plugin_manifest(const std::uint8_t* data, std::size_t size) {
    auto manifest = plugin_protocol::parse_manifest(fuzz::as_text(data, size));
    if (!manifest) {
        return 0;
    }
    (void)manifest->validate_role();
    auto text = plugin_protocol::write_manifest(*manifest);
    if (!text) {
        return 0; // a value TOML cannot hold
    }
    auto again = plugin_protocol::parse_manifest(*text);
    fuzz::require(again.has_value(), "a written manifest reads back");
    auto text_again = plugin_protocol::write_manifest(*again);
    fuzz::require(text_again.has_value() && *text_again == *text, "a manifest round trip is stable");
    return 0;
}
