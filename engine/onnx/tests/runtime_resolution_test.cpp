// Where the runtime library comes from: an explicit path, QUILLSTONE_ORT_LIB
// or a library beside the running executable. The probe program is copied into
// scratch folders, because the search starts from the executable's own path.
#include "engine/onnx/tests/kit.h"

#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A scratch folder holding "bin/runtime_probe" and whatever a case adds.
struct ProbeFolder {
    // Declared first because bin and exe are built from it, and members are initialised in
    // declaration order. Moving it below them would make their initialisers read a folder that
    // does not exist yet.
    test_support::TempDir dir{"ort-resolve"};
    fs::path bin = dir / "bin";
    fs::path exe = bin / "runtime_probe";

    // Copies the probe into the new folder, so that "beside the executable" means this case's own
    // bin folder and not the build tree. The folder has to exist before the copy.
    ProbeFolder() {
        fs::create_directories(bin);
        fs::copy_file(VELMORA_ONNX_PROBE, exe);
    }

    // A fake library: resolution only looks at the file's kind and size.
    void library(const fs::path& path, std::string_view bytes = "ELF") const {
        // Lets a case name a nested path such as "bin/migraphx/libonnxruntime.so" without
        // preparing its folder. Nothing happens when the folder is already there.
        fs::create_directories(path.parent_path());
        test_support::write_file(path, bytes);
    }

    // Runs the copied probe as "runtime_probe resolve <provider> [path]" and returns what it wrote
    // to standard output. A failed resolution is also expected to exit with 0, since the probe
    // prints it as "error" followed by the messages, so callers compare text for success and
    // failure alike.
    std::string resolve(const std::string& provider, const std::vector<std::string>& extra = {},
                        const std::vector<std::string>& env = {}) const {
        std::vector<std::string> argv{exe.string(), "resolve", provider};
        argv.insert(argv.end(), extra.begin(), extra.end());
        const test_support::RunResult result = test_support::run(argv, engine::onnx::kit::with_env(env));
        // EXPECT rather than ASSERT, because a fatal assertion returns void and this function
        // returns a string.
        EXPECT_EQ(result.status, 0) << result.err;
        return result.out;
    }
};

// One row of the table. Its strings are templates: the scratch path is not known when the table is
// built, so the placeholders are filled in once the row's folder exists.
struct Case {
    const char* name;
    std::function<void(const ProbeFolder&)> arrange;
    std::string provider;
    // A list, so that no argument and an empty argument stay distinct: {} sends the probe to its
    // search, while {""} passes one empty path, which fails when inspected.
    std::vector<std::string> explicit_path; // relative to the scratch folder, or empty
    std::vector<std::string> env;           // "{dir}" becomes the scratch folder
    // Expected output; "{dir}" is the scratch folder and "{exe}" the probe.
    std::string expected;
};

// Works on its own copy of the text, so the table's rows stay unchanged. Text without a
// placeholder, the empty string included, comes back as it was.
std::string expand(std::string text, const ProbeFolder& folder) {
    const auto replace_all = [&](const std::string& from, const std::string& to) {
        // The search resumes after the inserted text, so a replacement is never scanned again.
        // With "/tmp/a" for "{dir}", "{dir}/x" becomes "/tmp/a/x" and the next search starts at
        // offset 6.
        for (std::size_t at = text.find(from); at != std::string::npos;
             at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
        }
    };
    replace_all("{exe}", folder.exe.string());
    replace_all("{dir}", folder.dir.path().string());
    return text;
}

TEST(RuntimeResolution, Table) {
    const std::vector<Case> cases = {
        {"explicit path wins and the variable is not read, even when empty",
         [](const ProbeFolder& f) { f.library(f.dir / "x/libonnxruntime.so"); },
         "Cpu",
         {"{dir}/x/libonnxruntime.so"},
         {"QUILLSTONE_ORT_LIB=", "PROBE_KEEP_ORT_LIB=1"},
         "Explicit {dir}/x/libonnxruntime.so\n"},
        {"variable names the library",
         [](const ProbeFolder& f) { f.library(f.dir / "env/libonnxruntime.so.1.24.1"); },
         "Cpu",
         {},
         {"QUILLSTONE_ORT_LIB={dir}/env/libonnxruntime.so.1.24.1", "PROBE_KEEP_ORT_LIB=1"},
         "Environment {dir}/env/libonnxruntime.so.1.24.1\n"},
        {"empty variable fails even with a library beside the executable",
         [](const ProbeFolder& f) { f.library(f.bin / "libonnxruntime.so"); },
         "Cpu",
         {},
         {"QUILLSTONE_ORT_LIB=", "PROBE_KEEP_ORT_LIB=1"},
         "error\nQUILLSTONE_ORT_LIB is set but contains an empty path\n"},
        {"unversioned file wins over versioned ones",
         [](const ProbeFolder& f) {
             // The two versioned files would be an ambiguity error on their own, so success here
             // shows that the unversioned name is settled before they are counted. Cuda looks in
             // the same folder as Cpu.
             f.library(f.bin / "libonnxruntime.so");
             f.library(f.bin / "libonnxruntime.so.1.22.1");
             f.library(f.bin / "libonnxruntime.so.1.24.1");
         },
         "Cuda",
         {},
         {},
         "Bundled {dir}/bin/libonnxruntime.so\n"},
        {"one versioned file is taken",
         [](const ProbeFolder& f) { f.library(f.bin / "libonnxruntime.so.1.24.1"); },
         "Cpu",
         {},
         {},
         "Bundled {dir}/bin/libonnxruntime.so.1.24.1\n"},
        {"the bare prefix with its dot counts as versioned",
         [](const ProbeFolder& f) { f.library(f.bin / "libonnxruntime.so."); },
         "Cpu",
         {},
         {},
         "Bundled {dir}/bin/libonnxruntime.so.\n"},
        {"two versioned files fail, listed in ascending order",
         [](const ProbeFolder& f) {
             // Created in the opposite order to the expected list, so the output cannot match
             // merely by following creation order.
             f.library(f.bin / "libonnxruntime.so.1.24.1");
             f.library(f.bin / "libonnxruntime.so.1.22.1");
         },
         "Cpu",
         {},
         {},
         "error\nmultiple versioned ONNX Runtime libraries found beside `{exe}`: "
         "[\"{dir}/bin/libonnxruntime.so.1.22.1\", \"{dir}/bin/libonnxruntime.so.1.24.1\"]; provide "
         "--ort-lib\n"},
        {"a link to a versioned file counts as a match of its own",
         [](const ProbeFolder& f) {
             f.library(f.bin / "libonnxruntime.so.1.24.1");
             // The relative target is looked up from the link's own folder. Both names reach one
             // file, yet both are listed: matches are counted by name, not by target. "so.1" sorts
             // first as a prefix of "so.1.24.1".
             fs::create_symlink("libonnxruntime.so.1.24.1", f.bin / "libonnxruntime.so.1");
         },
         "Cpu",
         {},
         {},
         "error\nmultiple versioned ONNX Runtime libraries found beside `{exe}`: "
         "[\"{dir}/bin/libonnxruntime.so.1\", \"{dir}/bin/libonnxruntime.so.1.24.1\"]; provide --ort-lib\n"},
        {"a directory named libonnxruntime.so is ignored and the scan decides",
         [](const ProbeFolder& f) {
             fs::create_directories(f.bin / "libonnxruntime.so");
             f.library(f.bin / "libonnxruntime.so.1.22.1");
         },
         "Cpu",
         {},
         {},
         "Bundled {dir}/bin/libonnxruntime.so.1.22.1\n"},
        {"a dangling libonnxruntime.so link is ignored and the scan decides",
         [](const ProbeFolder& f) {
             // Creating a link does not check its target, and no case file is called gone.so, so
             // the link leads nowhere.
             fs::create_symlink("gone.so", f.bin / "libonnxruntime.so");
             f.library(f.bin / "libonnxruntime.so.1.22.1");
         },
         "Cpu",
         {},
         {},
         "Bundled {dir}/bin/libonnxruntime.so.1.22.1\n"},
        {"a link to the unversioned file is followed and resolved",
         [](const ProbeFolder& f) {
             f.library(f.dir / "real/libonnxruntime.so.1.24.1");
             // The target is absolute because a relative "real/..." would be looked up under bin.
             // The expected path is the target's, not the link's.
             fs::create_symlink(f.dir.path() / "real/libonnxruntime.so.1.24.1", f.bin / "libonnxruntime.so");
         },
         "Cpu",
         {},
         {},
         "Bundled {dir}/real/libonnxruntime.so.1.24.1\n"},
        {"nothing beside the executable",
         [](const ProbeFolder&) {},
         "Cpu",
         {},
         {},
         "error\nONNX Runtime not found; pass --ort-lib, set QUILLSTONE_ORT_LIB, or place libonnxruntime.so "
         "under `{exe}`\n"},
        {"Rocm searches only the rocm folder and names the executable",
         [](const ProbeFolder& f) {
             // A decoy: taking it would mean falling back to the executable's folder. The rocm
             // folder is created empty because a missing one gives the scan error of the OpenVINO
             // case instead.
             f.library(f.bin / "libonnxruntime.so");
             fs::create_directories(f.bin / "rocm");
         },
         "Rocm",
         {},
         {},
         "error\nONNX Runtime not found; pass --ort-lib, set QUILLSTONE_ORT_LIB, or place libonnxruntime.so "
         "under `{exe}`\n"},
        {"MigraphX takes the library of its folder",
         [](const ProbeFolder& f) {
             // Both places hold a library, so the printed path tells which one was chosen.
             f.library(f.bin / "libonnxruntime.so");
             f.library(f.bin / "migraphx/libonnxruntime.so");
         },
         "MigraphX",
         {},
         {},
         "Bundled {dir}/bin/migraphx/libonnxruntime.so\n"},
        {"OpenVINO folder missing cannot be scanned",
         [](const ProbeFolder& f) { f.library(f.bin / "libonnxruntime.so"); },
         "OpenVinoAuto",
         {},
         {},
         "error\nscan executable directory `{dir}/bin/openvino`\nNo such file or directory (os error 2)\n"},
        {"explicit directory is not a file",
         [](const ProbeFolder& f) { fs::create_directories(f.dir / "lib"); },
         "Cpu",
         {"{dir}/lib"},
         {},
         "error\nONNX Runtime shared library `{dir}/lib` is not a file\n"},
        {"explicit empty file",
         [](const ProbeFolder& f) { f.library(f.dir / "empty.so", ""); },
         "Cpu",
         {"{dir}/empty.so"},
         {},
         "error\nONNX Runtime shared library `{dir}/empty.so` is empty; reinstall the runtime\n"},
        {"explicit missing file",
         [](const ProbeFolder&) {},
         "Cpu",
         {"{dir}/missing.so"},
         {},
         "error\ninspect ONNX Runtime shared library `{dir}/missing.so`\nNo such file or directory (os error "
         "2)\n"},
        {"explicit empty path fails when inspected",
         [](const ProbeFolder&) {},
         "Cpu",
         {""},
         {},
         "error\ninspect ONNX Runtime shared library ``\nNo such file or directory (os error 2)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each row, so a library left by one row cannot turn up in the search of
        // the next.
        ProbeFolder folder;
        c.arrange(folder);
        std::vector<std::string> explicit_path;
        for (const std::string& p : c.explicit_path) {
            explicit_path.push_back(expand(p, folder));
        }
        std::vector<std::string> env;
        for (const std::string& e : c.env) {
            env.push_back(expand(e, folder));
        }
        // The whole output is compared, final newline included, with placeholders filled from the
        // same folder the probe ran in.
        EXPECT_EQ(folder.resolve(c.provider, explicit_path, env), expand(c.expected, folder));
    }
}

} // namespace
