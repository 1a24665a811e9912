// A message to show later: the id of a translation-catalogue message and its
// named arguments, already written as text. Built anywhere (worker threads
// build them for progress and task titles), translated on the GUI thread.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace editor::plugins {
struct UpdateError;
} // namespace editor::plugins

namespace editor::i18n {

struct UiMessage {
    // Ids and argument names are static texts (string literals).
    std::string_view id;
    // Sorted by name, at most one value per name.
    std::vector<std::pair<std::string_view, std::string>> args;

    UiMessage() = default;
    // A message without arguments.
    explicit UiMessage(std::string_view message_id) : id(message_id) {}

    // The message with argument `name` set to `value`, replacing an earlier
    // value of that name. Values are written as text at once.
    UiMessage with(std::string_view name, std::string_view value) &&;
    UiMessage with(std::string_view name, const std::string& value) && {
        return std::move(*this).with(name, std::string_view(value));
    }
    UiMessage with(std::string_view name, const char* value) && {
        return std::move(*this).with(name, std::string_view(value));
    }
    // Unsigned integers of any width: decimal digits ("0" for zero).
    template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>) UiMessage with(std::string_view name, T value) && {
        return std::move(*this).with_unsigned(name, static_cast<std::uint64_t>(value));
    }

    // A plug-in update error: its display text (the error is consumed).
    // Defined with the error, in editor/plugins/update.
    UiMessage with(std::string_view name, plugins::UpdateError&& error) &&;

    // The value of argument `name`, or nullptr.
    const std::string* arg(std::string_view name) const;

    friend bool operator==(const UiMessage&, const UiMessage&) = default;

private:
    UiMessage with_unsigned(std::string_view name, std::uint64_t value) &&;
};

} // namespace editor::i18n
