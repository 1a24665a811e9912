/*
 * Checks how the data folder and the model folder are chosen from environment variables, the
 * working directory and the folder of the test executable. The fixture gives each test an empty
 * working directory and clears the model variable, so leftovers from the user's shell or an
 * earlier test can't change a result. Tests then create entries in the working directory or beside
 * the executable and compare the resolved path. Environment and working directory belong to the
 * whole process, so these tests can't run on parallel threads within it.
 */
#include "engine/paths.h"

#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <unistd.h>

namespace engine {
namespace {

namespace fs = std::filesystem;

// Sets or clears an environment variable for one test, restoring it after.
class ScopedEnv {
public:
    // Copies the old value into a string before changing anything, because the pointer from getenv
    // may no longer be valid after setenv or unsetenv.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        // Null removes the variable, while an empty string sets it to an empty value. The tests
        // rely on the two being different states.
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // Scoped objects are destroyed in reverse order, so nested overrides of one name unwind
    // correctly back to the first value.
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    // Just the pointer is kept, so the name must outlive this object; string literals do.
    const char* name_;
    std::optional<std::string> old_;
};

// Runs each test in a fresh, empty working directory, with scratch entries
// beside the test executable removed afterwards.
class PathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must be saved before the switch, as TearDown returns to it.
        old_cwd_ = fs::current_path();
        fs::current_path(work_);
        exe_dir_ = *executable_dir();
    }
    void TearDown() override {
        // Leaves the scratch folder before the fixture's members are destroyed, so the process
        // isn't standing in a directory that is being removed.
        fs::current_path(old_cwd_);
        for (const fs::path& p : beside_exe_) {
            fs::remove_all(p);
        }
    }
    // A directory named `name` beside the executable, removed after the test.
    fs::path make_beside_exe(const std::string& name) {
        const fs::path p = exe_dir_ / name;
        fs::create_directories(p);
        beside_exe_.push_back(p);
        return p;
    }
    // The process id keeps test processes running at once from clashing beside the shared
    // executable. Within one process the same stem gives the same name, so a test can call this
    // again to refer to an entry it made earlier.
    std::string unique(const std::string& stem) { return stem + "-" + std::to_string(getpid()); }

    // As a member it takes effect before SetUp and is restored after TearDown, which covers the
    // whole test body.
    ScopedEnv model_env_{"QUILLSTONE_MODEL_DIR", nullptr};
    fs::path old_cwd_;
    test_support::TempDir scratch_{"paths-test"};
    // Initialised from scratch_, so it has to stay declared after it.
    const fs::path work_ = scratch_.path();
    fs::path exe_dir_;
    std::vector<fs::path> beside_exe_;
};

TEST_F(PathsTest, ExecutableDirIsTheTestProgramsFolder) {
    EXPECT_EQ(exe_dir_, fs::canonical("/proc/self/exe").parent_path());
}

TEST_F(PathsTest, DataDirComesFromPortableVariableElseBesideExecutable) {
    {
        ScopedEnv env("VELMORA_PORTABLE_DIR", nullptr);
        EXPECT_EQ(default_data_dir(), exe_dir_ / "data");
    }
    {
        ScopedEnv env("VELMORA_PORTABLE_DIR", "");
        EXPECT_EQ(default_data_dir(), exe_dir_ / "data");
    }
    {
        // The variable's path comes back unchanged, still relative, and asking for it must not
        // create the folder.
        ScopedEnv env("VELMORA_PORTABLE_DIR", "relative/not-there");
        EXPECT_EQ(default_data_dir(), fs::path("relative/not-there"));
        EXPECT_FALSE(fs::exists("relative"));
    }
}

TEST_F(PathsTest, ModelVariableWinsOverEverything) {
    fs::create_directories("existing");
    ScopedEnv env("QUILLSTONE_MODEL_DIR", "/no/such/models");
    EXPECT_EQ(resolve_model_dir("existing"), fs::path("/no/such/models"));
    EXPECT_EQ(resolve_model_dir("/abs"), fs::path("/no/such/models"));
    // Hides the value set above within the same scope: an empty variable counts as unset, so the
    // requested path is used again.
    ScopedEnv empty("QUILLSTONE_MODEL_DIR", "");
    EXPECT_EQ(resolve_model_dir("/abs"), fs::path("/abs"));
}

TEST_F(PathsTest, ResolvesInTheSpecifiedOrder) {
    const std::string both = unique("both");
    const std::string only_beside = unique("beside");
    fs::create_directories(both);
    make_beside_exe(both);
    make_beside_exe(only_beside);
    std::ofstream(unique("file")) << "x"; // any kind of entry counts

    struct Case {
        fs::path requested;
        fs::path expected;
    };
    // Appending an empty component to a path adds a trailing separator, so the rows for the bare
    // model folder expect one at the end. Rows such as "data/x" and "modelsx/MIRAL" show that near
    // matches of the folder words are returned untouched.
    const std::vector<Case> cases = {
        {"/no/such/dir", "/no/such/dir"},
        {both, both}, // working directory first, kept relative
        {unique("file"), unique("file")},
        {only_beside, exe_dir_ / only_beside},
        {"", ""}, // no model, not the executable's folder
        {"models", exe_dir_ / "data" / "models" / ""},
        {"MODELS/MIRAL", exe_dir_ / "data" / "models" / "MIRAL"},
        {"models/MIRAL", exe_dir_ / "data" / "models" / "MIRAL"},
        {"Data/Models/MIRAL", exe_dir_ / "data" / "models" / "MIRAL"},
        {"DATA/MODELS/x/y", exe_dir_ / "data" / "models" / "x" / "y"},
        {"data/models", exe_dir_ / "data" / "models" / ""},
        {"data/MIRAL", "data/MIRAL"},
        {"data/x", "data/x"},
        {"./models/MIRAL", "./models/MIRAL"},
        {"../models/MIRAL", "../models/MIRAL"},
        {"modelsx/MIRAL", "modelsx/MIRAL"},
        {"voices/MIRAL", "voices/MIRAL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested.native());
        // Compares the stored strings because path equality works by component and would accept a
        // different spelling, such as a doubled separator.
        EXPECT_EQ(resolve_model_dir(c.requested).native(), c.expected.native());
    }
    EXPECT_TRUE(resolve_model_dir("models").native().ends_with("/data/models/"));
}

TEST_F(PathsTest, ExistingRelativeModelDirectoryIsUsedAsIs) {
    // Once the folder exists in the working directory, the lookup stops there and doesn't redirect
    // to the data folder.
    fs::create_directories("models/MIRAL");
    EXPECT_EQ(resolve_model_dir("models/MIRAL"), fs::path("models/MIRAL"));
    // Only the two folder words ignore case; the rest keeps its own.
    EXPECT_EQ(resolve_model_dir("Models/miral"), exe_dir_ / "data" / "models" / "miral");
}

} // namespace
} // namespace engine
