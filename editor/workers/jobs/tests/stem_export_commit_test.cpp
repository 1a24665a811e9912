#include "editor/workers/jobs/stem_export_commit.h"

#include "base/child_process.h"
#include "base/termination_signals.h"
#include "base/writer_temporaries.h"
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
#include <regex>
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

    IoResult commit(RenderedStemExport render, const StemExportFiles& files = {}) const {
        return commit_voice_stem_export(std::move(render), kTask, cancel_level, files);
    }
};

// The message of a failed result, the writer tag of every name in it
// ("velmora-{process id}-{counter}") written as "velmora-{writer}".
std::string failure(const IoResult& result) {
    const std::string* message = failure_message(result);
    EXPECT_NE(message, nullptr) << "result kind " << result.index();
    static const std::regex tag("velmora-[0-9]+-[0-9]+");
    return message ? std::regex_replace(*message, tag, "velmora-{writer}") : "";
}

// Whether `file` is the export's staged stem or backup of the target named
// `target_name` (any writer).
bool export_file_of(const fs::path& file, const std::string& target_name, std::string_view kind) {
    const std::string name = file.filename().string();
    return name.starts_with("." + target_name + ".7.velmora-") && name.ends_with(fmt::format(".{}", kind));
}

// A second name that the file system refuses, as one without hard links
// does: the backups are copies.
std::expected<void, base::IoError> no_hard_links(const fs::path&, const fs::path&) {
    return std::unexpected(base::io_error_from_errno(EPERM));
}

TEST(StemExportCommit, HelperNamesChannelsAndKeys) {
    EXPECT_EQ(stem_export_sibling("/out/Lead.wav", 7, "4711-0", base::kTemporaryStaged),
              fs::path("/out/.Lead.wav.7.velmora-4711-0.part"));
    EXPECT_EQ(stem_export_sibling("/out/Lead.wav", 12, "4711-0", base::kTemporaryBackup),
              fs::path("/out/.Lead.wav.12.velmora-4711-0.backup"));
    EXPECT_EQ(stem_export_sibling("/out/b\xff.wav", 7, "4711-0", base::kTemporaryStaged),
              fs::path("/out/.stem.wav.7.velmora-4711-0.part"));
    EXPECT_EQ(stem_export_sibling("rel.wav", 3, "4711-0", base::kTemporaryStaged),
              fs::path(".rel.wav.3.velmora-4711-0.part"));
    // A stem name of the 255 bytes a folder holds: its staged name and
    // backup are cut to fit, and the sweep of dead writers knows them.
    const std::string longest = std::string(251, 'n') + ".wav";
    for (const std::string_view kind : {base::kTemporaryStaged, base::kTemporaryBackup}) {
        const fs::path sibling = stem_export_sibling("/out/" + longest, 4294967295u, "4194304-99", kind);
        EXPECT_LE(sibling.filename().native().size(), std::size_t{NAME_MAX}) << kind;
        EXPECT_EQ(base::temporary_writer_pid(sibling.filename().native()), 4194304) << kind;
    }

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

// A backup that cannot be made (not even as a copy) fails the export before
// any target is replaced: the backups made before it, second names only,
// are removed, and every target holds its earlier file.
TEST(StemExportCommit, AFailedBackupLeavesEveryTargetAsItWas) {
    CommitWorld world;
    test_support::write_file(world.dir / "a.wav", "earlier a");
    test_support::write_file(world.dir / "b.wav", "earlier b");
    StemExportFiles files;
    files.link = [&](const fs::path& from, const fs::path& to) -> std::expected<void, base::IoError> {
        if (from == world.dir / "b.wav") {
            return std::unexpected(base::io_error_from_errno(EACCES));
        }
        return base::link_file(from, to);
    };
    const std::string message =
        failure(world.commit(world.render({{"voice-1", "a.wav"}, {"voice-2", "b.wav"}},
                                          {stem("voice-1", {1}), stem("voice-2", {2})}),
                             files));
    EXPECT_EQ(message, "Backup " + (world.dir / "b.wav").string() + ": Permission denied (os error 13)");
    EXPECT_EQ(test_support::read_file(world.dir / "a.wav"), "earlier a");
    EXPECT_EQ(test_support::read_file(world.dir / "b.wav"), "earlier b");
    EXPECT_EQ(fs::hard_link_count(world.dir / "a.wav"), 1u);
    EXPECT_EQ(folder_entries(world.dir.path()), (Strings{"a.wav", "b.wav"}));
}

// Renames through the real call, except the commit of the staged file onto
// `failing_target`, and the restoring of the backups of the targets named
// in `unrestorable`.
struct FailingMoves {
    fs::path failing_target;
    Strings unrestorable;
    int commits_seen = 0;

    MoveFile move() {
        return [this](const fs::path& from, const fs::path& to) -> std::expected<void, base::IoError> {
            if (from.extension() == ".part") {
                ++commits_seen;
                if (to == failing_target) {
                    return std::unexpected(base::io_error_from_errno(EXDEV));
                }
            }
            for (const std::string& name : unrestorable) {
                if (export_file_of(from, name, base::kTemporaryBackup)) {
                    return std::unexpected(base::io_error_from_errno(EACCES));
                }
            }
            return base::replace_with_file(from, to);
        };
    }
};

// A commit rename that fails puts every target back as it was: those
// replaced before it get their earlier files, permissions included, those
// that were new are removed; with hard links and with copies as backups.
TEST(StemExportCommit, AFailedCommitRenameRestoresEveryTarget) {
    for (const bool copies : {false, true}) {
        CommitWorld world;
        test_support::write_file(world.dir / "a.wav", "earlier a");
        test_support::write_file(world.dir / "c.wav", "earlier c");
        fs::permissions(world.dir / "a.wav", fs::perms(0640));
        const std::string a = sha256sum(world.dir / "a.wav");
        const std::string c = sha256sum(world.dir / "c.wav");
        FailingMoves moves{world.dir / "c.wav", {}};
        StemExportFiles files{.move = moves.move()};
        if (copies) {
            files.link = no_hard_links;
        }

        // a existed, b did not, c existed and its commit fails.
        const std::string message = failure(
            world.commit(world.render({{"voice-1", "a.wav"}, {"voice-2", "b.wav"}, {"voice-3", "c.wav"}},
                                      {stem("voice-1", {1}), stem("voice-2", {2}), stem("voice-3", {3})}),
                         files));
        EXPECT_EQ(moves.commits_seen, 3) << copies;
        EXPECT_EQ(message, "Commit " + (world.dir / ".c.wav.7.velmora-{writer}.part").string() + " -> " +
                               (world.dir / "c.wav").string() + ": Invalid cross-device link (os error 18)")
            << copies;
        EXPECT_EQ(sha256sum(world.dir / "a.wav"), a) << copies;
        EXPECT_EQ(fs::status(world.dir / "a.wav").permissions(), fs::perms(0640)) << copies;
        EXPECT_EQ(sha256sum(world.dir / "c.wav"), c) << copies;
        EXPECT_EQ(folder_entries(world.dir.path()), (Strings{"a.wav", "c.wav"})) << copies;
    }
}

// A backup that cannot be moved back holds the only copy of its earlier
// file: it is kept under a name without the writer's mark, which no sweep of
// dead writers' files removes, and the message names it.
TEST(StemExportCommit, ABackupThatCannotBeMovedBackStaysAndIsNamed) {
    CommitWorld world;
    test_support::write_file(world.dir / "a.wav", "earlier a");
    test_support::write_file(world.dir / "b.wav", "earlier b");
    FailingMoves moves{world.dir / "b.wav", {"a.wav"}};

    const std::string message =
        failure(world.commit(world.render({{"voice-1", "a.wav"}, {"voice-2", "b.wav"}},
                                          {stem("voice-1", {1}), stem("voice-2", {2})}),
                             {.move = moves.move()}));
    EXPECT_EQ(message,
              "Commit " + (world.dir / ".b.wav.7.velmora-{writer}.part").string() + " -> " +
                  (world.dir / "b.wav").string() + ": Invalid cross-device link (os error 18); the earlier " +
                  (world.dir / "a.wav").string() + " is kept at " + (world.dir / ".a.wav.7.backup").string());
    EXPECT_EQ(base::temporary_writer_pid(".a.wav.7.backup"), std::nullopt);
    EXPECT_EQ(test_support::read_file(world.dir / ".a.wav.7.backup"), "earlier a");
    EXPECT_EQ(test_support::read_file(world.dir / "b.wav"), "earlier b");
    EXPECT_EQ(read_wav_facts(world.dir / "a.wav").frames, std::vector<int>{1});
    EXPECT_EQ(folder_entries(world.dir.path()), (Strings{".a.wav.7.backup", "a.wav", "b.wav"}));
}

TEST(StemExportCommit, AStagedFileGoneBeforeItsCommitRollsBack) {
    CommitWorld world;
    test_support::write_file(world.dir / "a.wav", "earlier a");
    // Committing a removes b's staged file, as another program might.
    const MoveFile move = [&](const fs::path& from, const fs::path& to) {
        if (export_file_of(from, "a.wav", base::kTemporaryStaged)) {
            for (const auto& entry : fs::directory_iterator(world.dir.path())) {
                if (export_file_of(entry.path(), "b.wav", base::kTemporaryStaged)) {
                    fs::remove(entry.path());
                }
            }
        }
        return base::replace_with_file(from, to);
    };
    const std::string message =
        failure(world.commit(world.render({{"voice-1", "a.wav"}, {"voice-2", "b.wav"}},
                                          {stem("voice-1", {1}), stem("voice-2", {2})}),
                             {.move = move}));
    EXPECT_EQ(message, "Commit source missing " + (world.dir / ".b.wav.7.velmora-{writer}.part").string() +
                           " -> " + (world.dir / "b.wav").string() +
                           ": No such file or directory (os error 2)");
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
    EXPECT_TRUE(message.starts_with("Write mono stem " +
                                    (world.dir / ".b.wav.7.velmora-{writer}.part").string() + ": "))
        << message;
    EXPECT_EQ(folder_entries(world.dir.path()), Strings{"a.wav"});
    EXPECT_EQ(test_support::read_file(world.dir / "a.wav"), "earlier a");

    // A target folder that does not exist fails the first write.
    CommitWorld missing;
    RenderedStemExport render = missing.render({{"voice-1", "gone/a.wav"}}, {stem("voice-1", {1})});
    const std::string gone = failure(missing.commit(std::move(render)));
    EXPECT_TRUE(gone.starts_with("Write mono stem " +
                                 (missing.dir / "gone/.a.wav.7.velmora-{writer}.part").string() + ": "))
        << gone;
}

// The folder of the second target cannot be opened for the flush that
// follows its commit rename (no descriptor left): the rename fails before it
// is done, the first target gets its earlier file back, and every target
// holds its earlier file; none is left missing.
TEST(StemExportCommit, ACommitWhoseFolderCannotBeFlushedLeavesEveryTargetAsItWas) {
    CommitWorld world;
    test_support::write_file(world.dir / "a.wav", "earlier a");
    test_support::write_file(world.dir / "b.wav", "earlier b");
    const MoveFile move = [&](const fs::path& from, const fs::path& to) {
        if (to == world.dir / "b.wav" && export_file_of(from, "b.wav", base::kTemporaryStaged)) {
            const test_support::DescriptorTableFull full;
            return base::replace_with_file(from, to);
        }
        return base::replace_with_file(from, to);
    };
    const std::string message =
        failure(world.commit(world.render({{"voice-1", "a.wav"}, {"voice-2", "b.wav"}},
                                          {stem("voice-1", {1}), stem("voice-2", {2})}),
                             {.move = move}));
    EXPECT_EQ(message, "Commit " + (world.dir / ".b.wav.7.velmora-{writer}.part").string() + " -> " +
                           (world.dir / "b.wav").string() + ": Too many open files (os error 24)");
    EXPECT_EQ(test_support::read_file(world.dir / "a.wav"), "earlier a");
    EXPECT_EQ(test_support::read_file(world.dir / "b.wav"), "earlier b");
    EXPECT_EQ(folder_entries(world.dir.path()), (Strings{"a.wav", "b.wav"}));
}

// A target that is a link to a regular file in another folder stays that
// link, and the file it leads to takes the stem; every replaced file keeps
// its permissions; a file with a second hard link is replaced under the
// target's name only, the other name keeping the earlier file. Without
// hard links (backups as copies) the same holds.
TEST(StemExportCommit, LinksStayAndReplacedFilesKeepTheirPermissions) {
    for (const bool copies : {false, true}) {
        CommitWorld world;
        test_support::TempDir elsewhere;
        test_support::write_file(world.dir / "a.wav", "earlier a");
        fs::permissions(world.dir / "a.wav", fs::perms(0600));
        test_support::write_file(elsewhere / "b.wav", "earlier b");
        fs::permissions(elsewhere / "b.wav", fs::perms(0640));
        fs::create_symlink(elsewhere / "b.wav", world.dir / "b.wav");
        test_support::write_file(world.dir / "c.wav", "earlier c");
        fs::create_hard_link(world.dir / "c.wav", world.dir / "c-kept.wav");
        StemExportFiles files;
        if (copies) {
            files.link = no_hard_links;
        }

        IoResult result = world.commit(
            world.render({{"voice-1", "a.wav"}, {"voice-2", "b.wav"}, {"voice-3", "c.wav"}},
                         {stem("voice-1", {100}), stem("voice-2", {200}), stem("voice-3", {300})}),
            files);
        auto* done = std::get_if<result::CommitVoiceStemExport>(&result);
        ASSERT_NE(done, nullptr) << failure(result);
        EXPECT_EQ(done->written,
                  (std::vector<fs::path>{world.dir / "a.wav", world.dir / "b.wav", world.dir / "c.wav"}));
        ASSERT_TRUE(fs::is_symlink(world.dir / "b.wav")) << copies;
        EXPECT_EQ(fs::read_symlink(world.dir / "b.wav"), elsewhere / "b.wav") << copies;
        EXPECT_EQ(read_wav_facts(world.dir / "a.wav").frames, std::vector<int>{100}) << copies;
        EXPECT_EQ(read_wav_facts(elsewhere / "b.wav").frames, std::vector<int>{200}) << copies;
        EXPECT_EQ(read_wav_facts(world.dir / "c.wav").frames, std::vector<int>{300}) << copies;
        EXPECT_EQ(test_support::read_file(world.dir / "c-kept.wav"), "earlier c") << copies;
        EXPECT_EQ(fs::status(world.dir / "a.wav").permissions(), fs::perms(0600)) << copies;
        EXPECT_EQ(fs::status(elsewhere / "b.wav").permissions(), fs::perms(0640)) << copies;
        EXPECT_EQ(folder_entries(world.dir.path()), (Strings{"a.wav", "b.wav", "c-kept.wav", "c.wav"}))
            << copies;
        EXPECT_EQ(folder_entries(elsewhere.path()), Strings{"b.wav"}) << copies;
    }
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
    Backup   // sent by the child itself once the first target has its backup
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
    StemExportFiles files;
    if (moment == SignalMoment::Backup) {
        files.after_step = [&](StemExportStep step, std::size_t index) {
            if (step == StemExportStep::BackedUp && index == 0) {
                ::kill(::getpid(), signal);
            }
        };
    }
    const std::atomic<std::uint8_t> cancel_level{0};
    const IoResult result = commit_voice_stem_export(std::move(render), kTask, cancel_level, files);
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
                return entry.starts_with("..voice-2.wav.7.velmora-") && entry.ends_with(".tmp");
            },
            std::chrono::minutes(2), child, signal))
            << name;
        EXPECT_EQ(test_support::b3sum_folder(world.dir.path()), before) << name;
    }
}

// A termination signal that arrives while the targets are backed up and
// replaced waits for the last step: every target holds its new stem, no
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

// The export killed outright (SIGKILL, as the out-of-memory killer does)
// after each step: four targets in "out", "a.wav" (0600) and "c.wav" with
// earlier files, "b.wav" new, and "d.wav" a link to "elsewhere/d.wav"
// (0640).
struct KillWorld {
    fs::path root;

    fs::path out() const { return root / "out"; }
    fs::path elsewhere() const { return root / "elsewhere"; }

    void lay_out() const {
        fs::create_directories(out());
        fs::create_directories(elsewhere());
        test_support::write_file(out() / "a.wav", "earlier a");
        fs::permissions(out() / "a.wav", fs::perms(0600));
        test_support::write_file(out() / "c.wav", "earlier c");
        test_support::write_file(elsewhere() / "d.wav", "earlier d");
        fs::permissions(elsewhere() / "d.wav", fs::perms(0640));
        fs::create_symlink("../elsewhere/d.wav", out() / "d.wav");
    }

    // Where each target's file lies, and what it held before.
    static constexpr const char* kNames[] = {"a.wav", "b.wav", "c.wav", "d.wav"};
    fs::path file(std::size_t i) const { return i == 3 ? elsewhere() / "d.wav" : out() / kNames[i]; }
    static std::optional<std::string> earlier(std::size_t i) {
        if (i == 1) {
            return std::nullopt;
        }
        return fmt::format("earlier {}", kNames[i][0]);
    }

    RenderedStemExport render() const {
        RenderedStemExport render;
        render.plan.document = std::make_shared<const score::ScoreDocument>();
        render.plan.output_dir = out();
        for (std::size_t i = 0; i < std::size(kNames); ++i) {
            const std::string track = fmt::format("voice-{}", i + 1);
            render.plan.track_ids.push_back(track);
            render.plan.targets.push_back({track, out() / kNames[i]});
            render.stems.push_back(stem(track, {static_cast<int>(i + 1) * 1000, -7, 42}));
        }
        return render;
    }

    // Every entry of both folders that is no target, with the process id its
    // name carries as a writer's temporary (0 for none).
    std::map<std::string, pid_t> leftovers() const {
        std::map<std::string, pid_t> left;
        for (const fs::path& folder : {out(), elsewhere()}) {
            for (const std::string& entry : folder_entries(folder)) {
                if (std::find(std::begin(kNames), std::end(kNames), entry) == std::end(kNames)) {
                    left[entry] = base::temporary_writer_pid(entry).value_or(0);
                }
            }
        }
        return left;
    }
};

// Started again as a child with this variable set to "{step} {index}
// {copies} {folder}", the test program exports the stems of a KillWorld laid
// out in the folder, with backups as copies when `copies` is 1, and kills
// itself outright right after the step.
constexpr const char* kKillChildVariable = "VELMORA_STEM_EXPORT_KILL_CHILD";

const bool kKillChildRan = [] {
    const char* value = std::getenv(kKillChildVariable);
    if (value == nullptr || *value == '\0') {
        return false;
    }
    std::istringstream words(value);
    int step = 0;
    std::size_t index = 0;
    int copies = 0;
    std::string dir;
    words >> step >> index >> copies >> dir;
    RenderedStemExport render = KillWorld{dir}.render();
    StemExportFiles files;
    if (copies != 0) {
        files.link = no_hard_links;
    }
    files.after_step = [&](StemExportStep done, std::size_t at) {
        if (static_cast<int>(done) == step && at == index) {
            std::raise(SIGKILL);
        }
    };
    const std::atomic<std::uint8_t> cancel_level{0};
    (void)commit_voice_stem_export(std::move(render), kTask, cancel_level, files);
    std::_Exit(6);
}();

// Killed outright after any step of the export, each target's name holds
// its earlier file or its new stem (the link stays a link, the permissions
// stay), never nothing: the new stem exactly for the targets renamed
// before the kill. What the killed export left carries the mark and its
// process id, and the next export into the folder removes all of it.
TEST(StemExportCommit, KilledAtAnyStepEveryTargetHoldsItsEarlierOrItsNewFile) {
    // The new stems, as an export that runs to its end writes them.
    test_support::TempDir reference_dir;
    const KillWorld reference{reference_dir.path()};
    reference.lay_out();
    const std::atomic<std::uint8_t> no_cancel{0};
    ASSERT_TRUE(std::holds_alternative<result::CommitVoiceStemExport>(
        commit_voice_stem_export(reference.render(), kTask, no_cancel)));
    std::vector<std::string> fresh;
    for (std::size_t i = 0; i < std::size(KillWorld::kNames); ++i) {
        fresh.push_back(test_support::read_file(reference.file(i)));
        ASSERT_EQ(read_wav_facts(reference.file(i)).frames,
                  (std::vector<int>{static_cast<int>(i + 1) * 1000, -7, 42}));
    }

    struct KillPoint {
        StemExportStep step;
        std::size_t index;
    };
    std::vector<KillPoint> points;
    for (std::size_t i = 0; i < std::size(KillWorld::kNames); ++i) {
        points.push_back({StemExportStep::Staged, i});
        points.push_back({StemExportStep::Committed, i});
        if (KillWorld::earlier(i)) {
            points.push_back({StemExportStep::BackedUp, i});
            points.push_back({StemExportStep::BackupRemoved, i});
        }
    }
    for (const bool copies : {false, true}) {
        for (const KillPoint& point : points) {
            const std::string what =
                fmt::format("step {} index {} copies {}", static_cast<int>(point.step), point.index, copies);
            test_support::TempDir dir;
            const KillWorld world{dir.path()};
            world.lay_out();
            base::ChildProcess child = test_support::start_this_program(
                kKillChildVariable, fmt::format("{} {} {} {}", static_cast<int>(point.step), point.index,
                                                copies ? 1 : 0, dir.path().string()));
            const pid_t killed = child.pid();
            ASSERT_TRUE(test_support::ended_by(child.wait(), SIGKILL)) << what;

            for (std::size_t i = 0; i < std::size(KillWorld::kNames); ++i) {
                const bool renamed = point.step == StemExportStep::BackupRemoved ||
                                     (point.step == StemExportStep::Committed && i <= point.index);
                const std::optional<std::string> held =
                    renamed ? std::optional(fresh[i]) : KillWorld::earlier(i);
                if (held) {
                    EXPECT_TRUE(test_support::read_file(world.file(i)) == *held) << what << " " << i;
                } else {
                    EXPECT_FALSE(fs::exists(fs::symlink_status(world.file(i)))) << what << " " << i;
                }
            }
            EXPECT_TRUE(fs::is_symlink(world.out() / "d.wav")) << what;
            EXPECT_EQ(fs::status(world.file(0)).permissions(), fs::perms(0600)) << what;
            EXPECT_EQ(fs::status(world.file(3)).permissions(), fs::perms(0640)) << what;
            for (const auto& [entry, pid] : world.leftovers()) {
                EXPECT_EQ(pid, killed) << what << " " << entry;
            }

            // The next export into the folder.
            ASSERT_TRUE(std::holds_alternative<result::CommitVoiceStemExport>(
                commit_voice_stem_export(world.render(), kTask, no_cancel)))
                << what;
            EXPECT_EQ(world.leftovers(), (std::map<std::string, pid_t>{})) << what;
            for (std::size_t i = 0; i < std::size(KillWorld::kNames); ++i) {
                EXPECT_TRUE(test_support::read_file(world.file(i)) == fresh[i]) << what << " " << i;
            }
        }
    }
}

} // namespace
} // namespace editor::workers
