// Sessions: the provider plans each stage's session registers, accelerators
// failing for real on this CPU-only runtime, the stage's provider choice, the
// device a provider runs on, and the stage contracts.
#include "engine/onnx/tests/ort_run.h"

#include "engine/onnx/contract.h"
#include "engine/onnx/session.h"

#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

using studio_protocol::InferenceProvider;
using studio_protocol::RuntimeProvider;

namespace fs = std::filesystem;
using namespace engine::onnx;
using Options = std::vector<std::pair<std::string, std::string>>;

// provider_plan returns its result as plain data, so this test needs no runtime and stays outside
// the Sessions fixture. Each row gives the input triple and the registrations it must produce, in
// order.
TEST(ProviderPlan, RegistrationsOptionsAndOrderPerProvider) {
    struct Case {
        InferenceProvider provider;
        // Reaches the options in the OpenVINO rows alone, as the text of num_of_threads. The ROCm
        // row asks for 8 threads and still expects just device_id.
        std::uint32_t threads;
        // OpenVINO rows gain a trailing cache_dir entry when this is set and have none when it is
        // nullopt. The Cpu and MigraphX rows pass "/c" and expect no options, so the folder is
        // ignored there.
        std::optional<fs::path> cache;
        std::vector<RuntimeProvider> providers; // the CPU provider, lenient, always ends the list
        Options options;                        // of the first registration
    };
    // Options is a vector of pairs, not a map, so the comparison below fixes the order of the
    // entries as well as their text. A new option must be added here at the position where
    // provider_plan appends it.
    const std::vector<Case> cases = {
        {InferenceProvider::Cpu, 1, "/c", {RuntimeProvider::Cpu}, {}},
        {InferenceProvider::Cuda,
         1,
         std::nullopt,
         {RuntimeProvider::Cuda, RuntimeProvider::Cpu},
         {{"device_id", "0"}}},
        {InferenceProvider::Rocm,
         8,
         std::nullopt,
         {RuntimeProvider::Rocm, RuntimeProvider::Cpu},
         {{"device_id", "0"}}},
        {InferenceProvider::MigraphX, 2, "/c", {RuntimeProvider::MigraphX, RuntimeProvider::Cpu}, {}},
        {InferenceProvider::OpenVinoCpu,
         4,
         std::nullopt,
         {RuntimeProvider::OpenVino, RuntimeProvider::Cpu},
         {{"device_type", "CPU"}, {"num_of_threads", "4"}, {"disable_dynamic_shapes", "true"}}},
        {InferenceProvider::OpenVinoGpu,
         1,
         "/var/cache/ov",
         {RuntimeProvider::OpenVino, RuntimeProvider::Cpu},
         {{"device_type", "GPU"},
          {"num_of_threads", "1"},
          {"disable_dynamic_shapes", "true"},
          {"cache_dir", "/var/cache/ov"}}},
        {InferenceProvider::OpenVinoNpu,
         12,
         std::nullopt,
         {RuntimeProvider::OpenVino, RuntimeProvider::Cpu},
         {{"device_type", "NPU"}, {"num_of_threads", "12"}, {"disable_dynamic_shapes", "true"}}},
        {InferenceProvider::OpenVinoAuto,
         4,
         "/tmp/ov cache",
         {RuntimeProvider::OpenVino, RuntimeProvider::Cpu},
         {{"device_type", "AUTO"},
          {"num_of_threads", "4"},
          {"disable_dynamic_shapes", "true"},
          {"cache_dir", "/tmp/ov cache"}}},
        // A cache folder whose name is not UTF-8 is passed with U+FFFD.
        {InferenceProvider::OpenVinoAuto,
         1,
         fs::path("/tmp/ov\xff"),
         {RuntimeProvider::OpenVino, RuntimeProvider::Cpu},
         {{"device_type", "AUTO"},
          {"num_of_threads", "1"},
          {"disable_dynamic_shapes", "true"},
          {"cache_dir", "/tmp/ov\xef\xbf\xbd"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(studio_protocol::provider_row(c.provider).debug_name));
        const std::vector<ProviderRegistration> plan = provider_plan(c.provider, c.threads, c.cache);
        // Must stop the test on a mismatch, because the loop indexes c.providers by positions of
        // the plan. Every row lists at least the CPU provider, so front() and back() below also
        // have an element to read.
        ASSERT_EQ(plan.size(), c.providers.size());
        for (std::size_t i = 0; i < plan.size(); ++i) {
            EXPECT_EQ(plan[i].provider, c.providers[i]);
            // Accelerators are fatal; the CPU provider that ends the list is lenient.
            EXPECT_EQ(plan[i].fatal, plan[i].provider != RuntimeProvider::Cpu);
        }
        // In the Cpu row the plan has one entry, so front and back are the same registration and
        // both lines ask for empty options. In the other rows they check the accelerator and the
        // CPU provider behind it.
        EXPECT_EQ(plan.front().options, c.options);
        EXPECT_TRUE(plan.back().options.empty());
    }
}

class Sessions : public ::testing::Test {
protected:
    // gtest calls this before each test of the fixture, so init_runtime has to bear repeated calls
    // within one process.
    void SetUp() override { engine::onnx::kit::init_runtime(); }
};

// This runtime build has no accelerator: each one fails its registration, and
// the load fails instead of running on the CPU.
TEST_F(Sessions, AcceleratorsFailTheLoadOnACpuOnlyRuntime) {
    // The StageDrivers tests load this same p.bin on the CPU provider, so a failure here comes
    // from the provider and not from the model file.
    const fs::path model = engine::onnx::kit::voice_dir() / "p.bin";
    const struct {
        InferenceProvider provider;
        const char* reason; // part of the runtime's own message
    } cases[] = {
        {InferenceProvider::Cuda, "CUDA execution provider is not enabled in this build"},
        {InferenceProvider::Rocm, "ROCM execution provider is not enabled in this build"},
        {InferenceProvider::MigraphX, "libonnxruntime_providers_migraphx.so"},
        {InferenceProvider::OpenVinoCpu, "OpenVINO_V2: Failed to load shared library"},
        {InferenceProvider::OpenVinoGpu, "OpenVINO_V2: Failed to load shared library"},
        {InferenceProvider::OpenVinoNpu, "OpenVINO_V2: Failed to load shared library"},
        {InferenceProvider::OpenVinoAuto, "OpenVINO_V2: Failed to load shared library"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(studio_protocol::provider_row(c.provider).debug_name));
        const auto session = load_session_with_options("pitch", model, 2, c.provider, std::nullopt);
        ASSERT_FALSE(session);
        // get_if yields null when the error holds another alternative. The assertion on the next
        // line therefore has to come before load is read.
        const auto* load = std::get_if<engine::Error::ModelLoad>(&session.error().value);
        ASSERT_NE(load, nullptr);
        EXPECT_EQ(load->stage, "pitch");
        EXPECT_EQ(load->path, model);
        // Only a fragment is searched for, since the runtime may put more text around it. The
        // whole message is printed when the fragment is absent.
        EXPECT_NE(load->message.find(c.reason), std::string::npos) << load->message;
        // The outer wording is compared exactly, with load->message inserted as it came. This pins
        // the form "failed to load STAGE model PATH: CAUSE" without fixing the runtime's full
        // text.
        EXPECT_EQ(session.error().message(),
                  "failed to load pitch model " + model.string() + ": " + load->message);
    }
}

// The provider choice is seen first through its effect and then directly. With Cpu as the general
// provider and Cuda for timing, the same t.bin fails to load under "timing" and loads under
// "Timing", so the outcome tells which provider was asked for.
TEST_F(Sessions, StageLabelPicksItsOwnProviderExactly) {
    LoadOptions options;
    options.provider = InferenceProvider::Cpu;
    options.timing_provider = InferenceProvider::Cuda;
    const fs::path model = engine::onnx::kit::voice_dir() / "t.bin";
    const auto cuda = load_session("timing", model, options);
    ASSERT_FALSE(cuda);
    EXPECT_TRUE(std::holds_alternative<engine::Error::ModelLoad>(cuda.error().value));
    EXPECT_TRUE(load_session("Timing", model, options)); // not a stage label: the general provider

    // Labels are matched whole and by case: "mel" is not "melspec", and "Timing" is not "timing".
    // Such labels get the general provider instead of an error.
    const struct {
        const char* stage;
        InferenceProvider expected;
    } table[] = {{"timing", InferenceProvider::Cuda},
                 {"pitch", InferenceProvider::Rocm},
                 {"melspec", InferenceProvider::Cpu},
                 {"vocoder", InferenceProvider::OpenVinoNpu},
                 {"Timing", InferenceProvider::MigraphX},
                 {"mel", InferenceProvider::MigraphX},
                 {"openvino-patcher", InferenceProvider::MigraphX}};
    // The general provider changes to one that no stage uses, so a fallback can't be mistaken for
    // a stage's own choice. timing_provider is still Cuda from the first half of the test.
    options.provider = InferenceProvider::MigraphX;
    options.pitch_provider = InferenceProvider::Rocm;
    options.melspec_provider = InferenceProvider::Cpu;
    options.vocoder_provider = InferenceProvider::OpenVinoNpu;
    for (const auto& row : table) {
        // stage_provider is called without loading a session, so the table can name accelerators
        // that this runtime can't register.
        EXPECT_EQ(stage_provider(row.stage, options), row.expected) << row.stage;
    }
}

// Each builder returns a changed copy. The test gives the source a distinct thread count, layer
// list and parameter map, so a field that was reset or shared by mistake would show.
TEST(LoadOptionsBuilders, ReplaceOneFieldOfACopy) {
    LoadOptions options;
    options.threads = 3;
    options.post_pitch.plugin_layers = {{"velmora.old", true}};
    options.post_pitch.plugin_parameters["velmora.old"]["amount"] = base::JsonValue(0.5);

    // The new list replaces the old one whole, with no merging: "velmora.old" is gone from the
    // copy, and the two new layers keep their order and their flags.
    const LoadOptions layered = options.with_plugin_layers({{"velmora.a", false}, {"velmora.b", true}});
    EXPECT_EQ(layered.post_pitch.plugin_layers,
              (std::vector<project_store::PluginLayer>{{"velmora.a", false}, {"velmora.b", true}}));
    // The parameters of "velmora.old" stay although that layer is no longer listed. Replacing the
    // layers does not prune the parameter map.
    EXPECT_EQ(layered.post_pitch.plugin_parameters, options.post_pitch.plugin_parameters);
    EXPECT_EQ(layered.threads, 3u);

    // An empty map is a real value here and means no parameters, not "leave as it was". The layers
    // are left alone in turn.
    const LoadOptions cleared = options.with_plugin_parameters({});
    EXPECT_TRUE(cleared.post_pitch.plugin_parameters.empty());
    EXPECT_EQ(cleared.post_pitch.plugin_layers, options.post_pitch.plugin_layers);

    // The options the builders were called on are untouched.
    EXPECT_EQ(options.post_pitch.plugin_layers,
              (std::vector<project_store::PluginLayer>{{"velmora.old", true}}));
    // One plugin still has parameters in the source, so clearing them affected just the copy.
    EXPECT_EQ(options.post_pitch.plugin_parameters.size(), 1u);
}

// The provider here is the CPU, so the failure can come from the file alone. The load must return
// an error with the stage and path in front, as the accelerator failures do.
TEST_F(Sessions, FileThatIsNoModelFailsWithTheRuntimesMessage) {
    test_support::TempDir scratch("not-a-model");
    const fs::path path = scratch / "t.bin";
    // A hex escape takes in all hex digits that follow it. The second one ends at "g", which is
    // not a hex digit; text starting with a to f would be absorbed into the byte.
    test_support::write_file(path, "\x08\x01garbage");
    const auto session = load_session_with_options("timing", path, 1, InferenceProvider::Cpu, std::nullopt);
    ASSERT_FALSE(session);
    const std::string text = session.error().message();
    EXPECT_TRUE(text.starts_with("failed to load timing model " + path.string() + ": ")) << text;
    // Strictly longer than the prefix means that some cause follows the colon. What the runtime
    // says there is left open.
    EXPECT_GT(text.size(), ("failed to load timing model " + path.string() + ": ").size());
}

// The text depends on the machine, so its form is checked piece by piece instead of against a
// fixed string.
TEST_F(Sessions, DeviceIdentifierNamesTheRuntimesCpuDevice) {
    const std::optional<std::string> cpu = ort_device_identifier(InferenceProvider::Cpu);
    // Stops the test when there is no value, since the lines below dereference cpu.
    ASSERT_TRUE(cpu);
    // "{vendor} CPU device-{id}", or "CPU device-{id}" without a vendor text.
    const std::size_t at = cpu->rfind("CPU device-");
    ASSERT_NE(at, std::string::npos) << *cpu;
    // Keeps the separating space: "Xyz CPU device-0" gives at = 4 and vendor "Xyz ". Without a
    // vendor text at is 0 and this is empty.
    const std::string vendor = cpu->substr(0, at);
    // A vendor text must end in exactly one space and not begin with one. The size test comes
    // first so that size() - 2 can't wrap below zero; a vendor of one lone space is refused by it.
    EXPECT_TRUE(vendor.empty() || (vendor.size() >= 2 && vendor.back() == ' ' && vendor.front() != ' ' &&
                                   vendor[vendor.size() - 2] != ' '))
        << *cpu;
    // 11 is the length of "CPU device-", so what remains is the id. It must be non-empty and
    // consist of decimal digits to the end of the text.
    const std::string id = cpu->substr(at + 11);
    EXPECT_TRUE(!id.empty() && id.find_first_not_of("0123456789") == std::string::npos) << *cpu;
    // No device of these providers here; AUTO never names one.
    for (const InferenceProvider provider :
         {InferenceProvider::Cuda, InferenceProvider::Rocm, InferenceProvider::MigraphX,
          InferenceProvider::OpenVinoCpu, InferenceProvider::OpenVinoAuto}) {
        // A missing device is reported as nullopt, not as an empty text, so callers can tell the
        // two apart.
        EXPECT_EQ(ort_device_identifier(provider), std::nullopt)
            << studio_protocol::provider_row(provider).debug_name;
    }
}

// The variants of the tiny voice that break a contract, each with the
// violation found first.
TEST_F(Sessions, ContractVariantsGiveTheirViolation) {
    struct Case {
        const char* file;
        const char* stage;
        // Held by reference, so the contract has to stay alive while the table is walked.
        const StageContract& contract;
        const char* expected; // empty: passes
    };
    // -1 in a declared shape is a dynamic axis. A wrong type or rank is reported with the whole
    // declared tensor, a wrong fixed size with its axis alone, as with 80 bins against 100. The
    // number of inputs is compared before their names, so a surplus input is reported by count
    // with the full declared list.
    const Case cases[] = {
        {"t_rank1.bin", "timing", timing_contract(),
         "timing model contract violation: output `gluon` expected f32 rank 2, declared Tensor { ty: f32, "
         "dimensions: [-1] }"},
        {"t_selectron_f32.bin", "timing", timing_contract(),
         "timing model contract violation: input `selectron` expected i64 rank 2, declared Tensor { ty: f32, "
         "dimensions: [1, -1] }"},
        {"t_n_plus_3.bin", "timing", timing_contract(), ""},
        {"p_photon_rank2.bin", "pitch", pitch_contract(),
         "pitch model contract violation: output `photon` expected f32 rank 1, declared Tensor { ty: f32, "
         "dimensions: [1, -1] }"},
        {"p_if.bin", "pitch", pitch_contract(), ""},
        {"s_bins80.bin", "melspec", melspec_contract(),
         "melspec model contract violation: output `higgs` axis 2 expected dynamic or 100, declared 80"},
        {"v_two_inputs.bin", "vocoder", vocoder_contract(),
         "vocoder model contract violation: expected 1 input(s), declared 2: [\"input: Tensor { ty: f32, "
         "dimensions: [1, -1, 101] }\", \"speaker: Tensor { ty: f32, dimensions: [1, -1] }\"]"},
        {"v_renamed_input.bin", "vocoder", vocoder_contract(),
         "vocoder model contract violation: missing input `input`"},
        {"v_no_squeeze.bin", "vocoder", vocoder_contract(), ""},
        // A model of another stage fails on its first differing outlet.
        {"p_no_random.bin", "melspec", melspec_contract(),
         "melspec model contract violation: expected 7 input(s), declared 6: [\"electron: Tensor { ty: i64, "
         "dimensions: [1, -1] }\", \"muon: Tensor { ty: f32, dimensions: [1, -1] }\", \"tau: Tensor { ty: "
         "f32, "
         "dimensions: [1, -1] }\", \"selectron: Tensor { ty: f32, dimensions: [1, -1] }\", \"smuon: Tensor { "
         "ty: "
         "i64, dimensions: [1, -1] }\", \"stau: Tensor { ty: i64, dimensions: [1, -1] }\"]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto session = load_session_with_options(c.stage, engine::onnx::kit::variant(c.file), 1,
                                                 InferenceProvider::Cpu, std::nullopt);
        // The variants must load: loading does not apply the contract, and validate_contract on
        // the finished session is what refuses them.
        ASSERT_TRUE(session) << session.error().message();
        const auto checked = validate_contract(c.stage, session->get(), c.contract);
        // A pass is mapped to the empty text, so one comparison serves passing and failing rows
        // alike.
        EXPECT_EQ(checked ? "" : checked.error().message(), c.expected);
    }
}

// Declared outlets as data: what only a hand-made model could show.
TEST(OutletContract, RulesOnDeclaredOutlets) {
    // Sets the tensor flag and gives "T" as the declared text, which is why expected messages end
    // in "declared T" instead of a full tensor description.
    const auto tensor = [](const char* name, ONNXTensorElementDataType element,
                           std::vector<std::int64_t> dims) {
        return DeclaredOutlet{name, true, element, std::move(dims), "T"};
    };
    constexpr auto f32 = ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
    constexpr auto i64 = ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64;
    struct Case {
        const char* name;
        std::vector<DeclaredOutlet> declared;
        // A view into the contract's own storage, not a copy. The address of its first element is
        // also used below to find the side.
        std::span<const OutletContract> expected;
        const char* message; // empty: passes
    };
    // Outlets are matched by name, so tau may come first. A fixed size is accepted where the
    // contract leaves the axis dynamic, as with {1, 7}, and a dynamic axis where it wants a fixed
    // one, as with {-1, -1}; {2, -1} fails because 2 is neither dynamic nor 1. In the last row the
    // count answers before any outlet's rank is looked at.
    const std::vector<Case> cases = {
        {"inputs in another order pass",
         {tensor("tau", f32, {1, -1}), tensor("selectron", i64, {1, 7}), tensor("electron", i64, {-1, -1}),
          tensor("muon", f32, {1, 3})},
         timing_contract().inputs,
         ""},
        {"names are case-sensitive",
         {tensor("Tau", f32, {1, -1}), tensor("selectron", i64, {1, 7}), tensor("electron", i64, {1, 1}),
          tensor("muon", f32, {1, 3})},
         timing_contract().inputs,
         "missing input `tau`"},
        {"fixed batch axis of another size",
         {tensor("electron", i64, {2, -1}), tensor("muon", f32, {1, 3}), tensor("tau", f32, {1, -1}),
          tensor("selectron", i64, {1, 7})},
         timing_contract().inputs,
         "input `electron` axis 0 expected dynamic or 1, declared 2"},
        {"all axes dynamic pass", {tensor("higgs", f32, {-1, -1, -1})}, melspec_contract().outputs, ""},
        {"a sequence is not a tensor",
         {DeclaredOutlet{"higgs", false, ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED, {}, "Sequence"}},
         melspec_contract().outputs,
         "output `higgs` is not a tensor"},
        {"element type differs",
         {tensor("output", ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE, {-1})},
         vocoder_contract().outputs,
         "output `output` expected f32 rank 1, declared T"},
        {"first of two with the name decides",
         {tensor("output", f32, {1, 2}), tensor("output", f32, {-1})},
         std::span<const OutletContract>(vocoder_contract().outputs.data(), 1),
         "expected 1 output(s), declared 2: [\"output: T\", \"output: T\"]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The timing inputs are the one input list in the table, so they are recognised by address
        // and the rest count as outputs. This needs timing_contract() to return the same storage
        // on each call, and a row with another contract's inputs would need this line extended.
        const std::string side = c.expected.data() == timing_contract().inputs.data() ? "input" : "output";
        const auto checked = validate_outlet_contract("stage", side, c.declared, c.expected);
        // Rows give the message without the stage prefix, which is added here. An empty message
        // gets no prefix, because it stands for a pass.
        EXPECT_EQ(checked ? "" : checked.error().message(),
                  *c.message == '\0' ? std::string()
                                     : "stage model contract violation: " + std::string(c.message));
    }
}

} // namespace
