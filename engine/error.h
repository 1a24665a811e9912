// The engine library's error, and the chain of messages a command carries up.
//
// Every failure of the engine library (reading labels, loading the runtime and
// the models, inference, checking outputs, writing files, integer guards) ends
// in one `Error`. A command wraps it, or any lower error, in short context
// messages as it travels up (`ErrorChain`); the command line prints the chain
// as "Error: ..." followed by its causes.
#pragma once

#include "base/debug_text.h"
#include "base/io_error.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace engine {

struct Error {
    // Fields of kind "static text" are fixed texts chosen by the raising code
    // (string literals); they are not owned.
    struct LabelRead {
        std::filesystem::path path;
        base::IoError source;
    };
    struct OutputWrite {
        std::string_view kind; // what was being written, e.g. "output directory"
        std::filesystem::path path;
        base::IoError source;
    };
    struct LabelParse {
        std::string location;
        std::string message;
    };
    struct UnsupportedPhoneme {
        std::string location;
        std::string phoneme;
    };
    struct UnsupportedNote {
        std::string location;
        std::string note;
    };
    struct InvalidTiming {
        std::string message;
    };
    struct TimingModelUnavailable {};
    struct SingerMetadata {
        std::string message;
    };
    struct InvalidEnvironment {
        std::string_view name; // the variable
        std::string value;
        std::string message;
    };
    struct NativeRuntimeLoad {
        std::filesystem::path path;
        std::string message;
    };
    struct NativeRuntimeConflict {
        std::filesystem::path current;   // the runtime library already loaded
        std::filesystem::path requested; // the one now asked for
    };
    struct ModelLoad {
        std::string_view stage;
        std::filesystem::path path;
        std::string message;
    };
    struct ModelContract {
        std::string_view stage;
        std::string message;
    };
    struct Inference {
        std::string_view stage;
        std::string message;
    };
    struct OutputShape {
        std::string_view stage;
        std::string expected; // shapes already rendered as text
        std::string actual;
    };
    struct NonFiniteOutput {
        std::string_view stage;
    };
    struct Cancelled {};
    struct PhraseRender {
        std::size_t phrase_index;
        std::size_t start;
        std::size_t end;
        std::shared_ptr<const Error> source; // never null
    };
    struct TimingApplication {
        std::shared_ptr<const Error> source; // never null
    };
    struct ArithmeticOverflow {
        std::string_view operation; // e.g. "sizing WAV data chunk"
    };

    using Case =
        std::variant<LabelRead, OutputWrite, LabelParse, UnsupportedPhoneme, UnsupportedNote, InvalidTiming,
                     TimingModelUnavailable, SingerMetadata, InvalidEnvironment, NativeRuntimeLoad,
                     NativeRuntimeConflict, ModelLoad, ModelContract, Inference, OutputShape, NonFiniteOutput,
                     Cancelled, PhraseRender, TimingApplication, ArithmeticOverflow>;
    Case value;

    // The case's own message, without its cause.
    std::string message() const;

    // The cause of this error, for walking the chain: the OS error of a failed
    // file operation, an inner engine error, or nothing.
    using Source = std::variant<std::monostate, const base::IoError*, const Error*>;
    Source source() const;
    // The same as source().
    Source cause() const { return source(); }
};

// Wrapping an inner error for `PhraseRender` and `TimingApplication`.
inline std::shared_ptr<const Error> boxed(Error inner) {
    return std::make_shared<const Error>(std::move(inner));
}

// Short forms of the cases the score and model code build most.
inline Error invalid_timing(std::string message) {
    return Error{Error::InvalidTiming{std::move(message)}};
}

inline Error arithmetic_overflow(std::string_view operation) {
    return Error{Error::ArithmeticOverflow{operation}};
}

inline Error label_parse_error(std::string location, std::string_view message) {
    return Error{Error::LabelParse{std::move(location), std::string(message)}};
}

// The debug form: the case name and its fields with their debug forms, e.g.
// `ModelContract { stage: "pitch", message: "no output" }`. The alternate form
// puts one field per line, indented.
std::string debug_text(const Error& error, bool alternate = false);
std::string debug_text(const base::IoError& error, bool alternate = false);

using base::quote_debug;

// A path shown as text; bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

// A failure on its way up: the outermost message first (the last context
// added), then each cause down to the innermost. When the failure began as an
// engine `Error`, that error is kept and can be taken back out by its type.
class ErrorChain {
public:
    explicit ErrorChain(Error error);
    explicit ErrorChain(base::IoError error);
    // A failure that is only a message, with no cause.
    static ErrorChain from_message(std::string message);
    // Another library's error given as its messages, outermost first.
    static ErrorChain from_messages(std::vector<std::string> messages);

    // Wraps the failure in a context message naming the step that failed.
    ErrorChain context(std::string message) &&;

    const std::vector<std::string>& messages() const { return messages_; }
    // The engine error at the root of the chain, if it began as one.
    const Error* engine_error() const { return engine_error_ ? &*engine_error_ : nullptr; }

private:
    ErrorChain() = default;
    std::vector<std::string> messages_;
    std::optional<Error> engine_error_;
};

// The text printed after "Error: ": the outermost message and, when there are
// causes, an empty line, "Caused by:" and one line per cause (indented by four
// spaces when there is one, numbered when there are several).
std::string format_error_chain(const ErrorChain& chain);

} // namespace engine
