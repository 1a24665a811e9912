/*
 * Copies a fixed table of string views into filters that own their strings, so the result does not
 * depend on the table's lifetime.
 */
#include "editor/workers/host/dialog_pick.h"

namespace editor::workers {

DialogPick DialogPick::static_filters(std::initializer_list<StaticFilter> table) {
    DialogPick pick;
    pick.filters.reserve(table.size());
    for (const StaticFilter& entry : table) {
        DialogFilter& filter = pick.filters.emplace_back();
        filter.name = entry.name;
        filter.extensions.assign(entry.extensions.begin(), entry.extensions.end());
    }
    return pick;
}

} // namespace editor::workers
