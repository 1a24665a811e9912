/*
 * Turns one line of a child process's output into a level, an optional target and display text.
 * parse_child_log first tries the line as JSON through read_json_line, and from_json then arranges
 * the fields; whatever fails that step is treated as plain text, with escape sequences removed and
 * the level guessed from its words. A failed parse is therefore not an error, and the line is
 * still shown. Both ways end in logging::filter_symbols. No state is kept between lines.
 */
#include "editor/diagnostics/log_line.h"

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/record_io.h"
#include "base/unicode.h"
#include "logging/symbols.h"

#include <map>

namespace editor::diagnostics {

namespace {

// What a JSON line carries: an object with any of these keys (others are
// skipped) or an array of exactly these three values. A repeated key or a
// value of another type makes the line plain text.
struct JsonLogLine {
    std::optional<std::string> level;
    std::optional<std::string> target;
    std::optional<std::map<std::string, base::JsonValue>> fields;
};

// The position of an entry here is the index that read_value switches on, so the two must change
// together.
const base::RecordDescription kJsonLogLineRecord{
    .type_name = "JsonLogLine",
    .fields = {{.name = "level", .presence = base::FieldPresence::Optional},
               {.name = "target", .presence = base::FieldPresence::Optional},
               {.name = "fields", .presence = base::FieldPresence::Optional}},
};

template <class Reader> typename Reader::Status read_value(Reader& r, JsonLogLine& line) {
    return base::read_record(r, kJsonLogLineRecord, [&](std::size_t field) {
        switch (field) {
        case 0:
            return base::read_value(r, line.level);
        case 1:
            return base::read_value(r, line.target);
        default:
            return base::read_value(r, line.fields);
        }
    });
}

bool is_json_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::optional<JsonLogLine> read_json_line(std::string_view line) {
    std::size_t first = 0;
    // Leading white space is skipped just for this quick look; the reader below gets the whole
    // line.
    while (first < line.size() && is_json_space(line[first])) {
        ++first;
    }
    if (first == line.size() || (line[first] != '{' && line[first] != '[')) {
        return std::nullopt; // not an object or array: plain text without a parse
    }
    base::JsonTextReader reader(line);
    JsonLogLine record;
    // Both the record and the finish after it must succeed, else the caller falls back to plain
    // text.
    if (!read_value(reader, record) || !reader.finish()) {
        return std::nullopt;
    }
    return record;
}

// Compares the whole word, ignoring ASCII case: "warning" gives Warn, and an unknown word such as
// "notice" gives Info.
LogLevel level_of_word(std::string_view word) {
    const std::string upper = base::ascii_uppercase(word);
    if (upper == "TRACE") {
        return LogLevel::Trace;
    }
    if (upper == "DEBUG") {
        return LogLevel::Debug;
    }
    if (upper == "WARN" || upper == "WARNING") {
        return LogLevel::Warn;
    }
    if (upper == "ERROR") {
        return LogLevel::Error;
    }
    return LogLevel::Info;
}

// Searches for substrings from the most severe level down, so the worst word wins wherever it
// stands: "debug: read error" gives Error.
LogLevel guess_level(std::string_view text) {
    const std::string upper = base::ascii_uppercase(text);
    if (upper.find("ERROR") != std::string::npos) {
        return LogLevel::Error;
    }
    if (upper.find("WARN") != std::string::npos) {
        return LogLevel::Warn;
    }
    if (upper.find("DEBUG") != std::string::npos) {
        return LogLevel::Debug;
    }
    if (upper.find("TRACE") != std::string::npos) {
        return LogLevel::Trace;
    }
    return LogLevel::Info;
}

// Takes `record` by mutable reference because its fields are moved out; the caller must not use
// them afterwards.
ParsedLogLine from_json(std::string_view line, JsonLogLine& record) {
    // The map keeps its keys in ascending byte order already.
    std::map<std::string, base::JsonValue> fields;
    if (record.fields) {
        fields = std::move(*record.fields);
    }
    std::string message;
    // The message leads the text and leaves the map, so that it does not appear again as a
    // key=value pair. For example, message "loaded" with ms 12 and dev "x" gives "loaded dev=x
    // ms=12".
    if (auto it = fields.find("message"); it != fields.end()) {
        message = display_field(it->second.value);
        fields.erase(it);
    }
    std::string parts;
    for (const auto& [key, value] : fields) {
        if (!parts.empty()) {
            parts += ' ';
        }
        parts += key;
        parts += '=';
        parts += display_field(value.value);
    }
    std::string text;
    if (!message.empty() && !parts.empty()) {
        text = message + ' ' + parts;
    } else if (!message.empty()) {
        text = std::move(message);
    } else if (!parts.empty()) {
        text = std::move(parts);
    } else {
        // With neither a message nor other fields, the JSON line itself is shown, so a line like
        // {"level":"warn"} does not end up as empty text.
        text = strip_ansi(line);
    }

    ParsedLogLine parsed;
    // A JSON line without a level counts as Info; its text is not searched for level words.
    parsed.level = level_of_word(record.level.value_or("INFO"));
    if (record.target && !record.target->empty()) {
        parsed.target = logging::filter_symbols(*record.target);
    }
    parsed.text = logging::filter_symbols(text);
    return parsed;
}

} // namespace

ParsedLogLine parse_child_log(std::string_view line) {
    if (auto record = read_json_line(line)) {
        return from_json(line, *record);
    }
    // Stripping comes before the guess, since a colour code in the middle of a word would hide it
    // from the search.
    const std::string stripped = strip_ansi(line);
    return ParsedLogLine{
        .level = guess_level(stripped), .target = std::nullopt, .text = logging::filter_symbols(stripped)};
}

std::string strip_ansi(std::string_view text) {
    // Text is copied and every other state drops what it reads. Escape follows an ESC,
    // ControlSequence follows ESC [, OsCommand follows ESC ], and StringTerminator follows an ESC
    // inside an OS command. For example, ESC [31m red ESC [0m leaves just the word and the spaces
    // around it.
    enum class State { Text, Escape, ControlSequence, OsCommand, StringTerminator };
    constexpr char kEsc = '\x1b';

    std::string out;
    out.reserve(text.size());
    State state = State::Text;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (state == State::Text) {
            // ESC is one byte and never inside a multi-byte character, so
            // text runs are copied byte for byte.
            const std::size_t esc = text.find(kEsc, pos);
            if (esc == std::string_view::npos) {
                out.append(text.substr(pos));
                break;
            }
            out.append(text.substr(pos, esc - pos));
            pos = esc + 1;
            state = State::Escape;
            continue;
        }
        // Inside a sequence every character is dropped, one whole character
        // at a time.
        const base::Utf8Step step = base::decode_utf8(text, pos);
        const char32_t c = step.code_point;
        pos += step.length;
        switch (state) {
        case State::Escape:
            // Any character other than the two brackets completes a two-character escape and is
            // dropped with it.
            state = c == U'[' ? State::ControlSequence : c == U']' ? State::OsCommand : State::Text;
            break;
        case State::ControlSequence:
            // Parameters such as "31;1" lie below 0x40 and are dropped; the first character from
            // 0x40 to 0x7E, such as 'm', ends the sequence.
            if (c >= 0x40 && c <= 0x7E) {
                state = State::Text;
            }
            break;
        case State::OsCommand:
            // An OS command ends with BEL or with ESC and a backslash, so an ESC here needs a look
            // at the next character.
            if (c == 0x07) {
                state = State::Text;
            } else if (c == 0x1B) {
                state = State::StringTerminator;
            }
            break;
        case State::StringTerminator:
            // Without the backslash the command is still open, and this character is dropped as
            // part of it.
            state = c == U'\\' ? State::Text : State::OsCommand;
            break;
        // The branch at the top of the loop handles Text, so this case just completes the switch.
        case State::Text:
            break;
        }
    }
    return out;
}

std::string display_field(const nlohmann::json& value) {
    // Strings are returned without their JSON quotes and escapes, so a message reads as it was
    // logged.
    if (value.is_string()) {
        return value.get<std::string>();
    }
    return base::to_json_text(value);
}

} // namespace editor::diagnostics
