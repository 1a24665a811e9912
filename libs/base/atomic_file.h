// Writing a file so that readers see the old content or the new, never half.
//
// The bytes go to a temporary file in the target's folder, flushed to disk,
// which is then renamed over the target in one step (the old file is never
// deleted first), and the folder is flushed so that the new name survives a
// power loss too. A target below a folder the application owns names that
// folder, so that no symbolic link below it is followed on the way (see
// confined_file.h).
//
//   auto written = base::write_file_atomically(path, text);
//
// A file written in several steps, or several files that go in place only
// when every one of them is whole:
//
//   auto file = base::AtomicFile::create(path);
//   file->write(header); file->write(body);
//   file->commit();
//
// A temporary file is removed on every failure, by the AtomicFile that owns
// it when it goes uncommitted, and by a signal that ends the process (see
// termination_signals.h). One left by a process killed outright is removed
// by the next writer in its folder (see writer_temporaries.h).
//
// Files are renamed into a folder under its lock (flock on the folder):
// several files committed together go in place as one set, never mixed
// with another writer's set of the same names.
//
// A target is a regular file or a free name: one that exists and is anything
// else (a FIFO, a device, a socket, a link to one of them where the link is
// followed) is refused before anything is written, by an error naming it.
// A link to a regular file stays a link: the file it leads to is the one
// replaced, through a temporary file beside it (a link that leads nowhere is
// replaced as a free name would be). The new file keeps the permission bits
// of the file it replaces (a 0600 file stays 0600; set-user-id, set-group-id
// and sticky bits are not carried over); a new name gets the usual 0666 less
// the umask. A file with other hard links is replaced under the name written
// only: the rename gives that name a new file, and the other names keep the
// old one, which an in-place write would have changed half-way for them.
// A rename that is done is a success: the flush of the folder after it can
// no longer fail the write, and a failure of it goes to the sink set by
// set_unflushed_folder_sink().
#pragma once

#include "base/descriptor_io.h"
#include "base/io_error.h"
#include "base/termination_signals.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace base {

struct AtomicWriteOptions {
    // Flush the temporary file before the rename and the folder after it; a
    // big file's writeback is started as it is written, so that the flush
    // finds little left to do.
    bool sync = true;
    // The owned folder the target lies below: a target outside it, or a link
    // anywhere below it on the way to the target's folder, fails the write.
    // A link at the target itself is then replaced, never followed; without
    // an owned folder, it counts as what it names.
    std::optional<std::filesystem::path> beneath{};
};

// Where a folder flush that failed after a completed rename is told: the
// file is in place, only a crash soon after could still lose its new name.
// Process logging sets one that logs a warning; without one it goes nowhere.
using UnflushedFolderSink = void (*)(const std::filesystem::path& folder, const IoError& error);
void set_unflushed_folder_sink(UnflushedFolderSink sink);

// "{process id}-{counter}": text that no two writers, in this process or
// another, ever share; it makes a temporary name unique to its writer, also
// where the rest of the name has a shape of its own.
std::string unique_writer_tag();

// ".{file name}.velmora-{unique_writer_tag()}.tmp" beside `target`, the file
// name cut where the whole would pass NAME_MAX bytes (writer_temporaries.h).
std::filesystem::path unique_temp_path(const std::filesystem::path& target);

// The file that a write to `target` replaces: for a link that leads, through
// any number of links, to a regular file, that file by its real path; else
// `target` itself.
std::expected<std::filesystem::path, IoError> written_path(const std::filesystem::path& target);

// Gives the file open as `fd`, staged to take the place of `replaced`, the
// permission bits of the regular file there (links followed) as a replacing
// file keeps them (see above); nothing when there is none. A file system
// that refuses the change fails it only where the file would grant more.
std::expected<void, IoError> keep_permissions_of(int fd, const std::filesystem::path& replaced);

// Which of several files failed to go in place, and why.
struct CommitFailure {
    std::size_t index = 0;
    IoError error;
};

class AtomicFile;
std::expected<void, CommitFailure> commit_all(std::span<AtomicFile> files);

// A file being written under its temporary name, put in place by commit().
class AtomicFile {
public:
    // Opens the temporary file (created or emptied, never through a link),
    // after checking that the target is a regular file or a free name whose
    // length the folder can hold. Removes the temporaries of dead writers
    // in the folder first.
    static std::expected<AtomicFile, IoError> create(const std::filesystem::path& target,
                                                     const AtomicWriteOptions& options = {});

    AtomicFile(AtomicFile&& other) noexcept = default;
    AtomicFile& operator=(AtomicFile&& other) noexcept;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    // Removes the temporary file unless it was committed.
    ~AtomicFile();

    const std::filesystem::path& target() const { return target_; }
    // Where the temporary file lies: beside the file replaced.
    std::filesystem::path temporary_path() const;

    // Appends the pieces, one after another, in one gathered write per step.
    std::expected<void, IoError> write(std::span<const std::string_view> pieces);
    std::expected<void, IoError> write(std::string_view bytes);

    // Flushes the temporary file (with `sync`) and closes it: whole on disk,
    // not yet in place. Nothing can be written after it.
    std::expected<void, IoError> finish();

    // finish() when not done yet, then the rename over the target and (with
    // `sync`) the flush of the folder. A failure before the rename (the
    // folder cannot be opened for its flush, the target is no longer a
    // regular file) removes the temporary file and leaves the target as it
    // was; once renamed, the write has succeeded.
    std::expected<void, IoError> commit();

private:
    AtomicFile() = default;
    std::expected<void, IoError> check_target() const;
    std::expected<void, IoError> rename_into_place();
    void remove_temporary();

    std::filesystem::path target_;
    std::filesystem::path written_;   // the file replaced: the target, or where its link leads
    std::filesystem::path name_;      // written_'s last name element
    std::filesystem::path temporary_; // the temporary file's name in the folder
    UniqueFd folder_;
    TemporaryRegistration registration_; // of the temporary file, in folder_
    UniqueFd out_;
    UniqueFd held_; // holds the temporary file's lock (see writer_temporaries.h)
    bool sync_ = true;
    bool follow_link_ = true; // a link at the target counts as what it names
    bool finished_ = false;
    bool in_place_ = false;
    // Bytes written before the current writeback step, and in it.
    std::uint64_t step_start_ = 0;
    std::uint64_t step_bytes_ = 0;

    friend std::expected<void, CommitFailure> commit_all(std::span<AtomicFile> files);
};

// Puts several files in place together: each is finished first, then a
// target that is a folder or no regular file is refused, and each folder is
// opened for its flush and locked; only then are the files renamed over
// their targets, in order (a termination signal waits for the last), with
// one flush of each folder after. A failure up to that point leaves every target as it was
// and removes every temporary file. Only a failure of the rename itself (a
// fault of the disk) can leave the files before it in place.
std::expected<void, CommitFailure> commit_all(std::span<AtomicFile> files);

// Writes `bytes` to the temporary file and renames it onto `target`. On any
// failure before the rename the temporary file is removed and the target is
// left untouched.
std::expected<void, IoError> write_file_atomically(const std::filesystem::path& target,
                                                   std::string_view bytes,
                                                   const AtomicWriteOptions& options = {});

// The same with the content given as pieces written one after another, in
// one gathered write: a big file assembled from ranges of other buffers is
// never joined in memory first.
std::expected<void, IoError> write_file_atomically(const std::filesystem::path& target,
                                                   std::span<const std::string_view> pieces,
                                                   const AtomicWriteOptions& options = {});

// Nothing when `target` names nothing, a regular file or a folder (links
// followed); else the error that names it as no regular file, for a writer
// of its own that must not replace it either.
std::expected<void, IoError> check_output_target(const std::filesystem::path& target);

// Puts the finished file `from` in place of `to` (both in one folder) by a
// rename over it, then flushes the folder: `to` names the old file or the
// new one at every moment, also after a crash. `from` must already be
// flushed to disk. A folder moves the same way, onto a name that is free or
// an empty folder. `to` must be free, a regular file or a folder: anything
// else is refused by name. The folder is opened for its flush before the
// rename; every failure leaves both names as they were, and once the rename
// is done the move has succeeded (a failed flush goes to the sink).
std::expected<void, IoError> replace_with_file(const std::filesystem::path& from,
                                               const std::filesystem::path& to);

// Gives `first` and `second`, two entries of one folder that both exist, each
// other's names in one step (renameat2 with RENAME_EXCHANGE), then flushes
// the folder: each name holds one of the two at every moment, also after a
// crash. A file system that cannot exchange fails with EINVAL (or ENOSYS on
// an old kernel) and leaves both names as they were; the folder is opened
// for its flush first, and a failed flush after the exchange goes to the sink.
std::expected<void, IoError> exchange_names(const std::filesystem::path& first,
                                            const std::filesystem::path& second);

} // namespace base
