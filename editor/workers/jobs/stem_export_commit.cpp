#include "editor/workers/jobs/stem_export_commit.h"

#include "base/descriptor_io.h"
#include "base/file_operations.h"
#include "base/termination_signals.h"
#include "base/unicode.h"
#include "project_store/wav.h"

#include <fmt/format.h>

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <set>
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

// Whether the metadata of what is at `path` reads, following links.
bool exists_followed(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Flushes a written file to disk; a failure is ignored, the file is
// already complete.
void sync_file(const fs::path& path) {
    if (const auto fd = base::open_file(path, O_RDONLY); fd) {
        (void)base::sync_to_disk(fd->get());
    }
}

void remove_quietly(const fs::path& path) {
    (void)base::remove_file(path);
}

// Moves every backup back onto its target, last first. Returns the note
// naming each backup that could not be moved back (and so holds the only
// copy of its earlier file), or "" when all went back.
std::string restore_backups(const StemFilePairs& backups, const MoveFile& move) {
    std::string kept;
    for (auto it = backups.rbegin(); it != backups.rend(); ++it) {
        if (!move(it->first, it->second)) {
            kept += fmt::format("; the earlier {} is kept at {}", it->second.string(), it->first.string());
        }
    }
    return kept;
}

} // namespace

fs::path stem_export_sibling(const fs::path& target, TaskId task_id, std::string_view suffix) {
    const fs::path name = target.filename();
    const std::string& text = name.native();
    const bool plain = !text.empty() && text != "." && text != ".." && base::is_valid_utf8(text);
    return target.parent_path() / fmt::format(".{}.{}.{}", plain ? text : "stem.wav", task_id, suffix);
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
                                  const std::atomic<std::uint8_t>& cancel_level, const MoveFile& move) {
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

    StemFilePairs staged;
    const StemFilePairs no_backups;
    // A termination signal removes the staged stems. Each is registered
    // before it is written: the writer's own temporary file becomes it by a
    // rename.
    std::vector<base::TemporaryRegistration> registered;
    for (const result::StemEntry& stem : render.stems) {
        const auto target = target_of.find(stem.track_id);
        if (target == target_of.end()) {
            continue;
        }
        const std::span<const float> samples =
            stem.samples ? std::span<const float>(*stem.samples) : std::span<const float>();
        const std::vector<float> mono = first_channel(samples, stem.channels);
        const fs::path temporary = stem_export_sibling(target->second, task_id, "part");
        registered.emplace_back(temporary);
        if (auto written = project_store::write_pcm_wav(temporary, mono, 1); !written) {
            cleanup_stem_export(staged, no_backups);
            return failed(
                fmt::format("Write mono stem {}: {}", temporary.string(), written.error().message()));
        }
        if (auto verified = own_metadata(temporary); !verified) {
            cleanup_stem_export(staged, no_backups);
            return failed(fmt::format("Verify staged stem {} -> {}: {}", temporary.string(),
                                      target->second.string(), verified.error().message));
        }
        sync_file(temporary);
        staged.emplace_back(temporary, target->second);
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
    // termination signal ends the process only after the last move, so that
    // no target is left missing or half replaced.
    const base::TerminationHold hold;

    // A target that is no regular file (a FIFO, a device) would be moved
    // aside and removed with the backups: it is refused while nothing has
    // moved.
    for (const auto& [temporary, target] : staged) {
        if (auto checked = base::check_output_target(target); !checked) {
            cleanup_stem_export(staged, no_backups);
            return failed(fmt::format("Backup {}: {}", target.string(), checked.error().message));
        }
    }

    StemFilePairs backups;
    for (const auto& [temporary, target] : staged) {
        if (!exists_followed(target)) {
            continue;
        }
        const fs::path backup = stem_export_sibling(target, task_id, "backup");
        if (auto moved = move(target, backup); !moved) {
            const std::string kept = restore_backups(backups, move);
            cleanup_stem_export(staged, backups);
            return failed(fmt::format("Backup {}: {}{}", target.string(), moved.error().message, kept));
        }
        backups.emplace_back(backup, target);
    }

    std::vector<fs::path> written;
    for (const auto& [temporary, target] : staged) {
        std::string failure;
        if (auto source = own_metadata(temporary); !source) {
            failure = fmt::format("Commit source missing {} -> {}: {}", temporary.string(), target.string(),
                                  source.error().message);
        } else if (auto moved = move(temporary, target); !moved) {
            failure = fmt::format("Commit {} -> {}: {}", temporary.string(), target.string(),
                                  moved.error().message);
        }
        if (!failure.empty()) {
            for (const fs::path& committed : written) {
                remove_quietly(committed);
            }
            failure += restore_backups(backups, move);
            cleanup_stem_export(staged, backups);
            return failed(std::move(failure));
        }
        written.push_back(target);
    }

    for (const auto& [backup, target] : backups) {
        remove_quietly(backup);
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
