// Replies: which shape a reply text takes, the values read, the faults with
// and without a position, and offers_post_pitch.
#include "plugin_protocol/plugin_response.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace plugin_protocol {
namespace {

using nlohmann::json;
using ::testing::StartsWith;

// Expected when the text is sound JSON but fits none of the shapes. It has no line or column,
// unlike the faults found while the text is read.
constexpr const char* kNoVariant =
    "plugin response JSON: data did not match any variant of untagged enum PluginResponse";

// On failure the result is a default response, which holds the variant's first alternative, the
// error. A std::get for another shape then throws, and gtest reports that as well.
PluginResponse parsed_response(std::string_view text) {
    auto r = parse_response(text);
    EXPECT_TRUE(r.has_value()) << text << "\n" << (r ? "" : r.error().text());
    return r ? *r : PluginResponse{};
}

std::string response_failure(std::string_view text) {
    auto r = parse_response(text);
    EXPECT_FALSE(r.has_value()) << text << " read as " << (r ? debug_text(*r) : "");
    return r ? std::string() : r.error().text();
}

// The four keys a describe reply cannot do without. The braces are left off so that describe_with
// can append more, and its argument must therefore be empty or start with a comma.
constexpr const char* kDescribeKeys = R"("protocol":"velmora.plugin/v1","id":"p","version":"1","name":"P")";

std::string describe_with(std::string_view extra) {
    return "{" + std::string(kDescribeKeys) + std::string(extra) + "}";
}

TEST(ParseResponse, ShapeTakenByEachReply) {
    // The order has to follow the alternatives of PluginResponse, because the enumerators are
    // compared with the variant's index() below: Error is 0 and Language is 3.
    enum Shape { Error, Describe, PostPitch, Language };
    // Error wins even when the describe keys are there too. Each field of the language shape may
    // be absent and unknown keys are ignored, so an object that just misses another shape ends up
    // as Language without a complaint. An error without its message does so, and so does a
    // describe reply with a repeated id, a null role or a control without cacheScope.
    // affectedFrames must be spelled as an integer from 0 to 4294967295, so `1e0` misses as well.
    // Arrays are read by position.
    const std::pair<std::string, Shape> cases[] = {
        {R"({"error":{"code":"exception","message":"x"}})", Error},
        {R"({"error":{"code":"bad_protocol","message":"x"},"phonePlan":{}})", Error},
        {"{\"error\":{\"code\":\"e\",\"message\":\"m\"}," + std::string(kDescribeKeys) + "}", Error},
        {R"({"error":["e","m"]})", Error},
        {R"({"error":{"code":"exception"}})", Language},
        {R"({"error":null})", Language},
        {"{}", Language},
        {"[]", Language},
        {"[1]", Language},
        {R"([null,null,[["p",1]],[]])", Language},
        {" \t\r\n{} \n\t\r", Language},
        {describe_with(""), Describe},
        {R"(["velmora.plugin/v1","p","1","P"])", Describe},
        {describe_with(R"(,"schemaRev":3,"extra":{"deep":[1,{"x":null}]})"), Describe},
        {describe_with(R"(,"preservesUnvoiced":null)"), Language},
        {describe_with(R"(,"id":"again")"), Language},
        {describe_with(R"(,"role":"Hook")"), Language},
        {describe_with(R"(,"role":null)"), Language},
        {describe_with(R"(,"role":4)"), Language},
        {describe_with(R"(,"role":{"hook":{}})"), Language},
        {describe_with(R"(,"role":{"hook":null,"language":null})"), Language},
        {describe_with(R"(,"controls":[{"key":"k","label":"K","type":"number","default":1}])"), Language},
        {describe_with(
             R"(,"controls":[{"key":"k","label":"K","type":"Choice","default":1,"cacheScope":"mix_only"}])"),
         Language},
        {describe_with(
             R"(,"controls":[{"key":"k","label":"K","type":"number","default":1,"cacheScope":"mix_only","groupIndex":1.0}])"),
         Language},
        {describe_with(
             R"(,"controls":[{"key":"k","label":"K","type":"number","default":1,"cacheScope":"mix_only","choices":null}])"),
         Language},
        {describe_with(
             R"(,"controls":[{"key":"k","label":"K","type":"choice","default":1,"cacheScope":"mix_only","choices":[{"value":1,"label":"One"}]}])"),
         Language},
        {describe_with(R"(,"controls":[["k","K","number",null,null,null,1,[],null]])"), Language},
        {describe_with(
             R"(,"controls":[["k","K","number",null,null,null,1,[],null,"mix_only",null,0,[],"extra"]])"),
         Language},
        {describe_with(R"(,"members":[{"name":"no id"}])"), Language},
        {describe_with(R"(,"members":[{"id":"m","order":2147483648}])"), Language},
        {describe_with(R"(,"ops":null)"), Language},
        {R"({"f0":[220,221.5],"affectedFrames":2})", PostPitch},
        {R"({"f0":[],"affectedFrames":0,"diagnostics":[]})", PostPitch},
        {R"({"f0":[220],"affectedFrames":2.5})", Language},
        {R"({"f0":[220],"affectedFrames":-1})", Language},
        {R"({"f0":[220],"affectedFrames":1e0})", Language},
        {R"({"f0":[220],"affectedFrames":4294967296})", Language},
        {R"({"f0":[220]})", Language},
        {R"({"f0":[null],"affectedFrames":1})", Language},
        {R"({"f0":[1],"affectedFrames":1,"f0":[2]})", Language},
        {R"({"phonePlan":null,"engineScore":null,"timingEdits":null})", Language},
        {R"({"timingEdits":[{"phoneId":"p1","boundaryOffset":-50000}]})", Language},
    };
    for (const auto& [text, shape] : cases) {
        SCOPED_TRACE(text);
        const PluginResponse r = parsed_response(text);
        EXPECT_EQ(r.index(), static_cast<std::size_t>(shape)) << debug_text(r);
    }
}

TEST(ParseResponse, RepliesThatFitNoShape) {
    // Faults that even the language shape does not forgive. It reads `diagnostics` and
    // `timingEdits` itself, so an unknown severity there spoils the f0 reply for both shapes.
    // `boundaryOffset` and `boundaryOffset100ns` name the same field: one is required, and both
    // together are refused. Null is refused for `diagnostics`, though the table above accepts it
    // for `timingEdits`.
    const char* cases[] = {
        R"("text")",
        "42",
        "true",
        "null",
        R"("ok")",
        R"({"diagnostics":[{"severity":"fatal","code":"x","message":"y"}]})",
        R"({"f0":[1],"affectedFrames":1,"diagnostics":[{"severity":"fatal","code":"x","message":"y"}]})",
        R"({"timingEdits":[{"phoneId":"p","boundaryOffset":1,"boundaryOffset100ns":1}]})",
        R"({"timingEdits":[{"phoneId":"p"}]})",
        R"({"timingEdits":[{"phoneId":"p","boundaryOffset100ns":1.5}]})",
        R"({"timingEdits":{}})",
        R"({"diagnostics":null})",
        R"({"diagnostics":[{"severity":"info","code":"c","message":"m","frame":-1}]})",
        R"([1,2,3,4,5,6,7,8,9,10,11,12])",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(response_failure(text), kNoVariant);
    }
}

TEST(ParseResponse, DescribeValuesAndDefaults) {
    // Only the required keys are given, so these are the reader's defaults: the role is Hook, the
    // stage is unset and preserves_unvoiced is true.
    PluginDescribe d = std::get<PluginDescribe>(parsed_response(describe_with("")));
    EXPECT_EQ(d.id, "p");
    EXPECT_EQ(d.role, PackageRole::Hook);
    EXPECT_EQ(d.stage, std::nullopt);
    EXPECT_TRUE(d.ops.empty() && d.capabilities.empty() && d.members.empty() && d.controls.empty());
    EXPECT_TRUE(d.preserves_unvoiced);

    // Mixes the accepted spellings. An enum may be a name, an object with the name as its single
    // key and null as its value, or a number counted from zero: role 1 is Hook, role 3 Exporter,
    // type 1 Integer and cacheScope 4 MixOnly. Members, controls and choices may be objects or
    // arrays; a member array runs id, name, role, stage, order, ops.
    d = std::get<PluginDescribe>(parsed_response(describe_with(
        R"(,"role":1,"stage":null,"ops":["plan","finalize"],"preservesUnvoiced":false,)"
        R"("members":[{"id":"m1","name":null,"role":{"importer":null},"stage":"language.plan","order":-3,"extensions":["ust"]},)"
        R"(["m2","Two",3,2,7,["postPitch"]]],)"
        R"("controls":[{"key":"k","label":"K","type":"choice","min":0,"max":null,"help":null,"default":null,)"
        R"("cacheScope":"timing_and_later","choices":[["a","A"],{"label":"B","value":"b"}],"group":"g","groupIndex":4294967295,"stages":["f0"]},)"
        R"(["k2","K2",1,null,null,0.5,{"b":[1,-2,2.5e0],"a":"x","a":"later"},[],null,4]])")));
    EXPECT_EQ(d.role, PackageRole::Hook);
    EXPECT_EQ(d.stage, std::nullopt);
    EXPECT_FALSE(d.preserves_unvoiced);
    ASSERT_EQ(d.members.size(), 2u);
    EXPECT_EQ(d.members[0].role, PackageRole::Importer);
    EXPECT_EQ(d.members[0].stage, PluginStage::LanguagePlan);
    EXPECT_EQ(d.members[0].order, -3);
    EXPECT_EQ(d.members[0].name, std::nullopt);
    EXPECT_EQ(d.members[0].extensions, std::vector<std::string>{"ust"});
    EXPECT_EQ(d.members[1].role, PackageRole::Exporter);
    EXPECT_EQ(d.members[1].stage, PluginStage::LanguageFinalize);
    EXPECT_EQ(d.members[1].order, 7);
    ASSERT_EQ(d.controls.size(), 2u);
    const PluginControl& k = d.controls[0];
    EXPECT_EQ(k.control_type, PluginControlType::Choice);
    EXPECT_EQ(k.min, 0.0);
    EXPECT_EQ(k.max, std::nullopt);
    EXPECT_EQ(k.default_value, base::JsonValue{});
    EXPECT_EQ(k.cache_scope, PluginCacheScope::TimingAndLater);
    EXPECT_EQ(k.choices, (std::vector<PluginControlChoice>{{"a", "A"}, {"b", "B"}}));
    EXPECT_EQ(k.group_index, 4294967295u);
    // This control came as an array of ten entries that stops after cacheScope; the group, its
    // index and the stages may be left off. Stopping one entry sooner is a mismatch, as the shape
    // table shows.
    const PluginControl& k2 = d.controls[1];
    EXPECT_EQ(k2.control_type, PluginControlType::Integer);
    EXPECT_EQ(k2.step, 0.5);
    EXPECT_EQ(k2.cache_scope, PluginCacheScope::MixOnly);
    // The key `a` is given twice and the later value stays. That holds inside a free JSON value
    // only; a repeated field of a record makes its shape fail.
    EXPECT_EQ(k2.default_value, base::JsonValue{json::parse(R"({"a":"later","b":[1,-2,2.5]})")});
    EXPECT_TRUE(k2.default_value.value["b"][2].is_number_float());
}

TEST(ParseResponse, PostPitchAndLanguageValues) {
    const PostPitchResult p = std::get<PostPitchResult>(parsed_response(
        R"({"f0":[220,221.5,0.1,1e39,-5],"affectedFrames":4294967295,"diagnostics":[{"severity":"warning","code":"PERF_JS","message":"slow","frame":3,"ownerId":null}]})"));
    // 1e39 is beyond the largest 32-bit float, about 3.4e38, but fits a double. It is therefore
    // read and becomes infinity when narrowed, so a reader of f0 has to expect infinite values.
    EXPECT_EQ(p.f0,
              (std::vector<float>{220.0f, 221.5f, 0.1f, std::numeric_limits<float>::infinity(), -5.0f}));
    EXPECT_EQ(p.affected_frames, 4294967295u);
    ASSERT_EQ(p.diagnostics.size(), 1u);
    EXPECT_EQ(p.diagnostics[0].severity, DiagnosticSeverity::Warning);
    EXPECT_EQ(p.diagnostics[0].frame, 3u);
    EXPECT_EQ(p.diagnostics[0].owner_id, std::nullopt);

    const LanguageResult l = std::get<LanguageResult>(parsed_response(
        R"({"phonePlan":{"phones":[1]},"engineScore":[],"timingEdits":[{"phoneId":"p1","boundaryOffset":-50000},["p2",9223372036854775807]],)"
        R"("diagnostics":[["error","E","m","n1","p1",null],{"severity":2,"code":"c","message":"m"}],"other":1})"));
    EXPECT_EQ(l.phone_plan, base::JsonValue{json::parse(R"({"phones":[1]})")});
    EXPECT_EQ(l.engine_score, base::JsonValue{json::array()});
    ASSERT_TRUE(l.timing_edits);
    // The first edit uses the short name `boundaryOffset` and the second is an array. The largest
    // 64-bit integer must arrive exactly, which it would not do by way of a double.
    EXPECT_EQ(*l.timing_edits, (std::vector<TimingEditWire>{
                                   {"p1", -50000}, {"p2", std::numeric_limits<std::int64_t>::max()}}));
    ASSERT_EQ(l.diagnostics.size(), 2u);
    // An array diagnostic runs severity, code, message, owner, phone, frame. In the second one
    // severity 2 stands for Error, again counted from zero.
    EXPECT_EQ(l.diagnostics[0].owner_id, "n1");
    EXPECT_EQ(l.diagnostics[1].severity, DiagnosticSeverity::Error);

    const LanguageResult empty = std::get<LanguageResult>(parsed_response("{}"));
    EXPECT_EQ(empty, LanguageResult{});

    const PluginError e =
        std::get<PluginError>(parsed_response(R"({"error":{"message":"boom","code":"exception","at":1}})"));
    EXPECT_EQ(e.error, (PluginErrorBody{"exception", "boom"}));
}

TEST(ParseResponse, TextFaultsCarryTheirPosition) {
    // Lines and columns count from 1, and at the end of the text the column is the number of
    // characters read on that line, so empty input gives 0. In `{"a":tru}` the word breaks at the
    // brace, column 9. `1e400` is too large even for a double and is a fault of the text, reported
    // at its last digit, column 6.
    const std::pair<std::string, std::string> cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"{}x", "trailing characters at line 1 column 3"},
        {"{}\n\n  x", "trailing characters at line 3 column 3"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":tru}", "expected ident at line 1 column 9"},
        {"[01]", "invalid number at line 1 column 3"},
        {"+1", "expected value at line 1 column 1"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"[1e400]", "number out of range at line 1 column 6"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(response_failure(text), "plugin response JSON: " + message);
    }
}

TEST(ParseResponse, NestingOf127LevelsReadsAnd128Fails) {
    const std::string ok = std::string(127, '[') + std::string(127, ']');
    EXPECT_EQ(parsed_response(ok).index(), 3u); // a language result by position: its phone plan
    // 126 objects around an empty one make 127 levels, so objects count towards the limit just as
    // arrays do.
    const std::string deep_object = [] {
        std::string t;
        for (int i = 0; i < 126; ++i) {
            t += "{\"a\":";
        }
        t += "{}";
        t += std::string(126, '}');
        return t;
    }();
    EXPECT_EQ(parsed_response(deep_object).index(), 3u);

    // The column is that of the 128th bracket: reading stops on the way in, before any closing
    // bracket is looked at.
    EXPECT_EQ(response_failure(std::string(128, '[') + std::string(128, ']')),
              "plugin response JSON: recursion limit exceeded at line 1 column 128");
    // Far deeper input fails the same way, without recursing per level.
    EXPECT_EQ(response_failure(std::string(100000, '[')),
              "plugin response JSON: recursion limit exceeded at line 1 column 128");
}

TEST(ParseResponse, TreesPastTheMemoryLimitAreRefusedWhileRead) {
    // The tree a text needs is counted as it is built: the limit a tree took
    // is enough, a byte less refuses it.
    const std::string text = describe_with(R"(,"role":"language","ops":["describe","plan"],"members":[])");
    auto unlimited = read_json_tree(text, std::numeric_limits<std::size_t>::max());
    ASSERT_TRUE(unlimited.has_value()) << unlimited.error().text();
    // The count is made of the nodes in use plus the bytes of the pool, not of reserved capacity.
    // A change in how read_json_tree counts has to be matched here, or the limit one byte lower no
    // longer refuses.
    const std::size_t used = unlimited->nodes.size() * sizeof(JsonNode) + unlimited->pool.size();
    EXPECT_TRUE(read_json_tree(text, used).has_value());
    auto refused = read_json_tree(text, used - 1);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, fmt::format("memory limit of {} bytes exceeded", used - 1));

    // A reply of 40 MB of numbers, never closed: its tree would take 800 MB,
    // and reading stops once the nodes read take the 128 MiB a reply may.
    std::string numbers = "[";
    // Filled with zeros first, then each even index from 2 on becomes a comma, which gives
    // `[0,0,0,` and so on. The k-th number stands in column 2k.
    numbers.resize(40'000'000, '0');
    for (std::size_t i = 2; i < numbers.size(); i += 2) {
        numbers[i] = ',';
    }
    const std::string failure = response_failure(numbers);
    EXPECT_THAT(failure,
                StartsWith("plugin response JSON: memory limit of 134217728 bytes exceeded at line 1 "
                           "column "));
    const std::size_t column = std::stoul(failure.substr(failure.rfind(' ') + 1));
    // One node goes to the array and one to each number, two columns apart, so the limit is met
    // near column 2 * nodes_within. If a node took 40 bytes, 134217728 / 40 would give 3355443
    // nodes and a column between 6710884 and 6710887. The small margin allows for the fault being
    // reported just before or after the number.
    const std::size_t nodes_within = kReplyMemoryLimit / sizeof(JsonNode);
    EXPECT_LE(column, 2 * nodes_within + 1);
    EXPECT_GE(column, 2 * nodes_within - 2);
}

TEST(OffersPostPitch, FindsTheExactWordAnywhere) {
    struct Case {
        const char* extra;
        bool offers;
    };
    // The word counts in `ops` or `capabilities`, of the plugin or of a member. A stage of
    // `post_pitch` does not count, and neither does another case, another spelling or a trailing
    // space.
    const Case cases[] = {
        {"", false},
        {R"(,"ops":["plan","postPitch"])", true},
        {R"(,"capabilities":["postPitch"])", true},
        {R"(,"members":[{"id":"a"},{"id":"b","capabilities":["postPitch"]}])", true},
        {R"(,"members":[{"id":"a","ops":["postPitch"]}])", true},
        {R"(,"ops":["postpitch","PostPitch","post_pitch"],"capabilities":["postPitch "])", false},
        {R"(,"stage":"post_pitch","members":[{"id":"a","stage":"post_pitch"}])", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        EXPECT_EQ(std::get<PluginDescribe>(parsed_response(describe_with(c.extra))).offers_post_pitch(),
                  c.offers);
    }
}

TEST(DebugText, EveryResponseShape) {
    EXPECT_EQ(debug_text(parsed_response(R"({"error":{"code":"c","message":"m"}})")),
              R"(Error(PluginError { error: PluginErrorBody { code: "c", message: "m" } }))");
    // Absent optional fields print as None and empty lists as `[]`. In the cases below, a list
    // that is optional but present prints as `Some([])`, so the two can be told apart in a log.
    EXPECT_EQ(debug_text(parsed_response("{}")),
              "Language(LanguageResult { phone_plan: None, engine_score: None, "
              "timing_edits: None, diagnostics: [] })");
    EXPECT_EQ(
        debug_text(parsed_response(
            R"({"phonePlan":{"b":1,"a":2},"timingEdits":[],"diagnostics":[{"severity":"info","code":"c","message":"m","frame":2}]})")),
        "Language(LanguageResult { phone_plan: Some({\"a\":2,\"b\":1}), engine_score: None, timing_edits: "
        "Some([]), "
        "diagnostics: [PluginDiagnostic { severity: Info, code: \"c\", message: \"m\", owner_id: None, "
        "phone_id: None, "
        "frame: Some(2) }] })");
    EXPECT_EQ(debug_text(parsed_response(R"({"f0":[1,0.5],"affectedFrames":1})")),
              "PostPitch(PostPitchResult { f0: [1.0, 0.5], affected_frames: 1, diagnostics: [] })");
    // The plugin's own role is a plain value, Hook by default, while a member's role is optional
    // and so prints inside `Some`.
    EXPECT_EQ(debug_text(parsed_response(
                  describe_with(R"(,"stage":"post_pitch","members":[{"id":"m","role":"exporter"}])"))),
              "Describe(PluginDescribe { protocol: \"velmora.plugin/v1\", id: \"p\", version: \"1\", name: "
              "\"P\", role: Hook, "
              "stage: Some(PostPitch), ops: [], capabilities: [], members: [PluginMemberDescribe { id: "
              "\"m\", name: None, "
              "role: Some(Exporter), stage: None, order: None, ops: [], capabilities: [], extensions: [] }], "
              "preserves_unvoiced: true, controls: [] })");
}

} // namespace
} // namespace plugin_protocol
