// The model dialog: its view over real model folders (complete, partial,
// another version, missing) and its reducer over tables of clicks, boxes,
// busy flags and directories; then the window in a headless toolkit
// context: its identity and size, the list, the boxes, the buttons and a
// licence link clicked with a recording "xdg-open" on PATH.
#include "editor/ui/install_dialogs/model_dialog.h"

#include "editor/ui/foundation/translate.h"
#include "editor/ui/install_dialogs/tests/dialog_catalog_fixture.h"
#include "editor/ui/test_support/imgui_harness.h"
#include "test_support/file_writes.h"
#include "test_support/recording_program.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>
#include <vector>

namespace editor::ui {
namespace {

namespace fs = std::filesystem;
using editor::ui::FrameInput;
using settings::ModelNameMode;
using settings::UiLanguage;
using test::dialog_catalog;
using test::write_dialog_model;

// Positions of the models in the fixture's catalogue text, counted from 0 in the order of its
// [[models]] blocks. Inserting or moving a block there shifts these numbers, and the tests would
// then look at the wrong model.
constexpr std::size_t kMiral = 0;
constexpr std::size_t kNova = 1;
constexpr std::size_t kTone = 2;
constexpr std::size_t kKai = 3;

// The view of `index` over the folder `models`, the dialog's own inspection.
ModelDialogView view_of(const models::ModelCatalog& catalog, const ModelDialogState& state,
                        const ModelDialogInputs& inputs) {
    // at() throws for an index beyond the list, so a state with a stale index has to go through
    // view_of_clamped instead.
    const models::ModelMetadata& model = catalog.models.at(state.index);
    // A blank directory yields no folder. The default InstalledModel then stands in, so nothing on
    // disk is looked at.
    const auto folder = model_dialog_folder(inputs.models_directory, model);
    return model_dialog_view(UiLanguage::English, catalog, state, inputs,
                             folder ? models::inspect_model_path(*folder) : models::InstalledModel{});
}

// The same for an index beyond the list, inspected as the view shows it.
ModelDialogView view_of_clamped(const models::ModelCatalog& catalog, const ModelDialogState& state,
                                const ModelDialogInputs& inputs) {
    // Works on a copy, so the caller's state keeps its out-of-range index and the reducer called
    // afterwards still has to cope with it.
    ModelDialogState shown = state;
    // Needs a catalogue with at least one model, since size() - 1 would wrap round for an empty
    // one. With the fixture's four models an index of 9 becomes min(9, 3) = 3, which is KAI.
    shown.index = std::min(state.index, catalog.models.size() - 1);
    const ModelDialogView view = view_of(catalog, shown, inputs);
    // Hands the unclamped state to the view as well. This ties the dialog's own clamping to the
    // one computed here, so the helper cannot drift away from what the window shows.
    EXPECT_EQ(model_dialog_view(UiLanguage::English, catalog, state, inputs, {}).chosen, shown.index);
    return view;
}

// NOVA carries "default = true" in the fixture although it is the second model, so a start on
// index 1 shows that the flag was followed. With the flag cleared in a copy no model is the
// default, and the start falls back to index 0.
TEST(ModelDialogState, StartsOnTheDefaultModelWithTheTermsUnticked) {
    const models::ModelCatalog catalog = dialog_catalog();
    const ModelDialogState state = initial_model_dialog_state(catalog);
    EXPECT_EQ(state.index, kNova);
    EXPECT_FALSE(state.terms_accepted);
    EXPECT_TRUE(state.use_for_voice);
    models::ModelCatalog no_default = catalog;
    no_default.models[kNova].is_default = false;
    EXPECT_EQ(initial_model_dialog_state(no_default).index, 0u);
}

// Each case builds the MIRAL folder anew and compares what the view reports with the catalogue's
// version 2.1.0. Using the installed model needs three things at once: four part files, a readable
// version and equality of that version with the catalogue's.
TEST(ModelDialogView, InstalledStateOfTheChosenFolder) {
    const models::ModelCatalog catalog = dialog_catalog();
    test_support::TempDir temp{"velmora-model-dialog"};
    const fs::path models = temp / "models";
    const std::string installed = ui::foundation::tr_id(UiLanguage::English, "models-installed");
    const struct {
        const char* name;
        std::function<void(const fs::path&)> prepare; // the MIRAL folder (catalogue version 2.1.0)
        std::optional<std::string> version_line;
        // The flags stand in the order timing, pitch, mel, wave. The case that writes pitch and
        // wave therefore expects {false, true, false, true}.
        std::array<bool, 4> parts;
        bool usable;
    } cases[] = {
        {"missing", [](const fs::path&) {}, std::nullopt, {false, false, false, false}, false},
        {"complete",
         [](const fs::path& f) {
             write_dialog_model(f, "2.1.0",
                                {models::ModelPart::Timing, models::ModelPart::Pitch, models::ModelPart::Mel,
                                 models::ModelPart::Wave});
         },
         installed + ": 2.1.0",
         {true, true, true, true},
         true},
        {"two parts",
         [](const fs::path& f) {
             write_dialog_model(f, "2.1.0", {models::ModelPart::Pitch, models::ModelPart::Wave});
         },
         installed + ": 2.1.0",
         {false, true, false, true},
         false},
        {"another version",
         [](const fs::path& f) {
             // The files are complete, so the version alone decides here: the line shows the
             // folder's 2.0.0, not the catalogue's 2.1.0, and the model does not count as usable.
             write_dialog_model(f, "2.0.0",
                                {models::ModelPart::Timing, models::ModelPart::Pitch, models::ModelPart::Mel,
                                 models::ModelPart::Wave});
         },
         installed + ": 2.0.0",
         {true, true, true, true},
         false},
        {"files without info.toml",
         [](const fs::path& f) {
             write_dialog_model(f, "2.1.0",
                                {models::ModelPart::Timing, models::ModelPart::Pitch, models::ModelPart::Mel,
                                 models::ModelPart::Wave});
             // write_dialog_model writes "info.toml" on every call, so this case has to delete it
             // afterwards. The part flags stay true because they follow the files, while the
             // version line disappears.
             fs::remove(f / "info.toml");
         },
         std::nullopt,
         {true, true, true, true},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case wrote. Without this the files of "complete" would still be
        // there in "two parts", and its missing parts would be reported as present.
        fs::remove_all(models);
        fs::create_directories(models);
        c.prepare(models / "MIRAL");
        // The terms stay unticked, yet the complete model is expected to be usable: accepting the
        // terms is a condition of installing, not of using what is already on disk.
        const ModelDialogState state{.index = kMiral, .terms_accepted = false, .use_for_voice = true};
        const ModelDialogView view = view_of(catalog, state, {.models_directory = models.string()});
        EXPECT_EQ(view.installed, c.version_line);
        EXPECT_EQ(view.parts, c.parts);
        EXPECT_EQ(view.use_installed_enabled, c.usable);
        // The inspected path is reported in the "missing" case too, so it tells where the dialog
        // looked and not that something was found there.
        EXPECT_EQ(view.inspected, std::optional<fs::path>(models / "MIRAL"));
        // Busy: neither button, and the spinner.
        const ModelDialogView busy =
            view_of(catalog, state, {.models_directory = models.string(), .busy = true});
        EXPECT_FALSE(busy.use_installed_enabled);
        EXPECT_TRUE(busy.spinner);
        EXPECT_FALSE(view.spinner);
        EXPECT_EQ(view.info_problem, std::nullopt);
    }

    // An "info.toml" over its limit gives no version, and the view says why.
    fs::remove_all(models);
    // Starts from a complete folder in the right version, so the refusal below can come from
    // nothing but the size of "info.toml".
    write_dialog_model(models / "MIRAL", "2.1.0",
                       {models::ModelPart::Timing, models::ModelPart::Pitch, models::ModelPart::Mel,
                        models::ModelPart::Wave});
    // 10 << 20 is 10485760, so the file is exactly one byte over the limit. The message expected
    // below names both numbers and changes with the limit.
    test_support::make_sparse_file(models / "MIRAL" / "info.toml", (10 << 20) + 1);
    const ModelDialogView too_large =
        view_of(catalog, {.index = kMiral, .terms_accepted = false, .use_for_voice = true},
                {.models_directory = models.string()});
    EXPECT_EQ(too_large.installed, std::nullopt);
    EXPECT_FALSE(too_large.use_installed_enabled);
    EXPECT_EQ(too_large.info_problem,
              "info.toml: file is 10485761 bytes, over the 10485760-byte limit for a voice description");
}

// The directory "/m" is just a non-blank placeholder in this test. The checks concern the texts,
// which do not depend on what is installed there.
TEST(ModelDialogView, NamesHeadingAndUseForTextFollowTheModes) {
    const models::ModelCatalog catalog = dialog_catalog();
    const ModelDialogState state{.index = kMiral};
    const ModelDialogView romanized = view_of(
        catalog, state, {.name_mode = ModelNameMode::Romanized, .models_directory = "/m", .channel = 2});
    // Romanized mode takes each model's "name", even for MIRAL and KAI, which also have a display
    // name.
    EXPECT_EQ(romanized.names, (std::vector<std::string>{"Miral", "Nova", "Tiny tone", "Kai"}));
    EXPECT_EQ(romanized.name, "Miral");
    EXPECT_EQ(romanized.version, "v2.1.0");
    EXPECT_EQ(romanized.model_id, "MIRAL");
    // Channels count from 0 and the label from 1, so channel 2 is shown as V3. The other ends of
    // the range below are channel 15 as V16 and channel 0 as V1.
    EXPECT_EQ(romanized.use_for, ui::foundation::tr_id(UiLanguage::English, "models-use-for") + " V3");
    const ModelDialogView localized = view_of(
        catalog, state, {.name_mode = ModelNameMode::Localized, .models_directory = "/m", .channel = 15});
    // Localized mode prefers "display_name" and falls back to "name". Nova and Tiny tone have no
    // display name, so they read the same in both modes.
    EXPECT_EQ(localized.names, (std::vector<std::string>{"ミラル", "Nova", "Tiny tone", "Kai (Việt)"}));
    EXPECT_EQ(localized.name, "ミラル");
    EXPECT_TRUE(localized.use_for.ends_with(" V16"));
    // Calls model_dialog_view directly, because view_of is fixed to English. The empty last
    // argument is an InstalledModel with nothing in it.
    const ModelDialogView vietnamese = model_dialog_view(UiLanguage::Vietnamese, catalog, state,
                                                         {.models_directory = "/m", .channel = 0}, {});
    // Written out literally rather than looked up, so a change of the Vietnamese text or of the
    // way the number is appended shows up here.
    EXPECT_EQ(vietnamese.use_for, "Dùng cho V1");
}

// The fixture lists "velmora-voice" twice with different names and addresses. MIRAL must get the
// first entry's address, and the second must not add a link of its own. An id without an entry,
// such as "missing-licence", is left out without disturbing the links beside it.
TEST(ModelDialogView, OneLinkPerLicenceIdToItsFirstEntryAndNoneForAnUnknownId) {
    const models::ModelCatalog catalog = dialog_catalog();
    const struct {
        std::size_t index;
        std::vector<ModelLicenseLink> links;
    } cases[] = {
        {kMiral,
         {{"Velmora voice licence", "https://example.org/licences/voice"},
          {"CC BY 4.0", "https://example.org/licences/by-4.0"}}},
        {kNova, {{"CC BY 4.0", "https://example.org/licences/by-4.0"}}}, // "missing-licence" has none
        {kTone, {}},
        {kKai, {}},
    };
    for (const auto& c : cases) {
        const ModelDialogView view = view_of(catalog, {.index = c.index}, {.models_directory = "/m"});
        EXPECT_EQ(view.links, c.links) << c.index;
    }
    // A model naming one id twice shows its link twice.
    models::ModelCatalog twice = catalog;
    // TONE has no licences in the fixture, so both links counted below come from this assignment.
    // The view makes one link per mention and does not merge repeats.
    twice.models[kTone].licenses = {"cc-by-4.0", "cc-by-4.0"};
    EXPECT_EQ(view_of(twice, {.index = kTone}, {.models_directory = "/m"}).links.size(), 2u);
}

// The table varies the busy flag, the terms and the directory. Trimming covers more than ASCII:
// the third row has an ideographic space in front and a no-break space behind, and "/m" is what
// remains.
TEST(ModelDialogReducer, InstallNeedsAnIdleLaneTheTermsAndADirectory) {
    const models::ModelCatalog catalog = dialog_catalog();
    const struct {
        bool busy;
        bool terms;
        const char* directory;
        bool enabled;
        // The directory expected in the request. It is left empty in the rows where no action may
        // arise, and is not compared there.
        const char* passed_on;
    } cases[] = {
        {false, true, "/data/models", true, "/data/models"},
        {false, true, "  /data/models \t", true, "/data/models"},
        {false, true, "\u3000/m\u00a0", true, "/m"},
        {false, false, "/data/models", false, ""},
        {true, true, "/data/models", false, ""},
        {false, true, "", false, ""},
        {false, true, "   ", false, ""},
        {true, false, "", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.directory);
        ModelDialogState state{.index = kKai, .terms_accepted = c.terms, .use_for_voice = true};
        const ModelDialogInputs inputs{.models_directory = c.directory, .channel = 4, .busy = c.busy};
        const ModelDialogView view = view_of(catalog, state, inputs);
        EXPECT_EQ(view.install_enabled, c.enabled) << c.busy << c.terms;
        // The view keeps the text as typed, so the field does not change under the user's cursor.
        // Trimming shows up in the request: "  /data/models \t" is displayed as it is and passed
        // on as "/data/models".
        EXPECT_EQ(view.folder, c.directory) << "shown untrimmed";
        // The install click is sent in the disabled rows as well. The reducer has to turn it down
        // itself and may not rely on the window having greyed out the button.
        const ModelDialogFrame frame = reduce_model_dialog(view, inputs, {.install = true}, state);
        EXPECT_FALSE(frame.close);
        // Has to be an ASSERT, because the action is dereferenced below when one is expected.
        ASSERT_EQ(frame.action.has_value(), c.enabled);
        if (c.enabled) {
            const ModelDialogAction expected = model_dialog_action::Install{
                {.model_id = "KAI", .models_directory = c.passed_on, .assign_to_cast = true, .channel = 4}};
            EXPECT_EQ(*frame.action, expected);
        }
    }
}

// Ticking the terms applies to the model chosen at that moment. The steps share one state, so
// their order matters, and the view is computed afresh for every call because it is a snapshot of
// the state before that frame.
TEST(ModelDialogReducer, ChoosingAnotherEntryClearsTheTermsBox) {
    const models::ModelCatalog catalog = dialog_catalog();
    const ModelDialogInputs inputs{.models_directory = "/m"};
    ModelDialogState state{.index = kNova, .terms_accepted = false, .use_for_voice = true};
    (void)reduce_model_dialog(view_of(catalog, state, inputs), inputs, {.terms_accepted = true}, state);
    EXPECT_TRUE(state.terms_accepted);
    EXPECT_TRUE(view_of(catalog, state, inputs).install_enabled);
    // The same entry clicked again keeps the box.
    (void)reduce_model_dialog(view_of(catalog, state, inputs), inputs, {.entry = kNova}, state);
    EXPECT_TRUE(state.terms_accepted);
    // Another one clears it; the install button waits for a new tick.
    (void)reduce_model_dialog(view_of(catalog, state, inputs), inputs, {.entry = kMiral}, state);
    EXPECT_EQ(state.index, kMiral);
    EXPECT_FALSE(state.terms_accepted);
    EXPECT_FALSE(view_of(catalog, state, inputs).install_enabled);
    EXPECT_FALSE(
        reduce_model_dialog(view_of(catalog, state, inputs), inputs, {.install = true}, state).action);
    // A row beyond the list changes nothing.
    state.terms_accepted = true;
    (void)reduce_model_dialog(view_of(catalog, state, inputs), inputs, {.entry = 4}, state);
    // Row 4 is the first one past KAI at 3. Neither the index nor the box may change, since a
    // refused row is not a change of model.
    EXPECT_EQ(state.index, kMiral);
    EXPECT_TRUE(state.terms_accepted);
    // An index the caller left beyond the list shows the last entry, whose
    // buttons act.
    ModelDialogState beyond{.index = 9, .terms_accepted = true};
    // The view shows KAI for index 9, and the reducer gets the same unclamped state. Both have to
    // arrive at the last entry, or the request would name another model than the one on screen.
    const ModelDialogFrame last =
        reduce_model_dialog(view_of_clamped(catalog, beyond, inputs), inputs, {.install = true}, beyond);
    ASSERT_TRUE(last.action);
    EXPECT_EQ(std::get<model_dialog_action::Install>(*last.action).request.model_id, "KAI");
    // An entry click and an install in one frame install nothing: the
    // button was drawn for the entry that is no longer chosen.
    EXPECT_FALSE(
        reduce_model_dialog(view_of(catalog, state, inputs), inputs, {.entry = kKai, .install = true}, state)
            .action);
}

// The box and the channel travel separately: the box becomes assign_to_cast, and the channel comes
// from the inputs of the frame, here 7.
TEST(ModelDialogReducer, TheUseForBoxDecidesWhetherTheInstallBindsTheActiveVoice) {
    const models::ModelCatalog catalog = dialog_catalog();
    const ModelDialogInputs inputs{.models_directory = "/m", .channel = 7};
    ModelDialogState state{.index = kMiral, .terms_accepted = true, .use_for_voice = true};
    (void)reduce_model_dialog(view_of(catalog, state, inputs), inputs, {.use_for_voice = false}, state);
    // The clicks hold optional values, so an explicit false unticks the box, while a frame that
    // leaves the field out keeps it as it was.
    EXPECT_FALSE(state.use_for_voice);
    const ModelDialogFrame unbound =
        reduce_model_dialog(view_of(catalog, state, inputs), inputs, {.install = true}, state);
    ASSERT_TRUE(unbound.action);
    EXPECT_FALSE(std::get<model_dialog_action::Install>(*unbound.action).request.assign_to_cast);
    (void)reduce_model_dialog(view_of(catalog, state, inputs), inputs, {.use_for_voice = true}, state);
    const ModelDialogFrame bound =
        reduce_model_dialog(view_of(catalog, state, inputs), inputs, {.install = true}, state);
    ASSERT_TRUE(bound.action);
    // A reference into the action held by `bound`, so `bound` has to stay alive until the last
    // check of the request.
    const auto& request = std::get<model_dialog_action::Install>(*bound.action).request;
    EXPECT_TRUE(request.assign_to_cast);
    EXPECT_EQ(request.channel, 7);
    // One action in the click frame; none in the next, and the terms stay.
    EXPECT_FALSE(reduce_model_dialog(view_of(catalog, state, inputs), inputs, {}, state).action);
    EXPECT_TRUE(state.terms_accepted);
}

TEST(ModelDialogReducer, UseInstalledBindsTheCompleteModelToTheActiveVoiceAndLaterOnlyCloses) {
    const models::ModelCatalog catalog = dialog_catalog();
    test_support::TempDir temp{"velmora-model-dialog-use"};
    const fs::path models = temp / "models";
    test::write_dialog_models(models);
    // The spaces around the path check the trimming: the action must name the plain folder, and an
    // untrimmed path would not even find the files.
    const std::string directory = " " + models.string() + " ";
    const struct {
        std::size_t index;
        bool usable;
    } cases[] = {{kMiral, true}, {kNova, false}, {kTone, false}, {kKai, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        for (const ModelNameMode mode : {ModelNameMode::Romanized, ModelNameMode::Localized}) {
            ModelDialogState state{.index = c.index};
            const ModelDialogInputs inputs{.name_mode = mode, .models_directory = directory, .channel = 2};
            const ModelDialogView view = view_of(catalog, state, inputs);
            const ModelDialogFrame frame = reduce_model_dialog(view, inputs, {.use_installed = true}, state);
            EXPECT_FALSE(frame.close);
            ASSERT_EQ(frame.action.has_value(), c.usable);
            if (c.usable) {
                // The name in the action follows the name mode, but the id and the path do not.
                // The folder is found by the id, so switching the mode cannot point the voice
                // elsewhere.
                const ModelDialogAction expected = model_dialog_action::UseInstalled{
                    .model_id = "MIRAL",
                    .name = mode == ModelNameMode::Localized ? "ミラル" : "Miral",
                    .path = models / "MIRAL",
                    .channel = 2};
                EXPECT_EQ(*frame.action, expected);
            }
        }
    }
    // "action-later" raises the close flag and asks for nothing.
    ModelDialogState state{.index = kMiral, .terms_accepted = true};
    // MIRAL is complete and its terms are ticked, so both other buttons would be enabled. The
    // missing action below is therefore due to the "later" click and not to a disabled button.
    const ModelDialogInputs inputs{.models_directory = directory};
    const ModelDialogFrame later =
        reduce_model_dialog(view_of(catalog, state, inputs), inputs, {.later = true}, state);
    EXPECT_TRUE(later.close);
    EXPECT_FALSE(later.action);
}

TEST(ModelDialogView, ABlankDirectoryNamesNoFolder) {
    const models::ModelCatalog catalog = dialog_catalog();
    // A complete MIRAL in the working directory is not taken for the models
    // folder of a blank setting.
    test_support::TempDir temp{"velmora-model-dialog-cwd"};
    // The models go straight into the directory that becomes the current one. If a blank setting
    // were joined with the id to a relative path "MIRAL", it would find a complete model here.
    test::write_dialog_models(temp.path());
    const fs::path before = fs::current_path();
    fs::current_path(temp.path());
    const ModelDialogView view =
        view_of(catalog, {.index = kMiral, .terms_accepted = true}, {.models_directory = "  "});
    // The current directory belongs to the whole process, so it is put back before the checks and
    // before the temporary directory goes out of scope. Later tests would otherwise run from a
    // directory of this one.
    fs::current_path(before);
    EXPECT_EQ(view.inspected, std::nullopt);
    EXPECT_EQ(view.installed, std::nullopt);
    EXPECT_FALSE(view.use_installed_enabled);
    // The terms are ticked and the lane is idle, so the blank directory is the one thing that
    // keeps the install button disabled.
    EXPECT_FALSE(view.install_enabled);
    EXPECT_EQ(view.parts, (std::array<bool, 4>{}));
}

// The window in a headless context over the fixture's folder.
class ModelDialogWindow : public ::testing::Test {
protected:
    test_support::ImGuiHarness ui;
    test_support::TempDir temp{"velmora-model-dialog-window"};
    models::ModelCatalog catalog = dialog_catalog();
    // Reads `catalog`, so it must stay declared after it: members are initialised in the order of
    // their declaration.
    ModelDialogState state = initial_model_dialog_state(catalog);
    std::string directory;
    std::uint8_t channel = 2;
    bool busy = false;
    bool open = true;
    UiLanguage language = UiLanguage::English;
    std::vector<ModelDialogFrame> frames; // those with an action or a close

    ModelDialogWindow() {
        test::write_dialog_models(temp / "models");
        directory = (temp / "models").string();
    }
    // The body of one frame. It reads the fixture's fields each time it runs, so a test can change
    // `state` or `open` between frames and the next frame picks that up. Once `open` is false it
    // draws nothing.
    std::function<void(const FrameInput&)> body() {
        return [this](const FrameInput&) {
            if (!open) {
                return;
            }
            // Pins the window in every frame, so that a position found for an item still holds
            // when it is clicked in a later frame.
            ImGui::SetNextWindowPos(ImVec2(20, 20), ImGuiCond_Always);
            ModelDialogFrame frame = show_model_dialog(open, language, catalog, state,
                                                       {.name_mode = ModelNameMode::Romanized,
                                                        .models_directory = directory,
                                                        .channel = channel,
                                                        .busy = busy});
            if (frame.action || frame.close) {
                frames.push_back(std::move(frame));
            }
        };
    }
    // Several frames are drawn because Dear ImGui lays out partly from sizes measured in the frame
    // before. A new window, a resize or a click needs more than one frame until it shows fully.
    void settle(int count = 3) {
        for (int k = 0; k < count; ++k) {
            ui.frame(body());
        }
    }
    // Dear ImGui restarts the hash of a label at "###", so this id equals that of the full name
    // with its translated title in front. The result is null until the window has been drawn once.
    ImGuiWindow* dialog() const { return ImGui::FindWindowByID(ImHashStr("###velmora_models")); }
    ImGuiWindow* child(const char* name) const {
        for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
            const std::string_view full = window->Name;
            // Dear ImGui names a child window "parent/name_id". The slash tells a child from a
            // top-level window, and the search by substring avoids having to work out the id at
            // the end.
            if (full.find(name) != std::string_view::npos && full.find('/') != std::string_view::npos) {
                return window;
            }
        }
        return nullptr;
    }
    // Looks the item up by its id, clicks its position and lets the frames settle, so state and
    // `frames` are up to date on return. False means that the item was not found and nothing was
    // clicked.
    bool click(ImGuiWindow* window, ImGuiID id) {
        const auto at = ui.find_item(window->Name, id, body());
        if (!at) {
            return false;
        }
        ui.click(at->first, at->second);
        settle();
        return true;
    }
    // The id of the item labelled with `message` and `suffix` in the
    // columns table, whose cells give their items the table's id as seed.
    ImGuiID cell_seed() const {
        ImGuiTable* table = ImGui::TableFindByID(ImHashStr("velmora_models_columns", 0, dialog()->ID));
        // An EXPECT, since the ASSERT macros return without a value and cannot be used in a
        // function that returns one. The id 0 then makes the lookup of the item fail in the
        // calling test.
        EXPECT_NE(table, nullptr);
        return table ? table->ID : 0;
    }
    ImGuiID cell_item(const char* message, const char* suffix) const {
        // Unlike "###", a "##" suffix hides text but leaves the visible part in the hash. The
        // label must therefore be rebuilt with the same language the window is drawn in.
        const std::string label = ui::foundation::tr_id(language, message) + suffix;
        return ImHashStr(label.c_str(), 0, cell_seed());
    }
};

TEST_F(ModelDialogWindow, IdentitySizeAndLimits) {
    settle();
    ImGuiWindow* window = dialog();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(std::string(window->Name),
              ui::foundation::tr_id(language, "models-casts") + "###velmora_models");
    EXPECT_EQ(window->Size.x, 760.0f);
    EXPECT_EQ(window->Size.y, 520.0f);
    // The limits hold against a size asked for beyond them.
    ImGui::SetWindowSize(window, ImVec2(2000, 2000));
    settle();
    EXPECT_EQ(window->Size.x, 1100.0f);
    EXPECT_EQ(window->Size.y, 650.0f);
    ImGui::SetWindowSize(window, ImVec2(100, 100));
    settle();
    EXPECT_EQ(window->Size.x, 680.0f);
    EXPECT_EQ(window->Size.y, 420.0f);
    // The list names every model; NOVA (the default) is drawn with two of
    // its parts and its one known licence.
    ImGui::SetWindowSize(window, ImVec2(760, 520));
    settle();
    // The drawn text is searched without spaces, which is why the list below has "Tinytone" and
    // "CCBY4.0" for "Tiny tone" and "CC BY 4.0".
    const std::string shown = ui.drawn_text();
    for (const char* name :
         {"Miral", "Nova", "Tinytone", "Kai", "v1.0.0", "NOVA", "t.bin", "v.bin", "CCBY4.0"}) {
        EXPECT_NE(shown.find(name), std::string::npos) << name << " in " << shown;
    }
}

TEST_F(ModelDialogWindow, ListBoxesAndButtonsClicked) {
    // Set up before the first click and kept for the whole test, so that the licence link below
    // reaches this recorder and does not start a real browser.
    test_support::RecordingProgram opener("xdg-open");
    settle();
    ImGuiWindow* list = child("velmora_cast_catalog");
    ASSERT_NE(list, nullptr);
    // Choose MIRAL (complete, 2.1.0): "models-use-installed" binds it to V3
    // and asks for no install.
    const int row = static_cast<int>(kMiral);
    // Rebuilds the id of a row: the list's id, then the row number, then the label. `row` has to
    // be an int, because Dear ImGui hashes the bytes of an int for a numeric id and those of a
    // std::size_t would give another result.
    ASSERT_TRUE(click(list, ImHashStr("Miral", 0, ImHashData(&row, sizeof row, list->ID))));
    EXPECT_EQ(state.index, kMiral);
    const std::string shown = ui.drawn_text();
    EXPECT_NE(shown.find("v2.1.0"), std::string::npos) << shown;

    ImGuiWindow* window = dialog();
    ASSERT_TRUE(click(window, cell_item("models-use-installed", "##models_use_installed")));
    ASSERT_EQ(frames.size(), 1u);
    // The terms have not been ticked up to this point, so the window too lets an installed model
    // be used without them.
    ASSERT_TRUE(frames[0].action);
    const auto& use = std::get<model_dialog_action::UseInstalled>(*frames[0].action);
    EXPECT_EQ(use.model_id, "MIRAL");
    EXPECT_EQ(use.path, temp / "models" / "MIRAL");
    EXPECT_EQ(use.channel, 2);

    // Install: disabled until the terms are ticked, then one request.
    const ImGuiID install = cell_item("models-install", "##models_install");
    const ImGuiID accept = cell_item("models-accept-terms", "##models_accept_terms");
    ASSERT_TRUE(click(window, accept));
    EXPECT_TRUE(state.terms_accepted);
    // Remembers the button's position while it is enabled. The two clicks further down use the
    // same spot, so the difference between no request and one request comes from the terms box
    // alone.
    const auto at = ui.find_item(window->Name, install, body());
    ASSERT_TRUE(at);
    ASSERT_TRUE(click(window, accept));
    EXPECT_FALSE(state.terms_accepted);
    ui.click(at->first, at->second);
    settle();
    EXPECT_EQ(frames.size(), 1u) << "disabled without the terms";
    ASSERT_TRUE(click(window, accept));
    ui.click(at->first, at->second);
    settle();
    ASSERT_EQ(frames.size(), 2u);
    const auto& request = std::get<model_dialog_action::Install>(*frames[1].action).request;
    EXPECT_EQ(request.model_id, "MIRAL");
    EXPECT_EQ(request.models_directory, temp / "models");
    // The test never touches the use-for box, so this is the ticked state the dialog starts with.
    EXPECT_TRUE(request.assign_to_cast);

    // The first licence link opens its address.
    const int first_link = 0;
    // The id of a link is nested three deep below the table: the link's number, its address and
    // then "##link". The number keeps two links to the same address apart.
    const ImGuiID scope = ImHashData(&first_link, sizeof first_link, cell_seed());
    const std::string address = "https://example.org/licences/voice";
    const ImGuiID link = ImHashStr("##link", 0, ImHashStr(address.c_str(), address.size(), scope));
    ASSERT_TRUE(click(window, link));
    EXPECT_EQ(opener.wait_for_record(), "1\n" + address + "\n");

    // Later: the close flag, and the window is left to the caller.
    ASSERT_TRUE(click(window, cell_item("action-later", "##models_later")));
    ASSERT_EQ(frames.size(), 3u);
    // The later button reports through the frame and leaves `open` alone, so closing the window is
    // up to the caller.
    EXPECT_TRUE(frames[2].close);
    EXPECT_FALSE(frames[2].action);
    EXPECT_TRUE(open);
}

TEST_F(ModelDialogWindow, TheCloseButtonClearsTheOpenFlag) {
    settle();
    ImGuiWindow* window = dialog();
    ASSERT_NE(window, nullptr);
    // "#CLOSE" is the id Dear ImGui itself gives the button in the title bar, seeded with the
    // window's id.
    ASSERT_TRUE(click(window, ImHashStr("#CLOSE", 0, window->ID)));
    EXPECT_FALSE(open);
    // The title bar button clears `open` directly and raises neither an action nor the close flag.
    // A caller therefore has to watch both ways of closing.
    EXPECT_TRUE(frames.empty());
}

} // namespace
} // namespace editor::ui
