// Texts in the debug form that log lines and error messages show.
#pragma once

#include <string>
#include <string_view>

namespace base {

// What quote_debug does with text beyond printable ASCII.
enum class DebugQuoting {
    // NUL as "\0", C1 controls as "\u{80}", invalid UTF-8 as U+FFFD.
    Unicode,
    // NUL as "\u{0}", bytes from 0x80 up copied as they are: the form of the
    // JSON readers' "invalid type: string ..." messages.
    Bytes,
};

// A text in the debug form of a string: in double quotes, with quotes,
// backslashes and control characters escaped ("\n", "\u{7f}").
std::string quote_debug(std::string_view text, DebugQuoting quoting = DebugQuoting::Unicode);

// Builds the debug form of a record: `Name { a: 1, b: "x" }`, only `Name`
// when it has no fields, or in the alternate form one field per line with
// nested values indented. Field values come already in their debug form.
class DebugRecord {
public:
    explicit DebugRecord(std::string_view name, bool alternate = false) : out_(name), alternate_(alternate) {}

    DebugRecord& field(std::string_view name, std::string_view value_text);
    std::string finish();

private:
    std::string out_;
    bool alternate_;
    bool first_ = true;
};

} // namespace base
