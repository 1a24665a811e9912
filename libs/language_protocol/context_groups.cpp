/*
 * Checks and writes the context groups of one label line from a single table of separators. The
 * table fixes both the punctuation between values and how many values each group needs, so
 * validation and serialization cannot disagree on the counts. Serialization does not validate, so
 * a caller that needs a complete line validates first.
 */
#include "language_protocol/context_groups.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace language_protocol {

namespace {

struct GroupLayout {
    std::string_view name;
    // The separator written before each value; the number of separators is
    // the group's required number of values. The first value of P has none.
    std::vector<std::string_view> separators;
};

// Rows are matched to groups by index alone, so their order has to agree with the numbering in
// group_at. It is also the order in which groups are written.
const std::array<GroupLayout, 11>& layouts() {
    static const std::array<GroupLayout, 11> table{{
        {"P", {"", "@", "^", "-", "+", "=", "_", "%", "^", "_", "~", "-", "!", "[", "$", "]"}},
        {"A", {"/A:", "-", "-", "@", "~"}},
        {"B", {"/B:", "_", "_", "@", "|"}},
        {"C", {"/C:", "+", "+", "@", "&"}},
        {"D", {"/D:", "!", "#", "$", "%", "|", "&", ";", "-"}},
        {"E", {"/E:", "]", "^", "=", "~", "!", "@", "#", "+", "]",   // values 1 to 10
               "$",   "|", "[", "&", "]", "=", "^", "~", "#", "_",   // 11 to 20
               ";",   "$", "&", "%", "[", "|", "]", "-", "^", "+",   // 21 to 30
               "~",   "=", "@", "$", "!", "%", "#", "|", "|", "-",   // 31 to 40
               "&",   "&", "+", "[", ";", "]", ";", "~", "~", "^",   // 41 to 50
               "^",   "@", "[", "#", "=", "!", "~", "+", "!", "^"}}, // 51 to 60
        {"F", {"/F:", "#", "#", "-", "$", "$", "+", "%", ";"}},
        {"G", {"/G:", "_"}},
        {"H", {"/H:", "_"}},
        {"I", {"/I:", "_"}},
        {"J", {"/J:", "~", "@"}},
    }};
    return table;
}

} // namespace

Validation ContextGroups::validate() const {
    for (std::size_t index = 0; index < layouts().size(); ++index) {
        const GroupLayout& layout = layouts()[index];
        std::size_t count = group_at(*this, index)->size();
        // The first group with a wrong count ends the check; later ones are not reported.
        if (count != layout.separators.size()) {
            return std::unexpected(ValidationError::context_group_count(std::string(layout.name),
                                                                        layout.separators.size(), count));
        }
    }
    return {};
}

std::string ContextGroups::serialize() const {
    std::string line;
    for (std::size_t index = 0; index < layouts().size(); ++index) {
        const GroupLayout& layout = layouts()[index];
        const std::vector<std::string>& values = *group_at(*this, index);
        // With a wrong count, surplus values are dropped and missing ones end the group early; an
        // empty group loses even its "/A:" style prefix. Five values 1 to 5 in A give
        // "/A:1-2-3@4~5".
        std::size_t count = std::min(values.size(), layout.separators.size());
        for (std::size_t k = 0; k < count; ++k) {
            line += layout.separators[k];
            line += values[k];
        }
    }
    return line;
}

} // namespace language_protocol
