// The file-type filters of one dialog: each a name and the extensions it
// offers, in the order the dialog lists them. Extensions carry no leading dot
// and may be compound ("f0fxp.ron", "velmora.json").
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace editor::workers {

struct DialogFilter {
    std::string name;
    std::vector<std::string> extensions;

    friend bool operator==(const DialogFilter&, const DialogFilter&) = default;
};

// One entry of a job's fixed filter table.
struct StaticFilter {
    std::string_view name;
    std::initializer_list<std::string_view> extensions;
};

struct DialogPick {
    std::vector<DialogFilter> filters;

    // Owned copies of a fixed table's entries, in table order.
    static DialogPick static_filters(std::initializer_list<StaticFilter> table);

    friend bool operator==(const DialogPick&, const DialogPick&) = default;
};

} // namespace editor::workers
