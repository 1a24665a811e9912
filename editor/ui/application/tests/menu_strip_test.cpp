// The menu strip in a headless toolkit context: drop-downs opened and
// entries chosen with the pointer, the drawn text read from the toolkit's
// text log.
#include "editor/ui/application/menu_strip.h"
#include "editor/ui/application/tests/app_fixture.h"
#include "editor/ui/application/tests/app_flags.h"
#include "editor/ui/application/view/chrome.h"
#include "editor/ui/foundation/context_memory.h"
#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/foundation/translate.h"
#include "editor/ui/test_support/imgui_harness.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <vector>

namespace editor::ui {
namespace {

using keybinds::KeyAction;
using keybinds::KeyChord;

// Drives the menu strip through a real ImGui context: the fixture draws it in a host window,
// clicks items by their computed ids, and checks the application state, the commands and the drawn
// text that result. open, choose and close_menus rely on settle, which runs frames until the
// queued input is used up, and frame keeps the text it drew for shown_at. Other tests call the
// helpers behind the entries directly: the entry texts, the job builders and the checkbox. The
// worker lanes are not started, so an entry that submits a job is recognised by the refusal in the
// status line.
im_export::PluginIoFormat plugin_format(std::string id, std::string label,
                                        std::vector<std::string> extensions, bool can_import,
                                        bool can_export) {
    im_export::PluginIoFormat format;
    format.id = std::move(id);
    format.label = std::move(label);
    format.extensions = std::move(extensions);
    format.package_id = "fmt-demo";
    format.can_import = can_import;
    format.can_export = can_export;
    return format;
}

struct MenuStrip : ::testing::Test {
    // The settings the application writes when it ends go to this folder.
    test::PortableData data;
    test_support::ImGuiHarness ui;
    // Declared after data and so destroyed before it: the folder must still be there when the
    // application's end writes the settings.
    VelmoraApp app;
    ViewportCommands commands;
    std::string drawn; // the text drawn in the last frame

    // Tests begin with no unsaved edits, so New, Open and Quit act at once unless a test makes an
    // edit first.
    void SetUp() override { app.document_saved(); }

    void body(const FrameInput&) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1280, 40));
        // open looks the titles up under this window name. Without the MenuBar flag BeginMenuBar
        // returns false and no strip is drawn.
        ImGui::Begin("menu_host", nullptr, ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoDecoration);
        if (ImGui::BeginMenuBar()) {
            menustrip(app, commands);
            ImGui::EndMenuBar();
        }
        ImGui::End();
    }
    std::function<void(const FrameInput&)> frame_body() {
        return [this](const FrameInput& input) { body(input); };
    }
    void frame() {
        ui.frame(frame_body());
        // Only this function refreshes drawn. Frames that the harness runs with a body handed to
        // it, as find_item is, leave the older text here, so call frame before reading what they
        // changed.
        drawn = ui.drawn_text();
    }
    // Where `text` (spaces left out, as drawn text has none) is drawn.
    static std::size_t find_in(const std::string& where, std::string_view text, std::size_t from = 0) {
        // Strips the spaces from the wanted text only: "Import UST..." is searched as
        // "ImportUST...". The result is a position in the drawn text, which lets callers compare
        // the order of entries and continue a search from an earlier match.
        std::string bare;
        for (const char c : text) {
            if (c != ' ') {
                bare += c;
            }
        }
        return where.find(bare, from);
    }
    std::size_t shown_at(std::string_view text) const { return find_in(drawn, text); }
    void settle() {
        while (ui.has_pending_input()) {
            frame();
        }
        // The loop stops once the last input has been handed over; one more frame lets its effect,
        // such as a closed menu, show in the state and in drawn.
        frame();
    }

    ImGuiID id_in(const char* window, std::initializer_list<std::string_view> path) {
        ImGuiWindow* found = ImGui::FindWindowByName(window);
        EXPECT_NE(found, nullptr) << window;
        ImGuiID seed = found ? found->ID : 0;
        // Repeats ImGui's id stack: each part is hashed with the id so far as seed, starting from
        // the window's own id. A part holding "###" restarts from that seed, so "###menu-file"
        // gives the same id whatever title text is drawn before it, in any language.
        for (const std::string_view part : path) {
            seed = ImHashStr(part.data(), part.size(), seed);
        }
        return seed;
    }
    // Clicks the item at `path` (ids pushed, then the label) of `window`.
    void choose(const char* window, std::initializer_list<std::string_view> path) {
        const auto at = ui.find_item(window, id_in(window, path), frame_body());
        // A failed assertion returns from this helper only; the calling test goes on with its next
        // line.
        ASSERT_TRUE(at) << "no item " << *std::prev(path.end()) << " in " << window;
        ui.click(at->first, at->second);
        settle();
    }
    // Opens a drop-down by clicking its title in the menu bar.
    void open(std::string_view title_id) {
        // The host window has to be drawn once before id_in can find it by name, and the first
        // open of a test may come before any other frame.
        frame();
        const std::string label = "###" + std::string(title_id);
        // BeginMenuBar pushes an id of its own around the titles, so it stands in the path between
        // the window and the label.
        const auto at = ui.find_item("menu_host", id_in("menu_host", {"##menubar", label}), frame_body());
        ASSERT_TRUE(at) << title_id;
        ui.press(PointerButton::Primary, at->first, at->second);
        ui.release(PointerButton::Primary, at->first, at->second);
        settle();
        // A drop-down's popup has the same id as its title item, so the path that located the
        // title also tells whether the click opened it.
        ASSERT_TRUE(ImGui::IsPopupOpen(id_in("menu_host", {"##menubar", label}), ImGuiPopupFlags_None))
            << title_id;
    }
    // A click away from the drop-downs closes them all.
    void close_menus() {
        // The host window is only 40 high, so this point is far below the strip.
        ui.click(1200, 700);
        settle();
        ASSERT_FALSE(menu_open());
    }
    std::string tr(std::string_view id) { return foundation::tr_id(app.settings.language, id); }
    // Counts open popups of whatever kind, so a submenu or another popup left open also makes this
    // true.
    bool menu_open() { return ImGui::GetCurrentContext()->OpenPopupStack.Size > 0; }
    score::NoteId add(std::uint32_t start, std::uint8_t channel = 0) {
        return *app.edit_document().add_note_on_channel(start, start + 480, 60, score::MidiChannel(channel));
    }
};

TEST_F(MenuStrip, ChordsAndTitlesFollowTheKeyMapAndTheLanguageOnTheNextFrame) {
    open("menu-file");
    EXPECT_NE(shown_at(tr("action-save")), std::string::npos);
    EXPECT_NE(shown_at("Ctrl+S"), std::string::npos);
    EXPECT_EQ(shown_at("Ctrl+Shift+K"), std::string::npos);

    // The first and third flags give Ctrl and Shift, so this is drawn as Ctrl+Shift+K. The
    // drop-down is already open, and a single frame must show the change: the chord text may not
    // be kept from the moment of opening.
    app.settings.keybinds.set(KeyAction::Save, KeyChord{true, false, true, "K"});
    frame();
    EXPECT_NE(shown_at("Ctrl+Shift+K"), std::string::npos) << drawn;

    const std::string english = foundation::tr_id(settings::UiLanguage::English, "menu-edit");
    const std::string vietnamese = foundation::tr_id(settings::UiLanguage::Vietnamese, "menu-edit");
    // With equal texts the checks below could not tell one language from the other.
    ASSERT_NE(english, vietnamese);
    EXPECT_NE(shown_at(english), std::string::npos);
    app.settings.language = settings::UiLanguage::Vietnamese;
    frame();
    EXPECT_NE(shown_at(vietnamese), std::string::npos);
    EXPECT_EQ(shown_at(english), std::string::npos);
    // The open drop-down stays open across the switch: its id has no text.
    EXPECT_TRUE(menu_open());
}

TEST_F(MenuStrip, NoBodyRunsWhileEveryDropDownIsClosedAndEscapeClosesOne) {
    frame();
    // The entry's text is missing while the title's is drawn, which shows that the strip ran but
    // the drop-down's body did not.
    EXPECT_EQ(shown_at(tr("action-save")), std::string::npos);
    EXPECT_NE(shown_at(tr("menu-file")), std::string::npos);
    open("menu-file");
    EXPECT_TRUE(menu_open());
    ui.push(KeyStroke{keybinds::LogicalKey::Escape, 27, 41, true, false, {}});
    ui.push(KeyStroke{keybinds::LogicalKey::Escape, 27, 41, false, false, {}});
    settle();
    EXPECT_FALSE(menu_open());
}

TEST(MenuCheckbox, ReturnsTrueOncePerClickWithTheFlagFlipped) {
    test_support::ImGuiHarness ui;
    bool flag = false;
    std::vector<bool> returned;
    const auto body = [&](const FrameInput&) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(300, 100));
        ImGui::Begin("box", nullptr, ImGuiWindowFlags_NoDecoration);
        returned.push_back(menu_checkbox("Warnings", flag, "Ctrl+W"));
        ImGui::End();
    };
    ui.frame(body);
    ui.click(20, 16);
    ui.frame(body);
    ui.frame(body);
    ui.frame(body);
    // One value per frame, as click only queues input. The first frame lays the box out, the
    // second takes the press, the third takes the release, flips the flag and returns true, and
    // the fourth shows that the true is not repeated.
    EXPECT_EQ(returned, (std::vector<bool>{false, false, true, false}));
    EXPECT_TRUE(flag);
    // The shortcut text at the row's right end is not part of the box.
    ui.click(280, 16);
    ui.frame(body);
    ui.frame(body);
    // A click that reached the box would have flipped the flag back to false.
    EXPECT_TRUE(flag);
}

// entry is the translation id of a File entry, action the question it has to leave pending while
// there are unsaved edits.
struct GuardCase {
    const char* entry;
    AppAction action;
};

TEST_F(MenuStrip, NewOpenAndQuitWaitForTheQuestionOnlyWithUnsavedEdits) {
    const GuardCase cases[] = {{"action-new", AppAction::NewProject},
                               {"action-open", AppAction::OpenProject},
                               {"action-quit", AppAction::Quit}};
    for (const GuardCase& c : cases) {
        SCOPED_TRACE(c.entry);
        add(0);
        app.document_edited(DocumentEdit::Unrendered);
        app.pending_confirm.reset();
        // Each round starts with no pending question and no command, so what is checked below was
        // set by this entry and not by the one before.
        commands = {};
        open("menu-file");
        // ImGui names menu popups by depth: "##Menu_00" is the drop-down under a title,
        // "##Menu_01" a submenu opened from it. The entry's id comes from its translated label, so
        // the path needs the text of the current language.
        choose("##Menu_00", {tr(c.entry)});
        EXPECT_EQ(app.pending_confirm, c.action);
        EXPECT_FALSE(commands.close);
        EXPECT_EQ(app.document->notes.size(), 1u);
        EXPECT_FALSE(menu_open());

        // The same entry is chosen again with nothing unsaved, and this time it must act without
        // leaving a question.
        app.document_saved();
        app.pending_confirm.reset();
        app.status.clear();
        open("menu-file");
        choose("##Menu_00", {tr(c.entry)});
        EXPECT_FALSE(app.pending_confirm);
        EXPECT_FALSE(menu_open());
        switch (c.action) {
        case AppAction::NewProject:
            EXPECT_TRUE(app.document->notes.empty());
            EXPECT_EQ(app.status, "New project - File / Import score, or draw notes (B)");
            break;
        case AppAction::OpenProject:
            // The lanes of this application were never started.
            EXPECT_EQ(app.status, "Background worker unavailable");
            break;
        default:
            // Quit only raises a flag in the commands; closing the window is left to whoever reads
            // them.
            EXPECT_TRUE(commands.close);
            break;
        }
    }
}

TEST_F(MenuStrip, SaveAsActsAtOnceWithUnsavedEditsAndCompactionNeedsASavedProject) {
    app.document_edited(DocumentEdit::Unrendered);
    open("menu-file");
    choose("##Menu_00", {tr("action-save-as-ellipsis")});
    EXPECT_FALSE(app.pending_confirm);
    EXPECT_EQ(app.status, "Background worker unavailable"); // submitted, refused by the idle lanes
    EXPECT_EQ(app.document->meta.created_with, "velmora");

    open("menu-file");
    choose("##Menu_00", {tr("action-compact-project-cache")});
    // The question is left pending even though the project has no saved file; the status line
    // carries the request to save first.
    EXPECT_EQ(app.pending_confirm, AppAction::CompactProject);
    const std::string expected = foundation::tr_message(
        app.settings.language,
        i18n::UiMessage("status-save-project-first").with("action", tr("confirm-compact-project")));
    EXPECT_EQ(app.status, expected);
    // The comparison above would also hold if both sides failed to translate in the same way. The
    // plain words prove that the action's text was really put into the message.
    EXPECT_NE(app.status.find("compact the project cache"), std::string::npos);
    EXPECT_FALSE(menu_open());
}

TEST_F(MenuStrip, TheSubmenuListsPluginFormatsAroundItsOneSeparator) {
    // Looking for the submenu's title is also what opens it: no click follows, yet the next frame
    // holds its entries.
    const auto submenu_text = [&] {
        open("menu-file");
        const auto at =
            ui.find_item("##Menu_00", id_in("##Menu_00", {"###menu-import-export"}), frame_body());
        // The fatal ASSERT form needs a function returning void, and this lambda returns the text,
        // so a missing title is recorded and the run goes on.
        EXPECT_TRUE(at);
        frame();
        return drawn;
    };
    const std::string bare = submenu_text();
    const std::vector<std::string> fixed = {
        tr("action-import-score"),           tr("action-import-reference"),   tr("action-export-labels"),
        tr("action-stem-filename-settings"), tr("action-export-active-stem"), tr("action-export-all-stems")};
    std::size_t at = 0;
    for (const std::string& text : fixed) {
        // Each search starts at the last match, so the six texts must be drawn in this order and
        // not merely be present.
        const std::size_t found = find_in(bare, text, at);
        ASSERT_NE(found, std::string::npos) << text;
        at = found;
    }
    // Plug-in entries would stand between the fixed imports and exports and
    // after the fixed exports: no line does.
    const auto next_lines = [&](std::string_view after, std::size_t until) {
        const std::size_t line_end = bare.find('\n', find_in(bare, after));
        // until is a position in bare while substr takes a length, hence the subtraction. With
        // nothing in between, the next text starts one past the line end, so the result is a
        // single "\n". Both texts must be present, as the loop above has checked: substr throws
        // when the first is missing.
        return bare.substr(line_end, until == std::string::npos ? until : until - line_end);
    };
    EXPECT_EQ(next_lines(tr("action-import-reference"), find_in(bare, tr("action-export-labels"))), "\n")
        << "no plug-in entries: " << bare;
    EXPECT_EQ(next_lines(tr("action-export-all-stems"), std::string::npos).find_first_not_of('\n'),
              std::string::npos)
        << "no plug-in entries: " << bare;

    // One format for each case: a label that already holds the word import, a format without
    // extensions that goes both ways, and one that can only be exported.
    app.plugin_io_formats = {plugin_format("abc", "ABC notation IMPORT", {"abc"}, true, true),
                             plugin_format("ust", "UST", {}, true, true),
                             plugin_format("xyz", "XYZ export only", {"xyz"}, false, true)};
    close_menus();
    const std::string text = submenu_text();
    const std::size_t reference = find_in(text, tr("action-import-reference"));
    const std::size_t labels = find_in(text, tr("action-export-labels"));
    const std::size_t all_stems = find_in(text, tr("action-export-all-stems"));
    const std::size_t abc_import = find_in(text, "ABC notation IMPORT");
    const std::size_t ust_import = find_in(text, "Import UST...");
    // A missing text gives npos, the largest size_t, so an absent plug-in import breaks this chain
    // just as a misplaced one does.
    EXPECT_LT(reference, abc_import);
    EXPECT_LT(abc_import, ust_import);
    EXPECT_LT(ust_import, labels);
    // Searching from the last fixed export skips the import entries above it, which hold the same
    // labels.
    const std::size_t abc_export = find_in(text, "Export ABC notation IMPORT...", all_stems);
    const std::size_t ust_export = find_in(text, "Export UST...", all_stems);
    const std::size_t xyz_export = find_in(text, "XYZ export only", all_stems);
    EXPECT_NE(abc_export, std::string::npos);
    EXPECT_LT(abc_export, ust_export);
    EXPECT_LT(ust_export, xyz_export);
    // This label lacks the word import, so an import entry would have been drawn as "Import XYZ
    // export only...".
    EXPECT_EQ(find_in(text, "Import XYZ"), std::string::npos);
}

// A key name of 100 MB from the settings file and a plug-in format's label
// of 30 MB: the submenu draws the start of each (the whole ones ended the
// program).
TEST_F(MenuStrip, AKeyNameOf100MbAndALongFormatLabelAreDrawnBounded) {
    app.settings.keybinds.set(KeyAction::ImportScore,
                              KeyChord{true, false, false, std::string(100'000'000, 'K')});
    app.plugin_io_formats = {plugin_format("long", std::string(30'000'000, 'F'), {"lng"}, true, false)};
    open("menu-file");
    const auto at = ui.find_item("##Menu_00", id_in("##Menu_00", {"###menu-import-export"}), frame_body());
    ASSERT_TRUE(at);
    frame();
    frame();
    const auto count = [&](char c) {
        return static_cast<std::size_t>(std::count(drawn.begin(), drawn.end(), c));
    };
    EXPECT_NE(shown_at(tr("action-import-score")), std::string::npos) << drawn.substr(0, 300);
    EXPECT_NE(shown_at("Ctrl+KKKK"), std::string::npos) << drawn.substr(0, 300);
    // The count covers the whole frame and not just the shortcut, so the bound is stricter than
    // one on that text alone.
    EXPECT_LE(count('K'), foundation::kMaxDrawnTextBytes);
    // A label dropped altogether would pass the upper bound too; more than ten F's mean that a
    // part of it is drawn.
    EXPECT_GT(count('F'), 10u);
    EXPECT_LE(count('F'), foundation::kMaxDrawnTextBytes);
}

TEST(PluginEntryTexts, LabelsHoldingTheWordStayAndOthersAreWrapped) {
    struct Case {
        const char* label;
        const char* import_text;
        const char* export_text;
    };
    // A label is used as it stands when it holds the entry's own word, in whatever case and even
    // inside a longer word. "Reimport MIDI" therefore stays as the import text, but becomes
    // "Export Reimport MIDI..." for export, since each direction looks for its own word only.
    const Case cases[] = {
        {"UST", "Import UST...", "Export UST..."},
        {"Reimport MIDI", "Reimport MIDI", "Export Reimport MIDI..."},
        {"EXPORT to MusicXML", "Import EXPORT to MusicXML...", "EXPORT to MusicXML"},
        {"ImPoRt/eXpOrt", "ImPoRt/eXpOrt", "ImPoRt/eXpOrt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plugin_import_entry_text(c.label), c.import_text);
        EXPECT_EQ(plugin_export_entry_text(c.label), c.export_text);
    }
    // The first extension names the file, and a format that lists none falls back to txt.
    EXPECT_EQ(plugin_export_file_name("Song", plugin_format("x", "X", {}, false, true)), "Song.txt");
    EXPECT_EQ(plugin_export_file_name("Song", plugin_format("x", "X", {"ust", "txt"}, false, true)),
              "Song.ust");
}

TEST_F(MenuStrip, PluginEntriesQueueJobsWithTheFormatAndTheWholeList) {
    app.plugin_io_formats = {plugin_format("demo.abc", "ABC", {"abc", "txt"}, true, true),
                             plugin_format("demo.ust", "UST", {}, true, true)};
    // The member id differs from the format id, so the checks below show that the jobs carry
    // "demo.ust" and not "ust".
    app.plugin_io_formats[1].member_id = "ust";
    app.edit_document().name = "Song";
    const im_export::PluginIoFormat& ust = app.plugin_io_formats[1];

    const workers::job::ImportPluginFormat import = plugin_import_job(app, ust);
    EXPECT_EQ(import.format_id, "demo.ust");
    EXPECT_EQ(import.label, "UST");
    EXPECT_TRUE(import.extensions.empty());
    EXPECT_EQ(import.plugin_formats, app.plugin_io_formats);

    const workers::job::ExportPluginFormat exported = plugin_export_job(app, ust);
    EXPECT_EQ(exported.hint.kind, im_export::FormatHint::Kind::Plugin);
    EXPECT_EQ(exported.hint.plugin_id, "demo.ust");
    EXPECT_EQ(exported.label, "UST");
    EXPECT_EQ(exported.suggested_name, "Song.txt");
    EXPECT_EQ(exported.document, app.document);
    EXPECT_EQ(exported.plugin_formats, app.plugin_io_formats);
    EXPECT_EQ(plugin_export_job(app, app.plugin_io_formats[0]).suggested_name, "Song.abc");

    // The entries submit them (to lanes never started here) and close the
    // drop-down.
    for (const char* entry : {"Import UST...##import", "Export UST...##export"}) {
        SCOPED_TRACE(entry);
        // Both entries end with the same status text, so without clearing it the second could pass
        // on the first one's result.
        app.status.clear();
        open("menu-file");
        // Called to open the submenu; the position is not needed, as choose finds the entry
        // itself.
        ui.find_item("##Menu_00", id_in("##Menu_00", {"###menu-import-export"}), frame_body());
        // The format's id is pushed before the label, and the part after "##" counts for the id
        // but is not drawn. A label holding both words gives the same text for import and export,
        // and only these endings keep the two items apart.
        choose("##Menu_01", {"demo.ust", entry});
        EXPECT_EQ(app.status, "Background worker unavailable");
        EXPECT_FALSE(menu_open());
    }
}

TEST_F(MenuStrip, ActiveStemExportNeedsNotesOnTheActiveChannel) {
    open("menu-file");
    ui.find_item("##Menu_00", id_in("##Menu_00", {"###menu-import-export"}), frame_body());
    choose("##Menu_01", {tr("action-export-active-stem")});
    EXPECT_EQ(app.status, "Active channel has no notes");
    EXPECT_FALSE(menu_open());

    add(0, 3);
    app.edit_document().active_channel = score::MidiChannel(3);
    app.workspace_path = "/tmp/workspace.velmora";
    const auto job = active_stem_export_job(app);
    ASSERT_TRUE(job) << job.error();
    // Channel 3 becomes "voice-4": channels count from zero, track ids from one.
    EXPECT_EQ(job->track_ids, (std::vector<std::string>{"voice-4"}));
    ASSERT_EQ(job->names.size(), 1u);
    EXPECT_EQ(job->names[0].first, "voice-4");
    EXPECT_TRUE(job->names[0].second.ends_with(".wav"));
    EXPECT_TRUE(job->single_file);
    EXPECT_EQ(job->workspace_path, "/tmp/workspace.velmora");
    EXPECT_EQ(job->document, app.document);

    // A placeholder the template does not know must stop the job from being built, with a text to
    // show, instead of ending up in a file name.
    app.edit_document().meta.stem_export_template = "{{nothing}}.wav";
    const auto broken = active_stem_export_job(app);
    ASSERT_FALSE(broken);
    EXPECT_FALSE(broken.error().empty());
}

TEST_F(MenuStrip, StemFileNameSettingsOpensTheSettingsOnGeneral) {
    // A category other than 0 is stored first; otherwise the check below could pass without the
    // entry having set anything.
    foundation::context_memory().numbers[foundation::memory_id("velmora_settings_cat")] = 5;
    open("menu-file");
    ui.find_item("##Menu_00", id_in("##Menu_00", {"###menu-import-export"}), frame_body());
    choose("##Menu_01", {tr("action-stem-filename-settings")});
    EXPECT_TRUE(app.settings_open);
    EXPECT_EQ(foundation::context_memory().numbers[foundation::memory_id("velmora_settings_cat")], 0);
    EXPECT_FALSE(menu_open());
}

TEST_F(MenuStrip, UndoIsFadedWithAnEmptyListAndDeleteOfTwoNotesIsOneStep) {
    const score::NoteId first = add(0);
    const score::NoteId second = add(480);
    const score::NoteId third = add(960);
    app.undo.clear();
    // Find Undo while it is enabled, then empty the list again.
    app.checkpoint();
    open("menu-edit");
    const ImGuiID undo_id = id_in("##Menu_00", {tr("action-undo")});
    const auto undo_at = ui.find_item("##Menu_00", undo_id, frame_body());
    ASSERT_TRUE(undo_at);
    app.undo.clear();
    // Clicks the remembered place while the drop-down is still open, now that the entry is
    // disabled.
    ui.click(undo_at->first, undo_at->second);
    settle();
    EXPECT_EQ(app.status, ""); // do_undo never ran
    EXPECT_TRUE(app.undo.undo_entries().empty());

    // The note between these two is left out, so a deletion by time range instead of by id would
    // show.
    app.selection = {first, third};
    // Clears the unsaved state, so that dirty below comes from the deletion.
    app.document_saved();
    open("menu-edit");
    choose("##Menu_00", {tr("action-delete-selection")});
    ASSERT_EQ(app.document->notes.size(), 1u);
    EXPECT_EQ(app.document->notes[0].id, second);
    EXPECT_TRUE(app.selection.empty());
    EXPECT_TRUE(app.dirty());
    EXPECT_EQ(app.undo.undo_entries().size(), 1u);

    open("menu-edit");
    // The drop-down has the same entries as before, so the place found for Undo still holds.
    ui.click(undo_at->first, undo_at->second);
    settle();
    EXPECT_EQ(app.status, "Undo");
    EXPECT_EQ(app.document->notes.size(), 3u);
    // One undo brought both notes back and emptied the list, so the deletion was a single step.
    EXPECT_TRUE(app.undo.undo_entries().empty());
}

TEST_F(MenuStrip, DeleteAndSlurWithAnEmptySelectionStillRecordAStep) {
    add(0);
    add(480);
    for (const char* entry : {"action-delete-selection", "action-slur-selection"}) {
        SCOPED_TRACE(entry);
        app.undo.clear();
        app.selection.clear();
        test::AppFlags::clear(app);
        // A copy compared by content: the step is recorded and the flags are raised although the
        // score stays the same.
        const score::ScoreDocument before = *app.document;
        open("menu-edit");
        choose("##Menu_00", {tr(entry)});
        EXPECT_EQ(app.undo.undo_entries().size(), 1u);
        EXPECT_TRUE(app.dirty() && app.roll_sync() && app.voice_sync() && app.sound_stale());
        EXPECT_EQ(*app.document, before);
    }
    // Slurring keeps the selection.
    app.selection = {app.document->notes[0].id, app.document->notes[1].id};
    const auto kept = app.selection;
    open("menu-edit");
    choose("##Menu_00", {tr("action-slur-selection")});
    EXPECT_EQ(app.selection, kept);
}

TEST_F(MenuStrip, PasteIsOfferedOnlyInPlanModeWithACopy) {
    // Paste is looked up while a copy makes it available; the place found then serves for the
    // cases in which it must do nothing.
    app.selection = {add(0)};
    app.copy_selected_notes();
    open("menu-edit");
    const auto paste_at =
        ui.find_item("##Menu_00", id_in("##Menu_00", {tr("action-paste-notes")}), frame_body());
    ASSERT_TRUE(paste_at);
    close_menus();
    struct Case {
        EditorMode mode;
        bool clipboard;
        bool pastes;
    };
    const Case cases[] = {{EditorMode::Plan, true, true},
                          {EditorMode::Timing, true, false},
                          {EditorMode::Pitch, true, false},
                          {EditorMode::Plan, false, false}};
    const auto copied = app.clipboard;
    for (const Case& c : cases) {
        app.mode = c.mode;
        app.clipboard = c.clipboard ? copied : std::nullopt;
        // The first case leaves a preview behind; without this the following cases would seem to
        // paste as well.
        app.paste_preview.reset();
        open("menu-edit");
        ui.click(paste_at->first, paste_at->second);
        settle();
        EXPECT_EQ(app.paste_preview.has_value(), c.pastes) << static_cast<int>(c.mode) << c.clipboard;
        // An entry that did nothing may leave the drop-down open, and the next round has to start
        // from a closed strip.
        if (menu_open()) {
            close_menus();
        }
    }
}

TEST_F(MenuStrip, ViewAndHelpEntriesOnlySetTheirFlags) {
    app.show_all_voices = false;
    // A marker text: it must still be there afterwards, which shows that the entry reports nothing
    // in the status line.
    app.status = "before";
    open("menu-view");
    const ImGuiID all_voices = id_in("##Menu_00", {tr("action-show-all-voices")});
    choose("##Menu_00", {tr("action-show-all-voices")});
    (void)all_voices;
    EXPECT_TRUE(app.show_all_voices);
    EXPECT_EQ(app.status, "before");
    EXPECT_FALSE(menu_open()); // closed by the click rule

    app.dev_tools_open = false;
    open("menu-view");
    choose("##Menu_00", {tr("action-developer-tools")});
    EXPECT_TRUE(app.dev_tools_open);
    EXPECT_FALSE(menu_open());

    // Already true beforehand, so an entry that toggled the flag instead of setting it would fail
    // here.
    app.settings_open = true;
    open("menu-view");
    choose("##Menu_00", {tr("action-settings")});
    EXPECT_TRUE(app.settings_open);

    open("menu-help");
    choose("##Menu_00", {tr("action-third-party-licenses")});
    EXPECT_TRUE(app.licenses_open);
    EXPECT_FALSE(app.about_open);
}

} // namespace
} // namespace editor::ui
