// Label export and active-voice planning over real packages: the texts'
// format read back by the engine's own label reader, the context-group
// requirement, and how the active voice finds its package and values.
#include "editor/surface/dravito/dravito_nozzle.h"
#include "editor/surface/dravito/tests/language_packages.h"

#include "engine/score/label_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace editor::surface::dravito {
namespace {

using nlohmann::json;
using plugins::test::PluginsFolder;

score::Note a4_note(std::uint64_t id, std::uint32_t start, std::uint32_t end, const char* lyric,
                    std::uint8_t channel = 0) {
    score::Note n;
    n.id = score::NoteId{id};
    n.start_tick = start;
    n.end_tick = end;
    n.midi = 69;
    n.lyric = lyric;
    n.channel = score::MidiChannel(channel);
    return n;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The data directory of AppPaths::discover() for the length of a test.
class PortableDir {
public:
    explicit PortableDir(const std::filesystem::path& root) {
        ::setenv("VELMORA_PORTABLE_DIR", root.c_str(), 1);
    }
    ~PortableDir() { ::unsetenv("VELMORA_PORTABLE_DIR"); }
};

class LabelExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::add_language_package(folder_, "lang.vi.test");
        test::add_language_package(folder_, "lang.vi.probe");
    }
    DravitoNozzle nozzle(const char* id) {
        auto found = DravitoNozzle::discover_with_paths_for_plugin(folder_.paths, id);
        EXPECT_TRUE(found) << found.error().text();
        return found ? std::move(*found) : DravitoNozzle{};
    }
    PluginsFolder folder_;
};

TEST_F(LabelExportTest, TextsReadBackByTheEngine) {
    score::ScoreDocument score;
    score::Note first = a4_note(1, 0, 480, "ma");
    first.timing_nudge_ticks = -48; // the first row begins before zero
    score.notes = {first, a4_note(2, 480, 960, "ba"), a4_note(3, 1440, 1920, "to")};
    auto labels = nozzle("lang.vi.test").export_labels(score, score::MidiChannel(0));
    ASSERT_TRUE(labels) << labels.error().text();

    const auto mono = lines_of(labels->mono_lab);
    const auto full = lines_of(labels->full_context_lab);
    EXPECT_EQ(labels->row_count, 8u);
    ASSERT_EQ(mono.size(), labels->row_count);
    ASSERT_EQ(full.size(), labels->row_count);
    for (const std::string* text : {&labels->mono_lab, &labels->full_context_lab}) {
        EXPECT_TRUE(text->ends_with("\n") && !text->ends_with("\n\n"));
        EXPECT_EQ(text->find('\r'), std::string::npos);
    }
    EXPECT_EQ(mono[0], "-500000 600000 m"); // a 60 ms onset from -50 ms
    EXPECT_EQ(mono[1].substr(mono[1].rfind(' ')), " a");

    auto read = engine::score::read_label_text(labels->full_context_lab, "export");
    ASSERT_TRUE(read) << read.error().message();
    ASSERT_EQ(read->size(), mono.size());
    for (std::size_t i = 0; i < mono.size(); ++i) {
        std::istringstream columns(mono[i]);
        std::int64_t start = 0;
        std::int64_t end = 0;
        columns >> start >> end;
        EXPECT_EQ((*read)[i].start, start) << i;
        EXPECT_EQ((*read)[i].end, end) << i;
        EXPECT_EQ(full[i].substr(0, full[i].find(' ', full[i].find(' ') + 1)),
                  mono[i].substr(0, mono[i].rfind(' ')))
            << i;
    }
    // The note of a sung row, from the "/E:" group: A4 is MIDI 69.
    EXPECT_EQ((*read)[1].note_midi(), 69);
    EXPECT_EQ(read->back().note_midi(), std::nullopt); // the closing rest
    EXPECT_TRUE(labels->diagnostics.empty());
}

TEST_F(LabelExportTest, EveryRowNeedsItsContexts) {
    score::ScoreDocument score;
    score.notes = {a4_note(1, 480, 960, "ma")};
    DravitoNozzle probe = nozzle("lang.vi.probe");
    for (const char* mode : {"fin-contexts-but-one", "none"}) {
        probe.config["probe"] = base::JsonValue{mode};
        auto labels = probe.export_labels(score, score::MidiChannel(0));
        ASSERT_FALSE(labels) << mode;
        EXPECT_EQ(labels.error(),
                  PlanError::message("Sinsy full-context export requires contexts on every engine row"));
    }
    probe.config["probe"] = base::JsonValue{"fin-contexts"};
    auto labels = probe.export_labels(score, score::MidiChannel(0));
    ASSERT_TRUE(labels) << labels.error().text();
    EXPECT_EQ(labels->row_count, 3u);
    // Every severity, as its message alone.
    ASSERT_EQ(labels->diagnostics.size(), 3u);
    EXPECT_EQ(labels->diagnostics[1], "a warning");
    EXPECT_EQ(labels->diagnostics[2], "an error");
}

TEST_F(LabelExportTest, ActiveVoiceFindsItsPackageAndValues) {
    const PortableDir portable(folder_.paths.data_dir);
    score::ScoreDocument score;
    score.active_channel = score::MidiChannel(2);
    score.notes = {a4_note(1, 480, 960, "ma", 2), a4_note(2, 960, 1440, "ba", 0)};
    score::VocalCast& cast = score.casts[2];

    // A blank id: found by language ("vi": lang.vi.test comes first by order).
    cast.language_plugin_id = " \t\u3000";
    auto by_language = plan_active_voice(score);
    ASSERT_TRUE(by_language) << by_language.error().text();
    EXPECT_EQ(by_language->row_count, 4u); // pau, m, a, tail pau: channel 2 only

    // An id as stored, spaces and all.
    cast.language_plugin_id = " lang.vi.probe";
    auto spaced = plan_active_voice(score);
    ASSERT_FALSE(spaced);
    EXPECT_EQ(spaced.error().text(), "language module missing:  lang.vi.probe");

    // The cast's values for the package become the config.
    cast.language_plugin_id = "lang.vi.probe";
    cast.plugin_parameters["lang.vi.probe"] = {{"probe", base::JsonValue{"fin-contexts"}},
                                               {"level", base::JsonValue{2}}};
    cast.plugin_parameters["lang.vi.test"] = {{"probe", base::JsonValue{"fin-null"}}};
    auto configured = plan_active_voice(score);
    ASSERT_TRUE(configured) << configured.error().text();
    const json request = json::parse(configured->diagnostics.at(0));
    EXPECT_EQ(request["config"], json::parse(R"({"level":2,"probe":"fin-contexts"})"));

    // No values, or an empty object: an empty config (so no contexts here).
    cast.plugin_parameters["lang.vi.probe"].clear();
    auto unconfigured = plan_active_voice(score);
    ASSERT_FALSE(unconfigured);
    EXPECT_EQ(unconfigured.error().text(), "Sinsy full-context export requires contexts on every engine row");

    // Fewer casts than the channel: the first cast, but the active channel's notes.
    score.casts.resize(1);
    score.casts[0].language_plugin_id = "lang.vi.test";
    auto first_cast = plan_active_voice(score);
    ASSERT_TRUE(first_cast) << first_cast.error().text();
    EXPECT_EQ(first_cast->row_count, 4u);
    EXPECT_EQ(first_cast->mono_lab, by_language->mono_lab);
}

} // namespace
} // namespace editor::surface::dravito
