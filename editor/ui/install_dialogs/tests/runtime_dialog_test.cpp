// The runtime dialog: its view and reducer over tables of host lists,
// choices, directories and busy flags (the built-in catalogue among them),
// then the window itself in a headless toolkit context, its chooser and
// button clicked, in both interface languages.
#include "editor/ui/install_dialogs/runtime_dialog.h"

#include "editor/ui/test_support/imgui_harness.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <limits>
#include <string>
#include <vector>

namespace editor::ui {
namespace {

using editor::ui::FrameInput;
using editor::ui::TextEntered;
using settings::UiLanguage;

// Texts that name themselves, so that a table shows which one is drawn.
RuntimeDialogText named_dialog_texts() {
    return {"title",     "version",      "component",        "unavailable",
            "directory", "cuda warning", "openvino warning", "install"};
}

// One host build of `component`.
runtime::RuntimeMetadata dialog_runtime(std::string id, std::string component,
                                        std::string version = "1.24.1") {
    // Only id, component and version matter to the view and reducer checks here; the remaining
    // fields hold fixed values that no case varies.
    return {.id = std::move(id),
            .component = std::move(component),
            .os = "linux",
            .arch = "x86_64",
            .version = std::move(version),
            .archive = "zip",
            .url = "",
            .expected_size = std::nullopt,
            .sha256 = std::nullopt};
}

// The pointers lead into `entries` itself, so the vector passed in must be a named one that
// outlives the list and does not grow afterwards. A temporary argument would leave the list
// dangling.
std::vector<const runtime::RuntimeMetadata*>
pointers_to(const std::vector<runtime::RuntimeMetadata>& entries) {
    std::vector<const runtime::RuntimeMetadata*> list;
    for (const runtime::RuntimeMetadata& entry : entries) {
        list.push_back(&entry);
    }
    return list;
}

// The expected rows all end in "linux", so the test depends on host_runtimes picking the Linux
// entries of the catalogue for the machine it runs on.
TEST(RuntimeDialogView, BuiltInCatalogueShowsFiveLinuxRowsAndTheCpuBuildFirst) {
    const auto catalog = runtime::parse_runtime_catalog(runtime::builtin_runtime_catalog_text());
    ASSERT_TRUE(catalog) << catalog.error();
    const std::vector<const runtime::RuntimeMetadata*> hosts = runtime::host_runtimes(*catalog);
    const RuntimeDialogView view =
        runtime_dialog_view(hosts, 0, "/data/runtimes", false, named_dialog_texts());
    EXPECT_EQ(view.rows, (std::vector<std::string>{"cpu - linux", "cuda - linux", "openvino - linux",
                                                   "rocm - linux", "migraphx - linux"}));
    EXPECT_EQ(view.face, "cpu 1.24.1");
    EXPECT_EQ(view.selected_row, std::optional<std::size_t>(0));
    EXPECT_EQ(view.warning, std::nullopt);
    EXPECT_TRUE(view.install_enabled);
    // The faces of the others: component and version, one space apart.
    const char* faces[] = {"cpu 1.24.1", "cuda 1.24.1", "openvino 1.24.1", "rocm 1.22.1", "migraphx 1.23.2"};
    // k indexes both lists, so `faces` needs one entry for each host row, in row order. A new
    // build in the catalogue means a new face here as well as a new row above.
    for (std::size_t k = 0; k < hosts.size(); ++k) {
        EXPECT_EQ(runtime_dialog_view(hosts, k, "/r", false, named_dialog_texts()).face, faces[k]);
    }
}

// The choice is an index kept outside the dialog, so it can outlast the list it was made for. The
// rule is the smaller of the choice and count - 1, with 0 for an empty list, where count - 1 would
// wrap round.
TEST(RuntimeDialogReducer, TheChoiceIsClampedToTheLastEntryEveryFrame) {
    // The largest index shows that the clamp compares without adding to the choice first, since
    // adding 1 would wrap to 0.
    const std::size_t huge = std::numeric_limits<std::size_t>::max();
    const struct {
        std::size_t chosen;
        std::size_t count;
        std::size_t clamped;
    } cases[] = {{7, 5, 4},    {5, 5, 4}, {4, 5, 4}, {0, 5, 0}, {3, 5, 3},
                 {huge, 5, 4}, {7, 0, 0}, {0, 0, 0}, {2, 1, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(clamp_runtime_choice(c.chosen, c.count), c.clamped) << c.chosen << " of " << c.count;
    }
    // Through a frame without clicks: a choice left at 7 by a larger
    // catalogue becomes 4 with the built-in one, and stays there.
    const auto catalog = runtime::parse_runtime_catalog(runtime::builtin_runtime_catalog_text());
    ASSERT_TRUE(catalog);
    const std::vector<const runtime::RuntimeMetadata*> hosts = runtime::host_runtimes(*catalog);
    // `chosen` and `directory` go into the reducer by reference and carry its result from one call
    // to the next, as they do between frames.
    std::size_t chosen = 7;
    std::string directory = "/r";
    EXPECT_EQ(reduce_runtime_dialog(hosts, false, {}, chosen, directory), std::nullopt);
    EXPECT_EQ(chosen, 4u);
    EXPECT_EQ(runtime_dialog_view(hosts, chosen, directory, false, named_dialog_texts()).face,
              "migraphx 1.23.2");
    // Installing right after the clamp asks for the last entry.
    const auto action = reduce_runtime_dialog(hosts, false, {.install = true}, chosen, directory);
    // An assertion rather than an expectation, because the next line dereferences the optional.
    ASSERT_TRUE(action);
    EXPECT_EQ(action->install.id, "onnxruntime-migraphx");
}

// The component is compared as a whole and by case: "CUDA", "cuda " with its trailing space and
// "openvino_cpu" all stay without a warning.
TEST(RuntimeDialogView, WarningsOnlyForExactlyCudaAndOpenvino) {
    const struct {
        const char* component;
        std::optional<std::string> warning;
    } cases[] = {
        {"cpu", std::nullopt},   {"cuda", "cuda warning"},       {"openvino", "openvino warning"},
        {"rocm", std::nullopt},  {"migraphx", std::nullopt},     {"CUDA", std::nullopt},
        {"cuda ", std::nullopt}, {"openvino_cpu", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& c : cases) {
        // The entry under test stands at index 1 behind a cpu entry. A view that looked at the
        // first entry instead of the chosen one would then lose both warnings and fail.
        const std::vector<runtime::RuntimeMetadata> entries = {dialog_runtime("onnxruntime", "cpu"),
                                                               dialog_runtime("x", c.component)};
        const RuntimeDialogView view =
            runtime_dialog_view(pointers_to(entries), 1, "/r", false, named_dialog_texts());
        EXPECT_EQ(view.warning, c.warning) << '"' << c.component << '"';
    }
    // Nothing for an empty list, whatever the index.
    EXPECT_EQ(runtime_dialog_view({}, 3, "/r", false, named_dialog_texts()).warning, std::nullopt);
}

// Each case goes through the view and the reducer, which must agree: the view decides how the
// button is drawn, and the reducer must turn down the same click even when it is handed `install =
// true` directly.
TEST(RuntimeDialogReducer, TheButtonNeedsAnIdleLaneAndADirectoryThatIsNotBlank) {
    const std::vector<runtime::RuntimeMetadata> entries = {dialog_runtime("onnxruntime", "cpu"),
                                                           dialog_runtime("onnxruntime-gpu", "cuda")};
    const std::vector<const runtime::RuntimeMetadata*> hosts = pointers_to(entries);
    const struct {
        const char* directory;
        bool busy;
        bool enabled;
        const char* passed_on; // the request's directory when enabled
    } cases[] = {
        {"/data/runtimes", false, true, "/data/runtimes"},
        {"  /data/runtimes  ", false, true, "/data/runtimes"},
        {"\t/opt/ort dir\n", false, true, "/opt/ort dir"},
        {"\u00a0/opt/ort\u3000", false, true, "/opt/ort"}, // Unicode white space
        {"relative", false, true, "relative"},
        {"", false, false, ""},
        {"   ", false, false, ""},
        {"\t\r\n", false, false, ""},
        {"/data/runtimes", true, false, ""}, // a model install runs or waits on the Install lane
        {"", true, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.directory);
        SCOPED_TRACE(c.busy);
        EXPECT_EQ(runtime_dialog_view(hosts, 1, c.directory, c.busy, named_dialog_texts()).install_enabled,
                  c.enabled);
        // Both are set anew in each case because the reducer may write to them; a value left by
        // one case must not reach the next.
        std::size_t chosen = 1;
        std::string directory = c.directory;
        const auto action = reduce_runtime_dialog(hosts, c.busy, {.install = true}, chosen, directory);
        EXPECT_EQ(action.has_value(), c.enabled);
        EXPECT_EQ(directory, c.directory) << "the setting keeps its text; only the request is trimmed";
        if (action) {
            EXPECT_EQ(action->install.id, "onnxruntime-gpu");
            // Trimming touches only the ends: "\t/opt/ort dir\n" becomes "/opt/ort dir" with its
            // inner space kept. A relative path is passed on as it is.
            EXPECT_EQ(action->install.runtime_directory, std::filesystem::path(c.passed_on));
        }
    }
}

// Within a single frame the reducer applies the row first, then the directory, then the button, so
// the request is built from values already updated. The steps below share `chosen` and
// `directory`, so their order matters.
TEST(RuntimeDialogReducer, OneActionInTheClickFrameAndEditsAppliedInDrawingOrder) {
    const std::vector<runtime::RuntimeMetadata> entries = {
        dialog_runtime("onnxruntime", "cpu"), dialog_runtime("onnxruntime-openvino", "openvino")};
    const std::vector<const runtime::RuntimeMetadata*> hosts = pointers_to(entries);
    std::size_t chosen = 0;
    std::string directory = "/r";
    // A row click chooses; a row beyond the list is ignored.
    EXPECT_EQ(reduce_runtime_dialog(hosts, false, {.row = 1}, chosen, directory), std::nullopt);
    EXPECT_EQ(chosen, 1u);
    EXPECT_EQ(reduce_runtime_dialog(hosts, false, {.row = 9}, chosen, directory), std::nullopt);
    EXPECT_EQ(chosen, 1u);
    // The click frame gives one action; the frames after give none.
    const auto action = reduce_runtime_dialog(hosts, false, {.install = true}, chosen, directory);
    // The id belongs to row 1, chosen two calls earlier, which shows that the choice persists
    // through `chosen`. An empty optional compares unequal to the action, so no separate check is
    // needed.
    EXPECT_EQ(action, (RuntimeDialogAction{{.id = "onnxruntime-openvino", .runtime_directory = "/r"}}));
    EXPECT_EQ(reduce_runtime_dialog(hosts, false, {}, chosen, directory), std::nullopt);
    EXPECT_EQ(reduce_runtime_dialog(hosts, false, {}, chosen, directory), std::nullopt);
    // The field is edited before the button is read: an emptied field in the
    // same frame gives nothing, a new one is the one passed on.
    EXPECT_EQ(reduce_runtime_dialog(hosts, false, {.directory = "  ", .install = true}, chosen, directory),
              std::nullopt);
    // The edit is stored although the install was turned down, so the user's text is not lost.
    EXPECT_EQ(directory, "  ");
    // All three inputs arrive at once: row 0 moves the choice from 1 to 0, " /new " replaces the
    // blank text, and the button then reads both. An order with the button first would give no
    // action, since the directory was still blank.
    const auto moved = reduce_runtime_dialog(hosts, false, {.row = 0, .directory = " /new ", .install = true},
                                             chosen, directory);
    EXPECT_EQ(moved, (RuntimeDialogAction{{.id = "onnxruntime", .runtime_directory = "/new"}}));
    EXPECT_EQ(directory, " /new ");
}

// The view enables the button from the directory and the busy flag alone and does not look at the
// list. The reducer is therefore the place that must refuse when there is no entry to install.
TEST(RuntimeDialogReducer, AnEmptyHostListShowsUnavailableAndItsEnabledButtonGivesNothing) {
    const std::vector<const runtime::RuntimeMetadata*> hosts;
    const RuntimeDialogView view = runtime_dialog_view(hosts, 0, "/r", false, named_dialog_texts());
    EXPECT_EQ(view.face, "unavailable");
    EXPECT_TRUE(view.rows.empty());
    EXPECT_EQ(view.selected_row, std::nullopt);
    EXPECT_TRUE(view.install_enabled);
    // Starting at 3 makes the clamp visible: with no entries it falls to 0, and the click on row 0
    // is no valid choice either.
    std::size_t chosen = 3;
    std::string directory = "/r";
    EXPECT_EQ(reduce_runtime_dialog(hosts, false, {.row = 0, .install = true}, chosen, directory),
              std::nullopt);
    EXPECT_EQ(chosen, 0u);
    // A catalogue without entries for this host lists nothing for it.
    const auto windows_only = runtime::parse_runtime_catalog(
        "format = 1\n[[runtimes]]\nid = \"onnxruntime\"\ncomponent = \"cpu\"\nos = "
        "\"windows\"\narch = \"x86_64\"\n"
        "version = \"1.24.1\"\narchive = \"zip\"\nurl = \"\"\n");
    ASSERT_TRUE(windows_only) << windows_only.error();
    // The single entry is for Windows, so the filter is expected to drop it on the Linux host that
    // these tests assume.
    EXPECT_TRUE(runtime::host_runtimes(*windows_only).empty());
}

TEST(RuntimeDialogText, EveryTextIsLookedUpInBothLanguages) {
    for (const UiLanguage language : {UiLanguage::English, UiLanguage::Vietnamese}) {
        const RuntimeDialogText text = runtime_dialog_text(language);
        // The fields are listed by hand, so a text added to RuntimeDialogText is checked only once
        // it is added here too. The searches below catch a lookup that hands back its key.
        for (const std::string* field : {&text.title, &text.version_requirement, &text.component_label,
                                         &text.unavailable, &text.directory_label, &text.cuda_requirement,
                                         &text.openvino_requirement, &text.install_selected}) {
            EXPECT_FALSE(field->empty());
            EXPECT_EQ(field->find("runtime-"), std::string::npos) << *field << ": an id, not a text";
            EXPECT_EQ(field->find("setup-"), std::string::npos) << *field;
        }
    }
    // The loop would also pass if both languages returned the same texts; this comparison rules
    // that out for the button.
    EXPECT_NE(runtime_dialog_text(UiLanguage::English).install_selected,
              runtime_dialog_text(UiLanguage::Vietnamese).install_selected);
}

// The window in a headless context over the built-in catalogue.
class RuntimeDialogWindow : public ::testing::Test {
protected:
    test_support::ImGuiHarness ui;
    runtime::RuntimeCatalog catalog =
        *runtime::parse_runtime_catalog(runtime::builtin_runtime_catalog_text());
    // Built from `catalog`, so it must stay declared after it: members are initialised in
    // declaration order.
    std::vector<const runtime::RuntimeMetadata*> hosts = runtime::host_runtimes(catalog);
    // Passed to the dialog by reference; the window's close button clears it, and body then stops
    // drawing.
    bool open = true;
    std::size_t chosen = 0;
    std::string directory = "/data/runtimes";
    // Tests change this and the other plain members between frames; body reads them afresh each
    // time, so a change shows from the next frame on.
    bool busy = false;
    UiLanguage language = UiLanguage::English;
    // Gathers the actions of all frames, so an action repeated in a later frame shows up as a
    // larger count.
    std::vector<RuntimeDialogAction> actions;

    void body(const FrameInput&) {
        if (!open) {
            return;
        }
        // The position is forced each frame and has to be set before the window begins. A fixed
        // window lets a test find an item once and click the same point again later.
        ImGui::SetNextWindowPos(ImVec2(40, 40), ImGuiCond_Always);
        if (auto action =
                show_runtime_dialog(hosts, open, chosen, directory, busy, runtime_dialog_text(language))) {
            actions.push_back(*action);
        }
    }
    // The function captures the fixture by pointer and must not outlive it.
    std::function<void(const FrameInput&)> frame_body() {
        return [this](const FrameInput& input) { body(input); };
    }
    // Several frames, because the toolkit spreads a click over press and release and needs further
    // frames to lay out what it opened.
    void settle(int frames = 3) {
        for (int k = 0; k < frames; ++k) {
            ui.frame(frame_body());
        }
    }
    // The toolkit restarts its hash at "###", so the id depends only on the part from there on and
    // not on the translated title. The result is null until the window has been drawn once, which
    // is why the tests call settle first.
    ImGuiWindow* dialog() const { return ImGui::FindWindowByID(ImHashStr("###velmora_runtime")); }
    // The id of an item labelled `label` directly in `window`.
    static ImGuiID item_id(const ImGuiWindow* window, const char* label) {
        // The window's id seeds the hash, as the toolkit does for items outside any pushed id. The
        // label must include its hidden "##" part, which is hashed along with the visible text.
        return ImHashStr(label, 0, window->ID);
    }
    // Returns false without clicking when the item is not found, so callers assert on it. After a
    // click it settles, and the caller sees the finished result.
    bool click_item(ImGuiWindow* window, ImGuiID id) {
        const auto at = ui.find_item(window->Name, id, frame_body());
        if (!at) {
            return false;
        }
        ui.click(at->first, at->second);
        settle();
        return true;
    }
};

TEST_F(RuntimeDialogWindow, ChoosingARowAndInstallingGivesOneActionAndTheWindowStays) {
    settle();
    ImGuiWindow* window = dialog();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(std::string(window->Name), runtime_dialog_text(language).title + "###velmora_runtime");
    // The drawn text is matched without spaces: the face "cpu 1.24.1" appears as "cpu1.24.1".
    EXPECT_NE(ui.drawn_text().find("cpu1.24.1"), std::string::npos) << ui.drawn_text();
    EXPECT_EQ(ui.drawn_text().find("CUDA12"), std::string::npos) << "no warning for the CPU build";

    // Open the chooser and click the CUDA row.
    const std::string chooser = runtime_dialog_text(language).component_label + "##runtime_component";
    ASSERT_TRUE(click_item(window, item_id(window, chooser.c_str())));
    // The toolkit names combo popups by nesting depth, so an outermost one is number 00.
    ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
    ASSERT_NE(popup, nullptr);
    // The toolkit keeps a window object after its popup closes, so a non-null pointer alone does
    // not prove that the chooser is showing.
    ASSERT_TRUE(popup->Active) << "the chooser is open";
    // This must be an int: the toolkit hashes the bytes of a pushed integer id, and a wider type
    // would give another hash. The row's label is then hashed on top of that scope.
    const int row = 1;
    const ImGuiID row_scope = ImHashData(&row, sizeof row, popup->ID);
    ASSERT_TRUE(click_item(popup, ImHashStr("cuda - linux", 0, row_scope)));
    EXPECT_EQ(chosen, 1u);
    // Choosing a row is not yet a request; only the button makes one.
    EXPECT_TRUE(actions.empty());
    std::string shown = ui.drawn_text();
    EXPECT_NE(shown.find("cuda1.24.1"), std::string::npos) << shown;
    EXPECT_NE(shown.find("CUDA12"), std::string::npos) << "the CUDA warning: " << shown;

    // The button: one action, the window still open.
    const std::string button = runtime_dialog_text(language).install_selected + "##runtime_install";
    // The position is kept instead of calling click_item, because the same point is clicked again
    // below while the button is disabled.
    const auto at = ui.find_item(window->Name, item_id(window, button.c_str()), frame_body());
    ASSERT_TRUE(at);
    ui.click(at->first, at->second);
    settle();
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0],
              (RuntimeDialogAction{{.id = "onnxruntime-gpu", .runtime_directory = "/data/runtimes"}}));
    // Five more frames without input show that the click is not reported again.
    settle(5);
    EXPECT_EQ(actions.size(), 1u);
    EXPECT_TRUE(open);

    // Busy: the button is drawn disabled, and a click on it gives nothing.
    busy = true;
    // The busy state has to be drawn before the click, or the click could meet the button as it
    // was last drawn.
    settle();
    ui.click(at->first, at->second);
    settle();
    EXPECT_EQ(actions.size(), 1u);
    busy = false;
    settle();
    // This click is the control for the one above: it proves that the point still lies on the
    // button and that only the busy flag held the click back.
    ui.click(at->first, at->second);
    settle();
    EXPECT_EQ(actions.size(), 2u) << "the same place clicks it once the lane is idle";
}

TEST_F(RuntimeDialogWindow, TypingADirectoryEnablesTheButtonAndTheRequestIsTrimmed) {
    settle();
    ImGuiWindow* window = dialog();
    ASSERT_NE(window, nullptr);
    const std::string button = runtime_dialog_text(language).install_selected + "##runtime_install";
    // The button is located while the directory is still filled in; both later clicks reuse this
    // point.
    const auto at = ui.find_item(window->Name, item_id(window, button.c_str()), frame_body());
    ASSERT_TRUE(at);
    // Emptied, the button is drawn disabled where it was.
    directory.clear();
    settle();
    ui.click(at->first, at->second);
    settle();
    EXPECT_TRUE(actions.empty()) << "disabled without a directory";
    // Clicking the field gives it the keyboard focus, without which the entered text would go
    // nowhere.
    ASSERT_TRUE(click_item(window, item_id(window, "##runtime_directory")));
    ui.push(TextEntered{"  /opt/ort  "});
    settle();
    EXPECT_EQ(directory, "  /opt/ort  ") << "the setting is edited in place, untrimmed";
    ui.click(at->first, at->second);
    settle();
    ASSERT_EQ(actions.size(), 1u);
    // The choice was never touched, so index 0, the cpu build, supplies the id.
    EXPECT_EQ(actions[0], (RuntimeDialogAction{{.id = "onnxruntime", .runtime_directory = "/opt/ort"}}));
}

TEST_F(RuntimeDialogWindow, TheTitleChangesWithTheLanguageButNotTheWindow) {
    settle();
    ImGuiWindow* english = dialog();
    ASSERT_NE(english, nullptr);
    // Copied by value, since the same window object is expected to live on and change after the
    // language switch.
    const ImVec2 size = english->Size;
    language = UiLanguage::Vietnamese;
    settle();
    ImGuiWindow* vietnamese = dialog();
    // Equal pointers mean the toolkit kept its window, and with it its state, although the visible
    // title changed.
    EXPECT_EQ(vietnamese, english) << "one window";
    EXPECT_EQ(std::string(vietnamese->Name),
              runtime_dialog_text(UiLanguage::Vietnamese).title + "###velmora_runtime");
    EXPECT_NE(ui.drawn_text().find("Càiđặtbảnđãchọn"), std::string::npos) << ui.drawn_text();
    EXPECT_GT(size.x, 0.0f);
}

TEST_F(RuntimeDialogWindow, TheCloseButtonClearsTheOpenFlag) {
    settle();
    ImGuiWindow* window = dialog();
    ASSERT_NE(window, nullptr);
    // The toolkit derives the id of a title bar's close button from "#CLOSE", seeded with the
    // window's id.
    const ImGuiID close = ImHashStr("#CLOSE", 0, window->ID);
    ASSERT_TRUE(click_item(window, close));
    EXPECT_FALSE(open);
    EXPECT_TRUE(actions.empty());
}

} // namespace
} // namespace editor::ui
