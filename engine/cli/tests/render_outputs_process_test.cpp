// A root render that cannot put its outputs in place leaves the output
// folder as it was: ended by a termination signal while it writes, or given
// an output path that names no regular file. The built program on the
// project's tiny voice; b3sum reads the files.
#include "engine/cli/tests/command_child.h"

#include "test_support/file_writes.h"
#include "test_support/oracles.h"

#include <fmt/format.h>

#include <csignal>
#include <string>
#include <vector>

namespace {

using engine::cli::command_child::CommandChild;
using engine::cli::command_child::quillstone_binary;
namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using test_support::SpecialNode;

// `minutes` of singing: a rest of 0.2 s and an A4 of 4.8 s, again and
// again, then a closing rest (times in 100 ns units).
std::string long_label(int minutes) {
    std::string text;
    std::int64_t at = 0;
    for (int note = 0; note < minutes * 12; ++note) {
        text += fmt::format("{} {} xx^xx-pau+a=pau/A:xx/E:xx]\n", at, at + 2'000'000);
        at += 2'000'000;
        text += fmt::format("{} {} xx^pau-a+pau=xx/A:xx/E:A4]\n", at, at + 48'000'000);
        at += 48'000'000;
    }
    text += fmt::format("{} {} pau^a-pau+xx=xx/A:xx/E:xx]\n", at, at + 2'000'000);
    return text;
}

class RenderOutputs : public CommandChild {
protected:
    // The root render of "take.lab" into `out`, without the timing model.
    static Args render(const std::string& out) {
        Args args = {"take.lab", "--skip-timing", "--output-dir", out};
        const Args models = model(engine::onnx::kit::voice_dir());
        args.insert(args.end(), models.begin(), models.end());
        return args;
    }
};

// A render of five minutes into a folder that holds an earlier render's
// outputs, ended by SIGTERM, SIGINT or SIGHUP as soon as its mel-spectrogram
// file is being written (the label and F0 files are written by then, the WAV
// file comes after): the process ends by that signal, no temporary file is
// left, and the earlier outputs are there byte for byte.
TEST_F(RenderOutputs, ASignalWhileTheOutputsAreWrittenLeavesTheEarlierOnesAndNoTemporaryFile) {
    ASSERT_TRUE(test_support::require_tool("b3sum"));
    label_at("a4.lab", "take.lab");
    const auto earlier = quillstone(render("out"));
    ASSERT_EQ(earlier.status, 0) << earlier.err;
    const auto before = test_support::b3sum_folder(scratch() / "out");
    ASSERT_EQ(before.size(), 4u);
    test_support::write_file(scratch() / "take.lab", long_label(5));

    for (const auto& [signal, name] : test_support::kTerminationSignals) {
        test_support::FolderWatch watch(scratch() / "out");
        // Started as a shell would start it, whatever this test ignores.
        Args argv = {"env", "--default-signal=TERM,INT,HUP", quillstone_binary()};
        const Args args = render("out");
        argv.insert(argv.end(), args.begin(), args.end());
        base::ChildProcess child = start_in_scratch(argv);
        ASSERT_TRUE(test_support::signal_on_entry(
            watch,
            [](std::string_view entry) {
                return entry.starts_with(".take.melspec.") && entry.ends_with(".tmp");
            },
            std::chrono::minutes(5), child, signal))
            << name;
        EXPECT_EQ(test_support::b3sum_folder(scratch() / "out"), before) << name;
    }
}

// An output path that names a FIFO, a device, a socket or a link to a FIFO
// fails the render before anything is written: the error names it, and the
// node stays as it was. So do a device at the WAV file's path and a FIFO at
// the F0 file's together, the F0 file coming first.
TEST_F(RenderOutputs, AnOutputThatIsNoRegularFileFailsTheRenderAndIsLeftAlone) {
    label_at("a4.lab", "take.lab");
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, SpecialNode>> nodes;
        std::string refused; // the output named by the error
        std::string kind;
    };
    std::vector<Case> cases;
    for (const SpecialNode kind : test_support::kSpecialNodes) {
        cases.push_back(
            {std::string(test_support::special_node_name(kind)), {{"take.wav", kind}}, "take.wav", "WAV"});
    }
    cases.push_back({"device and FIFO",
                     {{"take.wav", SpecialNode::Device}, {"take.f0", SpecialNode::Fifo}},
                     "take.f0",
                     "F0"});
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string out = fmt::format("out-{}", i);
        fs::create_directories(scratch() / out);
        for (const auto& [file, kind] : c.nodes) {
            test_support::make_special_node(scratch() / out / file, kind);
        }
        const auto before = test_support::tree_listing(scratch() / out);
        std::vector<std::string> identities;
        for (const auto& [file, kind] : c.nodes) {
            identities.push_back(test_support::node_identity(scratch() / out / file));
        }

        const auto r = quillstone(render(out));
        EXPECT_EQ(r.status, 1) << c.name << r.err;
        EXPECT_EQ(r.out, "") << c.name;
        const std::string refused = fmt::format("{}/{}", out, c.refused);
        EXPECT_TRUE(
            r.err.ends_with(fmt::format("Error: write outputs under {}\n\nCaused by:\n    0: failed to "
                                        "write {} output {}\n    1: `{}` is not a regular file\n",
                                        out, c.kind, refused, refused)))
            << c.name << r.err;
        EXPECT_EQ(test_support::tree_listing(scratch() / out), before) << c.name;
        for (std::size_t n = 0; n < c.nodes.size(); ++n) {
            EXPECT_EQ(test_support::node_identity(scratch() / out / c.nodes[n].first), identities[n])
                << c.name;
        }
    }
}

} // namespace
