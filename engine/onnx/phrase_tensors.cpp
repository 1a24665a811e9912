/*
 * Turns the labels of a phrase into flat arrays, lends those arrays to the runtime as tensors,
 * runs a session and reads its outputs back as checked floats. timing_inputs fills the per-phoneme
 * arrays, and acoustic_inputs builds on it, adding the timed durations and the frame alignment.
 * Neither judges the values: that is left to validate and phoneme_conditioning_valid, which belong
 * before the tensors are made. The tensors made by tensor_ref borrow their memory, so the arrays
 * must stay alive and unmoved until run_session returns. view_finite then reads an output in
 * place, while extract_finite copies it.
 */
#include "engine/onnx/phrase_tensors.h"

#include "engine/onnx/protobuf.h"
#include "engine/onnx/session.h"
#include "engine/score/frames.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <utility>

#include <cmath>
#include <limits>

namespace engine::onnx {

namespace {

// The highest id that passes. timing_inputs adds one to a label's phoneme, so phoneme 0 becomes id
// 1, phoneme 39 becomes id 40, and id 0 is never valid.
constexpr std::int64_t kPhonemeIds = 40;
constexpr std::int64_t kLastOrdinal = 7;

// Finite and not below zero; -0.0 passes.
bool valid_f0(float hz) {
    return std::isfinite(hz) && hz >= 0.0f;
}
// Stricter than valid_f0: a pitch of zero passes, a duration of zero does not. NaN and infinity
// fail both.
bool valid_duration(float seconds) {
    return std::isfinite(seconds) && seconds > 0.0f;
}

// True for an empty span, so callers that need values must check the size themselves. T is named
// at the call because it can't be deduced from a vector, which validate passes.
template <class T> bool all_of(std::span<const T> values, auto&& test) {
    for (const T& v : values) {
        if (!test(v)) {
            return false;
        }
    }
    return true;
}

// Shared by both tensor_ref overloads. It checks the shape against the buffer, then wraps the
// buffer without copying it, so the returned Value is valid only as long as `data` is.
std::expected<Value, Error> borrowed_tensor(std::string_view stage, std::array<std::size_t, 2> shape,
                                            void* data, std::size_t count, std::size_t element_size,
                                            ONNXTensorElementDataType type) {
    // The runtime takes signed 64-bit dimensions. An extent above that range would turn negative
    // in the casts further down.
    if (!std::in_range<std::int64_t>(shape[0]) || !std::in_range<std::int64_t>(shape[1])) {
        return std::unexpected(
            inference_error(stage, fmt::format("tensor shape [{}, {}] is too large", shape[0], shape[1])));
    }
    // The runtime takes a buffer longer than the shape without a word: the
    // length is checked here.
    if (shape[1] != 0 && shape[0] > std::numeric_limits<std::size_t>::max() / shape[1]) {
        return std::unexpected(
            inference_error(stage, fmt::format("tensor shape [{}, {}] is too large", shape[0], shape[1])));
    }
    if (shape[0] * shape[1] != count) {
        return std::unexpected(
            inference_error(stage, fmt::format("tensor shape [{}, {}] needs {} values, got {}", shape[0],
                                               shape[1], shape[0] * shape[1], count)));
    }
    const OrtApi& api = ort();
    OrtMemoryInfo* raw_memory = nullptr;
    if (OrtStatus* status = api.CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &raw_memory)) {
        return std::unexpected(inference_error(stage, take_status_message(status)));
    }
    const MemoryInfo memory(raw_memory); // the tensor keeps its own copy
    const std::array<std::int64_t, 2> dims{static_cast<std::int64_t>(shape[0]),
                                           static_cast<std::int64_t>(shape[1])};
    OrtValue* value = nullptr;
    // The length is given in bytes, not elements: a [3, 4] float tensor has a count of 12 and
    // passes 48.
    if (OrtStatus* status = api.CreateTensorWithDataAsOrtValue(memory.get(), data, count * element_size,
                                                               dims.data(), dims.size(), type, &value)) {
        return std::unexpected(inference_error(stage, take_status_message(status)));
    }
    return Value(value);
}

} // namespace

bool phoneme_conditioning_valid(std::span<const std::int64_t> phoneme_ids,
                                std::span<const std::int64_t> ordinals, std::span<const float> score_f0,
                                std::span<const float> score_durations) {
    const auto id_ok = [](std::int64_t id) { return id >= 1 && id <= kPhonemeIds; };
    const auto ordinal_ok = [](std::int64_t o) { return o >= 0 && o <= kLastOrdinal; };
    return all_of<std::int64_t>(phoneme_ids, id_ok) && all_of<std::int64_t>(ordinals, ordinal_ok) &&
           all_of<float>(score_f0, valid_f0) && all_of<float>(score_durations, valid_duration);
}

// Every array gets one entry per label in label order, so index i means the same phoneme in all of
// them. A failure of label_durations is returned before any other array is filled.
std::expected<TimingInputs, Error> timing_inputs(std::span<const score::Label> labels,
                                                 std::uint8_t bottom_key, std::uint8_t top_key) {
    TimingInputs inputs;
    auto durations = score::label_durations(labels);
    if (!durations) {
        return std::unexpected(std::move(durations.error()));
    }
    inputs.score_durations = std::move(*durations);
    inputs.phoneme_ids.reserve(labels.size());
    inputs.score_f0.reserve(labels.size());
    inputs.ordinals.reserve(labels.size());
    for (const score::Label& label : labels) {
        // The ids are 1-based while the label's phoneme counts from 0; without the added one,
        // phoneme 0 would fail phoneme_conditioning_valid.
        inputs.phoneme_ids.push_back(static_cast<std::int64_t>(label.phoneme) + 1);
        inputs.score_f0.push_back(label.note_hz(bottom_key, top_key));
        inputs.ordinals.push_back(label.onset_slot);
    }
    return inputs;
}

// Ids, pitch, ordinals and written durations come from the score labels; the timed labels supply
// only their durations and, through them, the alignment. Both spans must therefore describe the
// same phonemes in the same order, of which only the equal length is checked here.
std::expected<AcousticInputs, Error> acoustic_inputs(std::span<const score::Label> score_labels,
                                                     std::span<const score::Label> timed_labels,
                                                     std::size_t frames, std::uint8_t bottom_key,
                                                     std::uint8_t top_key) {
    if (score_labels.size() != timed_labels.size()) {
        return std::unexpected(invalid_timing("score and timed phrase labels have different lengths"));
    }
    auto score = timing_inputs(score_labels, bottom_key, top_key);
    if (!score) {
        return std::unexpected(std::move(score.error()));
    }
    auto timed = score::label_durations(timed_labels);
    if (!timed) {
        return std::unexpected(std::move(timed.error()));
    }
    // Borrows the timed durations, so it has to run before they are moved into the result.
    auto alignment = score::frame_alignment(*timed, frames);
    if (!alignment) {
        return std::unexpected(std::move(alignment.error()));
    }
    // The initialisers follow the declaration order of AcousticInputs. Several neighbours share a
    // type, so a swapped pair such as the two duration arrays would still compile.
    return AcousticInputs{std::move(score->phoneme_ids), std::move(*timed),
                          std::move(score->score_f0),    std::move(score->score_durations),
                          std::move(score->ordinals),    std::move(*alignment)};
}

// Sizes are settled before values, since the value checks pass on empty arrays and the index check
// needs the final P. The returned pair is what a caller can use to shape its tensors.
std::expected<std::pair<std::size_t, std::size_t>, Error> AcousticInputs::validate() const {
    const std::size_t p = phoneme_ids.size();
    const std::size_t f = alignment.size();
    if (!std::in_range<std::int64_t>(p)) {
        return std::unexpected(arithmetic_overflow("validate phoneme dimension"));
    }
    if (!std::in_range<std::int64_t>(f)) {
        return std::unexpected(arithmetic_overflow("validate frame dimension"));
    }
    if (p == 0 || f == 0 || timed_durations.size() != p || score_f0.size() != p ||
        score_durations.size() != p || ordinals.size() != p) {
        return std::unexpected(
            invalid_timing("acoustic inputs require matching nonempty phoneme and frame arrays"));
    }
    if (!phoneme_conditioning_valid(phoneme_ids, ordinals, score_f0, score_durations)) {
        return std::unexpected(
            invalid_timing("phoneme conditioning contains invalid IDs, ordinals, F0, or durations"));
    }
    // The lower bound is tested first, so a negative index never reaches the unsigned cast, where
    // it would become huge. With P = 5, indices 1 to 5 pass and 0 and 6 fail.
    const auto index_ok = [p](std::int64_t i) { return i >= 1 && static_cast<std::uint64_t>(i) <= p; };
    if (!all_of<float>(timed_durations, valid_duration) || !all_of<std::int64_t>(alignment, index_ok)) {
        return std::unexpected(invalid_timing("acoustic input durations or alignment are invalid"));
    }
    return std::pair{p, f};
}

// Const is cast away only because the runtime's call takes a plain void pointer. Use the tensor as
// a run input, not as a buffer to write to, because the values behind it may really be const.
std::expected<Value, Error> tensor_ref(std::string_view stage, std::array<std::size_t, 2> shape,
                                       std::span<const float> values) {
    return borrowed_tensor(stage, shape, const_cast<float*>(values.data()), values.size(), sizeof(float),
                           ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
}

std::expected<Value, Error> tensor_ref(std::string_view stage, std::array<std::size_t, 2> shape,
                                       std::span<const std::int64_t> values) {
    return borrowed_tensor(stage, shape, const_cast<std::int64_t*>(values.data()), values.size(),
                           sizeof(std::int64_t), ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64);
}

// Asks the session for its output names, requests all of them in one run and returns names and
// values as parallel vectors. `input_names` must hold at least as many entries as `inputs`, whose
// size is the count given to the runtime.
std::expected<RunOutputs, Error> run_session(std::string_view stage, OrtSession* session,
                                             std::span<const char* const> input_names,
                                             std::span<const OrtValue* const> inputs,
                                             const std::stop_token& stop) {
    const OrtApi& api = ort();
    // The runtime looks at its terminate flag between the steps of a run; a
    // stop sets it from the thread that requests the stop.
    RunOptions options;
    // A default token can never be stopped, so no options are made for it and the run gets a null
    // pointer, which the runtime accepts as its defaults.
    if (stop.stop_possible()) {
        OrtRunOptions* raw_options = nullptr;
        if (OrtStatus* status = api.CreateRunOptions(&raw_options)) {
            return std::unexpected(inference_error(stage, take_status_message(status)));
        }
        options.reset(raw_options);
    }
    const auto terminate = [&api, run = options.get()] {
        if (run != nullptr) {
            // Setting a flag in memory; it reports no failure worth a word.
            take_status_message(api.RunOptionsSetTerminate(run));
        }
    };
    // If the stop was requested already, the constructor calls terminate at once, so the flag is
    // set before the run starts. Keep this declared after `options`: it is destroyed first, and
    // its destructor waits for a callback still running on another thread, so the flag is never
    // set on freed options.
    const std::stop_callback on_stop(stop, terminate);
    OrtAllocator* allocator = nullptr;
    std::size_t count = 0;
    OrtStatus* status = api.GetAllocatorWithDefaultOptions(&allocator);
    if (status == nullptr) {
        status = api.SessionGetOutputCount(session, &count);
    }
    RunOutputs outputs;
    // The status doubles as the loop condition: the first failure ends the loop and is reported
    // once below it.
    for (std::size_t i = 0; status == nullptr && i < count; ++i) {
        char* name = nullptr;
        status = api.SessionGetOutputName(session, i, allocator, &name);
        if (status == nullptr) {
            outputs.names.emplace_back(name);
            // The runtime allocated the name, so it goes back to the same allocator once the
            // string has been copied.
            status = api.AllocatorFree(allocator, name);
        }
    }
    if (status != nullptr) {
        return std::unexpected(inference_error(stage, take_status_message(status)));
    }
    // These pointers refer into the strings of outputs.names. They are collected only after that
    // vector is complete, because growing it could move the strings and leave the pointers
    // dangling.
    std::vector<const char*> output_names;
    output_names.reserve(count);
    for (const std::string& name : outputs.names) {
        output_names.push_back(name.c_str());
    }
    std::vector<OrtValue*> raw(count, nullptr);
    status = api.Run(session, options.get(), input_names.data(), inputs.data(), inputs.size(),
                     output_names.data(), output_names.size(), raw.data());
    outputs.values.reserve(count);
    // Done before the status is looked at, so that values a failed run did produce have an owner
    // and are released on the error return. Entries it did not produce stay null.
    for (OrtValue* value : raw) {
        outputs.values.emplace_back(value);
    }
    if (status != nullptr) {
        std::string message = take_status_message(status);
        // Any failure of the run counts as a cancel once a stop was requested, whatever its
        // message says. A run that finishes in spite of a late stop still returns its outputs.
        if (stop.stop_requested()) {
            return std::unexpected(Error{Error::Cancelled{}});
        }
        return std::unexpected(inference_error(stage, message));
    }
    return outputs;
}

// Checks go from the outside in: presence, tensor kind, element type, device, shape, and only then
// the values. The data pointer is not fetched until type and device are known to allow reading it
// as floats here.
std::expected<FiniteView, Error> view_finite(std::string_view stage, const RunOutputs& outputs,
                                             std::string_view name) {
    std::size_t index = 0;
    while (index < outputs.names.size() && outputs.names[index] != name) {
        ++index;
    }
    // The lookup takes the first match. A name that is listed but whose value is null is reported
    // as missing too, which keeps the calls below from getting a null value.
    if (index == outputs.names.size() || !outputs.values[index]) {
        return std::unexpected(Error{Error::OutputShape{stage, fmt::format("output `{}`", name), "missing"}});
    }
    const OrtApi& api = ort();
    OrtValue* value = outputs.values[index].get();
    int is_tensor = 0;
    if (OrtStatus* status = api.IsTensor(value, &is_tensor)) {
        return std::unexpected(inference_error(stage, take_status_message(status)));
    }
    if (is_tensor == 0) {
        return std::unexpected(inference_error(stage, fmt::format("output `{}` is not a tensor", name)));
    }
    OrtTensorTypeAndShapeInfo* raw_info = nullptr;
    if (OrtStatus* status = api.GetTensorTypeAndShape(value, &raw_info)) {
        return std::unexpected(inference_error(stage, take_status_message(status)));
    }
    const TensorInfo info(raw_info);
    ONNXTensorElementDataType element = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    std::size_t rank = 0;
    std::size_t exposed = 0;
    const OrtMemoryInfo* memory = nullptr;
    OrtMemoryInfoDeviceType device = OrtMemoryInfoDeviceType_CPU;
    FiniteView out;
    OrtStatus* status = api.GetTensorElementType(info.get(), &element);
    if (status == nullptr) {
        status = api.GetDimensionsCount(info.get(), &rank);
    }
    if (status == nullptr) {
        // The runtime writes `rank` dimensions into this buffer, so it must have its full size
        // before the call.
        out.dims.resize(rank);
        status = api.GetDimensions(info.get(), out.dims.data(), rank);
    }
    if (status == nullptr) {
        status = api.GetTensorShapeElementCount(info.get(), &exposed);
    }
    if (status == nullptr) {
        status = api.GetTensorMemoryInfo(value, &memory);
    }
    if (status != nullptr) {
        return std::unexpected(inference_error(stage, take_status_message(status)));
    }
    api.MemoryInfoGetDeviceType(memory, &device);
    if (element != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
        return std::unexpected(
            inference_error(stage, fmt::format("output `{}` does not hold f32 values", name)));
    }
    if (device != OrtMemoryInfoDeviceType_CPU) {
        return std::unexpected(inference_error(stage, fmt::format("output `{}` is not in CPU memory", name)));
    }
    // Starts at 1, so a scalar with no dimensions counts as one element. Dimensions [1, 3, 2] give
    // 6, and a zero anywhere gives 0.
    std::size_t product = 1;
    for (const std::int64_t dim : out.dims) {
        if (dim < 0) {
            return std::unexpected(Error{Error::OutputShape{stage, "non-negative dimensions",
                                                            fmt::format("[{}]", fmt::join(out.dims, ", "))}});
        }
        const auto size = static_cast<std::uint64_t>(dim);
        if (size != 0 && product > std::numeric_limits<std::size_t>::max() / size) {
            return std::unexpected(arithmetic_overflow("validate model output size"));
        }
        product *= size;
    }
    if (product != exposed) {
        return std::unexpected(Error{Error::OutputShape{stage, fmt::format("{} tensor elements", product),
                                                        fmt::format("{} tensor elements", exposed)}});
    }
    float* data = nullptr;
    // An empty output keeps a null pointer and becomes an empty span, which passes the finite
    // check.
    if (exposed != 0) {
        if (OrtStatus* failed = api.GetTensorMutableData(value, reinterpret_cast<void**>(&data))) {
            return std::unexpected(inference_error(stage, take_status_message(failed)));
        }
    }
    out.values = std::span<float>(data, exposed);
    for (const float v : out.values) {
        if (!std::isfinite(v)) {
            return std::unexpected(Error{Error::NonFiniteOutput{stage}});
        }
    }
    return out;
}

// Copies the values, so the result stays usable after `outputs` is gone; view_finite avoids the
// copy when the outputs are kept.
std::expected<FiniteOutput, Error> extract_finite(std::string_view stage, const RunOutputs& outputs,
                                                  std::string_view name) {
    auto view = view_finite(stage, outputs, name);
    if (!view) {
        return std::unexpected(std::move(view.error()));
    }
    return FiniteOutput{std::move(view->dims), std::vector<float>(view->values.begin(), view->values.end())};
}

// The expected sizes are converted to the signed type the runtime reports. One that does not fit
// is an overflow error, not a shape mismatch, and is found before anything is compared.
std::expected<void, Error> require_actual_shape(std::string_view stage, std::span<const std::int64_t> actual,
                                                std::span<const std::size_t> expected) {
    std::vector<std::int64_t> wanted;
    wanted.reserve(expected.size());
    for (const std::size_t dim : expected) {
        if (!std::in_range<std::int64_t>(dim)) {
            return std::unexpected(arithmetic_overflow("convert expected tensor dimension"));
        }
        wanted.push_back(static_cast<std::int64_t>(dim));
    }
    if (auto shape = exact_shape(stage, actual, wanted); !shape) {
        return std::unexpected(std::move(shape.error()));
    }
    return {};
}

} // namespace engine::onnx
