// A root render that cannot put its outputs in place leaves the output
// folder as it was: ended by a termination signal while it writes, or given
// an output path that names no regular file. The built program on the
// project's tiny voice; b3sum reads the files.
#include "engine/cli/tests/command_child.h"

#include "test_support/file_writes.h"
#include "test_support/oracles.h"

#include <fmt/format.h>

#include <csignal>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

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

// Whether `entry` is the temporary file of the mel-spectrogram of "take".
bool mel_temporary(std::string_view entry) {
    return entry.starts_with(".take.melspec.") && entry.ends_with(".tmp");
}

// A render of five minutes into a folder that holds an earlier render's
// outputs, ended by SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1 or SIGALRM as
// soon as its mel-spectrogram file is being written (the label and F0 files
// are written by then, the WAV file comes after): the process ends by that
// signal, no temporary file is left, and the earlier outputs are there byte
// for byte.
TEST_F(RenderOutputs, ASignalWhileTheOutputsAreWrittenLeavesTheEarlierOnesAndNoTemporaryFile) {
    ASSERT_TRUE(test_support::require_tool("b3sum"));
    label_at("a4.lab", "take.lab");
    const auto earlier = quillstone(render("out"));
    ASSERT_EQ(earlier.status, 0) << earlier.err;
    const auto before = test_support::b3sum_folder(scratch() / "out");
    ASSERT_EQ(before.size(), 4u);
    test_support::write_file(scratch() / "take.lab", long_label(5));

    std::vector<test_support::NamedSignal> signals(std::begin(test_support::kTerminationSignals),
                                                   std::end(test_support::kTerminationSignals));
    signals.insert(signals.end(), {{SIGQUIT, "SIGQUIT"}, {SIGUSR1, "SIGUSR1"}, {SIGALRM, "SIGALRM"}});
    for (const auto& [signal, name] : signals) {
        test_support::FolderWatch watch(scratch() / "out");
        // Started as a shell would start it, whatever this test ignores.
        Args argv = {"env", "--default-signal=TERM,INT,HUP,QUIT,USR1,ALRM", quillstone_binary()};
        const Args args = render("out");
        argv.insert(argv.end(), args.begin(), args.end());
        base::ChildProcess child = start_in_scratch(argv);
        ASSERT_TRUE(
            test_support::signal_on_entry(watch, mel_temporary, std::chrono::minutes(5), child, signal))
            << name;
        EXPECT_EQ(test_support::b3sum_folder(scratch() / "out"), before) << name;
    }
}

// A render killed outright (SIGKILL, as the out-of-memory killer does)
// while it writes leaves its temporary files; the next render into that
// folder removes them, and nothing else: not a temporary file of a process
// that runs (this test's), not files that only look like one.
TEST_F(RenderOutputs, TheNextRenderRemovesTheTemporaryFilesOfAKilledOne) {
    test_support::write_file(scratch() / "take.lab", long_label(5));
    fs::create_directories(scratch() / "out");
    test_support::FolderWatch watch(scratch() / "out");
    base::ChildProcess killed = start_in_scratch([&] {
        Args argv = {quillstone_binary()};
        const Args args = render("out");
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }());
    const pid_t dead = killed.pid();
    ASSERT_TRUE(
        test_support::signal_on_entry(watch, mel_temporary, std::chrono::minutes(5), killed, SIGKILL));
    const auto left = test_support::tree_listing(scratch() / "out");
    ASSERT_EQ(left.size(), 3u); // the label, F0 and mel-spectrogram temporary files
    for (const auto& [entry, what] : left) {
        EXPECT_TRUE(entry.starts_with(".take.") && entry.ends_with(".tmp") &&
                    entry.find(fmt::format(".velmora-{}-", dead)) != std::string::npos)
            << entry;
    }

    const std::vector<std::string> kept = {
        fmt::format(".take.wav.velmora-{}-0.tmp", ::getpid()), // of a process that runs
        fmt::format(".take.wav.{}-0.tmp", dead),               // another program's, without the mark
        fmt::format("take.wav.velmora-{}-0.tmp", dead),
        fmt::format(".take.wav.velmora-{}-0.tmp.part", dead),
        fmt::format(".take.wav.velmora-{}.tmp", dead),
        fmt::format(".take.wav.velmora-{}-0.wav.tmp", dead),
    };
    for (const std::string& name : kept) {
        test_support::write_file(scratch() / "out" / name, "kept");
    }
    fs::remove(scratch() / "take.lab");
    label_at("a4.lab", "take.lab");
    const auto next = quillstone(render("out"));
    ASSERT_EQ(next.status, 0) << next.err;
    std::set<std::string> want = {"take.lab", "take.f0", "take.melspec", "take.wav"};
    want.insert(kept.begin(), kept.end());
    std::set<std::string> names;
    for (const auto& [entry, what] : test_support::tree_listing(scratch() / "out")) {
        names.insert(entry);
    }
    EXPECT_EQ(names, want);
}

// What tells the renders of two songs apart, file by file: the label
// file's text, and the lengths of the others (frame counts differ; the F0
// itself differs from one render to the next, the pitch stage being
// unseeded here).
using Shape = std::map<std::string, std::string>;
Shape render_shape(const fs::path& folder) {
    Shape shape;
    for (const auto& [name, bytes] : test_support::tree_listing(folder)) {
        shape[name] = name.ends_with(".lab") ? bytes : std::to_string(bytes.size());
    }
    return shape;
}

std::string shape_text(const Shape& shape) {
    std::string text;
    for (const auto& [name, what] : shape) {
        text += fmt::format("{}: {}\n", name, what);
    }
    return text;
}

// Two renders of different songs into one folder under one stem, started
// together, again and again: the folder always holds the four files of one
// of them, never some of each.
TEST_F(RenderOutputs, TwoRendersOfTheSameNamesLeaveTheSetOfOne) {
    label_at("a4.lab", "a.lab");
    label_at("two_phrases.lab", "b.lab");
    const auto render_of = [&](const char* label, const std::string& out) {
        Args args = {label, "--skip-timing", "--output-dir", out, "--stem", "take"};
        const Args models = model(engine::onnx::kit::voice_dir());
        args.insert(args.end(), models.begin(), models.end());
        return args;
    };
    std::vector<Shape> shapes;
    for (const char* label : {"a.lab", "b.lab"}) {
        const std::string out = fmt::format("alone-{}", label);
        const auto alone = quillstone(render_of(label, out));
        ASSERT_EQ(alone.status, 0) << alone.err;
        shapes.push_back(render_shape(scratch() / out));
    }
    ASSERT_EQ(shapes[0].size(), 4u);
    for (const auto& [name, what] : shapes[0]) {
        ASSERT_NE(what, shapes[1].at(name)) << name; // each file tells the songs apart
    }

    constexpr int kTries = 12;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        std::vector<base::ChildProcess> renders;
        for (const char* label : {"a.lab", "b.lab"}) {
            Args argv = {quillstone_binary()};
            const Args args = render_of(label, "out");
            argv.insert(argv.end(), args.begin(), args.end());
            renders.push_back(start_in_scratch(argv));
        }
        for (base::ChildProcess& child : renders) {
            const auto status = child.wait();
            ASSERT_TRUE(status && status->exited() && status->code() == 0) << attempt;
        }
        const Shape shape = render_shape(scratch() / "out");
        EXPECT_TRUE(shape == shapes[0] || shape == shapes[1]) << attempt << "\n" << shape_text(shape);
    }
}

// A stem so long that the file names reach 252 bytes, legal on Linux, is
// rendered: the temporary files' names are kept as short as the folder
// needs.
TEST_F(RenderOutputs, AStemOfTheLongestLegalNamesRenders) {
    label_at("a4.lab", "take.lab");
    const std::string stem(244, 's'); // "{stem}.melspec": 252 bytes
    Args args = render("out");
    args.insert(args.end(), {"--stem", stem});
    const auto r = quillstone(args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::set<std::string> names;
    for (const auto& [entry, what] : test_support::tree_listing(scratch() / "out")) {
        names.insert(entry);
    }
    EXPECT_EQ(names, (std::set<std::string>{stem + ".lab", stem + ".f0", stem + ".melspec", stem + ".wav"}));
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
