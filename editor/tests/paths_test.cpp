/*
 * Checks how the editor settles its data and config folders and how it names autosave workspace
 * files. The discovery tests set environment variables through Env, which puts the old values back
 * when it goes out of scope, so one test's settings do not leak into the next in the same process.
 * The naming tests start from portable_layout with fixed roots such as /data, so the expected
 * folders can be written out in full. Files and symlinks are made in a TempDir, because path
 * resolution and the marker check need something on disk.
 */
#include "editor/paths.h"

#include "base/blake3.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Sets or unsets environment variables for one test and restores them.
class Env {
public:
    void set(const char* name, std::optional<std::string> value) {
        // Just the first change of a name records the old value, so setting it twice still
        // restores what was there before the test. The value is copied into a string because
        // setenv may invalidate the pointer that getenv returned.
        if (!saved_.contains(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~Env() {
        // An empty optional means the variable did not exist, so it is removed again rather than
        // left set to nothing.
        for (auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

fs::path exe_dir() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}

TEST(AppPaths, ConfigDirectoryFollowsXdgThenHomeThenData) {
    struct Case {
        std::optional<std::string> portable, xdg, home;
        fs::path config;
    };
    const fs::path data = exe_dir() / "data";
    // Each row gives the three variables and the config folder they must lead to. In the first row
    // XDG_CONFIG_HOME wins although HOME is set; in the last row none is set and the folder falls
    // back to the data folder beside the executable.
    const Case cases[] = {
        {std::nullopt, "/x/config", "/home/u", "/x/config/velmora"},
        {"", "", "/home/u", "/home/u/.config/velmora"},
        {std::nullopt, std::nullopt, "", ".config/velmora"},
        {std::nullopt, std::nullopt, std::nullopt, data / "config"},
    };
    for (const Case& c : cases) {
        // Built inside the loop so that each row's variables are restored before the next row sets
        // its own.
        Env env;
        env.set("VELMORA_PORTABLE_DIR", c.portable);
        env.set("XDG_CONFIG_HOME", c.xdg);
        env.set("HOME", c.home);
        editor::AppPaths paths = editor::AppPaths::discover();
        EXPECT_FALSE(paths.portable);
        EXPECT_EQ(paths.exe_dir, exe_dir());
        EXPECT_EQ(paths.data_dir, data);
        EXPECT_EQ(paths.config_dir, c.config);
    }
}

// A relative value stays relative: it is not joined to the working directory or resolved, and the
// config folder is just "config" appended to it.
TEST(AppPaths, PortableDirectoryFromTheEnvironmentIsUsedUnchanged) {
    Env env;
    env.set("VELMORA_PORTABLE_DIR", "relative/root");
    editor::AppPaths paths = editor::AppPaths::discover();
    EXPECT_TRUE(paths.portable);
    EXPECT_EQ(paths.data_dir, "relative/root");
    EXPECT_EQ(paths.config_dir, "relative/root/config");
}

TEST(AppPaths, PortableLayoutKeepsItsRoot) {
    editor::AppPaths paths = editor::AppPaths::portable_layout("/opt/velmora", "/opt/velmora/data");
    EXPECT_EQ(paths,
              (editor::AppPaths{"/opt/velmora", "/opt/velmora/data", "/opt/velmora/data/config", true}));
}

TEST(AppPaths, SavedWorkspaceNameIsOnePerFileHoweverItIsNamed) {
    test_support::TempDir scratch("paths-test");
    const fs::path& dir = scratch.path();
    fs::create_directories(dir / "sub");
    test_support::write_file(dir / "song.velmora", "x");
    fs::create_symlink(dir / "song.velmora", dir / "link.velmora");

    editor::AppPaths paths = editor::AppPaths::portable_layout("/exe", "/data");
    // The expected name comes from the resolved path, since the temporary folder may itself be
    // reached through a symlink. The first 24 hex digits of the hash, 96 bits, become the file
    // name.
    fs::path canonical = fs::canonical(dir / "song.velmora");
    fs::path expected = fs::path("/data/autosave/projects") /
                        (base::blake3_hex(canonical.native()).substr(0, 24) + ".velmora");
    EXPECT_EQ(paths.saved_workspace_project_path(dir / "song.velmora"), expected);
    EXPECT_EQ(paths.saved_workspace_project_path(dir / "sub" / ".." / "song.velmora"), expected);
    EXPECT_EQ(paths.saved_workspace_project_path(dir / "link.velmora"), expected);
    // The working directory belongs to the whole process, so it is kept here and put back at the
    // end, before the scratch folder goes away.
    fs::path cwd = fs::current_path();
    fs::current_path(dir);
    EXPECT_EQ(paths.saved_workspace_project_path("song.velmora"), expected);
    // A file that does not exist yet is hashed as joined, not canonical.
    fs::path fresh = fs::path("sub") / ".." / "new.velmora";
    // Joined to current_path() rather than to dir, because the system may report the working
    // directory in resolved form. The "sub/.." part stays in the hashed text.
    EXPECT_EQ(paths.saved_workspace_project_path(fresh).filename().string(),
              base::blake3_hex((fs::current_path() / fresh).native()).substr(0, 24) + ".velmora");
    fs::current_path(cwd);
}

// The name is the process id in decimal, then the time and the sequence number in hex: 255 becomes
// "ff". A time of 2^64 gives a 1 and sixteen zeros, so the clock value must not be cut to 64 bits.
TEST(AppPaths, UnsavedWorkspaceNames) {
    EXPECT_EQ(editor::unsaved_workspace_file_name(4242, 1'700'000'000'123'456'789ull, 0),
              "4242-17979cfe3d85cd15-0.velmora");
    EXPECT_EQ(editor::unsaved_workspace_file_name(1, 0, 255), "1-0-ff.velmora");
    editor::EpochNanos big = static_cast<editor::EpochNanos>(1) << 64;
    EXPECT_EQ(editor::unsaved_workspace_file_name(7, big, 1), "7-10000000000000000-1.velmora");

    editor::AppPaths paths = editor::AppPaths::portable_layout("/exe", "/data");
    fs::path first = paths.new_unsaved_workspace_project_path();
    fs::path second = paths.new_unsaved_workspace_project_path();
    EXPECT_EQ(first.parent_path(), "/data/autosave/unsaved");
    EXPECT_NE(first, second);
    std::string prefix = std::to_string(::getpid()) + "-";
    EXPECT_TRUE(first.filename().string().starts_with(prefix));
    // The sequence part counts up by one between the two calls.
    auto sequence = [](const fs::path& p) {
        // The stem drops ".velmora", and the text after the last dash is read as hex, so "1-0-ff"
        // gives 255.
        std::string name = p.stem().string();
        return std::stoull(name.substr(name.rfind('-') + 1), nullptr, 16);
    };
    EXPECT_EQ(sequence(second), sequence(first) + 1);
}

TEST(AppPaths, MarkerFileBesideTheExecutableSelectsPortableOnlyWhenRegular) {
    test_support::TempDir scratch("paths-marker");
    const fs::path& dir = scratch.path();
    fs::path marker = dir / "velmora-portable.txt";
    Env env;
    // Cleared so that a value inherited from the shell cannot decide the outcome in place of the
    // marker.
    env.set("VELMORA_PORTABLE_DIR", std::nullopt);
    fs::create_directory(marker);
    EXPECT_FALSE(editor::AppPaths::discover_beside(dir).portable);
    // The folder must go first, because the symlink made below takes the same name. The link leads
    // to a regular file and counts as a marker, so the check follows links.
    fs::remove(marker);
    test_support::write_file(dir / "target.txt", "");
    fs::create_symlink(dir / "target.txt", marker);
    editor::AppPaths paths = editor::AppPaths::discover_beside(dir);
    EXPECT_TRUE(paths.portable);
    EXPECT_EQ(paths.data_dir, dir / "data");
    EXPECT_EQ(paths.config_dir, dir / "data" / "config");
}

} // namespace
