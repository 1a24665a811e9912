// One plug-in format call in a fresh QuickJS runtime, run for real on
// packages the tests write: the request text, the reply and its buffers, the
// failure messages, the limits, and the reading of the package on every call.

#include "base/unicode.h"
#include "editor/im_export/plugin_io_invoke.h"
#include "editor/im_export/tests/plugin_packages.h"
#include "editor/plugins/store/plugin_record.h"

#include "test_support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

namespace editor::im_export {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// JSON in the case tables is kept as text and has to pass through here, because a text assigned to
// a json value directly would become a JSON string. A malformed literal throws and so fails the
// test.
nlohmann::json parsed_json(std::string_view text) {
    return nlohmann::json::parse(text);
}

// A resolved buffer: its bytes as bytes.
nlohmann::json buffer(std::vector<std::uint8_t> bytes) {
    // A binary value never equals an array of numbers, so a comparison with this also proves that
    // the reply holds real bytes and not a list such as [1, 2, 255].
    return nlohmann::json::binary(std::move(bytes));
}

// The reply of one call, or "failed: {message}".
std::expected<nlohmann::json, IoError> call_package(
    const fs::path& dir, nlohmann::json payload = {}, std::optional<std::string> target = std::nullopt,
    std::optional<std::vector<std::uint8_t>> input = std::nullopt, const plugins::GuestFileMap& files = {}) {
    // The span is a view of `input`, which is a parameter taken by value and so lives until the
    // call has returned. No input and an empty input remain two different cases: the first leaves
    // the span unset.
    std::optional<std::span<const std::uint8_t>> bytes;
    if (input) {
        bytes = *input;
    }
    // The op is fixed to "onImport"; a test that needs another op calls invoke_plugin_io itself. A
    // payload left out arrives as a JSON null, not as an empty object.
    return invoke_plugin_io(dir, "onImport", target, std::move(payload), bytes, files);
}

// A bundle whose invoke function answers {"echo": the request text}, as a
// plain text rather than a promise.
constexpr std::string_view kEchoBundle =
    "globalThis.__velmoraInvoke = (text) => JSON.stringify({echo: text});\n";

// The bundle sends back the request as it got it, so the comparison is on exact text: a stray
// space or another order of members would fail. The payload is present twice, whole under
// "context" and with its members spread over the top level.
TEST(PluginIoInvoke, TheRequestTextIsCompactWithSortedMembers) {
    test_support::TempDir dir;
    const fs::path package =
        testing::write_plugin_package(dir / "echo", testing::plugin_io_manifest("fmt.echo"), kEchoBundle);
    struct Case {
        const char* name;
        const char* payload;
        std::optional<std::string> target;
        const char* request;
    };
    // The payload {"b": 1, "a": [true, null]} puts "a" and "b" at the top beside "config", "op"
    // and "protocol", and again inside "context". On a clash the payload wins: its "op" of "other"
    // replaces "onImport", and its "target" replaces even the one passed by the caller. An array
    // has no members to spread, so it appears in "context" alone.
    const Case cases[] = {
        {"no target, no payload members", "{}", std::nullopt,
         R"({"config":{},"context":{},"op":"onImport","protocol":"velmora.plugin/v1"})"},
        {"a target", R"({"b": 1, "a": [true, null]})", "fmt.echo.notes",
         R"({"a":[true,null],"b":1,"config":{},"context":{"a":[true,null],"b":1},"op":"onImport",)"
         R"("protocol":"velmora.plugin/v1","target":"fmt.echo.notes"})"},
        {"payload members replace the host's",
         R"({"op": "other", "protocol": "p", "config": {"k": 2}, "target": "t"})", "fmt.echo.notes",
         R"({"config":{"k":2},"context":{"config":{"k":2},"op":"other","protocol":"p","target":"t"},"op":"other",)"
         R"("protocol":"p","target":"t"})"},
        {"a payload that is no object is only the context", "[1,2]", std::nullopt,
         R"({"config":{},"context":[1,2],"op":"onImport","protocol":"velmora.plugin/v1"})"},
    };
    for (const Case& c : cases) {
        // The echo function returns a plain text, so these cases also show that the host accepts a
        // reply that is not a promise.
        auto reply = call_package(package, parsed_json(c.payload), c.target);
        ASSERT_TRUE(reply.has_value()) << c.name << ": " << reply.error().message;
        EXPECT_EQ((*reply)["echo"], c.request) << c.name;
    }
}

TEST(PluginIoInvoke, ImportFileBytesTravelAsBuffersBothWays) {
    // Through the host kernel: the file's bytes arrive as a Uint8Array; the
    // importer answers them back in a Uint8Array, an ArrayBuffer and a
    // Float32Array, and its track list as given.
    test_support::TempDir dir;
    // The importer calls `slice` before `reverse` because reversing works in place; without the
    // copy, "raw" would come back reversed as well. The guest file is reached through the global
    // `file`, first by package id and then by file name.
    const fs::path package =
        testing::write_plugin_package(dir / "bytes", testing::plugin_io_manifest("fmt.bytes"), R"js(
plugin({
    id: "fmt.bytes",
    role: "importer",
    onImport(input) {
        const bytes = input.file.readBytes();
        return {tracks: [{
            name: input.file.name,
            raw: bytes,
            reversed: bytes.slice().reverse().buffer,
            floats: new Float32Array([1.5]),
            guest: new Uint8Array(file["fmt.bytes"]["table.bin"]),
            same: input.context === undefined,
        }]};
    },
});
)js");
    plugins::GuestFileMap files;
    // The length is given explicitly, so the guest file holds exactly the two bytes 7 and 8.
    files.emplace("table.bin", std::make_shared<const std::string>("\x07\x08", 2));
    // The 255 shows that bytes above 127 survive both directions unsigned.
    const std::vector<std::uint8_t> input{1, 2, 255};
    // JSON text cannot hold the file's bytes, so the payload carries a reference with `_id` 1 in
    // their place, and the bytes themselves are passed beside it as `input`.
    nlohmann::json payload = {
        {"file", {{"name", "import.x"}, {"bytes", {{"_ref", "Uint8Array"}, {"_id", 1}}}}}};
    auto reply = call_package(package, payload, std::nullopt, input, files);
    ASSERT_TRUE(reply.has_value()) << reply.error().message;
    const nlohmann::json& track = (*reply)["tracks"][0];
    EXPECT_EQ(track["name"], "import.x");
    EXPECT_EQ(track["raw"], buffer({1, 2, 255}));
    // This value left the script as an ArrayBuffer and the one before it as a Uint8Array; both
    // kinds arrive as the same binary value.
    EXPECT_EQ(track["reversed"], buffer({255, 2, 1}));
    EXPECT_EQ(track["guest"], buffer({7, 8}));
    // Only byte buffers are resolved: a Float32Array reference stays as sent.
    ASSERT_TRUE(track["floats"].is_object());
    EXPECT_EQ(track["floats"]["_ref"], "Float32Array");
    // The test asks for a whole number and not for a certain one, so it does not depend on the
    // order in which the kernel numbers the buffers of a reply.
    EXPECT_TRUE(track["floats"]["_id"].is_number_integer());
}

TEST(PluginIoInvoke, OutBufferReferencesAreReplacedWhole) {
    // The kernel registers the exporter's two arrays as out buffers 1 and 2;
    // the bundle's own invoke then answers with references of its choice.
    test_support::TempDir dir;
    // The wrapper runs the kernel's export first and waits for it, since the ids 1 and 2 exist
    // once that has finished. It then drops the kernel's reply and answers with the JSON found in
    // `context.reply`, which lets each case choose its references freely.
    const fs::path package =
        testing::write_plugin_package(dir / "refs", testing::plugin_io_manifest("fmt.refs"), R"js(
plugin({
    id: "fmt.refs",
    role: "exporter",
    onExport() { return {a: new Uint8Array([1]), b: new Uint8Array([104, 105])}; },
});
const kernelInvoke = globalThis.__velmoraInvoke;
globalThis.__velmoraInvoke = async (text) => {
    const request = JSON.parse(text);
    await kernelInvoke(JSON.stringify({...request, op: "onExport"}));
    return JSON.stringify(request.context.reply);
};
)js");
    struct Case {
        const char* reply;
        nlohmann::json resolved;
    };
    // A reference is resolved when `_ref` is "Uint8Array" or "ArrayBuffer" and `_id` is a whole
    // number that is not negative. The object is then replaced as a whole, so the extra "x"
    // disappears. Id 9 belongs to no buffer and gives empty bytes, not a failure. With -1, 1.5 or
    // the text "2" as id, or 5 as `_ref`, the object stays as it was sent.
    const Case cases[] = {
        {R"({"data": {"_ref": "Uint8Array", "_id": 2, "x": 1}})", {{"data", buffer({104, 105})}}},
        {R"([{"_ref": "ArrayBuffer", "_id": 1}, {"_ref": "Uint8Array", "_id": 9}])",
         nlohmann::json::array({buffer({1}), buffer({})})},
        {R"({"_ref": "Float32Array", "_id": 1})", parsed_json(R"({"_ref": "Float32Array", "_id": 1})")},
        {R"({"k": {"_ref": "Uint8Array", "_id": -1}, "f": {"_ref": "Uint8Array", "_id": 1.5}})",
         parsed_json(R"({"k": {"_ref": "Uint8Array", "_id": -1}, "f": {"_ref": "Uint8Array", "_id": 1.5}})")},
        {R"({"s": {"_ref": "Uint8Array", "_id": "2"}, "n": {"_ref": 5, "_id": 2}})",
         parsed_json(R"({"s": {"_ref": "Uint8Array", "_id": "2"}, "n": {"_ref": 5, "_id": 2}})")},
    };
    for (const Case& c : cases) {
        // The wanted reply travels to the script as the payload member "reply", and the bundle
        // reads it back from the request's context.
        auto reply = call_package(package, {{"reply", parsed_json(c.reply)}});
        ASSERT_TRUE(reply.has_value()) << c.reply << ": " << reply.error().message;
        EXPECT_EQ(*reply, c.resolved) << c.reply;
    }
}

// Each case breaks at another stage: running the bundle, finding the invoke function, calling it,
// settling its promise, reading its result, or handing over the input. All of them must end as an
// error value with the same prefix, so that the user sees which op failed.
TEST(PluginIoInvoke, ScriptFailuresNameTheOp) {
    struct Case {
        const char* name;
        const char* bundle;
        const char* detail; // in the message after "plugin QuickJS (onImport): "
    };
    // A promise that never settles does not hang the call: once no script job is left to run,
    // nothing could settle it any more, and that is reported as "dead lock". The details are
    // matched as parts of the message, since the text around them belongs to the script runtime.
    const Case cases[] = {
        {"the bundle throws", "throw new Error('broken bundle');", "broken bundle"},
        {"no invoke function", "globalThis.unrelated = 1;",
         "Error converting from js 'undefined' into type 'function'"},
        {"the invoke function throws", "globalThis.__velmoraInvoke = () => { throw new TypeError('sync'); };",
         "sync"},
        {"the promise rejects", "globalThis.__velmoraInvoke = async () => { throw new Error('async'); };",
         "async"},
        {"the promise never settles", "globalThis.__velmoraInvoke = () => new Promise(() => {});",
         "dead lock"},
        {"the reply is no text", "globalThis.__velmoraInvoke = async () => 5;",
         "Error converting from js 'int' into type 'string'"},
        {"__loadBuf is gone", "delete globalThis.__loadBuf; globalThis.__velmoraInvoke = () => '{}';",
         "into type 'function'"},
    };
    test_support::TempDir dir;
    for (const Case& c : cases) {
        // The folder "p" is written anew for each case. That works because a call keeps nothing of
        // the package for the next one.
        const fs::path package =
            testing::write_plugin_package(dir / "p", testing::plugin_io_manifest("fmt.p"), c.bundle);
        // The one byte of input gives the host something to load, which the last case needs, as
        // its bundle has deleted `__loadBuf`.
        auto reply = call_package(package, {}, std::nullopt, std::vector<std::uint8_t>{1});
        ASSERT_FALSE(reply.has_value()) << c.name;
        EXPECT_EQ(reply.error().kind, IoError::Kind::Failed) << c.name;
        EXPECT_THAT(reply.error().message, StartsWith("plugin QuickJS (onImport): ")) << c.name;
        EXPECT_THAT(reply.error().message, HasSubstr(c.detail)) << c.name;
    }
    // The op named is the call's own.
    const fs::path package = testing::write_plugin_package(dir / "p", testing::plugin_io_manifest("fmt.p"),
                                                           "throw new Error('x');");
    // This goes past the helper, which can ask for "onImport" and nothing else.
    auto exported = invoke_plugin_io(package, "onExport", std::nullopt, {}, std::nullopt, {});
    ASSERT_FALSE(exported.has_value());
    EXPECT_THAT(exported.error().message, StartsWith("plugin QuickJS (onExport): "));
}

// Here the script itself runs to its end and the reply reports the failure. The message is then
// "code: message" without the "plugin QuickJS" prefix that a failing script gets.
TEST(PluginIoInvoke, RepliesThatFail) {
    struct Case {
        const char* name;
        const char* reply_expression; // a JavaScript expression of the reply value
        const char* message;
    };
    // The presence of an "error" member decides, even if its value is null. A code or message that
    // is absent or not a text falls back to "error" and "plugin error" separately, so {code: 1,
    // message: ["m"]} ends as "error: plugin error".
    const Case cases[] = {
        {"code and message", R"({error: {code: "bad_input", message: "no notes"}})", "bad_input: no notes"},
        {"a message without a code", R"({error: {message: "no notes"}})", "error: no notes"},
        {"a null error", R"({error: null})", "error: plugin error"},
        {"texts of the wrong kind", R"({error: {code: 1, message: ["m"]}})", "error: plugin error"},
    };
    test_support::TempDir dir;
    for (const Case& c : cases) {
        const fs::path package = testing::write_raw_reply_package(dir / "p", c.reply_expression);
        auto reply = call_package(package);
        ASSERT_FALSE(reply.has_value()) << c.name;
        EXPECT_EQ(reply.error(), IoError::failed(c.message)) << c.name;
    }
    // An exception in the plug-in's own handler, answered by the kernel.
    const fs::path thrower = testing::write_plugin_package(dir / "t", testing::plugin_io_manifest("fmt.t"),
                                                           R"js(plugin({id: "fmt.t", role: "importer",
                                                                        onImport() { throw new Error("boom"); }});)js");
    // The kernel catches what the handler throws and answers with an error reply whose code is
    // "exception". That is why this text has the reply form, while an error thrown by a bundle's
    // own invoke function has the QuickJS prefix.
    auto reply = call_package(thrower);
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error(), IoError::failed("exception: boom"));

    const fs::path not_json = testing::write_plugin_package(dir / "j", testing::plugin_io_manifest("fmt.j"),
                                                            "globalThis.__velmoraInvoke = () => 'not json';");
    auto bad = call_package(not_json);
    ASSERT_FALSE(bad.has_value());
    // Just the start is compared, because the rest is the JSON parser's own description of the
    // fault.
    EXPECT_THAT(bad.error().message, StartsWith("plugin response JSON: "));
}

TEST(PluginIoInvoke, OutBuffersAreReadFromTheKernelsOwnLookup) {
    // The host took the kernel's __getOutBuf before the bundle ran and reads
    // the bytes itself: what the bundle replaces afterwards (the global, the
    // Map lookup, Reflect.apply) is never consulted (mended fault: the global
    // was called, and its result went through a script normalizer).
    const char* tamperings[] = {
        "delete globalThis.__getOutBuf;",
        "globalThis.__getOutBuf = (id) => { throw new Error('no ' + id); };",
        "globalThis.__getOutBuf = () => -1;",
        "globalThis.__getOutBuf = () => new Uint8Array(1 << 24);",
        "Map.prototype.get = () => new Uint8Array(1 << 24);",
        "Reflect.apply = () => new Uint8Array(1 << 24);",
    };
    test_support::TempDir dir;
    for (const char* tampering : tamperings) {
        // The tampering stands after `plugin` and after the kernel's invoke has been saved, so the
        // plug-in is registered normally and the export runs with the replaced functions in place.
        // The answer keeps the reference of `a`, names the float array as a Uint8Array under its
        // own id, and adds id 99, which was never given out.
        const std::string bundle = std::string(R"js(
plugin({id: "fmt.p", role: "exporter", onExport() { return {a: new Uint8Array([104, 105]), b: new Float32Array([1.5, -1, 300, NaN])}; }});
const kernelInvoke = globalThis.__velmoraInvoke;
)js") + tampering + R"js(
globalThis.__velmoraInvoke = async (text) => {
    const reply = JSON.parse(await kernelInvoke(JSON.stringify({...JSON.parse(text), op: "onExport"})));
    return JSON.stringify({a: reply.a, b: {_ref: "Uint8Array", _id: reply.b._id}, c: {_ref: "ArrayBuffer", _id: 99}});
};
)js";
        const fs::path package =
            testing::write_plugin_package(dir / "p", testing::plugin_io_manifest("fmt.p"), bundle);
        auto reply = call_package(package);
        // Several tamperings throw, return -1 or return 16 MiB of zeros when called, so using any
        // of them would show as a failed call or as other bytes below.
        ASSERT_TRUE(reply.has_value()) << tampering << ": " << reply.error().message;
        // A Float32Array named as bytes gives its elements as bytes, as
        // `new Uint8Array(floats)` would; an unknown id no bytes.
        const nlohmann::json resolved = {
            {"a", buffer({104, 105})}, {"b", buffer({1, 255, 44, 0})}, {"c", buffer({})}};
        // In `b` each float is cut to a whole number and taken modulo 256: 1.5 gives 1, -1 gives
        // 255, 300 gives 300 - 256 = 44, and NaN gives 0. Reading the raw memory of the floats
        // would give 16 bytes instead of these 4.
        EXPECT_EQ(*reply, resolved) << tampering;
    }
}

TEST(PluginIoInvoke, OutBuffersCountAgainstTheMemoryLimit) {
    // Each resolved byte takes one byte: at most 128 MiB of bytes per reply,
    // however the reply names them, each naming counted (mended faults: one
    // 16 MiB buffer named four times took 1 GB as JSON numbers, and then a
    // budget of 16 bytes a byte refused any reply past 8 MiB).
    test_support::TempDir dir;
    // `fill` puts the same reference into every slot, and writing it as JSON spells it out `times`
    // times. The script thus holds one buffer while the reply names it many times.
    const fs::path package =
        testing::write_plugin_package(dir / "p", testing::plugin_io_manifest("fmt.p"), R"js(
plugin({id: "fmt.p", role: "exporter", onExport(context) { return {b: new Uint8Array(context.size)}; }});
const kernelInvoke = globalThis.__velmoraInvoke;
globalThis.__velmoraInvoke = async (text) => {
    const request = JSON.parse(text);
    const reply = JSON.parse(await kernelInvoke(JSON.stringify({...request, op: "onExport"})));
    return JSON.stringify({copies: new Array(request.times).fill(reply.b)});
};
)js");
    struct Case {
        std::size_t size;
        std::size_t times;
        bool fits;
    };
    // Two times 64 MiB is 134217728 bytes, exactly the limit, and still fits; one byte more in the
    // buffer makes it 134217730 and fails. 129 times 1 MiB fails although the buffer itself is
    // small, so the sum counts and not the largest buffer. A thousand empty buffers add nothing to
    // it.
    const Case cases[] = {
        {64 << 20, 2, true}, {(64 << 20) + 1, 2, false}, {1 << 20, 129, false}, {16 << 20, 1, true},
        {0, 1000, true},
    };
    for (const Case& c : cases) {
        auto reply = call_package(package, {{"size", c.size}, {"times", c.times}});
        const std::string name = std::to_string(c.size) + " x " + std::to_string(c.times);
        if (c.fits) {
            ASSERT_TRUE(reply.has_value()) << name << ": " << reply.error().message;
            // The count must be checked first, as `back` on an empty array is undefined. Looking
            // at the last copy shows that the bytes were filled in right to the end of the reply.
            ASSERT_EQ((*reply)["copies"].size(), c.times) << name;
            EXPECT_EQ((*reply)["copies"].back().get_binary().size(), c.size) << name;
        } else {
            ASSERT_FALSE(reply.has_value()) << name;
            // The whole message is compared, including the id of the buffer. It is 1 in each
            // failing case, because the export hands out a single array.
            EXPECT_EQ(reply.error().message,
                      "resolve Uint8Array out buffer 1: the reply's out-buffers hold more "
                      "than the 134217728-byte memory limit")
                << name;
        }
    }
}

// Edits to an installed package take effect without a restart: neither the bundle's text, nor the
// manifest, nor the script's globals may be kept between two calls.
TEST(PluginIoInvoke, ThePackageIsReadOnEveryCall) {
    test_support::TempDir dir;
    const fs::path package =
        testing::write_plugin_package(dir / "p", testing::plugin_io_manifest("fmt.p"),
                                      "globalThis.__velmoraInvoke = () => JSON.stringify({n: 1});");
    auto first = call_package(package);
    ASSERT_TRUE(first.has_value()) << first.error().message;
    EXPECT_EQ(*first, parsed_json(R"({"n": 1})"));
    // The path stays the same and just the contents change, so a bundle cached by its path would
    // still answer 1 below.
    test_support::write_file(package / "plugin.iife.js",
                             "globalThis.__velmoraInvoke = () => JSON.stringify({n: 2});");
    auto second = call_package(package);
    ASSERT_TRUE(second.has_value()) << second.error().message;
    EXPECT_EQ(*second, parsed_json(R"({"n": 2})"));

    // A manifest naming another entry is followed at once; script state never
    // survives a call.
    test_support::write_file(package / "other.js",
                             "globalThis.count = (globalThis.count ?? 0) + 1;\n"
                             "globalThis.__velmoraInvoke = () => JSON.stringify({count: globalThis.count});");
    // The old plugin.iife.js is still in the folder, so an answer with "count" proves that the new
    // `entry` line was followed.
    test_support::write_file(package / "plugin.toml",
                             testing::plugin_io_manifest("fmt.p", "importer", "entry = \"other.js\"\n"));
    // The script adds one to a global each time it is run. In a runtime kept from the first call
    // the second round would answer 2.
    for (int call = 0; call < 2; ++call) {
        auto reply = call_package(package);
        ASSERT_TRUE(reply.has_value()) << reply.error().message;
        EXPECT_EQ(*reply, parsed_json(R"({"count": 1})"));
    }
}

TEST(PluginIoInvoke, PackageFilesThatAreRefused) {
    test_support::TempDir dir;
    const std::string answer = "globalThis.__velmoraInvoke = () => '{}';";
    // This file really exists and would run, so the entries that point to it are refused for where
    // they lie and not because nothing is there.
    test_support::write_file(dir / "x.js", answer);
    const fs::path outside = dir / "x.js";
    struct Case {
        const char* name;
        std::string manifest_extra;
        const char* entry_file; // written with `answer` inside the package, unless null
        std::string message;    // after "read {path}: "
    };
    // Computed from the same text that is written as the entry, so the mismatch message can be
    // checked with both digests: the one found first, then the declared one.
    const std::string digest = plugins::hex_sha256(answer);
    const Case cases[] = {
        {"an entry above the package", "entry = \"../x.js\"\n", nullptr,
         "the entry path `../x.js` must be relative"},
        {"an absolute entry", "entry = \"" + outside.string() + "\"\n", nullptr, "must be relative"},
        {"an entry linked out of the package", "entry = \"link.js\"\n", nullptr,
         "resolves outside the package"},
        {"a missing entry", "", nullptr, "No such file or directory (os error 2)"},
        {"an entry that is a folder", "entry = \"folder\"\n", nullptr, "is not a regular file"},
        {"an entry of other bytes than declared", "sha256 = \"" + std::string(64, '0') + "\"\n",
         "plugin.iife.js", "SHA-256 digest " + digest + " does not match the digest " + std::string(64, '0')},
    };
    int index = 0;
    for (const Case& c : cases) {
        // Each case gets a new folder, so an entry file or link from an earlier case cannot change
        // the result of a later one.
        const fs::path package = dir / ("p" + std::to_string(index++));
        // This creates the package folder along with the subfolder, and so must come before the
        // link and the manifest. Both "folder" and "link.js" exist in every package, but matter
        // just where the manifest names them.
        fs::create_directories(package / "folder");
        // The name "link.js" is relative and lies inside the package, so a check of the path's
        // text would accept it. The link has to be followed to see that the file is outside.
        fs::create_symlink(outside, package / "link.js");
        test_support::write_file(package / "plugin.toml",
                                 testing::plugin_io_manifest("fmt.p", "importer", c.manifest_extra));
        // A null entry file leaves the package without plugin.iife.js. In the case with no extra
        // manifest line that is the missing entry itself.
        if (c.entry_file != nullptr) {
            test_support::write_file(package / c.entry_file, answer);
        }
        auto reply = call_package(package);
        ASSERT_FALSE(reply.has_value()) << c.name;
        EXPECT_EQ(reply.error().kind, IoError::Kind::Failed) << c.name;
        // A refused entry is reported as a failed read and not with the QuickJS prefix, which
        // tells it apart from an error raised while a script runs.
        EXPECT_THAT(reply.error().message, StartsWith("read ")) << c.name;
        EXPECT_THAT(reply.error().message, HasSubstr(c.message)) << c.name;
    }
    // The declared digest, in either case of hex, lets the entry run.
    const fs::path verified = dir / "verified";
    // Hex digits mean the same in capitals, so a manifest that declares the digest this way must
    // match the computed one.
    const std::string upper = base::ascii_uppercase(digest);
    testing::write_plugin_package(
        verified, testing::plugin_io_manifest("fmt.p", "importer", "sha256 = \"" + upper + "\"\n"), answer);
    auto reply = call_package(verified);
    ASSERT_TRUE(reply.has_value()) << reply.error().message;
    // An empty object is a valid reply without an error, and it shows here that the entry was
    // really run.
    EXPECT_EQ(*reply, nlohmann::json::object());
}

TEST(PluginIoInvoke, ManifestFailures) {
    test_support::TempDir dir;
    // The folder itself is created, so the error below is about the missing manifest and not about
    // a missing package.
    fs::create_directories(dir / "none");
    auto missing = call_package(dir / "none");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), IoError::failed("read " + (dir / "none" / "plugin.toml").string() +
                                               ": No such file or directory (os error 2)"));

    // The array in the manifest is never closed, which makes it invalid TOML. The bundle is empty,
    // but that plays no part, since the call already fails on the manifest.
    const fs::path broken = testing::write_plugin_package(dir / "broken", "id = [", "");
    auto unreadable = call_package(broken);
    ASSERT_FALSE(unreadable.has_value());
    EXPECT_THAT(unreadable.error().message, StartsWith("plugin.toml: "));
    // The file name must be put in front once; this would catch a caller and a parser that both
    // add it.
    EXPECT_THAT(unreadable.error().message, ::testing::Not(HasSubstr("plugin.toml: plugin.toml")));
}

// Every array is kept in a list, so garbage collection can free none of them and the loop ends
// when memory does. The call must come back with an error value, and the process running the tests
// must survive. The words "out of memory" tell this stop from the time limit, which says
// "interrupted".
TEST(PluginIoInvoke, AGreedyScriptStopsAtTheMemoryLimit) {
    test_support::TempDir dir;
    const fs::path package =
        testing::write_plugin_package(dir / "greedy", testing::plugin_io_manifest("fmt.greedy"), R"js(
globalThis.__velmoraInvoke = async () => {
    const kept = [];
    for (;;) {
        kept.push(new Array(1 << 20).fill(1.5));
    }
};
)js");
    auto reply = call_package(package);
    ASSERT_FALSE(reply.has_value());
    EXPECT_THAT(reply.error().message, StartsWith("plugin QuickJS (onImport): "));
    EXPECT_THAT(reply.error().message, HasSubstr("out of memory"));
}

// The loop never gives control back and no promise is involved, so the runtime has to break into
// running script to stop it. This test therefore takes at least ten seconds each time it passes.
TEST(PluginIoInvoke, AScriptThatNeverEndsIsStoppedAfterTenSeconds) {
    test_support::TempDir dir;
    const fs::path package =
        testing::write_plugin_package(dir / "loop", testing::plugin_io_manifest("fmt.loop"),
                                      "globalThis.__velmoraInvoke = () => { for (;;) {} };");
    // A steady clock is used because a change of the system time during the wait would falsify the
    // measured span.
    const auto started = std::chrono::steady_clock::now();
    auto reply = call_package(package);
    // Taken directly after the call, before any check, so that the span covers the call alone. It
    // is compared with a lower bound and no upper one, since a busy machine may need longer to
    // come back.
    const auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(reply.has_value());
    EXPECT_THAT(reply.error().message, StartsWith("plugin QuickJS (onImport): "));
    EXPECT_THAT(reply.error().message, HasSubstr("interrupted"));
    // The limit counts whole seconds from the runtime's creation.
    EXPECT_GE(elapsed, std::chrono::seconds(10));
}

} // namespace
} // namespace editor::im_export
