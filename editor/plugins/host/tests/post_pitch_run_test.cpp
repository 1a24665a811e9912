// Script post-pitch runs in real QuickJS over the hook packages of
// tests/data/packages: chaining, the buffer and frame checks, every failing
// step with its text (and the caller's curve left alone), the memory limit
// and the one time limit of a whole run. The vibrato package is checked bit
// for bit against Debian's python3 with numpy and the C library's own sinf
// and exp2f.
#include "editor/plugins/host/post_pitch_run.h"
#include "editor/plugins/host/tests/hook_packages.h"

#include "test_support/oracles.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <fmt/format.h>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace editor::plugins {
namespace {

using namespace std::chrono_literals;
using project_store::PluginLayer;
using project_store::VocalTrackDefinition;

// 40 frames of 10 ms: 5 unvoiced, 30 voiced at 220 + k Hz, 5 unvoiced.
struct Track {
    // The value is 220 plus the frame index, so voiced frames run from 225 Hz at frame 5 to 254 Hz
    // at frame 34. No two voiced frames are alike, and a shifted or swapped frame shows up in a
    // comparison.
    std::vector<float> f0;
    std::vector<float> score_f0;
    std::vector<std::int64_t> alignment;
    std::vector<plugin_protocol::LabelSummary> labels;
    std::vector<std::optional<std::string>> note_ids;

    Track() {
        for (std::size_t i = 0; i < 40; ++i) {
            const bool voiced = i >= 5 && i < 35;
            f0.push_back(voiced ? 220.0f + static_cast<float>(i) : 0.0f);
            score_f0.push_back(voiced ? 220.0f : 0.0f);
            // Integer division gives ten frames to each of the four labels: 0 to 9 belong to label
            // 0, and 30 to 39 to label 3.
            alignment.push_back(static_cast<std::int64_t>(i / 10));
            // The note number follows the same division, so frame 5 is in "n0" and frame 34 in
            // "n3".
            note_ids.push_back(voiced ? std::optional<std::string>(fmt::format("n{}", i / 10))
                                      : std::nullopt);
        }
        // A label lasts 1'000'000 units of 100 ns, which is 100 ms or ten frames. The voiced range
        // reaches into both "pau" labels, so the labels do not tell which frames are voiced.
        for (std::int64_t k = 0; k < 4; ++k) {
            labels.push_back({.phone = k == 0 || k == 3 ? "pau" : "a",
                              .note_hz = k == 0 || k == 3 ? 0.0f : 220.0f,
                              .start_100ns = k * 1'000'000,
                              .end_100ns = (k + 1) * 1'000'000,
                              .full_context = std::nullopt});
        }
    }
    // The result views this track's vectors instead of owning copies
    // (ContextLengthsMustMatchTheCurve relies on that for the alignment and the note ids). The
    // track has to outlive it, and resizing a vector calls for a new input.
    GuestPitchInput input() const {
        return {.score_f0 = score_f0,
                .alignment = alignment,
                .labels = labels,
                .note_ids = note_ids,
                .frame_ms = 10,
                .preserve_unvoiced = true};
    }
};

// Every hook package in one plugins folder, loaded once.
struct HookFolder {
    // Kept together with the registry because resolving layers reads the entry scripts from disk
    // again, long after the registry was loaded.
    test::PluginsFolder folder;
    std::shared_ptr<const PluginRegistry> registry;

    HookFolder() {
        test::add_hook_packages(folder, {"hook-vibrato", "hook-probe", "hook-edit", "hook-odd-error",
                                         "hook-swap-buffers", "hook-loop", "hook-greedy", "hook-slow"});
        // Loading comes after the packages are in place, since the registry holds what it finds on
        // disk at this moment.
        registry = load_registry_uncached(folder.paths);
    }
};

const PluginRegistry& registry() {
    // Built on the first call and then shared by the tests of this process, so a test must not
    // alter the folder or its packages.
    static const HookFolder hooks;
    return *hooks.registry;
}

// Short form for one wanted layer. With no config given, the empty object makes the parameter loop
// in layers_of do nothing.
struct Layer {
    const char* id;
    nlohmann::json config = nlohmann::json::object();
};

std::vector<GuestLayer> layers_of(std::initializer_list<Layer> wanted) {
    VocalTrackDefinition definition;
    for (const Layer& layer : wanted) {
        definition.plugin_layers.push_back(PluginLayer{layer.id, true});
        for (const auto& [key, value] : layer.config.items()) {
            // Parameters are stored by package id, not by position. Two layers of one package
            // therefore share a config, and for the same key the later value wins.
            definition.plugin_parameters[layer.id][key] = base::JsonValue{value};
        }
    }
    auto layers = resolve_layers(registry().records, definition);
    // resolve_layers drops what it cannot use with only a warning, so a missing package would
    // otherwise show up as a puzzling curve. EXPECT is used because ASSERT cannot stand in a
    // function that returns a value.
    EXPECT_EQ(layers.size(), wanted.size());
    return layers;
}

// A layer straight from a bundle text, for bundles the registry would refuse.
GuestLayer inline_layer(std::string id, std::string source) {
    // Such a layer skips the registry and resolve_layers, so its text needs no manifest or digest.
    return GuestLayer{.package_id = std::move(id), .source = std::move(source), .files = {}, .config = {}};
}

TEST(RunPostPitch, NoLayersSucceedsWithoutLookingAtTheContext) {
    Track track;
    // One score frame too few would be a context mismatch if there were a layer to run.
    track.score_f0.pop_back();
    const auto before = track.f0;
    EXPECT_TRUE(run_post_pitch({}, track.input(), track.f0).has_value());
    EXPECT_EQ(track.f0, before);
}

TEST(RunPostPitch, ContextLengthsMustMatchTheCurve) {
    const auto layers = layers_of({{"hook.edit"}});
    std::vector<float> f0(100, 220.0f);
    std::vector<float> score_f0(99, 220.0f);
    std::vector<std::int64_t> alignment(100, 0);
    std::vector<std::optional<std::string>> note_ids(100);
    // The views take their sizes here: 99, 100 and 100.
    GuestPitchInput input{.score_f0 = score_f0, .alignment = alignment, .labels = {}, .note_ids = note_ids};
    EXPECT_EQ(run_post_pitch(layers, input, f0).error(),
              "guest post-pitch context mismatch: 100 frames but score_f0=99, alignment=100, note_ids=100");
    // Shrinking the vectors does not reach the views in input, so the next call still reports 100
    // and 100. That is harmless only because the lengths are compared before any element is read.
    alignment.resize(7);
    note_ids.clear();
    EXPECT_EQ(run_post_pitch(layers, input, f0).error(),
              "guest post-pitch context mismatch: 100 frames but score_f0=99, alignment=100, note_ids=100");
    // Assigning the vectors again renews the views, and the message now gives 7 and 0. It lists
    // all the lengths, not just the first wrong one.
    input.alignment = alignment;
    input.note_ids = note_ids;
    EXPECT_EQ(run_post_pitch(layers, input, f0).error(),
              "guest post-pitch context mismatch: 100 frames but score_f0=99, alignment=7, note_ids=0");
}

// A frame counts as voiced from 40 Hz up: 39.5 on an unvoiced frame and 40 on a voiced one pass,
// while 39.99 on a voiced one is a flip. Values are also checked for being finite after conversion
// to float, where 1e39 exceeds the largest value of about 3.4e38 and becomes infinite.
TEST(RunPostPitch, EditsAndTheFrameChecks) {
    const struct {
        const char* what;
        // In nlohmann::json, nested braces become an object when each inner pair starts with a
        // string, and an array otherwise. {{"set", {{10, 300}}}} is thus {"set": [[10, 300]]}, a
        // list of frame and value. NaN is passed as the text "nan" because JSON has no number for
        // it.
        nlohmann::json config;
        // False lifts only the check for flips; a non-finite value is refused either way.
        bool preserve_unvoiced = true;
        std::string error; // empty: success
        // Frames that should differ from the starting curve after a success. It stays empty for
        // failures, where nothing may change.
        std::vector<std::pair<std::size_t, float>> changed{};
    } cases[] = {
        {"in place, returning nothing",
         {{"mode", "inplace"}, {"set", {{10, 300}}}},
         true,
         "",
         {{10, 300.0f}}},
        {"a new Float32Array", {{"mode", "fresh"}, {"set", {{10, 300}}}}, true, "", {{10, 300.0f}}},
        {"a plain array", {{"mode", "plain"}, {"set", {{10, 300.5}}}}, true, "", {{10, 300.5f}}},
        {"unvoiced 0 to 39.5 stays unvoiced", {{"set", {{2, 39.5}}}}, true, "", {{2, 39.5f}}},
        {"voiced to 40 stays voiced", {{"set", {{6, 40}}}}, true, "", {{6, 40.0f}}},
        {"unvoiced 0 to 120", {{"set", {{2, 120}}}}, true, "post-pitch flipped unvoiced frame 2"},
        {"voiced 220 Hz to 0",
         {{"mode", "fresh"}, {"set", {{20, 0}}}},
         true,
         "post-pitch flipped unvoiced frame 20"},
        {"voiced to 39.99", {{"set", {{30, 39.99}}}}, true, "post-pitch flipped unvoiced frame 30"},
        {"flips allowed when unvoiced frames need not be kept",
         {{"set", {{2, 120}, {20, 0}}}},
         false,
         "",
         {{2, 120.0f}, {20, 0.0f}}},
        {"NaN at frame 7", {{"set", {{7, "nan"}}}}, true, "post-pitch produced non-finite f0 at frame 7"},
        {"NaN is refused even when flips are allowed",
         {{"set", {{7, "nan"}}}},
         false,
         "post-pitch produced non-finite f0 at frame 7"},
        {"beyond the float range is infinite",
         {{"set", {{12, 1e39}}}},
         true,
         "post-pitch produced non-finite f0 at frame 12"},
        {"frames in order, each fully checked",
         {{"set", {{3, 120}, {7, "nan"}}}},
         true,
         "post-pitch flipped unvoiced frame 3"},
        {"frames in order, the other way",
         {{"set", {{9, "nan"}, {36, 120}}}},
         true,
         "post-pitch produced non-finite f0 at frame 9"},
        {"a shorter array",
         {{"mode", "fresh"}, {"length", 39}},
         true,
         "post-pitch buffer length 39 != input 40"},
        {"a longer array",
         {{"mode", "fresh"}, {"length", 41}},
         true,
         "post-pitch buffer length 41 != input 40"},
        {"a thrown error", {{"throw", "pitch table missing"}}, true, "hook.edit: pitch table missing"},
    };
    for (const auto& c : cases) {
        // A new track for each case, since a successful run overwrites the curve.
        Track track;
        const auto layers = layers_of({{"hook.edit", c.config}});
        GuestPitchInput input = track.input();
        input.preserve_unvoiced = c.preserve_unvoiced;
        std::vector<float> expected = track.f0;
        const auto ran = run_post_pitch(layers, input, track.f0);
        if (c.error.empty()) {
            ASSERT_TRUE(ran.has_value()) << c.what << ": " << ran.error();
            for (const auto& [frame, value] : c.changed) {
                expected[frame] = value;
            }
        } else {
            ASSERT_FALSE(ran.has_value()) << c.what;
            EXPECT_EQ(ran.error(), c.error) << c.what;
        }
        // On failure, expected is still the untouched copy, so this one comparison covers both the
        // edits of a success and the rule that a failed run leaves the caller's curve alone.
        EXPECT_EQ(track.f0, expected) << c.what;
    }
}

TEST(RunPostPitch, LayersChainTheirCurves) {
    // Each probe returns a new array one hertz higher on voiced frames; the
    // in-place edit after them changes the array the second probe returned.
    Track track;
    const auto layers = layers_of({{"hook.probe"}, {"hook.probe"}, {"hook.edit", {{"set", {{10, 500}}}}}});
    std::vector<float> expected = track.f0;
    for (std::size_t i = 5; i < 35; ++i) {
        expected[i] += 2.0f;
    }
    // Frame 10 starts at 230 and reaches 232 after the two probes; the edit then sets it to 500.
    // The other voiced frames keep their 2 Hz, which shows that the edit worked on the second
    // probe's array and not on the original.
    expected[10] = 500.0f;
    const auto ran = run_post_pitch(layers, track.input(), track.f0);
    ASSERT_TRUE(ran.has_value()) << ran.error();
    EXPECT_EQ(track.f0, expected);
}

TEST(RunPostPitch, BufferFunctionsAreFetchedBeforeAnyBundle) {
    // The second bundle replaces __loadBuf and __getOutBuf with broken
    // functions; the host still lends and fetches through the kernel's own.
    Track track;
    const auto layers = layers_of({{"hook.probe"}, {"hook.swapbufs"}, {"hook.probe"}});
    std::vector<float> expected = track.f0;
    for (std::size_t i = 5; i < 35; ++i) {
        // Frame 5 goes from 225 to 226 in the first probe, is doubled to 452 by the middle layer
        // and ends at 453. The order matters: doubling first would give 452.
        expected[i] = (expected[i] + 1.0f) * 2.0f + 1.0f;
    }
    const auto ran = run_post_pitch(layers, track.input(), track.f0);
    ASSERT_TRUE(ran.has_value()) << ran.error();
    EXPECT_EQ(track.f0, expected);
}

TEST(RunPostPitch, VibratoMatchesAFloat32Reference) {
    Track track;
    // The depth of 35 is written again in the script below, next to the rate and the frame length.
    // A change here needs the same change there.
    const auto layers = layers_of({{"hook.vibrato", {{"depthCents", 35}}}});
    // Copied before the run, which overwrites track.f0; the reference has to start from the same
    // input.
    const std::vector<float> input = track.f0;
    const auto ran = run_post_pitch(layers, track.input(), track.f0);
    ASSERT_TRUE(ran.has_value()) << ran.error();

    // The package's own formula, one binary32 rounding at a time.
    const char* script = R"(
import ctypes, math, sys
import numpy as np
libm = ctypes.CDLL("libm.so.6")
for name in ("sinf", "exp2f"):
    getattr(libm, name).restype = ctypes.c_float
    getattr(libm, name).argtypes = [ctypes.c_float]
f0 = [np.float32(float(v)) for v in sys.argv[1].split()]
depth, rate, frame_ms = np.float32(35), 5.5, 10
out = []
for i, v in enumerate(f0):
    phase = np.float32(2 * math.pi * rate * frame_ms / 1000 * i)
    s = np.float32(libm.sinf(phase))
    cents = np.float32(s * depth)
    ratio = np.float32(libm.exp2f(np.float32(cents / np.float32(1200)))) * np.float32(1)
    if not v >= 40:
        ratio = np.float32(1)
    out.append(int(np.array([np.float32(v * ratio)], dtype=np.float32).view(np.uint32)[0]))
print(" ".join(map(str, out)))
)";
    std::string values;
    for (const float v : input) {
        // These inputs are whole numbers, so their decimal text carries them to Python exactly.
        values += fmt::format("{} ", v);
    }
    const auto oracle = test_support::run_python(script, {values});
    ASSERT_EQ(oracle.status, 0) << oracle.err;
    std::string got;
    for (const float v : track.f0) {
        // The bit patterns are compared as integers, so a difference in the last bit of one frame
        // fails the test.
        got += fmt::format("{} ", std::bit_cast<std::uint32_t>(v));
    }
    // Python's join puts spaces only between the values, so the trailing one goes; the newline
    // added below matches the one from print.
    got.pop_back();
    EXPECT_EQ(got + "\n", oracle.out);
    // Guards against both sides agreeing on a curve that was never changed.
    EXPECT_NE(track.f0, input);
}

TEST(RunPostPitch, FailingStepsAndRepliesWithTheirTexts) {
    // Raw bundles that answer the host themselves, and bundles that fail.
    const std::string raw = "globalThis.__velmoraInvoke = ";
    // The cases follow a layer through its steps: evaluating the bundle, finding the entry,
    // calling it, waiting for its promise, taking the reply as a string, parsing it and fetching
    // the curve. The start of each error text names the step. Where __velmoraInvoke is 5 and
    // __velmoraPluginInvoke is an object, the text speaks of 'object', so the failure reported is
    // that of the second name.
    const struct {
        const char* bundle;
        // A reply without a usable curve is no failure: an array, a bare string, a reference to
        // another array type, or an id of -1 or 1.0 leaves the curve as it was. Id 9 is well
        // formed but names no buffer, and that is an error.
        const char* error; // nullptr: success with the curve unchanged
    } cases[] = {
        {"throw new Error('no')", "eval hook.raw: Exception generated by QuickJS"},
        {"plugin({id: ", "eval hook.raw: Exception generated by QuickJS"},
        {"const quiet = 1;",
         "hook.raw has no invoke: Error converting from js 'undefined' into type 'function'"},
        {"globalThis.__velmoraPluginInvoke = () => '{}';", nullptr},
        {"globalThis.__velmoraInvoke = 5; globalThis.__velmoraPluginInvoke = {};",
         "hook.raw has no invoke: Error converting from js 'object' into type 'function'"},
        {"() => { throw new Error('boom'); };", "invoke hook.raw: Exception generated by QuickJS"},
        {"async () => { throw new Error('boom'); };",
         "invoke hook.raw promise: Exception generated by QuickJS"},
        {"() => new Promise(() => {});",
         "invoke hook.raw promise: Error blocking on a promise resulted in a dead lock"},
        {"() => 42;", "invoke hook.raw non-string: Error converting from js 'int' into type 'string'"},
        {"async () => ({});",
         "invoke hook.raw non-string: Error converting from js 'object' into type 'string'"},
        {"() => '{\"f0\": ';", "hook.raw response JSON: EOF while parsing a value at line 1 column 7"},
        {"() => '{\"error\": {\"message\": \"bad pitch\"}, \"diagnostics\": [1]}';", "hook.raw: bad pitch"},
        {"() => '{\"error\": null}';", "hook.raw: plugin error"},
        {"() => '{\"error\": \"text, not an object\"}';", "hook.raw: plugin error"},
        {"() => '[1, 2]';", nullptr},
        {"() => '\"text\"';", nullptr},
        {"() => '{\"f0\": {\"_ref\": \"Uint8Array\", \"_id\": 1}}';", nullptr},
        {"() => '{\"f0\": {\"_ref\": \"Float32Array\", \"_id\": -1}}';", nullptr},
        {"() => '{\"f0\": {\"_ref\": \"Float32Array\", \"_id\": 1.0}}';", nullptr},
        // The kernel's buffer maps broken by a bundle, before lending, before
        // fetching a reply's F0 (the kernel's out-buffer lookup does not
        // consult the replaced method: id 1 is simply not there) and before
        // lending it on.
        {"plugin({id: 'hook.raw', postPitch() {}}); Map.prototype.set = () => { throw new Error('x'); };",
         "load f0 buffer: Exception generated by QuickJS"},
        {"globalThis.__velmoraInvoke = () => { Map.prototype.get = () => { throw new Error('x'); };"
         " return '{\"f0\": {\"_ref\": \"Float32Array\", \"_id\": 1}}'; };",
         "hook.raw resolved yield is not Float32Array: Error converting from js 'undefined' into type "
         "'Float32Array'"},
        {"plugin({id: 'hook.raw', postPitch() {}}); const kernel = globalThis.__velmoraInvoke;"
         " globalThis.__velmoraInvoke = async (t) => { const r = await kernel(t);"
         " Map.prototype.set = () => { throw new Error('x'); }; return r; };",
         "reload hook.raw yield buffer: Exception generated by QuickJS"},
        {"() => '{\"f0\": {\"_ref\": \"Float32Array\", \"_id\": 9}}';",
         "hook.raw resolved yield is not Float32Array: Error converting from js 'undefined' into type "
         "'Float32Array'"},
    };
    for (const auto& c : cases) {
        // "() => 42;" becomes "globalThis.__velmoraInvoke = () => 42;", while a text with any
        // other beginning is evaluated as it stands.
        const std::string bundle =
            std::string_view(c.bundle).starts_with("(") || std::string_view(c.bundle).starts_with("async")
                ? raw + c.bundle
                : c.bundle;
        Track track;
        const auto before = track.f0;
        const std::vector<GuestLayer> layers{inline_layer("hook.raw", bundle)};
        const auto ran = run_post_pitch(layers, track.input(), track.f0);
        if (c.error == nullptr) {
            EXPECT_TRUE(ran.has_value()) << c.bundle << ": " << ran.error();
        } else {
            ASSERT_FALSE(ran.has_value()) << c.bundle;
            EXPECT_EQ(ran.error(), c.error) << c.bundle;
        }
        // Holds for both outcomes, as none of the successful cases hands back a new curve.
        EXPECT_EQ(track.f0, before) << c.bundle;
    }
}

TEST(RunPostPitch, TextThatIsNotUtf8CannotBeSent) {
    Track track;
    const auto before = track.f0;
    // The byte 0xFF cannot occur in UTF-8. The phone is part of the labels in each request, so the
    // run stops while the request is being written.
    track.labels[1].phone = "a\xff";
    const auto ran = run_post_pitch(layers_of({{"hook.probe"}}), track.input(), track.f0);
    ASSERT_FALSE(ran.has_value());
    EXPECT_EQ(ran.error(), "serialize hook.probe request: the request holds text that is not UTF-8");
    EXPECT_EQ(track.f0, before);
}

TEST(RunPostPitch, AnErrorReplyWithoutATextMessage) {
    Track track;
    const auto before = track.f0;
    // The probe has already made a raised curve when the second layer fails. The unchanged
    // track.f0 below shows that results of earlier layers are not written back before the whole
    // run succeeds.
    const auto ran = run_post_pitch(layers_of({{"hook.probe"}, {"hook.odderror"}}), track.input(), track.f0);
    ASSERT_FALSE(ran.has_value());
    EXPECT_EQ(ran.error(), "hook.odderror: plugin error");
    EXPECT_EQ(track.f0, before);
}

TEST(RunPostPitch, ABundleThatRegistersNothingNeverRunsAnEarlierPackage) {
    Track track;
    const auto before = track.f0;
    // The first layer is a working one on purpose: if its entry stayed in place, the silent bundle
    // would run hook.edit a second time and the run would appear to succeed.
    std::vector<GuestLayer> layers = layers_of({{"hook.edit", {{"set", {{10, 300}}}}}});
    layers.push_back(inline_layer("hook.silent", "const quiet = 1;"));
    auto ran = run_post_pitch(layers, track.input(), track.f0);
    ASSERT_FALSE(ran.has_value());
    EXPECT_EQ(ran.error(),
              "hook.silent has no invoke: Error converting from js 'undefined' into type 'function'");
    EXPECT_EQ(track.f0, before);

    // An entry the earlier bundle made impossible to remove.
    layers.front() = inline_layer("hook.sticky", R"(
        plugin({id: "hook.sticky", postPitch() {}});
        const sticky = globalThis.__velmoraInvoke;
        Object.defineProperty(globalThis, "__velmoraInvoke", {get: () => sticky, configurable: false});)");
    // The property has a getter, no setter and cannot be configured, so neither deleting nor
    // assigning removes the old function. The host has to notice that it is still there and
    // refuse, or hook.silent would run the code of hook.sticky.
    ran = run_post_pitch(layers, track.input(), track.f0);
    ASSERT_FALSE(ran.has_value());
    EXPECT_EQ(ran.error(),
              "hook.silent has no invoke: the invoke entry of an earlier bundle cannot be cleared");
    EXPECT_EQ(track.f0, before);

    // A top-level `var` entry cannot be deleted but is cleared all the same.
    layers.front() = inline_layer("hook.var", "var __velmoraInvoke = () => '{}';");
    ran = run_post_pitch(layers, track.input(), track.f0);
    ASSERT_FALSE(ran.has_value());
    // A global declared with var cannot be deleted but can be overwritten. Once cleared it reads
    // as undefined, and the error is the same as for a bundle after an ordinary package.
    EXPECT_EQ(ran.error(),
              "hook.silent has no invoke: Error converting from js 'undefined' into type 'function'");
}

TEST(RunPostPitch, MemoryLimitFailsTheRunAndTheNextRunIsFresh) {
    Track track;
    const auto before = track.f0;
    const auto ran = run_post_pitch(layers_of({{"hook.greedy"}}), track.input(), track.f0);
    ASSERT_FALSE(ran.has_value());
    // The text has the form of an error reply, the package id and a message, and not that of a
    // failed "invoke" step.
    EXPECT_EQ(ran.error(), "hook.greedy: out of memory");
    EXPECT_EQ(track.f0, before);
    // Memory used up by the greedy layer must not carry over: the same process can run another
    // layer at once. The probe raises the voiced frames, hence the check that the curve has now
    // changed.
    EXPECT_TRUE(run_post_pitch(layers_of({{"hook.probe"}}), track.input(), track.f0).has_value());
    EXPECT_NE(track.f0, before);
}

TEST(RunPostPitch, AnEndlessLayerIsInterruptedAtTheTimeLimit) {
    Track track;
    const auto before = track.f0;
    const auto start = std::chrono::steady_clock::now();
    const auto ran =
        run_post_pitch(layers_of({{"hook.probe"}, {"hook.loop"}}), track.input(), track.f0, 500ms);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(ran.has_value());
    EXPECT_EQ(ran.error(), "invoke hook.loop promise: Exception generated by QuickJS");
    EXPECT_EQ(track.f0, before);
    // The lower bound shows that the limit ended the run and not some earlier error. The upper one
    // leaves room for a slow machine while still catching a loop that is not interrupted.
    EXPECT_GE(took, 500ms);
    EXPECT_LT(took, 5s);
}

TEST(RunPostPitch, OneTenSecondLimitCoversSetUpBundlesAndLayers) {
    // Three layers of one package: each bundle takes 1.5 s to load and each
    // request 2 s, all well under 10 s alone; the third request is cut off.
    Track track;
    const auto before = track.f0;
    const auto start = std::chrono::steady_clock::now();
    const auto ran =
        run_post_pitch(layers_of({{"hook.slow"}, {"hook.slow"}, {"hook.slow"}}), track.input(), track.f0);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(ran.has_value());
    EXPECT_EQ(ran.error(), "invoke hook.slow promise: Exception generated by QuickJS");
    EXPECT_EQ(track.f0, before);
    // A limit counted anew for each layer or step would never be reached here, and the run would
    // succeed after about 10.5 s. Both the error and this bound depend on one clock for the whole
    // run.
    EXPECT_GE(took, 10s);
    EXPECT_LT(took, 13s);
}

} // namespace
} // namespace editor::plugins
