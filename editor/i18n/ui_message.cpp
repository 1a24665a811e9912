/*
 * Keeps arguments in a sorted vector: numbers are first written as digits, then take the same path
 * as text, and each call moves the message on to the next in the chain.
 */
#include "editor/i18n/ui_message.h"

#include <algorithm>
#include <charconv>

namespace editor::i18n {

UiMessage UiMessage::with(std::string_view name, std::string_view value) && {
    // Finds either the entry of that name or the place where inserting it keeps the order.
    const auto at = std::lower_bound(args.begin(), args.end(), name,
                                     [](const auto& arg, std::string_view key) { return arg.first < key; });
    if (at != args.end() && at->first == name) {
        at->second.assign(value);
    } else {
        args.emplace(at, name, std::string(value));
    }
    return std::move(*this);
}

UiMessage UiMessage::with_unsigned(std::string_view name, std::uint64_t value) && {
    // Exactly enough for 18446744073709551615, so to_chars cannot run out of room.
    char digits[20];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return std::move(*this).with(name, std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

const std::string* UiMessage::arg(std::string_view name) const {
    for (const auto& [key, value] : args) {
        if (key == name) {
            return &value;
        }
    }
    return nullptr;
}

} // namespace editor::i18n
