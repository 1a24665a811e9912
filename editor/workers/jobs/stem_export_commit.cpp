#include "editor/workers/jobs/stem_export_commit.h"

#include "base/descriptor_io.h"
#include "base/file_operations.h"
#include "base/termination_signals.h"
#include "base/unicode.h"
#include "base/writer_temporaries.h"
#include "project_store/wav.h"

#include <fmt/format.h>

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <optional>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>

namespace editor::workers {

namespace fs = std::filesystem;

namespace {

// Reads the file's own metadata (a link itself, not what it points to).
std::expected<void, base::IoError> own_metadata(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return std::unexpected(base::io_error_from_errno(errno));
    }
    return {};
}

void remove_quietly(const fs::path& path) {
    (void)base::remove_file(path);
}

// The staged name made first, empty, with the permissions of the file it
// is to replace, which the writer's own temporary file then takes from it
// (base::AtomicFile): the new stem is never open to more than the earlier
// one was. A new target's stem gets the writer's usual permissions.
std::expected<void, base::IoError> stage_permissions(const fs::path& staged, const fs::path& replaced) {
    struct stat existing {};
    if (::stat(replaced.c_str(), &existing) != 0 || !S_ISREG(existing.st_mode)) {
        return {};
    }
    auto fd = base::open_file(staged, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0);
    if (!fd) {
        return std::unexpected(std::move(fd.error()));
    }
    return base::keep_permissions_of(fd->get(), replaced);
}

// The staged file open, flushed to disk and locked, so that a sweep of
// another process leaves it while this export lives. A file that cannot be
// opened again goes unflushed and unlocked: it is whole all the same.
base::UniqueFd hold_staged(const fs::path& staged) {
    auto fd = base::open_file(staged, O_RDONLY | O_NOFOLLOW);
    if (!fd) {
        return {};
    }
    (void)base::sync_to_disk(fd->get());
    (void)::flock(fd->get(), LOCK_EX | LOCK_NB);
    return std::move(*fd);
}

// Whether a failed link says that the file system has no hard links (or no
// more for this file), where a copy serves instead.
bool no_hard_links(const base::IoError& error) {
    return error.code == EPERM || error.code == EOPNOTSUPP || error.code == EMLINK || error.code == ENOSYS;
}

// A copy of the regular file `from` at the free name `to`, with its
// permissions; a copy that fails is removed.
std::expected<void, base::IoError> copy_to_free_name(const fs::path& from, const fs::path& to) {
    auto in = base::open_file(from, O_RDONLY);
    if (!in) {
        return std::unexpected(std::move(in.error()));
    }
    auto out = base::open_file(to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (!out) {
        return std::unexpected(std::move(out.error()));
    }
    const auto fail = [&](base::IoError error) -> std::expected<void, base::IoError> {
        out->reset();
        remove_quietly(to);
        return std::unexpected(std::move(error));
    };
    std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
    for (;;) {
        auto got = base::read_some(in->get(), buffer);
        if (!got) {
            return fail(std::move(got.error()));
        }
        if (*got == 0) {
            break;
        }
        if (auto written = base::write_all(out->get(), std::span(buffer.data(), *got)); !written) {
            return fail(std::move(written.error()));
        }
    }
    if (auto kept = base::keep_permissions_of(out->get(), from); !kept) {
        return fail(std::move(kept.error()));
    }
    return {};
}

// Gives the file at `file` the second name `backup` without taking the first
// away: a hard link, or a copy where the file system has none.
std::expected<void, base::IoError> keep_backup(const fs::path& file, const fs::path& backup,
                                               const MoveFile& link) {
    auto linked = link(file, backup);
    if (linked || !no_hard_links(linked.error())) {
        return linked;
    }
    return copy_to_free_name(file, backup);
}

// A backup that could not be moved back holds the only copy of its earlier
// file: it takes a name without the mark, which no sweep removes, where
// that name is free. Returns where it is.
fs::path keep_unrestored(const fs::path& backup, const fs::path& replaced, TaskId task_id) {
    const std::string name = replaced.filename().native();
    const fs::path kept = replaced.parent_path() / fmt::format(".{}.{}.backup", name, task_id);
    if (base::link_file(backup, kept)) {
        remove_quietly(backup);
        return kept;
    }
    return backup;
}

// One stem staged beside the file it replaces.
struct StagedStem {
    fs::path target;                   // as the plan names it
    std::optional<std::size_t> backup; // its entry in the backups, when the file existed
};

// Puts every file back as it was before the export, last first: a file that
// `committed` replaced gets its backup renamed back onto it, or is removed
// where it was new; the backup of one not yet replaced, a second name of a
// file still in place, is removed. Returns the note naming each backup that
// could not be moved back.
std::string roll_back(const StemFilePairs& staged, const std::vector<StagedStem>& stems,
                      std::size_t committed, const StemFilePairs& backups, const MoveFile& move,
                      TaskId task_id) {
    std::string kept;
    for (std::size_t i = stems.size(); i-- > 0;) {
        const fs::path& replaced = staged[i].second;
        if (!stems[i].backup) {
            if (i < committed) {
                remove_quietly(replaced);
            }
            continue;
        }
        const fs::path& backup = backups[*stems[i].backup].first;
        if (i >= committed) {
            remove_quietly(backup);
        } else if (!move(backup, replaced)) {
            kept += fmt::format("; the earlier {} is kept at {}", stems[i].target.string(),
                                keep_unrestored(backup, replaced, task_id).string());
        }
    }
    return kept;
}

} // namespace

fs::path stem_export_sibling(const fs::path& target, TaskId task_id, std::string_view writer_tag,
                             std::string_view kind) {
    const fs::path name = target.filename();
    const std::string& text = name.native();
    const bool plain = !text.empty() && text != "." && text != ".." && base::is_valid_utf8(text);
    return target.parent_path() /
           base::temporary_file_name(fmt::format("{}.{}", plain ? text : "stem.wav", task_id), writer_tag,
                                     kind);
}

std::vector<float> first_channel(std::span<const float> samples, std::uint16_t channels) {
    if (channels <= 1) {
        return {samples.begin(), samples.end()};
    }
    const std::size_t frames = samples.size() / channels;
    std::vector<float> mono(frames);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        mono[frame] = samples[frame * channels];
    }
    return mono;
}

std::string stem_path_key(const fs::path& path) {
    std::string text = base::utf8_lossy(path.native());
    for (char& c : text) {
        if (c == '/') {
            c = '\\';
        }
    }
    return base::unicode_lowercase(text);
}

void cleanup_stem_export(const StemFilePairs& staged, const StemFilePairs& /*backups*/) {
    for (const auto& [temporary, target] : staged) {
        remove_quietly(temporary);
    }
}

IoResult commit_voice_stem_export(RenderedStemExport render, TaskId task_id,
                                  const std::atomic<std::uint8_t>& cancel_level,
                                  const StemExportFiles& files) {
    // The checks touch no file.
    std::map<std::string, fs::path> target_of;
    std::set<std::string> keys;
    for (const StemExportTarget& target : render.plan.targets) {
        if (!target_of.emplace(target.track_id, target.path).second) {
            return failed(fmt::format("Duplicate stem export target for `{}`", target.track_id));
        }
        if (!keys.insert(stem_path_key(target.path)).second) {
            return failed(fmt::format("Duplicate stem export path `{}`", target.path.string()));
        }
    }
    std::set<std::string> rendered;
    for (const result::StemEntry& stem : render.stems) {
        if (target_of.contains(stem.track_id) && !rendered.insert(stem.track_id).second) {
            return failed(fmt::format("Duplicate rendered stem for `{}`", stem.track_id));
        }
    }
    const auto after = [&](StemExportStep step, std::size_t index) {
        if (files.after_step) {
            files.after_step(step, index);
        }
    };

    // The names of this export's files carry this writer's tag.
    const std::string tag = base::unique_writer_tag();
    StemFilePairs staged; // (staged file, file it replaces)
    std::vector<StagedStem> stems;
    const StemFilePairs no_backups;
    // A termination signal removes the staged stems. Each is registered
    // before it is written: the writer's own temporary file becomes it by a
    // rename.
    std::vector<base::TemporaryRegistration> registered;
    std::vector<base::UniqueFd> held;
    for (const result::StemEntry& stem : render.stems) {
        const auto target = target_of.find(stem.track_id);
        if (target == target_of.end()) {
            continue;
        }
        const std::span<const float> samples =
            stem.samples ? std::span<const float>(*stem.samples) : std::span<const float>();
        const std::vector<float> mono = first_channel(samples, stem.channels);
        // A link to a regular file stays: the file it leads to is replaced.
        const auto replaced = base::written_path(target->second);
        const fs::path temporary =
            stem_export_sibling(replaced ? *replaced : target->second, task_id, tag, base::kTemporaryStaged);
        const auto write_failed = [&](std::string_view error) {
            cleanup_stem_export(staged, no_backups);
            return failed(fmt::format("Write mono stem {}: {}", temporary.string(), error));
        };
        if (!replaced) {
            return write_failed(replaced.error().message);
        }
        registered.emplace_back(temporary);
        if (auto kept = stage_permissions(temporary, *replaced); !kept) {
            remove_quietly(temporary);
            return write_failed(kept.error().message);
        }
        if (auto written = project_store::write_pcm_wav(temporary, mono, 1); !written) {
            remove_quietly(temporary);
            return write_failed(written.error().message());
        }
        if (auto verified = own_metadata(temporary); !verified) {
            cleanup_stem_export(staged, no_backups);
            return failed(fmt::format("Verify staged stem {} -> {}: {}", temporary.string(),
                                      target->second.string(), verified.error().message));
        }
        held.push_back(hold_staged(temporary));
        staged.emplace_back(temporary, *replaced);
        stems.push_back({target->second, std::nullopt});
        after(StemExportStep::Staged, stems.size() - 1);
    }
    if (staged.empty()) {
        return failed("No voice stems available to export");
    }

    // The only place a cancel is honoured: after it, the commit runs to its
    // end so that the targets are never left half replaced.
    if (cancel_level.load() != 0) {
        cleanup_stem_export(staged, no_backups);
        return result::Cancelled{};
    }
    // From the backups to their removal the files move together: a
    // termination signal ends the process only after the last step, so that
    // no target is left half replaced.
    const base::TerminationHold hold;

    // A target that is no regular file (a FIFO, a device) would be replaced
    // by a regular file: it is refused while nothing has moved.
    for (const StagedStem& stem : stems) {
        if (auto checked = base::check_output_target(stem.target); !checked) {
            cleanup_stem_export(staged, no_backups);
            return failed(fmt::format("Backup {}: {}", stem.target.string(), checked.error().message));
        }
    }

    // Each existing file gets a second name and keeps its own: its name holds
    // it until the new stem is renamed onto it.
    StemFilePairs backups;
    for (std::size_t i = 0; i < stems.size(); ++i) {
        const fs::path& replaced = staged[i].second;
        if (!own_metadata(replaced)) {
            continue;
        }
        const fs::path backup = stem_export_sibling(replaced, task_id, tag, base::kTemporaryBackup);
        if (auto kept = keep_backup(replaced, backup, files.link); !kept) {
            for (const auto& [earlier, file] : backups) {
                remove_quietly(earlier);
            }
            cleanup_stem_export(staged, backups);
            return failed(fmt::format("Backup {}: {}", stems[i].target.string(), kept.error().message));
        }
        stems[i].backup = backups.size();
        backups.emplace_back(backup, replaced);
        after(StemExportStep::BackedUp, i);
    }

    std::vector<fs::path> written;
    for (std::size_t i = 0; i < stems.size(); ++i) {
        const auto& [temporary, replaced] = staged[i];
        const fs::path& target = stems[i].target;
        std::string failure;
        if (auto source = own_metadata(temporary); !source) {
            failure = fmt::format("Commit source missing {} -> {}: {}", temporary.string(), target.string(),
                                  source.error().message);
        } else if (auto moved = files.move(temporary, replaced); !moved) {
            failure = fmt::format("Commit {} -> {}: {}", temporary.string(), target.string(),
                                  moved.error().message);
        }
        if (!failure.empty()) {
            failure += roll_back(staged, stems, i, backups, files.move, task_id);
            cleanup_stem_export(staged, backups);
            return failed(std::move(failure));
        }
        written.push_back(target);
        after(StemExportStep::Committed, i);
    }

    for (std::size_t i = 0; i < stems.size(); ++i) {
        if (stems[i].backup) {
            remove_quietly(backups[*stems[i].backup].first);
            after(StemExportStep::BackupRemoved, i);
        }
    }
    return result::CommitVoiceStemExport{std::move(render.plan.document),
                                         std::move(render.plan.output_dir),
                                         std::move(written),
                                         std::move(render.stems),
                                         std::move(render.mixes),
                                         std::move(render.f0_track),
                                         std::move(render.f0)};
}

} // namespace editor::workers
