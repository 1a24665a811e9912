#include "editor/settings/settings_file.h"

#include "base/io_error.h"
#include "base/json_reader.h"
#include "editor/long_names.h"
#include "editor/paths.h"
#include "editor/settings/settings_text.h"
#include "logging/process_logging.h"
#include "test_support/file_writes.h"
#include "test_support/log_entries.h"
#include "test_support/oracles.h"
#include "test_support/process.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace editor::settings {
namespace {

using keybinds::KeyAction;
using keybinds::KeyChord;
using keybinds::Keymap;

// The child scenario: the test program started again with this set.
constexpr const char* kSaveLoopChild = "VELMORA_SETTINGS_TEST_SAVE_LOOP"; // save two records in turn, forever
constexpr const char* kSaveLoopFirst =
    "VELMORA_SETTINGS_TEST_SAVE_FIRST"; // "0" or "1": the record saved first

// Two records of different sizes (a file written in place and cut short
// fails to load), close enough that each is on disk about half the time.
AppSettings loop_record(bool large) {
    AppSettings s = AppSettings::defaults_for(2, "/loop");
    s.audio_device = std::string(large ? 48 * 1024 : 32 * 1024, large ? 'L' : 's');
    s.autosave = large;
    return s;
}

// Runs after static initialisation, before any test: the settings code's
// own tables are ready by then.
struct SaveLoopChild : ::testing::Environment {
    void SetUp() override {
        const AppSettings records[2] = {loop_record(false), loop_record(true)};
        const fs::path path = std::getenv(kSaveLoopChild);
        // The record saved first, then every other in turn.
        const char* first = std::getenv(kSaveLoopFirst);
        unsigned i = first != nullptr && first[0] == '1' ? 1 : 0;
        if (!save_settings_file(path, records[i])) {
            std::_Exit(3);
        }
        std::printf("go\n");
        std::fflush(stdout);
        for (++i;; ++i) {
            if (!save_settings_file(path, records[i % 2])) {
                std::_Exit(3);
            }
        }
    }
};

const bool kSaveLoopChildRegistered = [] {
    if (const char* path = std::getenv(kSaveLoopChild); path && *path) {
        ::testing::AddGlobalTestEnvironment(new SaveLoopChild);
    }
    return true;
}();

// The second child scenario: starts process logging in the portable data
// directory and loads the settings.
constexpr const char* kLoggedLoadChild = "VELMORA_SETTINGS_TEST_LOGGED_LOAD";

struct LoggedLoadChild : ::testing::Environment {
    void SetUp() override {
        const bool logging =
            logging::init_process_logging("velmora", AppPaths::discover().data_dir, false).has_value();
        const AppSettings settings = AppSettings::load();
        std::fflush(nullptr);
        std::_Exit(logging && settings.autosave ? 0 : 1);
    }
};

const bool kLoggedLoadChildRegistered = [] {
    if (const char* flag = std::getenv(kLoggedLoadChild); flag && *flag) {
        ::testing::AddGlobalTestEnvironment(new LoggedLoadChild);
    }
    return true;
}();

class SettingsFile : public ::testing::Test {
protected:
    test_support::TempDir dir{"velmora-settings"};
    test_support::ScopedEnv portable{"VELMORA_PORTABLE_DIR", dir.path().string()};

    fs::path config_dir() const { return dir / "config"; }
    fs::path file() const { return config_dir() / "settings.ron"; }
    void store(std::string_view text) const {
        fs::create_directories(config_dir());
        test_support::write_file(file(), text);
    }
    // What load gives when the file holds nothing usable.
    AppSettings loaded_defaults() const {
        AppSettings settings = AppSettings::defaults();
        clean_up_loaded_settings(settings, dir.path());
        return settings;
    }
    std::set<std::string> config_files() const {
        std::set<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(config_dir(), ec)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }
};

TEST_F(SettingsFile, ConfigPathIsInTheConfigurationDirectory) {
    EXPECT_EQ(AppSettings::config_path(), dir / "config" / "settings.ron");
    test_support::ScopedEnv other("VELMORA_PORTABLE_DIR", "/somewhere/else");
    EXPECT_EQ(AppSettings::config_path(), fs::path("/somewhere/else/config/settings.ron"));
}

TEST_F(SettingsFile, NoFileGivesTheDefaultRecordAndCreatesNothing) {
    ASSERT_TRUE(test_support::require_tool("nproc"));
    const auto nproc = test_support::run({"nproc"});
    ASSERT_EQ(nproc.status, 0);
    const std::uint64_t processors = std::stoull(nproc.out);

    const AppSettings settings = AppSettings::load();
    EXPECT_EQ(settings.cpu_workers, std::min<std::uint64_t>(processors, 12));
    EXPECT_EQ(settings.models_directory, (dir / "models").string());
    EXPECT_EQ(settings.runtime_directory, (dir / "runtimes").string());
    EXPECT_EQ(settings.keybinds, Keymap::defaults());
    EXPECT_EQ(settings, AppSettings::defaults());
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Each file, loaded: how the loaded record differs from the default record.
TEST_F(SettingsFile, LoadCleansUp) {
    const std::string models = (dir / "models").string();
    struct Case {
        std::string text;
        std::function<void(AppSettings&)> expect;
    };
    const Case cases[] = {
        {"(autosave: false)", [](AppSettings& s) { s.autosave = false; }},
        {"(models_directory: \"/elsewhere/m\", runtime_directory: \"/elsewhere/r\")", [](AppSettings&) {}},
        {"(default_model_path: \"/elsewhere/voices/alto\")",
         [&](AppSettings& s) { s.default_model_path = models + "/alto"; }},
        {"(default_model_path: \"voices/alto/\")",
         [&](AppSettings& s) { s.default_model_path = models + "/alto"; }},
        {"(default_model_path: \"alto\")", [&](AppSettings& s) { s.default_model_path = models + "/alto"; }},
        {"(default_model_path: \"\")", [](AppSettings&) {}},
        {"(default_model_path: \"/\")", [](AppSettings& s) { s.default_model_path = "/"; }},
        {"(default_model_path: \".\")", [](AppSettings& s) { s.default_model_path = "."; }},
        {"(default_model_path: \"voices/..\")", [](AppSettings& s) { s.default_model_path = "voices/.."; }},
        {"(run_mode: WhilePlaying, present_mode: Mailbox, max_frame_latency: 1)", [](AppSettings&) {}},
        {"(run_mode: WhilePlaying, present_mode: Mailbox, max_frame_latency: 2)",
         [](AppSettings& s) { s.present_mode = PresentModePref::Mailbox; }},
        {"(run_mode: Reactive, present_mode: Mailbox, max_frame_latency: 1)",
         [](AppSettings& s) {
             s.run_mode = RunMode::Reactive;
             s.present_mode = PresentModePref::Mailbox;
             s.max_frame_latency = 1;
         }},
        {"(seek_dock_px: NaN, auto_follow_dock: inf)", [](AppSettings&) {}},
        {"(seek_dock_px: -inf, auto_follow_dock: 0.5)", [](AppSettings& s) { s.auto_follow_dock = 0.5f; }},
        {"(keybinds: {})", [](AppSettings&) {}},
        {"(keybinds: {new: (ctrl: false, alt: true, shift: false, key: \"N\")})",
         [](AppSettings& s) { s.keybinds.set(KeyAction::New, KeyChord{.alt = true, .key = "N"}); }},
        // A map without undo gets undo's default chord; bake given twice keeps the second.
        {"(keybinds: {redo: (ctrl: true, alt: false, shift: true, key: \"Z\"), "
         "bake: (ctrl: true, alt: false, shift: false, key: \"B\"), "
         "bake: (ctrl: false, alt: false, shift: false, key: \"F9\")})",
         [](AppSettings& s) {
             s.keybinds.set(KeyAction::Redo, KeyChord{.ctrl = true, .shift = true, .key = "Z"});
             s.keybinds.set(KeyAction::Bake, KeyChord{.key = "F9"});
         }},
        // An unknown action: the whole file is ignored, autosave included.
        {"(autosave: false, keybinds: {rebake: (ctrl: true, alt: false, shift: false, key: \"B\")})",
         [](AppSettings&) {}},
        {"(autosave: false, language: Vietnamese)", [](AppSettings&) {}},
    };
    for (const Case& c : cases) {
        store(c.text);
        AppSettings expected = loaded_defaults();
        c.expect(expected);
        const AppSettings loaded = AppSettings::load();
        EXPECT_EQ(loaded, expected) << c.text;
        EXPECT_EQ(loaded.keybinds.size(), 49u) << c.text;
        EXPECT_EQ(loaded.keybinds.label(KeyAction::Undo), "Ctrl+Z") << c.text;
        EXPECT_EQ(test_support::read_file(file()), c.text) << "the file is not touched";
    }
}

// Docking values that are not finite take their defaults, and load counts
// them for the window to tell; finite ones, however far out, are left to
// their uses' clamps.
TEST_F(SettingsFile, LoadCountsTheNumbersThatTookTheirDefaults) {
    const std::pair<std::string, std::size_t> cases[] = {
        {"(seek_dock_px: NaN, auto_follow_dock: inf)", 2},
        {"(seek_dock_px: -inf, auto_follow_dock: 0.5)", 1},
        {"(seek_dock_px: 1e30, auto_follow_dock: -1e30)", 0},
        {"(autosave: false)", 0},
    };
    for (const auto& [text, held] : cases) {
        store(text);
        std::size_t numbers_held = 99;
        const AppSettings loaded = AppSettings::load(nullptr, &numbers_held);
        EXPECT_EQ(numbers_held, held) << text;
        EXPECT_TRUE(std::isfinite(loaded.seek_dock_px) && std::isfinite(loaded.auto_follow_dock)) << text;
    }
}

TEST_F(SettingsFile, UnusableFileIsKeptOnceAsBad) {
    const std::string texts[] = {
        "(language: English)",
        std::string("(audio_device: \"\xFF\xFE\")"), // not UTF-8
    };
    for (const std::string& text : texts) {
        store(text);
        fs::remove(config_dir() / "settings.ron.bad");
        for (int start = 0; start < 2; ++start) {
            EXPECT_EQ(AppSettings::load(), loaded_defaults());
            EXPECT_EQ(config_files(), (std::set<std::string>{"settings.ron", "settings.ron.bad"}));
            EXPECT_EQ(test_support::read_file(config_dir() / "settings.ron.bad"), text);
            EXPECT_EQ(test_support::read_file(file()), text);
        }
    }
    // A usable file leaves no copy.
    fs::remove(config_dir() / "settings.ron.bad");
    store("(autosave: false)");
    (void)AppSettings::load();
    EXPECT_EQ(config_files(), (std::set<std::string>{"settings.ron"}));
}

// A settings file too large to be one is not read and not copied: it is
// moved aside as "settings.ron.bad" (the same file, by a rename), and the
// start takes no longer than with no file. A named pipe, a device or a
// folder where the file should be is not opened for reading (no start
// waits on a pipe's writer) and is left where it is.
TEST_F(SettingsFile, FilesThatAreNoSettingsFileAreNeitherReadNorCopied) {
    fs::create_directories(config_dir());
    test_support::make_sparse_file(file(), std::uint64_t{4} << 30);
    struct stat before {};
    ASSERT_EQ(::stat(file().c_str(), &before), 0);
    EXPECT_EQ(AppSettings::load(), loaded_defaults());
    EXPECT_EQ(config_files(), (std::set<std::string>{"settings.ron.bad"}));
    struct stat kept {};
    ASSERT_EQ(::stat((config_dir() / "settings.ron.bad").c_str(), &kept), 0);
    EXPECT_EQ(kept.st_ino, before.st_ino);
    EXPECT_EQ(kept.st_size, before.st_size);
    fs::remove(config_dir() / "settings.ron.bad");

    // A writer that would hand over a usable file.
    test_support::PipeFeeder fed(
        file(), [] { return std::string("(autosave: false)"); }, 17);
    EXPECT_EQ(AppSettings::load(), loaded_defaults());
    EXPECT_EQ(config_files(), (std::set<std::string>{"settings.ron"}));
    fed.bytes_written();
    fs::remove(file());

    fs::create_symlink("/dev/zero", file());
    EXPECT_EQ(AppSettings::load(), loaded_defaults());
    EXPECT_EQ(config_files(), (std::set<std::string>{"settings.ron"}));
    EXPECT_TRUE(fs::is_symlink(file()));
}

// The unusable file is reported as a warning in the log, naming the file,
// the reader's error and the copy.
TEST_F(SettingsFile, UnusableFileIsLogged) {
    store("(autosave: false, snap_notes: 1)");
    test_support::RunOptions options;
    options.extra_env = {std::string(kLoggedLoadChild) + "=1", "VELMORA_PORTABLE_DIR=" + dir.path().string(),
                         "VELMORA_LOG=info"};
    const auto child = test_support::run({test_support::this_program()}, options);
    ASSERT_EQ(child.status, 0) << child.err;
    std::vector<nlohmann::json> warnings;
    for (const nlohmann::json& entry : test_support::log_entries(dir / "diagnostics" / "logs")) {
        if (entry.value("target", "") == "velmora::settings") {
            warnings.push_back(entry);
        }
    }
    ASSERT_EQ(warnings.size(), 1u);
    const nlohmann::json& fields = warnings[0].at("fields");
    EXPECT_EQ(warnings[0].at("level"), "WARN");
    EXPECT_EQ(fields.at("message"), "settings file could not be read; using the default settings");
    EXPECT_EQ(fields.at("path"), file().string());
    EXPECT_EQ(fields.at("error"), "1:30-1:31: Expected boolean");
    EXPECT_EQ(fields.at("kept_as"), file().string() + ".bad");
    EXPECT_EQ(test_support::read_file(config_dir() / "settings.ron.bad"), "(autosave: false, snap_notes: 1)");
}

TEST_F(SettingsFile, SavedFileLoadsAsTheSameRecord) {
    AppSettings settings = AppSettings::load();
    settings.language = UiLanguage::Vietnamese;
    settings.seek_dock_px = 12.5f;
    settings.auto_follow_dock = 0.3f;
    settings.default_language_plugin_id = "velmora.\"vi\"";
    settings.keybinds.set(KeyAction::Quit, KeyChord{.ctrl = true, .alt = true, .key = "F4"});
    ASSERT_TRUE(save_settings_file(AppSettings::config_path(), settings));
    EXPECT_EQ(AppSettings::load(), settings);
    // Whole: the text ends with ")" and no line break, and an unknown field
    // of a hand-edited file is gone after the next save.
    store("(future: [1, 2], autosave: false)");
    settings = AppSettings::load();
    ASSERT_TRUE(save_settings_file(file(), settings));
    const std::string text = test_support::read_file(file());
    EXPECT_TRUE(text.ends_with("\n)"));
    EXPECT_EQ(text.find("future"), std::string::npos);
    EXPECT_EQ(config_files(), (std::set<std::string>{"settings.ron"})) << "no temporary file is left";
}

// Names far past any honest one, as a hand-edited or hostile file holds
// them (in a file of a few megabytes): load cuts each to kMaxNameBytes and
// counts them; the rest stays.
TEST_F(SettingsFile, LongNamesAreCutWhenTheSettingsLoad) {
    AppSettings written = AppSettings::defaults_for(2, dir.path());
    written.audio_host = std::string(2'000'000, 'h');
    written.audio_device = std::string(2000, 'd');
    written.default_language_plugin_id = std::string(2000, 'l');
    written.active_runtime = "onnxruntime";
    written.keybinds.set(KeyAction::Quit, KeyChord{.ctrl = true, .key = std::string(2'000'000, 'k')});
    written.autosave = false;
    fs::create_directories(config_dir());
    ASSERT_TRUE(save_settings_file(file(), written));

    std::size_t cut = 0;
    const AppSettings loaded = AppSettings::load(&cut);
    EXPECT_EQ(cut, 4u);
    // The two names of 2 MB by their sizes first: a failed comparison of
    // the texts would print a diff of megabytes.
    ASSERT_EQ(loaded.audio_host.size(), kMaxNameBytes);
    ASSERT_NE(loaded.keybinds.find(KeyAction::Quit), nullptr);
    ASSERT_EQ(loaded.keybinds.find(KeyAction::Quit)->key.size(), kMaxNameBytes);
    EXPECT_EQ(loaded.audio_host, std::string(kMaxNameBytes, 'h'));
    EXPECT_EQ(loaded.audio_device, std::string(kMaxNameBytes, 'd'));
    EXPECT_EQ(loaded.default_language_plugin_id, std::string(kMaxNameBytes, 'l'));
    EXPECT_EQ(loaded.active_runtime, "onnxruntime");
    EXPECT_EQ(*loaded.keybinds.find(KeyAction::Quit),
              (KeyChord{.ctrl = true, .key = std::string(kMaxNameBytes, 'k')}));
    EXPECT_EQ(loaded.keybinds.label(KeyAction::Quit), "Ctrl+" + std::string(kMaxNameBytes, 'k'));
    EXPECT_FALSE(loaded.autosave);

    // A file within the bounds loads as it is, and counts nothing.
    ASSERT_TRUE(save_settings_file(file(), loaded));
    EXPECT_EQ(AppSettings::load(&cut), loaded);
    EXPECT_EQ(cut, 0u);
}

TEST_F(SettingsFile, SaveCreatesMissingFolders) {
    const fs::path deep = dir / "a" / "b" / "c" / "settings.ron";
    ASSERT_TRUE(save_settings_file(deep, AppSettings::defaults()));
    auto read = read_settings_text(test_support::read_file(deep), AppSettings::defaults_for(1, "/x"));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, AppSettings::defaults());
}

TEST_F(SettingsFile, SaveFailsWhenTheFolderCannotBeMade) {
    test_support::write_file(dir / "plain", "a file where a folder should be");
    const auto saved = save_settings_file(dir / "plain" / "config" / "settings.ron", AppSettings::defaults());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "Save settings: " + base::os_error_text(ENOTDIR));
}

// A writer killed at any moment leaves the old file or the new, never a
// file that fails to load.
TEST_F(SettingsFile, KilledWriterNeverLeavesABrokenFile) {
    fs::create_directories(config_dir());
    const AppSettings records[2] = {loop_record(false), loop_record(true)};
    std::mt19937 random(20261214);
    std::uniform_int_distribution<int> delay_ms(1, 200);
    std::set<bool> seen;
    for (int round = 0; round < 20; ++round) {
        test_support::Child child({test_support::this_program()},
                                  {std::string(kSaveLoopChild) + "=" + file().string(),
                                   std::string(kSaveLoopFirst) + "=" + std::to_string(round % 2)});
        ASSERT_TRUE(child.started());
        // Kill while it writes: its first line comes after its first save,
        // which alternates between the two records from round to round.
        std::string out;
        char buffer[256];
        while (!out.ends_with("go\n")) {
            const ssize_t got = ::read(child.stdout_fd(), buffer, sizeof buffer);
            ASSERT_GT(got, 0) << out;
            out.append(buffer, static_cast<std::size_t>(got));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
        ::kill(child.pid(), SIGKILL);
        EXPECT_EQ(child.wait(), 128 + SIGKILL);
        const auto read =
            read_settings_text(test_support::read_file(file()), AppSettings::defaults_for(1, "/x"));
        ASSERT_TRUE(read) << "round " << round << ": " << read.error().text();
        ASSERT_TRUE(*read == records[0] || *read == records[1]) << "round " << round;
        seen.insert(read->autosave);
    }
    EXPECT_EQ(seen.size(), 2u) << "both records were on disk at some kill";
}

} // namespace
} // namespace editor::settings
