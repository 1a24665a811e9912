/*
 * Turns the parser's generic results into typed records, reading values by identifier and expected
 * type. `to_args` settles the log format, then lets `to_command` build the record of a named
 * subcommand, and last fills the render options from the root. Each command gets its own `Fields`,
 * which keeps the first missing identifier while a record is being filled, so a record may be used
 * only after `check` has passed. Errors come back as text, and the first one found ends the
 * conversion.
 */
#include "engine/cli/conversion.h"

#include <fmt/format.h>

#include <optional>

namespace engine::cli {

using studio_protocol::InferenceProvider;

namespace {

// Takes values out of one command's parse result by identifier and type, and
// remembers the first guaranteed value that is missing.
class Fields {
public:
    // Keeps a reference, so the parse result must outlive this object.
    explicit Fields(const ParsedCommand& command) : command_(command) {}

    // Yields the stored value, or notes the identifier and returns a default-constructed `T` so
    // that the surrounding initializer can run to its end. That placeholder must not leave this
    // file, which is why `check` has to follow the last call.
    template <class T> T required(std::string_view id) {
        if (std::optional<T> value = optional<T>(id)) {
            return *std::move(value);
        }
        // Only the first gap is kept: if `label` and then `output` are missing, the error names
        // `label`.
        if (!missing_) {
            missing_ = id;
        }
        return T{};
    }

    // An absent identifier and a value stored under another type both give nullopt. A `required`
    // call with the wrong `T` is therefore reported as a missing argument, not as a type error.
    template <class T> std::optional<T> optional(std::string_view id) const {
        const Value* value = command_.find(id);
        if (value == nullptr) {
            return std::nullopt;
        }
        const T* typed = std::get_if<T>(value);
        return typed ? std::optional<T>(*typed) : std::nullopt;
    }

    std::expected<void, std::string> check() const {
        if (missing_) {
            return std::unexpected(
                fmt::format("the following required argument was not provided: {}", *missing_));
        }
        return {};
    }

private:
    const ParsedCommand& command_;
    // A view, not a copy: the identifiers passed in are string literals, which outlive it.
    std::optional<std::string_view> missing_;
};

using Path = std::filesystem::path;

// `fields` comes by reference because the record's initializer, evaluated as an argument of the
// same call, is what records a gap. Both are complete before the body runs, so the check sees
// every read.
template <class Record> std::expected<Command, std::string> finish(Fields& fields, Record record) {
    if (auto checked = fields.check(); !checked) {
        return std::unexpected(checked.error());
    }
    return Command(std::move(record));
}

// Like `finish`, for records with a `model` member. The caller leaves that member at its default
// and it is filled in here.
template <class Record>
std::expected<Command, std::string> with_model(const ParsedCommand& command, Fields& fields, Record record) {
    std::expected<ModelArgs, std::string> model = to_model_args(command);
    // The command's own arguments are checked before the model result is looked at. With both
    // `label` and `threads` missing from `timing`, the error names `label`.
    if (auto checked = fields.check(); !checked) {
        return std::unexpected(checked.error());
    }
    if (!model) {
        return std::unexpected(model.error());
    }
    record.model = *std::move(model);
    return Command(std::move(record));
}

// Picks the record by the subcommand's name. Braced initializers run left to right, so the order
// of the members also decides which missing argument is reported.
std::expected<Command, std::string> to_command(const ParsedCommand& command) {
    Fields f(command);
    if (command.name == "studio") {
        return finish(f,
                      StudioArgs{.stdio = f.required<bool>("stdio"), .project = f.required<Path>("project")});
    }
    if (command.name == "timing") {
        return with_model(
            command, f, TimingArgs{.label = f.required<Path>("label"), .output = f.required<Path>("output")});
    }
    if (command.name == "pitch") {
        return with_model(command, f,
                          PitchArgs{.score_lab = f.required<Path>("score_lab"),
                                    .timed_lab = f.required<Path>("timed_lab"),
                                    .output = f.required<Path>("output"),
                                    .seed = f.optional<std::uint32_t>("seed")});
    }
    if (command.name == "pitch-study") {
        return with_model(command, f,
                          PitchStudyArgs{.label = f.required<Path>("label"),
                                         .timed_lab = f.required<Path>("timed_lab"),
                                         .output_dir = f.required<Path>("output_dir"),
                                         .trials = f.required<std::uint64_t>("trials"),
                                         .seed_base = f.required<std::uint32_t>("seed_base"),
                                         .jobs = f.required<std::uint64_t>("jobs"),
                                         .sample_start = f.optional<std::uint64_t>("sample_start"),
                                         .sample_end = f.optional<std::uint64_t>("sample_end")});
    }
    if (command.name == "vocode") {
        return with_model(command, f,
                          VocodeArgs{.melspec = f.required<Path>("melspec"),
                                     .f0 = f.required<Path>("f0"),
                                     .output = f.required<Path>("output"),
                                     .start_frame = f.required<std::uint64_t>("start_frame"),
                                     .frames = f.optional<std::uint64_t>("frames")});
    }
    // Here `model` is a single path and not the shared model options, hence `finish` instead of
    // `with_model`.
    if (command.name == "npu-compile") {
        return finish(f, NpuCompileArgs{.model = f.required<Path>("model"),
                                        .stage = f.required<NpuStageArg>("stage"),
                                        .phonemes = f.required<std::uint64_t>("phonemes"),
                                        .frames = f.required<std::uint64_t>("frames")});
    }
    return std::unexpected(fmt::format("unrecognized subcommand '{}'", command.name));
}

} // namespace

// Linear search where the first entry wins if an identifier occurs twice. The pointer refers into
// `values` and is valid only while that vector is unchanged.
const Value* ParsedCommand::find(std::string_view id) const {
    for (const auto& [name, value] : values) {
        if (name == id) {
            return &value;
        }
    }
    return nullptr;
}

// Serves the root and the subcommands alike, with a `Fields` of its own, so a gap found here does
// not show in the caller's.
std::expected<ModelArgs, std::string> to_model_args(const ParsedCommand& command) {
    Fields f(command);
    ModelArgs model{
        .model_dir = f.required<Path>("model_dir"),
        .ort_lib = f.optional<Path>("ort_lib"),
        .threads = f.required<std::uint64_t>("threads"),
        .provider = f.required<InferenceProvider>("provider"),
        .timing_provider = f.optional<InferenceProvider>("timing_provider"),
        .pitch_provider = f.optional<InferenceProvider>("pitch_provider"),
        .melspec_provider = f.optional<InferenceProvider>("melspec_provider"),
        .vocoder_provider = f.optional<InferenceProvider>("vocoder_provider"),
        .openvino_cache_dir = f.optional<Path>("openvino_cache_dir"),
    };
    if (auto checked = f.check(); !checked) {
        return std::unexpected(checked.error());
    }
    return model;
}

std::expected<Args, std::string> to_args(const ParsedCommand& root) {
    Fields f(root);
    Args args;
    // The global option: a value after the subcommand's name wins.
    const Value* after = root.subcommand.empty() ? nullptr : root.subcommand.front().find("log_format");
    // A value of another type is treated like an absent one and falls through to the root's.
    if (after != nullptr && std::holds_alternative<LogFormat>(*after)) {
        args.log_format = std::get<LogFormat>(*after);
    } else {
        args.log_format = f.required<LogFormat>("log_format");
    }
    // Checked before the subcommand is converted, so a missing log format is reported ahead of any
    // error from there.
    if (auto checked = f.check(); !checked) {
        return std::unexpected(checked.error());
    }
    if (!root.subcommand.empty()) {
        std::expected<Command, std::string> command = to_command(root.subcommand.front());
        if (!command) {
            return std::unexpected(command.error());
        }
        args.command = *std::move(command);
    }
    // The root's render options are read even when a subcommand was named, so their required
    // values must be present in the root's result in that case too.
    args.render.label = f.optional<Path>("label");
    std::expected<ModelArgs, std::string> model = to_model_args(root);
    if (!model) {
        return std::unexpected(model.error());
    }
    args.render.model = *std::move(model);
    args.render.output_dir = f.required<Path>("output_dir");
    args.render.stem = f.optional<std::string>("stem");
    args.render.skip_timing = f.required<bool>("skip_timing");
    args.render.vietnamese_tone_weight = f.required<float>("vietnamese_tone_weight");
    // The second check on the same `Fields` covers the reads made since the first; a gap before
    // that has already returned.
    if (auto checked = f.check(); !checked) {
        return std::unexpected(checked.error());
    }
    return args;
}

} // namespace engine::cli
