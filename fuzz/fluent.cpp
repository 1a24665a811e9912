// Fluent message files: the parser, and every message and attribute of what
// it read resolved in a bundle (references, selectors, cycles).
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "editor/ui/foundation/fluent_bundle.h"
#include "editor/ui/foundation/fluent_syntax.h"

int fuzz_fluent(const std::uint8_t* data, std::size_t size) {
    namespace foundation = editor::ui::foundation;
    foundation::FluentBundle bundle;
    bundle.locale = "en-US";
    (void)foundation::add_resource(bundle, foundation::parse_fluent(fuzz::as_text(data, size)));
    const std::pair<std::string_view, std::string> args[] = {{"count", "2"}, {"name", "x"}};
    for (const auto& [id, message] : bundle.messages) {
        if (message.value) {
            (void)foundation::format_pattern(bundle, *message.value, args);
        }
        for (const auto& [name, pattern] : message.attributes) {
            (void)foundation::format_pattern(bundle, pattern, args);
        }
    }
    return 0;
}
