/*
 * Turns engine failures into text and into the list of messages that is finally printed.
 * Error::message and debug_text both dispatch on the case an Error holds, one giving a sentence
 * and the other a record of the fields, while Error::source hands out a borrowed pointer to the
 * cause. The ErrorChain constructor follows those pointers, collects one message per level and
 * only then takes the error over. Context texts are put in front as the chain travels up, so index
 * 0 stays the outermost message, the order format_error_chain relies on.
 */
#include "engine/error.h"

#include "base/debug_text.h"
#include "base/overloaded.h"
#include "base/unicode.h"

#include <fmt/format.h>

#include <utility>

namespace engine {

namespace {

// Record fields take text that is already rendered, so counts pass through here and appear without
// the quotes that strings get.
std::string count_text(std::size_t n) {
    return fmt::format("{}", n);
}

} // namespace

// The conversion loses information: two paths that differ only in bytes that are not UTF-8 can
// read the same, so the result is for display and not for opening files.
std::string path_text(const std::filesystem::path& path) {
    return base::utf8_lossy(path.native());
}

// The visitor has one lambda per case and no catch-all, so a case added to the variant does not
// compile until it gets a text here. The cases that hold a source leave its text out, because
// ErrorChain adds the cause as a message of its own and it would otherwise be printed twice.
std::string Error::message() const {
    return std::visit(
        base::Overloaded{
            [](const LabelRead& e) { return fmt::format("failed to read label file {}", path_text(e.path)); },
            [](const OutputWrite& e) {
                return fmt::format("failed to write {} output {}", e.kind, path_text(e.path));
            },
            [](const LabelParse& e) { return fmt::format("invalid label at {}: {}", e.location, e.message); },
            [](const UnsupportedPhoneme& e) {
                // Quoted, so that an empty phoneme still shows up in the sentence as a pair of
                // quotes.
                return fmt::format("unsupported phoneme {} at {}", quote_debug(e.phoneme), e.location);
            },
            [](const UnsupportedNote& e) {
                return fmt::format("unsupported Sinsy note {} at {}", quote_debug(e.note), e.location);
            },
            [](const InvalidTiming& e) { return fmt::format("invalid timing: {}", e.message); },
            [](const TimingModelUnavailable&) {
                // std::visit needs the same return type from each lambda, so a fixed text is
                // wrapped in std::string to match what fmt::format returns.
                return std::string("timing model is unavailable; reload without timing only supports "
                                   "TimingMode::UseScore");
            },
            [](const SingerMetadata& e) { return fmt::format("invalid singer metadata: {}", e.message); },
            [](const InvalidEnvironment& e) {
                return fmt::format("invalid environment variable {}={}: {}", e.name, quote_debug(e.value),
                                   e.message);
            },
            [](const NativeRuntimeLoad& e) {
                return fmt::format("failed to load ONNX Runtime from {}: {}", path_text(e.path), e.message);
            },
            [](const NativeRuntimeConflict& e) {
                return fmt::format("ONNX Runtime already uses {}; cannot switch to {}", path_text(e.current),
                                   path_text(e.requested));
            },
            [](const ModelLoad& e) {
                return fmt::format("failed to load {} model {}: {}", e.stage, path_text(e.path), e.message);
            },
            [](const ModelContract& e) {
                return fmt::format("{} model contract violation: {}", e.stage, e.message);
            },
            [](const Inference& e) { return fmt::format("{} inference failed: {}", e.stage, e.message); },
            [](const OutputShape& e) {
                return fmt::format("{} output shape mismatch: expected {}, got {}", e.stage, e.expected,
                                   e.actual);
            },
            [](const NonFiniteOutput& e) { return fmt::format("non-finite output from {}", e.stage); },
            [](const Cancelled&) { return std::string("render cancelled"); },
            [](const PhraseRender& e) {
                // With phrase_index 2, start 100 and end 250 this reads "failed to render phrase 2
                // (100..250)".
                return fmt::format("failed to render phrase {} ({}..{})", e.phrase_index, e.start, e.end);
            },
            [](const TimingApplication&) {
                return std::string("failed to apply song-wide timing corrections");
            },
            [](const ArithmeticOverflow& e) {
                return fmt::format("arithmetic overflow while {}", e.operation);
            },
        },
        value);
}

// The pointers borrow from this Error, or from the inner error it shares, so they must not be used
// after it is destroyed or given another value. The generic lambda answers for the cases without a
// cause; a new case that does carry one needs its own lambda here, since it would otherwise
// compile and silently report no cause.
Error::Source Error::source() const {
    return std::visit(base::Overloaded{
                          [](const LabelRead& e) -> Source { return &e.source; },
                          [](const OutputWrite& e) -> Source { return &e.source; },
                          [](const PhraseRender& e) -> Source { return e.source.get(); },
                          [](const TimingApplication& e) -> Source { return e.source.get(); },
                          [](const auto&) -> Source { return std::monostate{}; },
                      },
                      value);
}

// This form shows the numeric code; ErrorChain keeps only the message of an OS error.
std::string debug_text(const base::IoError& error, bool alternate) {
    return base::DebugRecord("IoError", alternate)
        .field("code", fmt::format("{}", error.code))
        .field("message", quote_debug(error.message))
        .finish();
}

// Each case becomes a record under its own name, and a case without fields is just the name. The
// alternate flag is handed on to a nested source, so inner records are laid out in the same form
// as the outer one. As in message(), there is no catch-all, so a new case has to be added here
// too.
std::string debug_text(const Error& error, bool alternate) {
    const auto q = [](std::string_view s) { return quote_debug(s); };
    // The path is turned into valid UTF-8 first and quoted second.
    const auto p = [](const std::filesystem::path& path) { return quote_debug(path_text(path)); };
    return std::visit(
        base::Overloaded{
            [&](const Error::LabelRead& e) {
                return base::DebugRecord("LabelRead", alternate)
                    .field("path", p(e.path))
                    .field("source", debug_text(e.source, alternate))
                    .finish();
            },
            [&](const Error::OutputWrite& e) {
                return base::DebugRecord("OutputWrite", alternate)
                    .field("kind", q(e.kind))
                    .field("path", p(e.path))
                    .field("source", debug_text(e.source, alternate))
                    .finish();
            },
            [&](const Error::LabelParse& e) {
                return base::DebugRecord("LabelParse", alternate)
                    .field("location", q(e.location))
                    .field("message", q(e.message))
                    .finish();
            },
            [&](const Error::UnsupportedPhoneme& e) {
                return base::DebugRecord("UnsupportedPhoneme", alternate)
                    .field("location", q(e.location))
                    .field("phoneme", q(e.phoneme))
                    .finish();
            },
            [&](const Error::UnsupportedNote& e) {
                return base::DebugRecord("UnsupportedNote", alternate)
                    .field("location", q(e.location))
                    .field("note", q(e.note))
                    .finish();
            },
            [&](const Error::InvalidTiming& e) {
                return base::DebugRecord("InvalidTiming", alternate).field("message", q(e.message)).finish();
            },
            [&](const Error::TimingModelUnavailable&) { return std::string("TimingModelUnavailable"); },
            [&](const Error::SingerMetadata& e) {
                return base::DebugRecord("SingerMetadata", alternate).field("message", q(e.message)).finish();
            },
            [&](const Error::InvalidEnvironment& e) {
                return base::DebugRecord("InvalidEnvironment", alternate)
                    .field("name", q(e.name))
                    .field("value", q(e.value))
                    .field("message", q(e.message))
                    .finish();
            },
            [&](const Error::NativeRuntimeLoad& e) {
                return base::DebugRecord("NativeRuntimeLoad", alternate)
                    .field("path", p(e.path))
                    .field("message", q(e.message))
                    .finish();
            },
            [&](const Error::NativeRuntimeConflict& e) {
                return base::DebugRecord("NativeRuntimeConflict", alternate)
                    .field("current", p(e.current))
                    .field("requested", p(e.requested))
                    .finish();
            },
            [&](const Error::ModelLoad& e) {
                return base::DebugRecord("ModelLoad", alternate)
                    .field("stage", q(e.stage))
                    .field("path", p(e.path))
                    .field("message", q(e.message))
                    .finish();
            },
            [&](const Error::ModelContract& e) {
                return base::DebugRecord("ModelContract", alternate)
                    .field("stage", q(e.stage))
                    .field("message", q(e.message))
                    .finish();
            },
            [&](const Error::Inference& e) {
                return base::DebugRecord("Inference", alternate)
                    .field("stage", q(e.stage))
                    .field("message", q(e.message))
                    .finish();
            },
            [&](const Error::OutputShape& e) {
                return base::DebugRecord("OutputShape", alternate)
                    .field("stage", q(e.stage))
                    .field("expected", q(e.expected))
                    .field("actual", q(e.actual))
                    .finish();
            },
            [&](const Error::NonFiniteOutput& e) {
                return base::DebugRecord("NonFiniteOutput", alternate).field("stage", q(e.stage)).finish();
            },
            [&](const Error::Cancelled&) { return std::string("Cancelled"); },
            [&](const Error::PhraseRender& e) {
                // Recurses into the inner engine error, so wrapped failures print as nested
                // records. The dereference needs source to be set, which building it with boxed()
                // ensures.
                return base::DebugRecord("PhraseRender", alternate)
                    .field("phrase_index", count_text(e.phrase_index))
                    .field("start", count_text(e.start))
                    .field("end", count_text(e.end))
                    .field("source", debug_text(*e.source, alternate))
                    .finish();
            },
            [&](const Error::TimingApplication& e) {
                return base::DebugRecord("TimingApplication", alternate)
                    .field("source", debug_text(*e.source, alternate))
                    .finish();
            },
            [&](const Error::ArithmeticOverflow& e) {
                return base::DebugRecord("ArithmeticOverflow", alternate)
                    .field("operation", q(e.operation))
                    .finish();
            },
        },
        error.value);
}

// Takes the error by value because it is kept at the end. An OutputWrite gives two messages, its
// own and the OS text; a PhraseRender around an Inference also gives two, and one more level of
// wrapping gives three.
ErrorChain::ErrorChain(Error error) {
    // Walk the causes: inner engine errors, ending at an OS error or nothing.
    const Error* current = &error;
    // Each turn adds one engine message. current is cleared and set again only when the cause is
    // another engine error, so an OS error or a missing cause ends the loop.
    while (current != nullptr) {
        messages_.push_back(current->message());
        const Error::Source source = current->source();
        current = nullptr;
        if (const auto* io = std::get_if<const base::IoError*>(&source)) {
            messages_.push_back((*io)->message);
        } else if (const auto* inner = std::get_if<const Error*>(&source)) {
            current = *inner;
        }
    }
    // The move has to come after the walk: the pointers followed above lead into error, and moving
    // it earlier would leave moved-from strings to build the messages from.
    engine_error_ = std::move(error);
}

// Only the text survives. engine_error_ stays empty, so engine_error() returns null for a chain
// begun this way.
ErrorChain::ErrorChain(base::IoError error) {
    messages_.push_back(std::move(error.message));
}

ErrorChain ErrorChain::from_message(std::string message) {
    ErrorChain chain;
    chain.messages_.push_back(std::move(message));
    return chain;
}

// The order is taken as given. An empty list makes a chain without messages, which
// format_error_chain turns into the empty text.
ErrorChain ErrorChain::from_messages(std::vector<std::string> messages) {
    ErrorChain chain;
    chain.messages_ = std::move(messages);
    return chain;
}

// Callable on an rvalue only, so a named chain has to be moved in. The new text goes to the front:
// {"b", "c"} with context "a" becomes {"a", "b", "c"}, and b and c are then printed as causes.
// engine_error_ is left alone, so the engine error can still be reached however many contexts are
// added.
ErrorChain ErrorChain::context(std::string message) && {
    messages_.insert(messages_.begin(), std::move(message));
    // *this is an lvalue even in this overload; without std::move the messages and the kept error
    // would be copied.
    return std::move(*this);
}

namespace {

// Appends `text`, starting continuation lines with `indent`.
void append_indented(std::string& out, std::string_view text, std::string_view indent) {
    // The first line gets no indent because the caller has already written its prefix. A newline
    // at the very end is followed by the indent as well.
    for (char c : text) {
        out += c;
        if (c == '\n') {
            out += indent;
        }
    }
}

} // namespace

// For {"a", "b"} the result is "a", an empty line, "Caused by:" and "b" behind four spaces. With a
// third message "c" the causes are numbered instead, "0: b" and "1: c". No newline is added at the
// end.
std::string format_error_chain(const ErrorChain& chain) {
    const std::vector<std::string>& messages = chain.messages();
    std::string out;
    // Must come before front() and the subtraction below: front() on an empty vector is undefined,
    // and size() - 1 would wrap to a huge count.
    if (messages.empty()) {
        return out;
    }
    out = messages.front();
    const std::size_t causes = messages.size() - 1;
    if (causes == 0) {
        return out;
    }
    out += "\n\nCaused by:";
    if (causes == 1) {
        out += "\n    ";
        append_indented(out, messages[1], "    ");
        return out;
    }
    for (std::size_t i = 1; i < messages.size(); ++i) {
        // The number is right-aligned in five columns and followed by a colon and a space, seven
        // in all, which is the width of the indent passed below, so continuation lines start under
        // the text. Counting starts at 1 because messages[0] is already printed, and i - 1 numbers
        // the causes from 0.
        out += fmt::format("\n{:>5}: ", i - 1);
        append_indented(out, messages[i], "       ");
    }
    return out;
}

} // namespace engine
