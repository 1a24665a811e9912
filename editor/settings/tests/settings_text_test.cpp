/*
 * Checks the text form of the settings record in both directions: the writer against a stored
 * golden text, the reader against a table of accepted and refused inputs, and the two together by
 * a round trip. Reading takes a text and a record of defaults; a field the text names replaces the
 * default, the others keep it. Values that are well-formed but odd, such as NaN or a partial key
 * map, are kept as read, since mending them is the loader's work. The last tests cover equality,
 * on which the others rely, and the names of the inference engines.
 */
#include "editor/settings/settings_text.h"

#include "test_support/build_paths.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace editor::settings {
namespace {

using studio_protocol::InferenceProvider;

using keybinds::KeyAction;
using keybinds::KeyChord;

// The default record of a machine with 4 processors and its data in /data/velmora.
AppSettings fixed_defaults() {
    return AppSettings::defaults_for(4, "/data/velmora");
}

// Splits at line feeds and drops them; a last line without one is still returned, which matters
// because the written text ends in a bare parenthesis.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(SettingsText, DefaultRecordIsTheGoldenText) {
    auto text = write_settings_text(fixed_defaults());
    ASSERT_TRUE(text);
    const std::string golden =
        test_support::read_file(VELMORA_SOURCE_DIR "/editor/settings/tests/data/default_settings.ron");
    // An exact comparison: a change of field order, indentation or number format must come with a
    // new golden file.
    EXPECT_EQ(*text, golden);

    // What the golden text must show, checked on its own.
    EXPECT_TRUE(text->starts_with("(\n  language: english,\n  model_name_mode: romanized,\n"));
    EXPECT_TRUE(text->ends_with("\n  },\n)"));
    EXPECT_NE(text->find("\n  seek_dock_px: 10.0,\n"), std::string::npos);
    EXPECT_NE(text->find("\n  auto_follow_dock: 0.18,\n"), std::string::npos);
    EXPECT_NE(text->find("\n  renderer: Vulkan,\n"), std::string::npos);
    EXPECT_NE(text->find("\n  cpu_workers: 4,\n"), std::string::npos);
    EXPECT_NE(text->find("\n  models_directory: \"/data/velmora/models\",\n"), std::string::npos);
    EXPECT_NE(text->find("\n  runtime_directory: \"/data/velmora/runtimes\",\n"), std::string::npos);
    // The field names in the order written; whole lists are compared below, so an added, dropped
    // or moved field fails the test.
    const std::vector<std::string> fields = {
        "language",
        "model_name_mode",
        "audio_host",
        "audio_device",
        "discord_presence",
        "snap_notes",
        "quantize",
        "seek_dock",
        "seek_dock_px",
        "auto_follow",
        "auto_follow_dock",
        "run_mode",
        "bg_update_fps",
        "custom_frame",
        "renderer",
        "present_mode",
        "max_frame_latency",
        "cpu_workers",
        "timing_provider",
        "pitch_provider",
        "melspec_provider",
        "vocoder_provider",
        "timing_debounce_ms",
        "pitch_debounce_ms",
        "diagnostic_collection",
        "models_directory",
        "default_model_path",
        "default_language_plugin_id",
        "onboarding_seen",
        "runtime_directory",
        "active_runtime",
        "autosave",
        "keybinds",
    };
    std::vector<std::string> top_level;
    std::vector<std::string> entries;
    for (const std::string& line : lines_of(*text)) {
        // A top-level field is indented by exactly two spaces. In "  language: english," the colon
        // is at 10, so substr(2, 8) gives "language". The brace test leaves out the line that
        // closes the key map.
        if (line.starts_with("  ") && line[2] != ' ' && line[2] != '}') {
            top_level.push_back(line.substr(2, line.find(':') - 2));
        } else if (line.starts_with("    ") && line[4] != ' ' && line[4] != ')') {
            // Four spaces mark an entry of the key map. Its chord fields are indented by six and
            // its closing parenthesis is left out above, so what remains must open a chord.
            EXPECT_TRUE(line.ends_with(": (")) << line;
            entries.push_back(line.substr(4, line.find(':') - 4));
        }
    }
    EXPECT_EQ(top_level, fields);
    // Stops the test on a wrong count, since front() and back() need a list that is not empty.
    ASSERT_EQ(entries.size(), 49u);
    EXPECT_EQ(entries.front(), "new");
    EXPECT_EQ(entries.back(), "voice_next");
    // One entry in full, which fixes the order and indentation of the chord's fields.
    EXPECT_NE(
        text->find(
            "    new: (\n      ctrl: true,\n      alt: false,\n      shift: false,\n      key: \"N\",\n    "
            "),\n"),
        std::string::npos);
}

// Every field away from its default, with texts that need escapes.
AppSettings unusual_settings() {
    AppSettings s = fixed_defaults();
    s.language = UiLanguage::Vietnamese;
    s.model_name_mode = ModelNameMode::Localized;
    s.audio_host = "alsa";
    // A quote, a line feed, a backslash and a letter outside ASCII must all survive the round
    // trip.
    s.audio_device = "hw:CARD=PCH,DEV=0 \"front\"\n\\ \u1EBF";
    s.discord_presence = PresenceMode::Silent;
    s.snap_notes = false;
    s.quantize = Quantize::ThirtySecond;
    s.seek_dock = SeekDockMode::Free;
    // 0.1 has no exact binary form, so the text must hold enough digits to give back the same
    // float.
    s.seek_dock_px = 0.1f;
    s.auto_follow = false;
    // The largest finite float: too few digits in the text could round it down or push it out of
    // range.
    s.auto_follow_dock = 3.4028235e38f;
    s.run_mode = RunMode::Continuous;
    // The largest values of both unsigned widths are used, here and for cpu_workers, so a detour
    // through a signed type or a double would show.
    s.bg_update_fps = std::numeric_limits<std::uint32_t>::max();
    s.custom_frame = false;
    s.renderer = RendererPref::OpenGl;
    s.present_mode = PresentModePref::Immediate;
    s.max_frame_latency = 0;
    s.cpu_workers = std::numeric_limits<std::uint64_t>::max();
    s.timing_provider = InferenceProvider::MigraphX;
    s.pitch_provider = InferenceProvider::OpenVinoAuto;
    s.melspec_provider = InferenceProvider::Cuda;
    s.vocoder_provider = InferenceProvider::OpenVinoNpu;
    s.timing_debounce_ms = 0;
    s.pitch_debounce_ms = 1;
    s.diagnostic_collection = false;
    s.models_directory = "/m";
    s.default_model_path = "/voices/alto";
    s.default_language_plugin_id = "velmora.lang.vi";
    s.onboarding_seen = true;
    s.runtime_directory = "/r";
    s.active_runtime = "onnxruntime-cuda";
    s.autosave = false;
    s.keybinds.set(KeyAction::Undo, KeyChord{.ctrl = true, .alt = true, .shift = true, .key = "\"q\""});
    // Key names are not checked against a list of keys when read, so this one must come back as it
    // is.
    s.keybinds.set(KeyAction::Bake, KeyChord{.key = "no such key at all"});
    return s;
}

TEST(SettingsText, WriteThenReadIsTheIdentity) {
    for (const AppSettings& settings : {fixed_defaults(), unusual_settings()}) {
        auto text = write_settings_text(settings);
        ASSERT_TRUE(text);
        EXPECT_FALSE(text->ends_with("\n"));
        // Read against other defaults, so that nothing comes from them.
        auto read = read_settings_text(*text, AppSettings::defaults_for(1, "/elsewhere"));
        ASSERT_TRUE(read) << read.error().text();
        EXPECT_EQ(*read, settings);
    }
}

// Reading a record into the fixed defaults: the field values that matter
// for the case, or the error.
struct ReadCase {
    std::string text;
    bool ok;
    // Why the text is refused, shown in the failure message; left empty for accepted texts.
    std::string what = {};
};

TEST(SettingsText, ReaderTable) {
    // Types and spelling are strict: 4294967295 fits the 32-bit bg_update_fps and 4294967296 does
    // not, and 30.0 is no integer, though 3 is taken for a float. Identifiers are case-sensitive
    // and the style differs between enumerations, so english and Sixteenth are right while English
    // and sixteenth are not. An unknown field is skipped, but its value must still be well-formed.
    // A repeated record or chord field is an error, and a chord needs all four of its fields,
    // whereas the record may leave out any.
    const ReadCase cases[] = {
        {"()", true},
        {"(autosave: false)", true},
        {"AppSettings(autosave: false)", true},
        {"  AppSettings ( autosave : false , ) // trailing comment\n/* and a block */\n", true},
        {"#![enable(implicit_some)] (autosave: false)", true},
        {"Settings(autosave: false)", false, "another type name"},
        {"KeyChord(autosave: false)", false, "another type name"},
        {"(language: English)", false, "capitalised enumeration identifier"},
        {"(language: english)", true},
        {"(snap_notes: 1)", false, "number for a bool"},
        {"(snap_notes: \"true\")", false, "text for a bool"},
        {"(autosave: true, autosave: false)", false, "field twice"},
        {"(autosave: true) stray", false, "stray word after the record"},
        {"(autosave: true) (autosave: false)", false, "a second record"},
        {"(autosave: true", false, "unclosed record"},
        {"", false, "empty text"},
        {"(future_field: [1, {a: (b: Some(2.5))}], autosave: false)", true},
        {"(future_field: [1,, 2], autosave: false)", false, "ill-formed unknown field"},
        {"(bg_update_fps: 4294967295)", true},
        {"(bg_update_fps: 4294967296)", false, "beyond u32"},
        {"(bg_update_fps: -1)", false, "negative unsigned"},
        {"(bg_update_fps: 30.0)", false, "float for an integer"},
        {"(cpu_workers: 18446744073709551615)", true},
        {"(seek_dock_px: 3)", true},
        {"(seek_dock_px: \"3\")", false, "text for a float"},
        {"(audio_host: 5)", false, "number for a text"},
        {"(renderer: OpenGl, present_mode: FifoRelaxed)", true},
        {"(renderer: Glow)", false, "unknown renderer"},
        {"(timing_provider: migraph_x, vocoder_provider: open_vino_gpu)", true},
        {"(timing_provider: migraphx)", false, "engine name is not the identifier"},
        {"(quantize: Sixteenth, seek_dock: Notes, run_mode: Reactive)", true},
        {"(quantize: sixteenth)", false, "lower-case quantize"},
        {"(discord_presence: On)", false, "capitalised presence"},
        {"(model_name_mode: localized, discord_presence: silent)", true},
        {"(keybinds: {})", true},
        {"(keybinds: {nonsense: (ctrl: true, alt: false, shift: false, key: \"N\")})", false,
         "unknown action"},
        {"(keybinds: {\"new\": (ctrl: true, alt: false, shift: false, key: \"N\")})", false, "quoted action"},
        {"(keybinds: {new: (ctrl: true, alt: false, shift: false)})", false, "chord without key"},
        {"(keybinds: {new: (ctrl: true, alt: false, key: \"N\")})", false, "chord without shift"},
        {"(keybinds: {new: (ctrl: true, ctrl: true, alt: false, shift: false, key: \"N\")})", false,
         "chord field twice"},
        {"(keybinds: {new: Chord(ctrl: true, alt: false, shift: false, key: \"N\")})", false,
         "another chord type name"},
        {"(keybinds: {new: KeyChord(key: \"N\", shift: false, alt: false, ctrl: true, note: [1])})", true},
        {"(keybinds: {new: (ctrl: 1, alt: false, shift: false, key: \"N\")})", false, "number for ctrl"},
        {"(keybinds: [])", false, "list for the map"},
    };
    for (const ReadCase& c : cases) {
        auto read = read_settings_text(c.text, fixed_defaults());
        // Only acceptance is checked here; values that were read are compared in
        // AbsentFieldsTakeTheDefaults.
        EXPECT_EQ(read.has_value(), c.ok)
            << c.text << " (" << c.what << ")" << (read ? std::string() : "\n" + read.error().text());
    }
}

TEST(SettingsText, AbsentFieldsTakeTheDefaults) {
    AppSettings defaults = fixed_defaults();
    // The text names two known fields and an unknown one: the integer 3 becomes 3.0f, and `future`
    // leaves no trace in the record.
    auto read = read_settings_text("AppSettings(autosave: false, seek_dock_px: 3, future: 1)", defaults);
    ASSERT_TRUE(read);
    AppSettings expected = defaults;
    expected.autosave = false;
    expected.seek_dock_px = 3.0f;
    EXPECT_EQ(*read, expected);

    // The key map as written: later entries win, missing actions stay absent
    // until the loader completes the map.
    read = read_settings_text("(keybinds: {bake: (ctrl: false, alt: false, shift: false, key: \"B\"), "
                              "voice_next: KeyChord(key: \"Num5\", shift: true, alt: false, ctrl: false), "
                              "bake: (ctrl: true, alt: true, shift: false, key: \"K\")})",
                              defaults);
    ASSERT_TRUE(read);
    // Three entries are written, but bake comes twice, so two actions remain; the other actions of
    // the default map are not merged in.
    EXPECT_EQ(read->keybinds.size(), 2u);
    EXPECT_EQ(*read->keybinds.find(KeyAction::Bake), (KeyChord{.ctrl = true, .alt = true, .key = "K"}));
    EXPECT_EQ(*read->keybinds.find(KeyAction::VoiceNext), (KeyChord{.shift = true, .key = "Num5"}));

    read = read_settings_text("(seek_dock_px: NaN, auto_follow_dock: -inf)", defaults);
    ASSERT_TRUE(read);
    // NaN is unequal even to itself, so EXPECT_EQ would fail here.
    EXPECT_TRUE(std::isnan(read->seek_dock_px));
    EXPECT_EQ(read->auto_follow_dock, -std::numeric_limits<float>::infinity());
}

TEST(SettingsText, EqualityComparesEveryField) {
    const AppSettings a = unusual_settings();
    AppSettings b = a;
    EXPECT_EQ(a, b);
    b.keybinds.set(KeyAction::Voice3, KeyChord{.alt = true, .key = "3 "});
    EXPECT_NE(a, b);
    // Back to an equal record, so that the next difference comes from one field alone.
    b = a;
    b.autosave = true;
    EXPECT_NE(a, b);
    b = a;
    b.audio_device += "x";
    EXPECT_NE(a, b);
    b = a;
    b.seek_dock_px = std::nanf("");
    EXPECT_NE(b, b); // why the loader replaces non-finite values
}

// These names are not the identifiers of the settings text, where MigraphX is written migraph_x
// and migraphx is refused; the two spellings must not be swapped.
TEST(InferenceProvider, EngineNames) {
    const std::pair<InferenceProvider, std::string_view> cases[] = {
        {InferenceProvider::Cpu, "cpu"},
        {InferenceProvider::Cuda, "cuda"},
        {InferenceProvider::Rocm, "rocm"},
        {InferenceProvider::MigraphX, "migraphx"},
        {InferenceProvider::OpenVinoCpu, "openvino_cpu"},
        {InferenceProvider::OpenVinoGpu, "openvino_gpu"},
        {InferenceProvider::OpenVinoNpu, "openvino_npu"},
        {InferenceProvider::OpenVinoAuto, "openvino_auto"},
    };
    for (const auto& [provider, name] : cases) {
        EXPECT_EQ(studio_protocol::provider_row(provider).name, name);
    }
}

} // namespace
} // namespace editor::settings
