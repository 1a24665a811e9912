#include "editor/workers/jobs/stem_export_commit.h"

#include "base/child_process.h"
#include "base/termination_signals.h"
#include "editor/score/score_document.h"
#include "editor/workers/jobs/tests/stem_file_oracles.h"
#include "test_support/file_writes.h"
#include "test_support/oracles.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <unistd.h>

namespace editor::workers {
namespace {

namespace fs = std::filesystem;
using testing::folder_entries;
using testing::read_wav_facts;
using testing::sha256sum;
using Strings = std::vector<std::string>;

constexpr TaskId kTask = 7;

// A stem whose 16-bit samples read back as `values`.
result::StemEntry stem(std::string track_id, const std::vector<int>& values, std::uint16_t channels = 1) {
    auto samples = std::make_shared<std::vector<float>>();
    for (int value : values) {
        samples->push_back(static_cast<float>(value) / 32767.0f);
    }
    return {std::move(track_id), std::move(samples), channels, 48000, 0};
}

struct CommitWorld {
    test_support::TempDir dir;
    std::atomic<std::uint8_t> cancel_level{0};

    RenderedStemExport render(const std::vector<std::pair<std::string, std::string>>& targets,
                              std::vector<result::StemEntry> stems) const {
        RenderedStemExport out;
        out.plan.document = std::make_shared<const score::ScoreDocument>();
        out.plan.output_dir = dir.path();
        for (const auto& [track_id, name] : targets) {
            out.plan.track_ids.push_back(track_id);
            out.plan.targets.push_back({track_id, dir / name});
        }
        out.stems = std::move(stems);
        return out;
    }

    IoResult commit(RenderedStemExport render, const MoveFile& move = base::replace_with_file) const {
        return commit_voice_stem_export(std::move(render), kTask, cancel_level, move);
    }
};

std::string failure(const IoResult& result) {
    const std::string* message = failure_message(result);
    EXPECT_NE(message, nullptr) << "result kind " << result.index();
    return message ? *message : "";
}

TEST(StemExportCommit, HelperNamesChannelsAndKeys) {
    EXPECT_EQ(stem_export_sibling("/out/Lead.wav", 7, "part"), fs::path("/out/.Lead.wav.7.part"));
    EXPECT_EQ(stem_export_sibling("/out/Lead.wav", 12, "backup"), fs::path("/out/.Lead.wav.12.backup"));
    EXPECT_EQ(stem_export_sibling("/out/b\xff.wav", 7, "part"), fs::path("/out/.stem.wav.7.part"));
    EXPECT_EQ(stem_export_sibling("rel.wav", 3, "part"), fs::path(".rel.wav.3.part"));

    const std::vector<float> stereo{1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6};
    EXPECT_EQ(first_channel(stereo, 2), (std::vector<float>{1, 2, 3, 4, 5}));
    EXPECT_EQ(first_channel(stereo, 3), (std::vector<float>{1, -2, 4}));
    EXPECT_EQ(first_channel(stereo, 1), stereo);
    EXPECT_EQ(first_channel(stereo, 0), stereo);
    EXPECT_EQ(first_channel({}, 2), std::vector<float>{});

    EXPECT_EQ(stem_path_key("/Out/Ärger.WAV"), stem_path_key("\\out\\ärger.wav"));
    EXPECT_NE(stem_path_key("/out/a.wav"), stem_path_key("/out/b.wav"));
    EXPECT_EQ(stem_path_key("/o/\xff.wav"), "\\o\\\xef\xbf\xbd.wav");
}

TEST(StemExportCommit, WritesMonoWavFilesOfTheFirstChannelAndLeavesNothingElse) {
    CommitWorld world;
    test_support::write_file(world.dir / "Lead.wav", "earlier lead");
    test_support::write_file(world.dir / "keep.txt", "not ours");
    // voice-2: two channels, 2n+1 samples with n = 4; voice-3 has no target.
    RenderedStemExport render =
        world.render({{"voice-1", "Lead.wav"}, {"voice-2", "Harmony.wav"}},
                     {stem("voice-1", {0, 1000, -1000, 32767}),
                      stem("voice-2", {10, -9, 20, -9, 30, -9, 40, -9, 50}, 2), stem("voice-3", {5, 5, 5})});
    render.f0_track = "voice-1";
    render.f0 = render_data::RenderedF0{{220.0f, 0.0f}, std::nullopt, 0.01};
    const auto document = render.plan.document;

    IoResult result = world.commit(std::move(render));
    auto* done = std::get_if<result::CommitVoiceStemExport>(&result);
    ASSERT_NE(done, nullptr) << failure(result);
    EXPECT_EQ(done->written, (std::vector<fs::path>{world.dir / "Lead.wav", world.dir / "Harmony.wav"}));
    EXPECT_EQ(done->output_dir, world.dir.path());
    EXPECT_EQ(done->document, document);
    EXPECT_EQ(done->stems.size(), 3u);
    EXPECT_EQ(done->f0_track, "voice-1");
    ASSERT_TRUE(done->f0);
    EXPECT_EQ(done->f0->values, (std::vector<float>{220.0f, 0.0f}));

    const struct {
        const char* file;
        std::vector<int> frames;
    } expected[] = {{"Lead.wav", {0, 1000, -1000, 32767}}, {"Harmony.wav", {10, 20, 30, 40}}};
    for (const auto& e : expected) {
        const testing::WavFacts facts = read_wav_facts(world.dir / e.file);
        EXPECT_EQ(facts.channels, "1") << e.file;
        EXPECT_EQ(facts.rate, "48000") << e.file;
        EXPECT_EQ(facts.bits, "16") << e.file;
        EXPECT_EQ(facts.frames, e.frames) << e.file;
    }
    EXPECT_EQ(folder_entries(world.dir.path()), (Strings{"Harmony.wav", "Lead.wav", "keep.txt"}));
}

TEST(StemExportCommit, ConflictingTargetsOrStemsFailBeforeAnyFileIsTouched) {
    const struct {
        std::vector<std::pair<std::string, std::string>> targets;
        Strings stems;
        std::string message; // "{dir}" stands for the export folder
    } cases[] = {
        {{{"voice-1", "a.wav"}, {"voice-1", "b.wav"}},
         {"voice-1"},
         "Duplicate stem export target for `voice-1`"},
        {{{"voice-1", "Take.wav"}, {"voice-2", "TAKE.WAV"}},
         {"voice-1", "voice-2"},
         "Duplicate stem export path `{dir}/TAKE.WAV`"},
        {{{"voice-1", "Ärger.wav"}, {"voice-2", "äRGER.wav"}},
         {"voice-1", "voice-2"},
         "Duplicate stem export path `{dir}/äRGER.wav`"},
        {{{"voice-1", "a.wav"}, {"voice-2", "b.wav"}},
         {"voice-1", "voice-2", "voice-1"},
         "Duplicate rendered stem for `voice-1`"},
        // A stem twice whose track has no target is only skipped.
        {{{"voice-1", "a.wav"}}, {"voice-3", "voice-3"}, "No voice stems available to export"},
        {{}, {"voice-1"}, "No voice stems available to export"},
    };
    for (const auto& c : cases) {
        CommitWorld world;
        std::vector<result::StemEntry> stems;
        for (const std::string& id : c.stems) {
            stems.push_back(stem(id, {1, 2}));
        }
        std::string message = c.message;
        if (const auto at = message.find("{dir}"); at != std::string::npos) {
            message.replace(at, 5, world.dir.path().string());
        }
        EXPECT_EQ(failure(world.commit(world.render(c.targets, std::move(stems)))), message);
        EXPECT_EQ(folder_entries(world.dir.path()), Strings{}) << message;
    }

    // A path that differs only by "\" against "/" is the same file.
    CommitWorld world;
    RenderedStemExport render =
        world.render({{"voice-1", "a.wav"}}, {stem("voice-1", {1}), stem("voice-2", {1})});
    render.plan.targets.push_back({"voice-2", (world.dir.path().string() + "\\a.wav")});
    render.plan.track_ids.push_back("voice-2");
    EXPECT_EQ(failure(world.commit(std::move(render))),
              "Duplicate stem export path `" + world.dir.path().string() + "\\a.wav`");
    EXPECT_EQ(folder_entries(world.dir.path()), Strings{});
}

TEST(StemExportCommit, ATargetWithoutAStemIsNotWritten) {
    CommitWorld world;
    IoResult result =
        world.commit(world.render({{"voice-1", "a.wav"}, {"voice-2", "b.wav"}}, {stem("voice-2", {3, 4})}));
    auto* done = std::get_if<result::CommitVoiceStemExport>(&result);
    ASSERT_NE(done, nullptr) << failure(result);
    EXPECT_EQ(done->written, std::vector<fs::path>{world.dir / "b.wav"});
    EXPECT_EQ(folder_entries(world.dir.path()), Strings{"b.wav"});
}

TEST(StemExportCommit, ACancelRaisedBeforeTheCommitPointLeavesEveryTargetAsItWas) {
    CommitWorld world;
    test_support::write_file(world.dir / "a.wav", "earlier a");
    test_support::write_file(world.dir / "b.wav", "earlier b");
    const std::string a = sha256sum(world.dir / "a.wav");
    const std::string b = sha256sum(world.dir / "b.wav");
    world.cancel_level = 1;
    const IoResult result = world.commit(world.render({{"voice-1", "a.wav"}, {"voice-2", "b.wav"}},
                                                      {stem("voice-1", {1}), stem("voice-2", {2})}));
    EXPECT_TRUE(std::holds_alternative<result::Cancelled>(result)) << result.index();
    EXPECT_EQ(sha256sum(world.dir / "a.wav"), a);
    EXPECT_EQ(sha256sum(world.dir / "b.wav"), b);
    EXPECT_EQ(folder_entries(world.dir.path()), (Strings{"a.wav", "b.wav"}));
}

TEST(StemExportCommit, AFailedBackupMovesTheEarlierBackupsBack) {
    CommitWorld world;
    test_support::write_file(world.dir / "a.wav", "earlier a");
    test_support::write_file(world.dir / "b.wav", "earlier b");
    const std::string a = sha256sum(world.dir / "a.wav");
    // A non-empty folder where b's backup would go: the rename onto it fails.
    fs::create_directories(world.dir / ".b.wav.7.backup" / "inside");

    const std::string message = failure(world.commit(world.render(
        {{"voice-1", "a.wav"}, {"voice-2", "b.wav"}}, {stem("voice-1", {1}), stem("voice-2", {2})})));
    EXPECT_EQ(message, "Backup " + (world.dir / "b.wav").string() + ": Is a directory (os error 21)");
    EXPECT_EQ(sha256sum(world.dir / "a.wav"), a);
    EXPECT_EQ(test_support::read_file(world.dir / "b.wav"), "earlier b");
    EXPECT_EQ(folder_entries(world.dir.path()), (Strings{".b.wav.7.backup", "a.wav", "b.wav"}));
}

// Renames through the real call, except the commit of the temporary file
// onto `failing_target`, and the restoring of the backups named in
// `unrestorable`.
struct FailingMoves {
    fs::path failing_target;
    std::vector<fs::path> unrestorable;
    int commits_seen = 0;

    MoveFile move() {
        return [this](const fs::path& from, const fs::path& to) -> std::expected<void, base::IoError> {
            if (from.extension() == ".part") {
                ++commits_seen;
                if (to == failing_target) {
                    return std::unexpected(base::io_error_from_errno(EXDEV));
                }
            }
            if (std::ranges::find(unrestorable, from) != unrestorable.end()) {
                return std::unexpected(base::io_error_from_errno(EACCES));
            }
            return base::replace_with_file(from, to);
        };
    }
};

TEST(StemExportCommit, AFailedCommitRenameRestoresEveryTarget) {
    CommitWorld world;
    test_support::write_file(world.dir / "a.wav", "earlier a");
    test_support::write_file(world.dir / "c.wav", "earlier c");
    const std::string a = sha256sum(world.dir / "a.wav");
    const std::string c = sha256sum(world.dir / "c.wav");
    FailingMoves moves{world.dir / "c.wav", {}};

    // a existed, b did not, c existed and its commit fails.
    const std::string message =
        failure(world.commit(world.render({{"voice-1", "a.wav"}, {"voice-2", "b.wav"}, {"voice-3", "c.wav"}},
                                          {stem("voice-1", {1}), stem("voice-2", {2}), stem("voice-3", {3})}),
                             moves.move()));
    EXPECT_EQ(moves.commits_seen, 3);
    EXPECT_EQ(message, "Commit " + (world.dir / ".c.wav.7.part").string() + " -> " +
                           (world.dir / "c.wav").string() + ": Invalid cross-device link (os error 18)");
    EXPECT_EQ(sha256sum(world.dir / "a.wav"), a);
    EXPECT_EQ(sha256sum(world.dir / "c.wav"), c);
    EXPECT_EQ(folder_entries(world.dir.path()), (Strings{"a.wav", "c.wav"}));
}

TEST(StemExportCommit, ABackupThatCannotBeMovedBackStaysAndIsNamed) {
    CommitWorld world;
    test_support::write_file(world.dir / "a.wav", "earlier a");
    test_support::write_file(world.dir / "b.wav", "earlier b");
    FailingMoves moves{world.dir / "b.wav", {world.dir / ".a.wav.7.backup"}};

    const std::string message =
        failure(world.commit(world.render({{"voice-1", "a.wav"}, {"voice-2", "b.wav"}},
                                          {stem("voice-1", {1}), stem("voice-2", {2})}),
                             moves.move()));
    EXPECT_EQ(message,
              "Commit " + (world.dir / ".b.wav.7.part").string() + " -> " + (world.dir / "b.wav").string() +
                  ": Invalid cross-device link (os error 18); the earlier " + (world.dir / "a.wav").string() +
                  " is kept at " + (world.dir / ".a.wav.7.backup").string());
    EXPECT_EQ(test_support::read_file(world.dir / ".a.wav.7.backup"), "earlier a");
    EXPECT_EQ(test_support::read_file(world.dir / "b.wav"), "earlier b");
    EXPECT_EQ(folder_entries(world.dir.path()), (Strings{".a.wav.7.backup", "b.wav"}));
}

TEST(StemExportCommit, AStagedFileGoneBeforeItsCommitRollsBack) {
    CommitWorld world;
    test_support::write_file(world.dir / "a.wav", "earlier a");
    // Committing a removes b's temporary file, as another program might.
    const MoveFile move = [&](const fs::path& from, const fs::path& to) {
        if (from == world.dir / ".a.wav.7.part") {
            fs::remove(world.dir / ".b.wav.7.part");
        }
        return base::replace_with_file(from, to);
    };
    const std::string message =
        failure(world.commit(world.render({{"voice-1", "a.wav"}, {"voice-2", "b.wav"}},
                                          {stem("voice-1", {1}), stem("voice-2", {2})}),
                             move));
    EXPECT_EQ(message, "Commit source missing " + (world.dir / ".b.wav.7.part").string() + " -> " +
                           (world.dir / "b.wav").string() + ": No such file or directory (os error 2)");
    EXPECT_EQ(test_support::read_file(world.dir / "a.wav"), "earlier a");
    EXPECT_EQ(folder_entries(world.dir.path()), Strings{"a.wav"});
}

TEST(StemExportCommit, AFailedStagingWriteRemovesTheStemsStagedBefore) {
    CommitWorld world;
    test_support::write_file(world.dir / "a.wav", "earlier a");
    std::vector<result::StemEntry> stems{stem("voice-1", {1}), stem("voice-2", {2})};
    stems[1].samples = std::make_shared<std::vector<float>>(2, std::numeric_limits<float>::quiet_NaN());
    const std::string message =
        failure(world.commit(world.render({{"voice-1", "a.wav"}, {"voice-2", "b.wav"}}, std::move(stems))));
    EXPECT_TRUE(message.starts_with("Write mono stem " + (world.dir / ".b.wav.7.part").string() + ": "))
        << message;
    EXPECT_EQ(folder_entries(world.dir.path()), Strings{"a.wav"});
    EXPECT_EQ(test_support::read_file(world.dir / "a.wav"), "earlier a");

    // A target folder that does not exist fails the first write.
    CommitWorld missing;
    RenderedStemExport render = missing.render({{"voice-1", "gone/a.wav"}}, {stem("voice-1", {1})});
    const std::string gone = failure(missing.commit(std::move(render)));
    EXPECT_TRUE(gone.starts_with("Write mono stem " + (missing.dir / "gone/.a.wav.7.part").string() + ": "))
        << gone;
}

// The folder of the backup step cannot be opened for its flush (no
// descriptor left) when the second target is to be moved aside: the move
// fails before its rename, the first backup goes back, and every target
// holds its earlier file; none is left missing with its file at the backup
// name.
TEST(StemExportCommit, ABackupWhoseFolderCannotBeFlushedLeavesEveryTargetAsItWas) {
    CommitWorld world;
    test_support::write_file(world.dir / "a.wav", "earlier a");
    test_support::write_file(world.dir / "b.wav", "earlier b");
    const MoveFile move = [&](const fs::path& from, const fs::path& to) {
        if (from == world.dir / "b.wav") {
            const test_support::DescriptorTableFull full;
            return base::replace_with_file(from, to);
        }
        return base::replace_with_file(from, to);
    };
    const std::string message =
        failure(world.commit(world.render({{"voice-1", "a.wav"}, {"voice-2", "b.wav"}},
                                          {stem("voice-1", {1}), stem("voice-2", {2})}),
                             move));
    EXPECT_EQ(message, "Backup " + (world.dir / "b.wav").string() + ": Too many open files (os error 24)");
    EXPECT_EQ(test_support::read_file(world.dir / "a.wav"), "earlier a");
    EXPECT_EQ(test_support::read_file(world.dir / "b.wav"), "earlier b");
    EXPECT_EQ(folder_entries(world.dir.path()), (Strings{"a.wav", "b.wav"}));
}

// A target that is a FIFO, a device, a socket or a link to a FIFO is
// refused before anything moves: the backup step would move it aside and
// remove it with the backups.
TEST(StemExportCommit, ATargetThatIsNoRegularFileIsRefusedAndLeftAlone) {
    for (const test_support::SpecialNode kind : test_support::kSpecialNodes) {
        const std::string_view kind_name = test_support::special_node_name(kind);
        CommitWorld world;
        test_support::write_file(world.dir / "a.wav", "earlier a");
        test_support::make_special_node(world.dir / "b.wav", kind);
        const auto before = test_support::tree_listing(world.dir.path());
        const std::string identity = test_support::node_identity(world.dir / "b.wav");
        const std::string message = failure(world.commit(world.render(
            {{"voice-1", "a.wav"}, {"voice-2", "b.wav"}}, {stem("voice-1", {1}), stem("voice-2", {2})})));
        const std::string b = (world.dir / "b.wav").string();
        EXPECT_EQ(message, "Backup " + b + ": `" + b + "` is not a regular file") << kind_name;
        EXPECT_EQ(test_support::tree_listing(world.dir.path()), before) << kind_name;
        EXPECT_EQ(test_support::node_identity(world.dir / "b.wav"), identity) << kind_name;
    }
}

// How the child's export meets its signal.
enum class SignalMoment {
    Staging, // sent by the test once the first stem is being written
    Backup   // sent by the child itself once it has moved the first target aside
};

// Started again as a child with this variable set to "{moment} {signal}
// {folder}", the test program ends on termination signals as the editor
// does and exports sixteen stems to "voice-{n}.wav" in the folder (the first
// two hold earlier stems), of half a minute each while the test waits for
// its moment, of a second each when it sends the signal itself; it exits 0
// if it is still running at the end.
constexpr const char* kSignalChildVariable = "VELMORA_STEM_EXPORT_SIGNAL_CHILD";
constexpr int kSignalledStems = 16;

std::size_t signalled_stem_samples(SignalMoment moment) {
    return moment == SignalMoment::Staging ? 48000 * 30 : 48000;
}

std::string signalled_stem_name(int n) {
    return "voice-" + std::to_string(n) + ".wav";
}

[[noreturn]] void run_signalled_export(SignalMoment moment, int signal, const fs::path& dir) {
    std::signal(signal, SIG_DFL);
    base::end_cleanly_on_termination_signals();
    RenderedStemExport render;
    render.plan.document = std::make_shared<const score::ScoreDocument>();
    render.plan.output_dir = dir;
    for (int n = 1; n <= kSignalledStems; ++n) {
        const std::string track = "voice-" + std::to_string(n);
        render.plan.track_ids.push_back(track);
        render.plan.targets.push_back({track, dir / signalled_stem_name(n)});
        auto samples = std::make_shared<std::vector<float>>(signalled_stem_samples(moment));
        for (std::size_t i = 0; i < samples->size(); ++i) {
            (*samples)[i] = std::sin(static_cast<float>(i) * 0.01f * static_cast<float>(n));
        }
        render.stems.push_back({track, std::move(samples), 1, 48000, 0});
    }
    bool sent = false;
    const MoveFile move = [&](const fs::path& from, const fs::path& to) {
        auto moved = base::replace_with_file(from, to);
        // Once the first target is at its backup name.
        if (moment == SignalMoment::Backup && !sent) {
            sent = true;
            ::kill(::getpid(), signal);
        }
        return moved;
    };
    const std::atomic<std::uint8_t> cancel_level{0};
    const IoResult result = commit_voice_stem_export(std::move(render), kTask, cancel_level, move);
    std::_Exit(std::holds_alternative<result::CommitVoiceStemExport>(result) ? 0 : 5);
}

const bool kSignalChildRan = [] {
    const char* value = std::getenv(kSignalChildVariable);
    if (value == nullptr || *value == '\0') {
        return false;
    }
    std::istringstream words(value);
    int moment = 0;
    int signal = 0;
    std::string dir;
    words >> moment >> signal >> dir;
    run_signalled_export(static_cast<SignalMoment>(moment), signal, dir);
}();

base::ChildProcess start_signalled_export(SignalMoment moment, int signal, const fs::path& dir) {
    return test_support::start_this_program(kSignalChildVariable, std::to_string(static_cast<int>(moment)) +
                                                                      " " + std::to_string(signal) + " " +
                                                                      dir.string());
}

// A termination signal while the stems are staged removes every staged
// stem and the file being written, and ends the export by that signal: the
// earlier stems are there byte for byte, and nothing else.
TEST(StemExportCommit, ASignalWhileTheStemsAreStagedLeavesTheEarlierStemsAndNoTemporaryFile) {
    for (const auto& [signal, name] : test_support::kTerminationSignals) {
        CommitWorld world;
        test_support::write_file(world.dir / signalled_stem_name(1), "earlier 1");
        test_support::write_file(world.dir / signalled_stem_name(2), "earlier 2");
        const auto before = test_support::b3sum_folder(world.dir.path());
        test_support::FolderWatch watch(world.dir.path());
        base::ChildProcess child = start_signalled_export(SignalMoment::Staging, signal, world.dir.path());
        // The second stem's own temporary file: the first stem is staged.
        ASSERT_TRUE(test_support::signal_on_entry(
            watch,
            [](std::string_view entry) {
                return entry.starts_with("..voice-2.wav.7.part.") && entry.ends_with(".tmp");
            },
            std::chrono::minutes(2), child, signal))
            << name;
        EXPECT_EQ(test_support::b3sum_folder(world.dir.path()), before) << name;
    }
}

// A termination signal that arrives while the targets are moved aside and
// replaced waits for the last move: every target holds its new stem, no
// backup or staged file is left, and the export then ends by the signal.
TEST(StemExportCommit, ASignalWhileTheTargetsAreReplacedEndsTheExportAfterTheLastMove) {
    for (const auto& [signal, name] : test_support::kTerminationSignals) {
        CommitWorld world;
        test_support::write_file(world.dir / signalled_stem_name(1), "earlier 1");
        test_support::write_file(world.dir / signalled_stem_name(2), "earlier 2");
        base::ChildProcess child = start_signalled_export(SignalMoment::Backup, signal, world.dir.path());
        ASSERT_TRUE(test_support::ended_by(child.wait(), signal)) << name;
        Strings written;
        for (int n = 1; n <= kSignalledStems; ++n) {
            written.push_back(signalled_stem_name(n));
        }
        std::sort(written.begin(), written.end());
        EXPECT_EQ(folder_entries(world.dir.path()), written) << name;
        for (int n : {1, 2, kSignalledStems}) {
            // soxi: one channel, a second of samples.
            const fs::path file = world.dir / signalled_stem_name(n);
            EXPECT_EQ(test_support::run({"soxi", "-c", file.string()}).out, "1\n") << name << n;
            EXPECT_EQ(test_support::run({"soxi", "-s", file.string()}).out, "48000\n") << name << n;
        }
    }
}

} // namespace
} // namespace editor::workers
