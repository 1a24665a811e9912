// The settings dialog in a headless toolkit context: categories, footer,
// pages and the key-binding editor driven with the pointer and keys; the
// drawn text read from the toolkit's text log.
#include "editor/ui/foundation/context_memory.h"
#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/foundation/translate.h"
#include "editor/ui/shell/settings/keybind_editor.h"
#include "editor/ui/shell/settings/settings_dialog.h"
#include "editor/ui/shell/settings/settings_page_sources.h"
#include "editor/ui/test_support/imgui_harness.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

namespace editor::ui {
namespace {

using keybinds::KeyAction;
using keybinds::KeyChord;
using keybinds::LogicalKey;
using IdPart = std::variant<int, std::string_view>;

// ImGui builds a child window's name from its parent's name, its own and an id, so tests search
// for a known part. The first match in the context's list is returned, or null when there is none.
ImGuiWindow* window_named_like(std::string_view part) {
    for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
        if (std::string_view(window->Name).find(part) != std::string_view::npos) {
            return window;
        }
    }
    return nullptr;
}

// Repeats the way ImGui makes item ids: the window's id is the first seed, and each part is hashed
// with the result so far. A path of {1, "Amber"} thus matches PushID(1) followed by an item
// labelled "Amber".
ImGuiID id_in(const ImGuiWindow* window, std::initializer_list<IdPart> path) {
    ImGuiID seed = window->ID;
    for (const IdPart& part : path) {
        if (const int* number = std::get_if<int>(&part)) {
            // An int is hashed by its bytes, as PushID(int) does. Hashing it as text would give a
            // different id.
            seed = ImHashData(number, sizeof *number, seed);
        } else {
            const std::string_view text = std::get<std::string_view>(part);
            seed = ImHashStr(text.data(), text.size(), seed);
        }
    }
    return seed;
}

// Holds what the application would keep between frames: the settings, the open flags, the lists
// and the document. A test changes these fields, runs frames through the harness, and then reads
// the settings, `last` or `drawn`.
struct SettingsDialog : ::testing::Test {
    test_support::ImGuiHarness ui;
    settings::AppSettings settings;
    bool open = true;
    bool runtime_open = false;
    bool wizard_open = false;
    std::vector<CatalogueVoice> voices;
    std::vector<std::pair<std::string, std::string>> languages;
    std::vector<std::string> audio_hosts;
    score::ScoreDocument document;
    SettingsDialogRequests last;
    // The text of the latest frame run through frame(). After a field is changed it is out of date
    // until the next frame.
    std::string drawn;

    // The page data is built anew in each frame, so a test can change the fixture's lists between
    // frames.
    void body(const ui::FrameInput& input) {
        SettingsPageData data;
        data.runtime_dialog_open = &runtime_open;
        data.setup_wizard_open = &wizard_open;
        data.voices = voices;
        data.language_choices = languages;
        data.audio_hosts = audio_hosts;
        data.runtime_for_providers = runtime_for_provider_names;
        data.document = &document;
        data.project_stem_name = "Song";
        data.input = &input;
        // Cleared before the open test, so a closed dialog leaves no requests from an earlier
        // frame behind.
        last = {};
        if (open) {
            // The snapshot is taken from the settings as they are just before the call, so changes
            // a test made earlier do not count as graphics changes.
            last = show_settings_dialog(settings, open, graphics_snapshot(settings), data);
        }
    }
    std::function<void(const ui::FrameInput&)> frame_body() {
        return [this](const ui::FrameInput& input) { body(input); };
    }
    void frame() {
        ui.frame(frame_body());
        drawn = ui.drawn_text();
    }
    // Where `text` (spaces left out, as drawn text has none) is drawn.
    static std::size_t find_in(const std::string& where, std::string_view text, std::size_t from = 0) {
        std::string bare;
        for (const char c : text) {
            if (c != ' ') {
                bare += c;
            }
        }
        // Gives npos when the text is absent. An empty text would be found at `from`, so checking
        // for one proves nothing.
        return where.find(bare, from);
    }
    std::size_t shown_at(std::string_view text) const { return find_in(drawn, text); }
    // Runs frames until the queued input is used up, keeping the requests
    // of the frame that had any.
    SettingsDialogRequests settle() {
        // A click takes more than one frame, and `last` is overwritten in each. The flags are
        // therefore gathered with OR, and of several templates the newest is kept.
        SettingsDialogRequests seen;
        // The body runs before the test, so at least one frame is drawn even with no input
        // waiting.
        do {
            frame();
            seen.close |= last.close;
            seen.save |= last.save;
            if (last.stem_template) {
                seen.stem_template = last.stem_template;
            }
        } while (ui.has_pending_input());
        // One more frame, so `drawn` shows the state the input led to. The requests of this frame
        // are not gathered.
        frame();
        return seen;
    }
    // Follows the language the settings have at the call, so a looked-up label matches the one the
    // dialog draws.
    std::string tr(std::string_view id) const { return ui::foundation::tr_id(settings.language, id); }
    // ImGui takes the id from the part starting at "###", so the window is found whatever title
    // stands before it.
    ImGuiWindow* dialog() { return ImGui::FindWindowByName("###velmora_settings"); }
    ImGuiWindow* page() { return window_named_like("/settings_right_pane_scroll"); }

    // Finds the item by its id path, clicks it and runs frames until the input is used up. A
    // missing window or item is recorded as a failure and gives empty requests, so the test goes
    // on without touching a null pointer.
    SettingsDialogRequests click_in(ImGuiWindow* window, std::initializer_list<IdPart> path) {
        EXPECT_NE(window, nullptr);
        if (window == nullptr) {
            return {};
        }
        // Copied because find_item gets the frame body to run; the name then does not depend on
        // the window it was read from.
        const std::string name = window->Name;
        const auto at = ui.find_item(name.c_str(), id_in(window, path), frame_body());
        EXPECT_TRUE(at) << "no item in " << name;
        if (!at) {
            return {};
        }
        ui.click(at->first, at->second);
        return settle();
    }
    // The first frame makes sure the category list exists to be searched. The "##cat" suffix is
    // not displayed but is part of the hashed label, so it has to be given here too.
    void choose_category(std::string_view label_id) {
        frame();
        click_in(window_named_like("/settings_categories"), {tr(label_id) + "##cat"});
    }
};

// Values of 100 MB in the settings file (the audio host and device on the
// General page, the default language package on Defaults): each page's boxes
// show the start of each (the whole ones ended the program).
TEST_F(SettingsDialog, ValuesOf100MbAreDrawnBounded) {
    // A different letter fills each value, so counting a letter in the drawn text tells which
    // value it came from.
    settings.audio_host = std::string(100'000'000, 'H');
    settings.audio_device = std::string(100'000'000, 'D');
    settings.default_language_plugin_id = std::string(100'000'000, 'P');
    // The list must not be empty, or the General page would stop at its warning and draw neither
    // box. Holding the long host as well makes it a listed choice.
    audio_hosts = {"default", settings.audio_host};
    const auto count = [&](char c) {
        return static_cast<std::size_t>(std::count(drawn.begin(), drawn.end(), c));
    };
    const auto expect_bounded = [&](char c) {
        // More than ten shows that the value is drawn at all, beyond the odd capital in a label.
        // The next check sets the upper limit. A failure prints just the first 300 bytes of the
        // drawn text.
        EXPECT_GT(count(c), 10u) << c << ": " << drawn.substr(0, 300);
        EXPECT_LE(count(c), foundation::kMaxDrawnTextBytes) << c;
    };
    frame();
    frame();
    expect_bounded('H');
    expect_bounded('D');
    choose_category("settings-category-defaults");
    expect_bounded('P');
    // The limit applies to drawing alone: the stored values must keep their full length.
    EXPECT_EQ(settings.audio_host.size(), 100'000'000u);
    EXPECT_EQ(settings.default_language_plugin_id.size(), 100'000'000u);
}

TEST_F(SettingsDialog, TheCategoryLastShownStaysAcrossCloseAndReopen) {
    frame();
    EXPECT_EQ(current_settings_category(), SettingsCategory::General);
    EXPECT_NE(shown_at(tr("settings-run-mode")), std::string::npos);
    choose_category("settings-category-editor");
    EXPECT_EQ(current_settings_category(), SettingsCategory::Editor);
    EXPECT_NE(shown_at(tr("settings-snap-notes")), std::string::npos);

    // The title bar's close button: no save.
    const ImGuiWindow* window = dialog();
    // The close button sits in the top right corner of the title bar. With a bar 20 high, the
    // click lands 10 left of the right edge and 10 below the top.
    const float title = window->TitleBarHeight();
    ui.click(window->Pos.x + window->Size.x - title * 0.5f, window->Pos.y + title * 0.5f);
    const SettingsDialogRequests closed = settle();
    // This way of closing clears `open` directly and makes no request, unlike the footer's close
    // button.
    EXPECT_FALSE(open);
    EXPECT_FALSE(closed.save);
    EXPECT_FALSE(closed.close);

    // Reopened in the same ImGui context, which is where the category was remembered.
    open = true;
    frame();
    EXPECT_EQ(current_settings_category(), SettingsCategory::Editor);
    EXPECT_NE(shown_at(tr("settings-snap-notes")), std::string::npos);
}

TEST(SettingsDialogRestart, ANewContextStartsOnGeneral) {
    {
        // The inner scope ends the first context before the second is made. What was stored in the
        // first must not show up in the second.
        test_support::ImGuiHarness first;
        first.frame([](const ui::FrameInput&) { store_settings_category(SettingsCategory::Keybinds); });
    }
    test_support::ImGuiHarness second;
    second.frame(
        [](const ui::FrameInput&) { EXPECT_EQ(current_settings_category(), SettingsCategory::General); });
}

TEST_F(SettingsDialog, CloseAndSaveRequestASaveAndAutosaveReplacesTheButton) {
    // With autosave off the footer has a save button, which the click below needs.
    settings.autosave = false;
    frame();
    EXPECT_EQ(shown_at(tr("settings-autosave-on")), std::string::npos);
    const auto saved = click_in(dialog(), {tr("action-save")});
    // Saving leaves the dialog open; it asks for the save alone.
    EXPECT_TRUE(saved.save);
    EXPECT_FALSE(saved.close);
    EXPECT_TRUE(open);

    const auto closed = click_in(dialog(), {tr("action-close")});
    // The close button asks for both, so closing by the footer does not lose changes when autosave
    // is off.
    EXPECT_TRUE(closed.save);
    EXPECT_TRUE(closed.close);

    settings.autosave = true;
    // Set again so that the next frame draws the dialog.
    open = true;
    frame();
    EXPECT_NE(shown_at(tr("settings-autosave-on")), std::string::npos);
}

TEST_F(SettingsDialog, ResetToDefaultsReplacesEverythingAndRequestsASave) {
    settings.autosave = false;
    // The changes differ in kind: a flag, an enum and a key binding. A reset that missed one of
    // these parts would fail the comparison at the end.
    settings.language = settings::UiLanguage::Vietnamese;
    settings.keybinds.set(KeyAction::Save, KeyChord{true, false, true, "K"});
    frame();
    // The label is looked up while the language is still Vietnamese, as the button is drawn in
    // that language until the click takes effect.
    const auto reset = click_in(dialog(), {tr("settings-reset-defaults")});
    EXPECT_TRUE(reset.save);
    EXPECT_EQ(settings, settings::AppSettings::defaults());
}

TEST_F(SettingsDialog, AGraphicsChangeShowsTheRestartNoteInItsFrame) {
    const std::string note = tr("settings-graphics-restart-required");
    frame();
    EXPECT_EQ(shown_at(note), std::string::npos);
    // Bypasses body(), which would take the snapshot from the settings themselves and so find no
    // difference. Here the earlier latency is set to 3, and the test relies on the settings
    // holding another value.
    ui.frame([&](const ui::FrameInput& input) {
        GraphicsSnapshot before = graphics_snapshot(settings);
        before.max_frame_latency = 3;
        SettingsPageData data;
        data.input = &input;
        show_settings_dialog(settings, open, before, data);
    });
    // Read by hand, because the frame did not go through frame().
    drawn = ui.drawn_text();
    EXPECT_NE(shown_at(note), std::string::npos);
}

// One mix of providers with the expected results. The stages stand in the order timing, pitch,
// mel, vocoder, and an empty optional means that the stages do not agree.
struct ProviderCase {
    const char* name;
    std::array<studio_protocol::InferenceProvider, 4> stages;
    std::optional<studio_protocol::ProviderFamily> family;
    std::optional<studio_protocol::InferenceProvider> common;
    std::vector<studio_protocol::InferenceProvider> offered;
    std::string runtime_text;
};

TEST(ProviderFamilies, DerivedFamilyCommonProviderOfferAndRuntimeLine) {
    using P = studio_protocol::InferenceProvider;
    const auto catalog = runtime::parse_runtime_catalog(runtime::builtin_runtime_catalog_text());
    // Must stop the test, because the catalogue is dereferenced on the next line.
    ASSERT_TRUE(catalog) << catalog.error();
    const std::vector<HostRuntime> hosts = host_runtime_choices(*catalog);
    // Builds the expected line from the host list, so the table does not repeat the component
    // names. An unknown id records a failure instead of quietly expecting an empty text.
    const auto component_of = [&](std::string_view id) {
        for (const HostRuntime& host : hosts) {
            if (host.id == id) {
                return fmt::format("{} ({})", host.id, host.component);
            }
        }
        ADD_FAILURE() << "no host runtime " << id;
        return std::string();
    };
    const std::vector<P> all = {P::Cpu,         P::Cuda,        P::Rocm,        P::MigraphX,
                                P::OpenVinoCpu, P::OpenVinoGpu, P::OpenVinoNpu, P::OpenVinoAuto};
    // CPU stages do not break a family, so one Cuda stage makes the mix Cuda, but there is no
    // common provider. Cuda with OpenVINO has no family, so all eight providers are offered. Rocm
    // with MIGraphX shows that a family does not ensure a runtime: the two belong to one family,
    // yet the line is "---".
    const ProviderCase cases[] = {
        {"all on cpu",
         {P::Cpu, P::Cpu, P::Cpu, P::Cpu},
         studio_protocol::ProviderFamily::Cpu,
         P::Cpu,
         {P::Cpu},
         component_of("onnxruntime")},
        {"timing on cuda",
         {P::Cuda, P::Cpu, P::Cpu, P::Cpu},
         studio_protocol::ProviderFamily::Cuda,
         std::nullopt,
         {P::Cpu, P::Cuda},
         component_of("onnxruntime-gpu")},
        {"cuda with openvino",
         {P::Cuda, P::OpenVinoGpu, P::Cpu, P::Cpu},
         std::nullopt,
         std::nullopt,
         all,
         "---"},
        {"rocm with migraphx",
         {P::Rocm, P::MigraphX, P::Cpu, P::Cpu},
         studio_protocol::ProviderFamily::Rocm,
         std::nullopt,
         {P::Cpu, P::MigraphX, P::Rocm},
         "---"},
        {"all on openvino auto",
         {P::OpenVinoAuto, P::OpenVinoAuto, P::OpenVinoAuto, P::OpenVinoAuto},
         studio_protocol::ProviderFamily::OpenVino,
         P::OpenVinoAuto,
         {P::Cpu, P::OpenVinoCpu, P::OpenVinoGpu, P::OpenVinoNpu, P::OpenVinoAuto},
         component_of("onnxruntime-openvino")},
    };
    for (const ProviderCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(settings::derive_family(c.stages), c.family);
        EXPECT_EQ(settings::common_provider(c.stages), c.common);
        const auto offered = settings::offered_providers(settings::derive_family(c.stages));
        // Compared as vectors, so the order of the offered providers is checked as well as their
        // choice.
        EXPECT_EQ(std::vector<P>(offered.begin(), offered.end()), c.offered);
        settings::AppSettings settings;
        settings.timing_provider = c.stages[0];
        settings.pitch_provider = c.stages[1];
        settings.melspec_provider = c.stages[2];
        settings.vocoder_provider = c.stages[3];
        EXPECT_EQ(settings_runtime_text(settings, hosts, runtime_for_provider_names), c.runtime_text);
    }
    // A runtime id the host catalogue lacks is shown bare.
    EXPECT_EQ(settings_runtime_text(settings::AppSettings{}, {}, runtime_for_provider_names), "onnxruntime");
    // Each family's provider: Rocm gives migraph_x, OpenVino the automatic one.
    EXPECT_EQ(settings::family_provider(studio_protocol::ProviderFamily::Rocm), P::MigraphX);
    EXPECT_EQ(settings::family_provider(studio_protocol::ProviderFamily::OpenVino), P::OpenVinoAuto);
    EXPECT_EQ(settings::family_provider(studio_protocol::ProviderFamily::Cuda), P::Cuda);
    EXPECT_EQ(settings::family_provider(studio_protocol::ProviderFamily::Cpu), P::Cpu);
}

TEST_F(SettingsDialog, PickingTheShownFamilyStillSetsEveryStage) {
    // One Cuda stage is enough for the family box to show Cuda while the other stages still
    // differ. Picking the shown family must then change them.
    settings.timing_provider = studio_protocol::InferenceProvider::Cuda;
    store_settings_category(SettingsCategory::Synthesis);
    frame();
    const std::string family_label = tr("settings-acceleration-family");
    // The path starts with the category's number, because the page's items are drawn under that
    // id.
    click_in(page(), {static_cast<int>(SettingsCategory::Synthesis), family_label});
    // ImGui names combo popups by their depth, so one opened from a plain window is number 00.
    ImGuiWindow* popup = window_named_like("##Combo_00");
    ASSERT_NE(popup, nullptr);
    // The rows of the family list are identified by the family's integer and then their label.
    click_in(popup,
             {static_cast<int>(studio_protocol::ProviderFamily::Cuda), tr("settings-acceleration-nvidia")});
    EXPECT_EQ(
        settings::stage_providers(settings),
        (std::array{studio_protocol::InferenceProvider::Cuda, studio_protocol::InferenceProvider::Cuda,
                    studio_protocol::InferenceProvider::Cuda, studio_protocol::InferenceProvider::Cuda}));

    // The install button opens the runtime dialog; the setup button the wizard.
    click_in(page(), {static_cast<int>(SettingsCategory::Synthesis), tr("settings-install-runtime")});
    // The click works only if the button is enabled, so this also shows that four Cuda stages have
    // a runtime.
    EXPECT_TRUE(runtime_open);
    click_in(page(), {static_cast<int>(SettingsCategory::Synthesis), tr("action-setup")});
    EXPECT_TRUE(wizard_open);
}

// Writes a small model folder: an info.toml with the version, and four part files of one byte. The
// version is what the test varies to get a model that does not count as installed.
void install_model(const std::filesystem::path& folder, std::string_view version) {
    std::filesystem::create_directories(folder);
    test_support::write_file(folder / "info.toml", fmt::format("version = \"{}\"\n", version));
    for (const char* part : {"t.bin", "p.bin", "s.bin", "v.bin"}) {
        test_support::write_file(folder / part, "x");
    }
}

TEST_F(SettingsDialog, TheDefaultVoiceListsInstalledModelsAndNamesTheCurrentPath) {
    test_support::TempDir models("velmora-models");
    // AMBER has a display name and BASALT has none, so both ways of naming a voice in the
    // localized mode are covered.
    const auto catalog = models::parse_model_catalog(
        "format = 1\nlicenses = []\n"
        "[[models]]\nid = \"AMBER\"\nname = \"Amber\"\ndisplay_name = \"Hổ phách\"\nversion = \"1.0.0\"\n"
        "archive_url = \"\"\nlicenses = []\n"
        "[[models]]\nid = \"BASALT\"\nname = \"Basalt\"\nversion = \"2.0.0\"\narchive_url = \"\"\nlicenses = "
        "[]\n");
    ASSERT_TRUE(catalog) << catalog.error();
    install_model(models.path() / "AMBER", "1.0.0");
    install_model(models.path() / "BASALT", "1.9.0"); // another version: not complete
    voices = catalogue_voices(*catalog, models.path());
    // Must stop the test, because the two elements are read by index next.
    ASSERT_EQ(voices.size(), 2u);
    EXPECT_EQ(voices[0].installed, models.path() / "AMBER");
    EXPECT_FALSE(voices[1].installed);

    store_settings_category(SettingsCategory::Defaults);
    struct Case {
        std::string path;
        settings::ModelNameMode mode;
        std::string shown;
    };
    // Blank means automatic. The id is found whatever the letter case and with a trailing slash.
    // BASALT has no display name, so its plain name shows in the localized mode, and it is named
    // although it is not installed. GRANITE is not in the catalogue, so the last part of the path
    // is shown.
    const Case cases[] = {
        {"   ", settings::ModelNameMode::Romanized, tr("settings-automatic")},
        {"/voices/amber", settings::ModelNameMode::Romanized, "Amber"},
        {"/voices/Amber/", settings::ModelNameMode::Localized, "Hổ phách"},
        {"/voices/basalt", settings::ModelNameMode::Localized, "Basalt"},
        {"/voices/GRANITE", settings::ModelNameMode::Romanized, "GRANITE"},
    };
    const std::string label = tr("settings-default-voice");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        settings.default_model_path = c.path;
        settings.model_name_mode = c.mode;
        frame();
        // The list is closed here, so the text found is that of the closed box.
        EXPECT_NE(shown_at(c.shown), std::string::npos) << drawn;
    }

    // The list: automatic, then the installed model only.
    settings.model_name_mode = settings::ModelNameMode::Romanized;
    click_in(page(), {static_cast<int>(SettingsCategory::Defaults), label});
    ImGuiWindow* popup = window_named_like("##Combo_00");
    ASSERT_NE(popup, nullptr);
    EXPECT_NE(shown_at("Amber"), std::string::npos);
    // The last case left the path at GRANITE, so the closed box names neither voice. Both checks
    // therefore speak of the open list.
    EXPECT_EQ(shown_at("Basalt"), std::string::npos);
    // Row 0 is the automatic entry, so the one installed voice has the index 1.
    click_in(popup, {1, "Amber"});
    EXPECT_EQ(settings.default_model_path, settings::path_text(models.path() / "AMBER"));
}

TEST(KeyCapture, TheNewestNamedPressBindsAndEscCancels) {
    using E = keybinds::KeyEvent;
    const keybinds::KeyModifiers ctrl_shift{false, true, true, false, true};
    // Sets the fourth flag alone. The capture must turn it into the chord's Ctrl flag, the same
    // one that ctrl_shift leads to.
    const keybinds::KeyModifiers command{false, false, false, true, false};
    struct Case {
        const char* name;
        // The parts of an event are the key, whether it is pressed, whether it is a repeat, and
        // the modifiers.
        std::vector<E> events;
        ChordCapture::Outcome outcome;
        KeyChord chord;
    };
    using O = editor::ui::ChordCapture::Outcome;
    // Escape cancels even with modifiers held and after another press. Of two presses the later
    // binds, but a later release is passed over, so B binds and not C. A key without a name leaves
    // the capture waiting, as no events do.
    const Case cases[] = {
        {"nothing", {}, O::Waiting, {}},
        {"ctrl+shift+k", {{LogicalKey::K, true, false, ctrl_shift}}, O::Bound, {true, false, true, "K"}},
        {"command counts as ctrl",
         {{LogicalKey::K, true, false, command}},
         O::Bound,
         {true, false, false, "K"}},
        {"esc with modifiers",
         {{LogicalKey::A, true, false, {}}, {LogicalKey::Escape, true, false, ctrl_shift}},
         O::Cancelled,
         {}},
        {"newest of two presses",
         {{LogicalKey::A, true, false, {}}, {LogicalKey::F5, true, false, {}}},
         O::Bound,
         {false, false, false, "F5"}},
        {"a release is no press",
         {{LogicalKey::B, true, false, {}}, {LogicalKey::C, false, false, {}}},
         O::Bound,
         {false, false, false, "B"}},
        {"repeats count", {{LogicalKey::D, true, true, {}}}, O::Bound, {false, false, false, "D"}},
        {"a key without a name", {{LogicalKey::Semicolon, true, false, {}}}, O::Waiting, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto capture = capture_chord(c.events);
        EXPECT_EQ(capture.outcome, c.outcome);
        // The chord has a meaning just when one was bound; the other cases leave theirs empty.
        if (c.outcome == O::Bound) {
            EXPECT_EQ(capture.chord, c.chord);
        }
    }
}

TEST(KeybindLabels, IdsFollowTheIdentifiersAndGroups) {
    // An identifier is split into lower-case words joined by hyphens, and a number is one word:
    // Voice10 gives "voice-10", not "voice-1-0".
    EXPECT_EQ(keybind_action_label_id(KeyAction::SaveAs), "keybind-action-save-as");
    EXPECT_EQ(keybind_action_label_id(KeyAction::Voice1), "keybind-action-voice-1");
    EXPECT_EQ(keybind_action_label_id(KeyAction::Voice10), "keybind-action-voice-10");
    EXPECT_EQ(keybind_action_label_id(KeyAction::VoicePrev), "keybind-action-voice-prev");
    EXPECT_EQ(keybind_action_label_id(KeyAction::ToolSplit), "keybind-action-tool-split");
    // Every label and group heading has an English text.
    for (const KeyAction action : keybinds::kAllKeyActions) {
        const std::string id = keybind_action_label_id(action);
        // An id that comes back unchanged is taken as having no text, so a new action without a
        // label or group heading fails here.
        EXPECT_NE(ui::foundation::tr_id(settings::UiLanguage::English, id), id);
        const std::string group(keybind_group_id(action));
        EXPECT_NE(ui::foundation::tr_id(settings::UiLanguage::English, group), group);
    }
    EXPECT_EQ(keybind_group_id(KeyAction::Quit), "keybind-group-file");
    EXPECT_EQ(keybind_group_id(KeyAction::Undo), "keybind-group-edit");
    EXPECT_EQ(keybind_group_id(KeyAction::DebugToggle), "keybind-group-view");
    EXPECT_EQ(keybind_group_id(KeyAction::Voice1), "keybind-group-voice");
}

// Runs the same dialog, opened on the key-binding page, with helpers to start a capture and to
// type a key.
struct KeybindPage : SettingsDialog {
    // The fixture's harness is already built at this point, so there is a context to store the
    // category in before the first frame.
    void SetUp() override { store_settings_category(SettingsCategory::Keybinds); }
    // The button's visible text changes with the chord and while a key is awaited. Its id comes
    // from "###chord" alone, within the action's number, so the same path works in both states.
    void click_chord(KeyAction action) {
        frame();
        click_in(page(),
                 {static_cast<int>(SettingsCategory::Keybinds), static_cast<int>(action), "###chord"});
    }
    void press(LogicalKey key, keybinds::KeyModifiers modifiers = {}) {
        // The press and its release are both queued, so no key stays held down for the next step
        // of a test.
        ui.push(ui::KeyStroke{key, 0, 0, true, false, modifiers});
        ui.push(ui::KeyStroke{key, 0, 0, false, false, modifiers});
        settle();
    }
};

TEST_F(KeybindPage, ACapturedChordReplacesTheActionsChordAndDuplicatesStay) {
    click_chord(KeyAction::Save);
    EXPECT_EQ(awaited_key_action(), KeyAction::Save);
    EXPECT_NE(shown_at(tr("settings-keybinds-press-key")), std::string::npos);
    press(LogicalKey::K, {false, true, true, false, true});
    // Binding ends the capture, so a further key press would not change the chord again.
    EXPECT_FALSE(awaited_key_action());
    EXPECT_EQ(settings.keybinds.label(KeyAction::Save), "Ctrl+Shift+K");
    EXPECT_NE(shown_at("Ctrl+Shift+K"), std::string::npos);

    // The chord of another action: both keep it.
    const KeyChord open_chord = *settings.keybinds.find(KeyAction::Open);
    click_chord(KeyAction::New);
    // Types Ctrl+O, which the test expects to be the chord Open already has. Binding it to New
    // must not take it from Open.
    press(LogicalKey::O, {false, true, false, false, true});
    EXPECT_EQ(*settings.keybinds.find(KeyAction::New), open_chord);
    EXPECT_EQ(*settings.keybinds.find(KeyAction::Open), open_chord);
}

TEST_F(KeybindPage, EscAndModifiersAloneLeaveTheChord) {
    const KeyChord before = *settings.keybinds.find(KeyAction::Undo);
    click_chord(KeyAction::Undo);
    // A modifier alone reaches the page as no named key at all.
    ui.push(ui::KeyStroke{std::nullopt, 0, 0, true, false, {false, true, false, false, true}});
    settle();
    // Holding a modifier must not end the wait, or a chord such as Ctrl+K could not be entered.
    EXPECT_EQ(awaited_key_action(), KeyAction::Undo);
    press(LogicalKey::Escape);
    EXPECT_FALSE(awaited_key_action());
    // Escape ends the wait without being bound and without clearing the old chord.
    EXPECT_EQ(*settings.keybinds.find(KeyAction::Undo), before);

    // A second click on the awaited button cancels; another button moves
    // the capture.
    click_chord(KeyAction::Undo);
    click_chord(KeyAction::Undo);
    EXPECT_FALSE(awaited_key_action());
    click_chord(KeyAction::Undo);
    click_chord(KeyAction::Redo);
    // One action is awaited at a time: the click on Redo takes over from Undo without a cancel in
    // between.
    EXPECT_EQ(awaited_key_action(), KeyAction::Redo);
}

TEST_F(KeybindPage, ResetAndResetAllRestoreTheDefaults) {
    // Two actions are changed so that resetting one can be told from resetting all.
    settings.keybinds.set(KeyAction::Save, KeyChord{false, true, false, "F9"});
    settings.keybinds.set(KeyAction::Bake, KeyChord{false, true, false, "F8"});
    frame();
    click_in(page(), {static_cast<int>(SettingsCategory::Keybinds), static_cast<int>(KeyAction::Save),
                      tr("action-reset")});
    EXPECT_EQ(*settings.keybinds.find(KeyAction::Save), *keybinds::Keymap::defaults().find(KeyAction::Save));
    // Bake still has its changed chord, which shows that the reset reached Save alone.
    EXPECT_NE(settings.keybinds, keybinds::Keymap::defaults());
    // Starts a capture so that the last check can show that resetting all also ends it.
    click_chord(KeyAction::Quit);
    // This path has no action number, as the button belongs to the page and not to one action's
    // row.
    click_in(page(), {static_cast<int>(SettingsCategory::Keybinds), tr("settings-keybinds-reset-all")});
    EXPECT_EQ(settings.keybinds, keybinds::Keymap::defaults());
    EXPECT_FALSE(awaited_key_action());
}

} // namespace
} // namespace editor::ui
