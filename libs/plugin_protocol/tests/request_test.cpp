// Requests: exact bytes of every operation, key orders and omissions, float
// spellings checked against Python's json and numpy, and the label list.
#include "plugin_protocol/cache_key.h"
#include "plugin_protocol/plugin_request.h"

#include "base/json_writer.h"
#include "test_support/oracles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace plugin_protocol {
namespace {

using nlohmann::json;

// The named parameter goes on as an lvalue, so this is the path where the caller keeps its
// request. Tests of a request given up call serialize_request with a temporary instead.
std::string serialized(PluginRequest request) {
    auto text = serialize_request(request);
    EXPECT_TRUE(text.has_value());
    return text ? *text : std::string();
}

base::JsonValue value(const char* text) {
    return base::JsonValue{json::parse(text)};
}

// A value written ahead, as a plan request carries its track.
base::JsonText text_of(const char* text) {
    // Parsing and writing again removes the spacing and sorts the keys, so `{"notes": [], "id":
    // "voice-1"}` is carried as `{"id":"voice-1","notes":[]}`.
    return base::JsonText{base::to_json_text(json::parse(text))};
}

PostPitchContext small_context() {
    PostPitchContext c;
    c.frame_ms = 10;
    // NaN and the infinities have no JSON spelling and must come out as null, here, in score_f0
    // and in a label's noteHz. 0.1f must come out as 0.1, the shortest text that gives the same
    // 32-bit float; widened to a double first it would read 0.10000000149011612.
    c.f0 = {440.0f, std::numeric_limits<float>::quiet_NaN(), 0.1f};
    c.score_f0 = {440.0f, std::numeric_limits<float>::infinity(), 0.0f};
    c.alignment = {0, 0, -1};
    c.labels = {{"a", 440.0f, 0, 50000, "x^a-y"},
                {"pau", -std::numeric_limits<float>::infinity(), 50000, 90000, {}}};
    c.note_ids = {"n1", std::nullopt, "n\"2"};
    return c;
}

TEST(SerializeRequest, EveryOperationByteForByte) {
    // Given as b, a, B and expected as B, a, b: config keys are in byte order at each depth, and
    // capitals come before small letters. The request's own keys keep a fixed order instead, with
    // `op` first.
    const PluginConfig config{
        {"b", value("1")}, {"a", value(R"({"z": 1, "B": [true, null]})")}, {"B", value("2.5")}};
    PostPitchContext with_rows = small_context();
    // The second row has a phone and nothing else, so its role, owner and source notes must be
    // left out and not written as null or `[]`. Without rows the `acousticRows` key is missing
    // too.
    with_rows.acoustic_rows =
        std::vector<AcousticRowSummary>{{"a", "vowel", "n1", {"n1", "n2"}}, {"pau", {}, {}, {}}};
    ImportRequestFields import_all{.target = "m",
                                   .config = {},
                                   .content = "line\n\ttab \x01 \xC3\xA9",
                                   .format = "ust",
                                   .filename = "song.ust",
                                   .casts = {value(R"({"id": 1})")},
                                   .channels = {value("[1]")}};
    // Only the content is set. Format, filename, casts and channels must then leave no key behind,
    // whereas `config` is still written as `{}`.
    ImportRequestFields import_bare;
    import_bare.content = "c";
    const std::pair<PluginRequest, const char*> cases[] = {
        {{.op = DescribeRequest{}}, R"({"op":"describe","protocol":"velmora.plugin/v1"})"},
        {{.op = PlanRequest{.config = {}, .track = text_of(R"({"notes": [], "id": "voice-1"})")}},
         R"({"op":"plan","protocol":"velmora.plugin/v1","config":{},"track":{"id":"voice-1","notes":[]}})"},
        {{.op = PlanRequest{.config = config, .track = text_of("null")}},
         R"({"op":"plan","protocol":"velmora.plugin/v1","config":{"B":2.5,"a":{"B":[true,null],"z":1},"b":1},"track":null})"},
        {{.op = FinalizeRequest{.config = {}, .plan = value("{}"), .timing_edits = {}}},
         R"({"op":"finalize","protocol":"velmora.plugin/v1","config":{},"plan":{},"timingEdits":[]})"},
        {{.op =
              FinalizeRequest{.config = {}, .plan = value("1"), .timing_edits = {{"p1", -50000}, {"p2", 7}}}},
         R"({"op":"finalize","protocol":"velmora.plugin/v1","config":{},"plan":1,"timingEdits":[{"phoneId":"p1","boundaryOffset100ns":-50000},{"phoneId":"p2","boundaryOffset100ns":7}]})"},
        {{.op = PostPitchRequest{.target = {}, .config = {}, .context = small_context()}},
         R"({"op":"postPitch","protocol":"velmora.plugin/v1","config":{},"context":{"frameMs":10,"f0":[440.0,null,0.1],"scoreF0":[440.0,null,0.0],"alignment":[0,0,-1],"labels":[{"phone":"a","noteHz":440.0,"start100ns":0,"end100ns":50000,"fullContext":"x^a-y"},{"phone":"pau","noteHz":null,"start100ns":50000,"end100ns":90000}],"noteIds":["n1",null,"n\"2"]}})"},
        {{.op = PostPitchRequest{.target = "layer", .config = {}, .context = with_rows}},
         R"({"op":"postPitch","protocol":"velmora.plugin/v1","target":"layer","config":{},"context":{"frameMs":10,"f0":[440.0,null,0.1],"scoreF0":[440.0,null,0.0],"alignment":[0,0,-1],"labels":[{"phone":"a","noteHz":440.0,"start100ns":0,"end100ns":50000,"fullContext":"x^a-y"},{"phone":"pau","noteHz":null,"start100ns":50000,"end100ns":90000}],"noteIds":["n1",null,"n\"2"],"acousticRows":[{"phone":"a","role":"vowel","ownerId":"n1","sourceNoteIds":["n1","n2"]},{"phone":"pau"}]}})"},
        {{.op = PlanPatchRequest{.target = {},
                                 .config = {},
                                 .context = {value("[1]"), value("{\"b\":0,\"a\":1}")}}},
         R"({"op":"planPatch","protocol":"velmora.plugin/v1","config":{},"context":{"authoredTrack":[1],"phonePlan":{"a":1,"b":0}}})"},
        {{.op = FinalizePatchRequest{.target = "t",
                                     .config = {},
                                     .context = {value("1"), {{"p", 1}}, value("2")}}},
         R"({"op":"finalizePatch","protocol":"velmora.plugin/v1","target":"t","config":{},"context":{"phonePlan":1,"timingEdits":[{"phoneId":"p","boundaryOffset100ns":1}],"engineScore":2}})"},
        {{.op = PreImportRequest{import_bare}},
         R"({"op":"preImport","protocol":"velmora.plugin/v1","config":{},"content":"c"})"},
        {{.op = OnImportRequest{import_all}},
         "{\"op\":\"onImport\",\"protocol\":\"velmora.plugin/"
         "v1\",\"target\":\"m\",\"config\":{},\"content\":\"line\\n\\ttab "
         "\\u0001 "
         "\xC3\xA9\",\"format\":\"ust\",\"filename\":\"song.ust\",\"casts\":[{\"id\":1}],\"channels\":[[1]]"
         "}"},
        {{.op = PostImportRequest{.target = {}, .config = {}, .tracks = {}}},
         R"({"op":"postImport","protocol":"velmora.plugin/v1","config":{},"tracks":[]})"},
        {{.op = OnExportRequest{.target = {}, .config = {}, .track = value("{}"), .format = {}}},
         R"({"op":"onExport","protocol":"velmora.plugin/v1","config":{},"track":{}})"},
        {{.op = OnExportRequest{.target = "x", .config = {}, .track = value("[]"), .format = "mid"}},
         R"({"op":"onExport","protocol":"velmora.plugin/v1","target":"x","config":{},"track":[],"format":"mid"})"},
        {{.protocol = "velmora.language/v2", .op = DescribeRequest{}},
         R"({"op":"describe","protocol":"velmora.language/v2"})"},
    };
    for (const auto& [request, expected] : cases) {
        EXPECT_EQ(serialized(request), expected);
        // Given up by its caller, the request writes the same bytes.
        EXPECT_EQ(serialize_request(PluginRequest(request)).value_or(""), expected);
    }
}

// A plan request given up by its caller writes its track text in place, with
// the keys moved in front: the bytes are those of the request kept, whether
// the track text has room for the keys or must grow.
TEST(SerializeRequest, GivenUpPlanRequestWritesTheSameBytes) {
    // At 40 bytes or more for a note the track text passes 200,000 bytes. It is much longer than
    // the keys put before it, so shifting it within its buffer overlaps the old place.
    json notes = json::array();
    for (int i = 0; i < 5000; ++i) {
        notes.push_back({{"id", "n" + std::to_string(i)}, {"lyric", "l\"a"}, {"startTick", i * 480}});
    }
    const PluginConfig config{{"showPhoneSplits", value("true")}, {"a", value(R"({"z": [1.5, null]})")}};
    for (const bool room : {true, false}) {
        base::JsonText track{base::to_json_text(json{{"notes", notes}})};
        if (room) {
            // The keys in front take 107 bytes with this config, so 4096 spare bytes are enough
            // and the buffer need not grow. shrink_to_fit in the other case is only a request to
            // the library, though it commonly leaves no such room.
            track.text.reserve(track.text.size() + 4096);
        } else {
            track.text.shrink_to_fit();
        }
        const PluginRequest kept{.op = PlanRequest{.config = config, .track = track}};
        const std::string expected = serialized(kept);
        // Has to come before the std::move below, which gives the track text away. The kept
        // request holds its own copy, so `expected` does not depend on the moved string.
        ASSERT_TRUE(expected.ends_with(track.text + "}")) << room;
        EXPECT_EQ(
            serialize_request(PluginRequest{.op = PlanRequest{.config = config, .track = std::move(track)}})
                .value_or(""),
            expected)
            << room;
    }
}

TEST(SerializeRequest, ConfigHasTheBytesOfTheCacheKeys) {
    const PluginConfig config{{"rate", value("0.30000000000000004")},
                              {"Mode", value(R"({"y": [1e300, -0.0]})")}};
    const std::string text = serialized({.op = PlanRequest{.config = config, .track = text_of("0")}});
    const std::string prefix = R"({"op":"plan","protocol":"velmora.plugin/v1","config":)";
    ASSERT_TRUE(text.starts_with(prefix));
    // Cuts the config out of the middle by taking off the known head and the 11 characters of
    // `,"track":0}`. If the two spellings drifted apart, a cache key would no longer stand for the
    // config that the plugin was sent.
    EXPECT_EQ(text.substr(prefix.size(), text.size() - prefix.size() - std::string(R"(,"track":0})").size()),
              cache_config_json(config).value());
}

TEST(SerializeRequest, PythonSeesTheKeyOrderAndEveryFloatReadsBackAsFloat32) {
    PostPitchContext c;
    c.frame_ms = 5;
    // Values whose shortest 32-bit spelling differs from the 64-bit one.
    for (float v : {440.0f, 0.1f, 1.0f / 3.0f, 261.6256f, 1e-7f, 3.4028235e38f, 1.17549435e-38f, 1e-45f,
                    123456789.0f, -0.0f, 16777217.0f, 7.0e-10f}) {
        // The negated copy puts each value through with the other sign bit as well, so both zeros
        // are covered. 16777217.0f is 2^24 + 1, which a 32-bit float cannot hold; the literal is
        // already 16777216 here.
        c.f0.push_back(v);
        c.score_f0.push_back(-v);
        c.alignment.push_back(0);
        c.note_ids.emplace_back(std::nullopt);
    }
    c.labels = {{"a", 0.1f, 0, 1, {}}};
    const std::string text = serialized({.op = PostPitchRequest{.target = "t", .config = {}, .context = c}});

    // The pairs hook turns each object into a list of pairs, so the key order is seen as it stands
    // in the text. Each number is read by Python as a 64-bit float, rounded to float32 and printed
    // as its bit pattern, which must be the pattern of the float that was serialized.
    const auto result = test_support::run_python(
        R"py(
import json, sys
import numpy as np
req = json.loads(sys.stdin.read(), object_pairs_hook=lambda pairs: pairs)
print(",".join(k for k, _ in req))
ctx = dict(dict(req)["context"])
print(",".join(k for k, _ in dict(dict(req)["context"]).items()))
print(",".join(k for k, _ in ctx["labels"][0]))
for key in ("f0", "scoreF0"):
    print(" ".join(str(int(np.array([v], dtype=np.float32).view(np.uint32)[0])) for v in ctx[key]))
print(int(np.array([dict(ctx["labels"][0])["noteHz"]], dtype=np.float32).view(np.uint32)[0]))
)py",
        {}, test_support::RunOptions{.input = text, .extra_env = {}, .working_dir = {}});
    ASSERT_EQ(result.status, 0) << result.err;
    std::string expected = "op,protocol,target,config,context\n"
                           "frameMs,f0,scoreF0,alignment,labels,noteIds\n"
                           "phone,noteHz,start100ns,end100ns\n";
    for (const auto* list : {&c.f0, &c.score_f0}) {
        for (std::size_t i = 0; i < list->size(); ++i) {
            std::uint32_t bits;
            // Bits are compared because -0.0 and 0.0 are equal as floats but differ here. memcpy
            // reads them without breaking the aliasing rules; for 0.1f they are 1036831949.
            std::memcpy(&bits, &(*list)[i], 4);
            expected += (i == 0 ? "" : " ") + std::to_string(bits);
        }
        expected += "\n";
    }
    std::uint32_t bits;
    const float tenth = 0.1f;
    std::memcpy(&bits, &tenth, 4);
    expected += std::to_string(bits) + "\n";
    EXPECT_EQ(result.out, expected);
}

TEST(LabelSummariesToJson, ObjectsInByteOrderAndNullForNonFiniteHz) {
    const std::vector<LabelSummary> labels = {
        {"a", 440.0f, 0, 50000, "ctx"},
        {"pau", std::numeric_limits<float>::quiet_NaN(), 50000, 60000, {}},
        {"b", 0.5f, -1, 2, {}},
    };
    // The result is a JSON tree whose objects sort their keys, so `end100ns` comes first. In a
    // request the same label starts with `phone`, and the two forms cannot be swapped where bytes
    // matter.
    const base::JsonValue converted = label_summaries_to_json(labels);
    EXPECT_EQ(base::to_json_text(converted.value),
              R"([{"end100ns":50000,"fullContext":"ctx","noteHz":440.0,"phone":"a","start100ns":0},)"
              R"({"end100ns":60000,"noteHz":null,"phone":"pau","start100ns":50000},)"
              R"({"end100ns":2,"noteHz":0.5,"phone":"b","start100ns":-1}])");
    EXPECT_EQ(base::to_json_text(label_summaries_to_json({}).value), "[]");
}

} // namespace
} // namespace plugin_protocol
