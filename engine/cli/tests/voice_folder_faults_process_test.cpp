// A voice folder or a model option that used to end the built program inside
// the runtime (an abort, a crash, a frozen thread pool, an uncaught
// allocation failure) is a clean error, or is held to what the machine has.
#include "engine/cli/tests/command_child.h"

#include "engine/onnx/thread_count.h"

#include "test_support/file_writes.h"

#include <fmt/format.h>

#include <sys/stat.h>

namespace {

using engine::cli::command_child::CommandChild;
using engine::cli::command_child::joined;
using engine::cli::command_child::quillstone_binary;
namespace fs = std::filesystem;
using Argv = std::vector<std::string>;

class VoiceFolderFaults : public CommandChild {
protected:
    // The tiny voice with `pitch` (a file of the kit's variants) as its p.bin.
    fs::path voice_with_pitch(const std::string& name, const char* pitch) const {
        const fs::path voice = voice_with(name, {"info.toml", "t.bin", "s.bin", "v.bin"});
        fs::copy_file(engine::onnx::kit::variant(pitch), voice / "p.bin");
        return voice;
    }
};

// Random nodes whose attributes the runtime's distributions cannot take end
// the process with an assertion inside the runtime; the pitch model is
// refused with its contract's error instead, by the render, by the pitch
// command, and by the seeded pitch command (which rewrites the model's bytes
// itself), whether the node sits in the graph or in a branch of it.
TEST_F(VoiceFolderFaults, RandomNodesTheRuntimeCannotTakeBreakThePitchContract) {
    const struct {
        const char* variant;
        std::string violation;
    } models[] = {
        {"p_scale_zero.bin", "the RandomNormalLike node \"pitch_noise\" has scale 0; it must be above 0"},
        {"p_scale_negative.bin",
         "the RandomNormalLike node \"pitch_noise\" has scale -0.5; it must be above 0"},
        {"p_uniform_inverted.bin",
         "the RandomUniformLike node \"pitch_noise\" has low 0.5 and high -0.5; low "
         "must not be above high"},
        {"p_branch_scale_zero.bin",
         "the RandomNormalLike node \"branch_noise\" has scale 0; it must be above 0"},
    };
    label_at("a4.lab", "score.lab");
    label_at("a4.lab", "timed.lab");
    for (const auto& m : models) {
        const fs::path voice = voice_with_pitch(fs::path(m.variant).stem().string(), m.variant);
        const Argv pitch = {"pitch",     "--score-lab", "score.lab", "--timed-lab",
                            "timed.lab", "--output",    "f0.bin"};
        const struct {
            const char* name;
            Argv words;
        } commands[] = {
            {"render", {"score.lab", "--output-dir", "out"}},
            {"pitch", pitch},
            {"seeded pitch", joined(pitch, {"--seed", "3"})},
        };
        for (const auto& c : commands) {
            SCOPED_TRACE(fmt::format("{} with {}", c.name, m.variant));
            const auto r = run_in_scratch(joined(joined({quillstone_binary()}, c.words), model(voice)), {},
                                          {.time_limit = std::chrono::seconds(120)});
            EXPECT_EQ(r.status, 1) << r.err.substr(0, 4000);
            EXPECT_NE(r.err.find("pitch model contract violation: " + m.violation + "\n"), std::string::npos)
                << r.err.substr(0, 4000);
            EXPECT_FALSE(fs::exists(scratch() / "f0.bin"));
            EXPECT_FALSE(fs::exists(scratch() / "out" / "score.wav"));
        }
    }
}

// A thread count beyond the machine's processors: the render runs on as many
// threads as there are processors, and says so. (100000 threads crashed the
// runtime's pool after most of a minute.)
TEST_F(VoiceFolderFaults, ThreadCountAboveTheProcessorsIsHeldToThem) {
    label_at("a4.lab", "score.lab");
    const auto r =
        run_in_scratch(joined({quillstone_binary(), "score.lab", "--output-dir", "out", "-n", "100000"},
                              model(engine::onnx::kit::voice_dir())),
                       {}, {.time_limit = std::chrono::seconds(120)});
    ASSERT_EQ(r.status, 0) << r.err.substr(0, 4000);
    const std::uint32_t usable = engine::onnx::usable_processors();
    EXPECT_NE(r.err.find(fmt::format(
                  "WARN thread count held to the usable processors requested=100000 threads={}\n", usable)),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(fmt::format("intra_threads={} ", usable)), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_regular_file(scratch() / "out" / "score.wav"));
}

// Threads the process cannot start (here: every thread's default stack,
// 200 TiB, is larger than a process's whole address space) are the model
// load's error, named by their count, before the runtime's pool tries them.
TEST_F(VoiceFolderFaults, ThreadsTheProcessCannotStartAreALoadError) {
    const std::uint32_t threads = std::min<std::uint32_t>(4, engine::onnx::usable_processors());
    if (threads < 2) {
        GTEST_SKIP() << "one processor: no session starts a thread of its own";
    }
    label_at("a4.lab", "score.lab");
    const auto r = run_in_scratch(joined({"prlimit", "--stack=219902325555200", "--", quillstone_binary(),
                                          "score.lab", "--output-dir", "out", "-n", std::to_string(threads)},
                                         model(engine::onnx::kit::voice_dir())),
                                  {}, {.time_limit = std::chrono::seconds(120)});
    EXPECT_EQ(r.status, 1) << r.err.substr(0, 4000);
    EXPECT_NE(r.err.find(fmt::format("failed to load timing model {}: cannot start {} threads: Resource "
                                     "temporarily unavailable\n",
                                     (engine::onnx::kit::voice_dir() / "t.bin").string(), threads)),
              std::string::npos)
        << r.err.substr(0, 4000);
    EXPECT_FALSE(fs::exists(scratch() / "out" / "score.wav"));
}

// A p.bin just under the model cap is read whole for seeding; where the
// memory for it is not there, the read fails with the reader's error
// instead of ending the program with an uncaught allocation failure.
TEST_F(VoiceFolderFaults, SeededPitchModelThatDoesNotFitInMemoryIsTheReadersError) {
    const fs::path voice = voice_with("voice-p", {"info.toml"});
    test_support::make_sparse_file(voice / "p.bin", (std::uint64_t{2} << 30) - 1);
    label_at("a4.lab", "score.lab");
    label_at("a4.lab", "timed.lab");
    const auto r =
        run_in_scratch(joined({quillstone_binary(), "pitch", "--score-lab", "score.lab", "--timed-lab",
                               "timed.lab", "--output", "f0.bin", "--seed", "1"},
                              model(voice)),
                       {}, {.time_limit = std::chrono::seconds(120), .memory_limit = std::uint64_t{1} << 30});
    EXPECT_EQ(r.status, 1) << r.err.substr(0, 4000);
    EXPECT_NE(r.err.find(fmt::format("failed to load pitch model {}: read model: Cannot allocate memory (os "
                                     "error 12)\n",
                                     (voice / "p.bin").string())),
              std::string::npos)
        << r.err.substr(0, 4000);
    EXPECT_FALSE(fs::exists(scratch() / "f0.bin"));
}

// A runtime library named by QUILLSTONE_ORT_LIB that is no library: the
// error names that library, never the model folder.
TEST_F(VoiceFolderFaults, LibraryFromTheVariableIsNamedInItsError) {
    ASSERT_EQ(::mkfifo((scratch() / "fifo.so").c_str(), 0600), 0);
    test_support::write_file(scratch() / "empty.so", "");
    test_support::write_file(scratch() / "text.so", "not a library\n");
    const struct {
        const char* file;
        std::string reason; // "{}": the library's path
    } cases[] = {
        {"fifo.so", "ONNX Runtime shared library `{}` is not a file"},
        {"empty.so", "ONNX Runtime shared library `{}` is empty; reinstall the runtime"},
        {"text.so", "load ONNX Runtime shared library `{}`"},
    };
    label_at("a4.lab", "score.lab");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string library = (scratch() / c.file).string();
        const auto r =
            run_in_scratch({"env", "QUILLSTONE_ORT_LIB=" + library, quillstone_binary(), "score.lab",
                            "--output-dir", "out", "--model-dir", engine::onnx::kit::voice_dir().string()},
                           {}, {.time_limit = std::chrono::seconds(60)});
        EXPECT_EQ(r.status, 1) << r.err;
        std::string reason = c.reason;
        reason.replace(reason.find("{}"), 2, library);
        EXPECT_NE(r.err.find(fmt::format("failed to load ONNX Runtime from {}: {}\n", library, reason)),
                  std::string::npos)
            << r.err;
    }
}

} // namespace
