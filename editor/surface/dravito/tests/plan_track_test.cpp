// Phone planning over real packages: the project's Vietnamese module end to
// end, and the probe module's faults, one per case, each on a client that
// goes on planning afterwards.
#include "editor/surface/dravito/authored_track_from_score.h"
#include "editor/surface/dravito/dravito_nozzle.h"
#include "editor/surface/dravito/tests/language_packages.h"
#include "language_protocol/engine_score.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace editor::surface::dravito {
namespace {

namespace lp = language_protocol;
using nlohmann::json;
using plugins::test::PluginsFolder;

// The pitch is the same for each note; VietnameseModuleFinalizes expects this 62 back in the
// engine score. The channel keeps its default, and two_note_track reads channel 0.
score::Note sung(std::uint64_t id, std::uint32_t start, std::uint32_t end, const char* lyric) {
    score::Note n;
    n.id = score::NoteId{id};
    n.start_tick = start;
    n.end_tick = end;
    n.midi = 62;
    n.lyric = lyric;
    return n;
}

// Two notes with a rest before each: "ma" at 480..960, "ba" at 1440..1920.
lp::AuthoredTrack two_note_track() {
    score::ScoreDocument score;
    // The capital in "Ba" is deliberate input: the module test expects the plain phones b and a
    // from it. Tempo and ppq stay at the document's defaults, on which the expected times depend.
    score.notes = {sung(1, 480, 960, "ma"), sung(2, 1440, 1920, "Ba")};
    return authored_track_from_score(score, score::MidiChannel(0));
}

class PlanTrack : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so both packages are installed anew and no
    // test sees another's plugins folder.
    void SetUp() override {
        test::add_language_package(folder_, "lang.vi.test");
        test::add_language_package(folder_, "lang.vi.probe");
    }

    // A helper that returns a value can't use ASSERT, so a failed discovery is recorded as a test
    // failure and an empty nozzle is handed back in its place.
    DravitoNozzle nozzle(const char* id) {
        auto found = DravitoNozzle::discover_with_paths_for_plugin(folder_.paths, id);
        EXPECT_TRUE(found) << found.error().text();
        return found ? std::move(*found) : DravitoNozzle{};
    }

    // The probe with `config` (a JSON object text) as its control values.
    DravitoNozzle probe(const char* config) {
        DravitoNozzle n = nozzle("lang.vi.probe");
        const json values = json::parse(config);
        // Each top-level key becomes one control value. Tests may later overwrite or erase single
        // keys, such as "probe", on the same nozzle to change what the next plan does.
        for (const auto& [key, value] : values.items()) {
            n.config[key] = base::JsonValue{value};
        }
        return n;
    }

    PluginsFolder folder_;
};

// The message of the probe's diagnostic with this code.
json probe_echo(const lp::PhonePlan& plan, const std::string& code) {
    // The probe reports what it was sent as JSON text inside diagnostic messages, so the text is
    // parsed again here. The first match counts; without one the test fails and null is returned,
    // which equals none of the values the tests expect.
    for (const auto& d : plan.diagnostics) {
        if (d.code == code) {
            return json::parse(d.message);
        }
    }
    ADD_FAILURE() << "no diagnostic " << code;
    return nullptr;
}

// Both outcomes become one string, so a plan that succeeds where an error was due shows up as "no
// error" in the comparison.
std::string error_text(const std::expected<lp::PhonePlan, PlanError>& result) {
    return result ? std::string("no error") : result.error().text();
}

TEST_F(PlanTrack, VietnameseModuleEndToEnd) {
    DravitoNozzle n = nozzle("lang.vi.test");
    const lp::AuthoredTrack track = two_note_track();
    auto plan = n.plan_track(track);
    ASSERT_TRUE(plan) << plan.error().text();
    ASSERT_TRUE(plan->validate());
    EXPECT_EQ(plan->trackId, "voice-1");
    std::vector<std::string> phones, owners;
    for (const auto& p : plan->phones) {
        phones.push_back(p.phone);
        owners.push_back(p.ownerId);
    }
    // Each rest yields one pau: before the first note, between the two, and after the last. Owners
    // pair up with the phones: "n" and the note's id for sung phones, a numbered gap for a rest
    // between or before notes, "tail-rest" for the end. timing_edits_from_score looks notes up by
    // the same "n" form.
    EXPECT_EQ(phones, (std::vector<std::string>{"pau", "m", "a", "pau", "b", "a", "pau"}));
    EXPECT_EQ(owners, (std::vector<std::string>{"gap-0", "n1", "n1", "gap-1", "n2", "n2", "tail-rest"}));
    // 480 ticks at 480 ppq and 120 bpm: half a second, in 100 ns units.
    EXPECT_EQ(plan->phones[1].start100ns, 5'000'000);
    // Note 1 ends at tick 960, one second in. Note 2 ends at tick 1920, or 20,000,000 units, so
    // the closing 25,000,000 leaves a tail rest of half a second.
    EXPECT_EQ(plan->phones[2].end100ns, 10'000'000);
    EXPECT_EQ(plan->phones.back().end100ns, 25'000'000);
    // Phone 2 is the "a" of "ma": index 1, counted from zero, among the two phones of note n1.
    EXPECT_EQ(plan->phones[2].sourceIndex, 1u);
    EXPECT_EQ(plan->phones[2].sourceCount, 2u);
    ASSERT_EQ(plan->diagnostics.size(), 1u);
    EXPECT_EQ(plan->diagnostics[0].message, "planned 7 phones");
    // The fields are protocol, module id, module version, bundle hash, selected language and
    // route. The hash is compared with the one in the nozzle's manifest, which ties the plan to
    // the installed package.
    EXPECT_EQ(plan->provenance,
              (lp::ModuleProvenance{
                  "velmora.language/v2", "lang.vi.test", "0.1.0", n.manifest.bundle_hash, "vi", {"vi"}}));
    EXPECT_EQ(n.manifest.bundle_hash.size(), 64u);

    // The module declines other languages: with the nozzle's languages
    // cleared, the route is tried in order.
    n.languages.clear();
    lp::AuthoredTrack english = track;
    english.languageRoute = {"en", "ja"};
    auto declined = n.plan_track(english);
    ASSERT_FALSE(declined);
    EXPECT_EQ(declined.error(), PlanError::unsupported_route("no Dravito module supports route en, ja"));
    EXPECT_EQ(declined.error().text(), "unsupported language route: no Dravito module supports route en, ja");
    english.languageRoute = {"en", "vi"};
    // "en" is declined again, but "vi" follows it in the route, so the plan succeeds. The
    // provenance names the language that was accepted and keeps the whole route that was tried.
    auto second = n.plan_track(english);
    ASSERT_TRUE(second) << second.error().text();
    EXPECT_EQ(second->provenance.selectedLanguage, "vi");
    EXPECT_EQ(second->provenance.route, (std::vector<std::string>{"en", "vi"}));
}

// The module's finalize, asked directly: one row per phone, the edits
// applied, and a score that matches its plan.
TEST_F(PlanTrack, VietnameseModuleFinalizes) {
    DravitoNozzle n = nozzle("lang.vi.test");
    auto plan = n.plan_track(two_note_track());
    ASSERT_TRUE(plan) << plan.error().text();
    // This request goes to the module without passing through plan_track, so the plan has to be
    // turned into a JSON value by hand. The one edit moves the boundary at the start of phone "p2"
    // 20,000 units (2 ms) earlier.
    const plugin_protocol::PluginRequest request{
        .protocol = plugin_protocol::kPluginProtocol,
        .op = plugin_protocol::FinalizeRequest{
            .config = {}, .plan = lp::to_json_value(*plan), .timing_edits = {{"p2", -20'000}}}};
    auto reply = n.invoke_plugin(request);
    ASSERT_TRUE(reply) << reply.error().text();
    const auto* result = std::get_if<plugin_protocol::LanguageResult>(&*reply);
    // Checks in one step that the reply is a language result and that it carries a score, since
    // the next line dereferences both.
    ASSERT_TRUE(result && result->engine_score);
    auto score = base::from_json_value<lp::EngineScore>(result->engine_score->value);
    ASSERT_TRUE(score) << score.error().text();
    // The score must still match the plan it came from although the edit has moved one of its
    // boundaries.
    const auto checked = score->validate_against(*plan);
    EXPECT_TRUE(checked) << checked.error().message();
    ASSERT_EQ(score->rows.size(), plan->phones.size());
    // One edit changes two rows: the end of row 1 and the start of row 2 move together, so the
    // phones still meet without a gap or an overlap.
    EXPECT_EQ(score->rows[1].end100ns, plan->phones[1].end100ns - 20'000);
    EXPECT_EQ(score->rows[2].start100ns, plan->phones[2].start100ns - 20'000);
    ASSERT_TRUE(score->rows[2].contexts);
    EXPECT_TRUE(score->rows[2].contexts->validate());
    // Row 2 is the "a" of "ma", and slot 3 of its p contexts holds that phone.
    EXPECT_EQ(score->rows[2].contexts->p[3], "a");
    EXPECT_EQ(score->rows[2].midi, 62);
}

// Pins down which languages are asked for, and in what order. The nozzle's own languages come
// first and replace the track's route; without them the route is used; without either, "vi" is.
// Candidates are asked one at a time until one isn't declined.
TEST_F(PlanTrack, CandidatesAndRequest) {
    const lp::AuthoredTrack base_track = two_note_track();
    struct Case {
        std::vector<LanguageId> languages;
        std::vector<std::string> route;
        const char* decline;
        std::vector<std::string> asked;
        std::vector<std::string> provenance_route;
    };
    const std::vector<LanguageId> vi{LanguageId::from("vi")};
    // In the fourth case the nozzle has no languages and the route is vi, en. The probe declines
    // vi, so vi and then en are asked, en is selected, and the provenance route keeps both. The
    // fifth case shows that a repeated language is asked again, not merged.
    const Case cases[] = {
        {vi, {"en", "ja"}, "[]", {"vi"}, {"vi"}},
        {{}, {"en", "ja"}, "[]", {"en"}, {"en", "ja"}},
        {{}, {}, "[]", {"vi"}, {"vi"}},
        {{}, {"vi", "en"}, R"(["vi"])", {"vi", "en"}, {"vi", "en"}},
        {{}, {"vi", "vi", "en"}, R"(["vi"])", {"vi", "vi", "en"}, {"vi", "vi", "en"}},
        {{LanguageId::from("ja"), LanguageId::from("en")}, {"vi"}, R"(["ja"])", {"ja", "en"}, {"ja", "en"}},
        // A route of one language: sent as it is when it is the candidate,
        // replaced when the nozzle asks for another.
        {{}, {"en"}, "[]", {"en"}, {"en"}},
        {vi, {"vi"}, "[]", {"vi"}, {"vi"}},
        {vi, {"en"}, "[]", {"vi"}, {"vi"}},
    };
    int session = 0;
    for (const Case& c : cases) {
        // The probe's list of asked languages runs on over the plans of a session, as
        // ErrorRepliesEndAtOnce relies on. A new session name per case keeps earlier cases out of
        // the ASKED list.
        const std::string config =
            R"({"session":"candidates-)" + std::to_string(++session) + R"(","decline":)" + c.decline + "}";
        DravitoNozzle n = probe(config.c_str());
        n.languages = c.languages;
        lp::AuthoredTrack track = base_track;
        track.languageRoute = c.route;
        auto plan = n.plan_track(track);
        ASSERT_TRUE(plan) << plan.error().text();
        EXPECT_EQ(probe_echo(*plan, "ASKED"), json(c.asked)) << config;
        // Asking stops at the first language accepted, so the last one asked is the selected one.
        EXPECT_EQ(plan->provenance.selectedLanguage, c.asked.back()) << config;
        EXPECT_EQ(plan->provenance.route, c.provenance_route) << config;
        // The package saw the track with the one candidate as its route, and
        // the control values as the config.
        json seen = probe_echo(*plan, "TRACK");
        EXPECT_EQ(seen["languageRoute"], json::array({c.asked.back()}));
        EXPECT_EQ(seen["trackId"], "voice-1");
        EXPECT_EQ(seen["notes"].size(), 2u);
        EXPECT_EQ(probe_echo(*plan, "CONFIG"), json::parse(config));
    }
    // No control values: an empty object.
    DravitoNozzle plain = nozzle("lang.vi.probe");
    auto plan = plain.plan_track(base_track);
    ASSERT_TRUE(plan) << plan.error().text();
    EXPECT_EQ(probe_echo(*plan, "CONFIG"), json::object());
}

// Only a decline moves planning on to the next candidate. An error reply ends it, even when the
// route has more languages to offer.
TEST_F(PlanTrack, ErrorRepliesEndAtOnce) {
    DravitoNozzle n = probe(R"({"session":"runtime","probe":"runtime"})");
    n.languages.clear();
    lp::AuthoredTrack track = two_note_track();
    track.languageRoute = {"vi", "en"};
    EXPECT_EQ(error_text(n.plan_track(track)), "language plugin plan: runtime - planner broke on vi");
    // A schema error comes back as a PlanError kind of its own, whereas the runtime error above is
    // reported as text with the plugin's error code.
    n.config["probe"] = base::JsonValue{"schema"};
    auto schema = n.plan_track(track);
    ASSERT_FALSE(schema);
    EXPECT_EQ(schema.error(), PlanError::incompatible_schema("track too new"));
    // "en" was never asked for.
    n.config.erase("probe");
    track.languageRoute = {"ja"};
    auto plan = n.plan_track(track);
    ASSERT_TRUE(plan) << plan.error().text();
    // The session stayed the same through all three plans, so the list holds vi from the runtime
    // error, vi from the schema error and ja from this plan. Had either error fallen through to
    // the next candidate, an "en" would stand among them.
    EXPECT_EQ(probe_echo(*plan, "ASKED"), json::parse(R"(["vi","vi","ja"])"));
}

// The cases follow a reply through its checks: the response must parse and be of the right kind,
// its result must read as a PhonePlan, the plan must validate, and its provenance must fit the
// request. Each stage has its own message, so the text tells which one refused.
TEST_F(PlanTrack, PlansThatAreRefused) {
    const lp::AuthoredTrack track = two_note_track();
    struct Case {
        const char* probe;
        std::string error;
    };
    // Track, protocol, language and route must agree with the request. A differing module identity
    // isn't among these cases: PlansThatAreAccepted has "foreign-module" pass.
    const std::string mismatch = "Dravito phone-plan provenance does not match the request manifest";
    const Case cases[] = {
        {"null", "language plugin plan response omitted its result"},
        {"incomplete", "language plugin plan result: missing field `diagnostics`"},
        {"short-array",
         "language plugin plan result: invalid length 3, expected struct PhonePlan with 6 elements"},
        {"long-array", "language plugin plan result: invalid length 7, expected fewer elements in array"},
        {"text", "language plugin plan result: invalid type: string \"no plan\", expected struct PhonePlan"},
        {"empty", "Dravito phone plan: engine score is empty"},
        {"bad-phoneme", "Dravito phone plan: unsupported engine phoneme `l`"},
        {"foreign-track", mismatch},
        {"foreign-protocol", mismatch},
        {"foreign-language", mismatch},
        {"two-route", mismatch},
        {"describe", "language plugin plan: unexpected response Describe(PluginDescribe {"},
        {"garbage", "plugin response: plugin response JSON: expected value at line 1 column 15"},
    };
    // One nozzle serves all cases, so each expected message also shows that the refusal before it
    // left the client working.
    DravitoNozzle n = nozzle("lang.vi.probe");
    for (const Case& c : cases) {
        n.config["probe"] = base::JsonValue{c.probe};
        const std::string text = error_text(n.plan_track(track));
        // The message goes on with the contents of the describe reply, so only its beginning is
        // compared.
        if (std::string_view(c.probe) == "describe") {
            EXPECT_TRUE(text.starts_with(c.error)) << text;
        } else {
            EXPECT_EQ(text, c.error) << c.probe;
        }
    }
}

// The odd but acceptable replies must give the same phones as a plan made without any "probe"
// value, so that plan is made first as the reference.
TEST_F(PlanTrack, PlansThatAreAccepted) {
    const lp::AuthoredTrack track = two_note_track();
    DravitoNozzle n = nozzle("lang.vi.probe");
    auto reference = n.plan_track(track);
    ASSERT_TRUE(reference) << reference.error().text();
    // The expected provenance is that of the installed package. It holds for "foreign-module" too,
    // so the module identity a reply claims doesn't reach the plan.
    const lp::ModuleProvenance installed{
        "velmora.language/v2", "lang.vi.probe", "0.2.0", n.manifest.bundle_hash, "vi", {"vi"}};
    EXPECT_EQ(reference->provenance, installed);
    for (const char* probe : {"array", "extra-key", "foreign-module", "noise"}) {
        n.config["probe"] = base::JsonValue{probe};
        auto plan = n.plan_track(track);
        ASSERT_TRUE(plan) << probe << ": " << plan.error().text();
        EXPECT_EQ(plan->phones, reference->phones) << probe;
        EXPECT_EQ(plan->provenance, installed) << probe;
        EXPECT_EQ(plan->diagnostics.size(), 3u) << probe; // the reply's own diagnostics are dropped
    }
}

// After each fault the same nozzle must plan normally again, so a handler that loops, runs out of
// memory or returns the wrong type can't spoil later requests.
TEST_F(PlanTrack, HostileHandlersLeaveTheClientUsable) {
    const lp::AuthoredTrack track = two_note_track();
    DravitoNozzle n = nozzle("lang.vi.probe");
    // Runtime errors name the module's entry file, whose path depends on the test's folder, so the
    // prefix is put together here.
    const std::string runtime = "plugin QuickJS runtime (" + n.entry_path + "): ";
    struct Case {
        const char* probe;
        std::string error;
    };
    // Faults surface at two levels. The endless loop and the non-string return are reported by the
    // runtime around the handler, while running out of memory arrives as an exception reply from
    // the plugin.
    const Case cases[] = {
        {"loop", runtime + "finish plugin promise: Exception generated by QuickJS"},
        {"alloc", "language plugin plan: exception - out of memory"},
        {"non-string", runtime + "plugin returned non-string: int"},
    };
    for (const Case& c : cases) {
        n.config["probe"] = base::JsonValue{c.probe};
        EXPECT_EQ(error_text(n.plan_track(track)), c.error) << c.probe;
        // Without the "probe" key the handler behaves normally, so a failure of the next plan can
        // only be left over from the fault.
        n.config.erase("probe");
        auto next = n.plan_track(track);
        EXPECT_TRUE(next) << c.probe << ": " << error_text(next);
    }
}

} // namespace
} // namespace editor::surface::dravito
