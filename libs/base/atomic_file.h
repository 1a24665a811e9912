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
// A temporary file is removed on every failure, and by the AtomicFile that
// owns it when it goes uncommitted. Only a process that is killed leaves one
// behind.
#pragma once

#include "base/descriptor_io.h"
#include "base/io_error.h"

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
    // The temporary name to use, in the target's folder; by default
    // unique_temp_path(target).
    std::optional<std::filesystem::path> temp_path{};
    // The owned folder the target lies below: a target outside it, or a link
    // anywhere below it on the way to the target's folder, fails the write.
    std::optional<std::filesystem::path> beneath{};
};

// "{process id}-{counter}": text that no two writers, in this process or
// another, ever share; it makes a temporary name unique to its writer, also
// where the rest of the name has a shape of its own.
std::string unique_writer_tag();

// ".{file name}.{unique_writer_tag()}.tmp" beside `target`.
std::filesystem::path unique_temp_path(const std::filesystem::path& target);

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
    // Opens the temporary file (created or emptied, never through a link).
    static std::expected<AtomicFile, IoError> create(const std::filesystem::path& target,
                                                     const AtomicWriteOptions& options = {});

    AtomicFile(AtomicFile&& other) noexcept = default;
    AtomicFile& operator=(AtomicFile&& other) noexcept;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    // Removes the temporary file unless it was committed.
    ~AtomicFile();

    const std::filesystem::path& target() const { return target_; }

    // Appends the pieces, one after another, in one gathered write per step.
    std::expected<void, IoError> write(std::span<const std::string_view> pieces);
    std::expected<void, IoError> write(std::string_view bytes);

    // Flushes the temporary file (with `sync`) and closes it: whole on disk,
    // not yet in place. Nothing can be written after it.
    std::expected<void, IoError> finish();

    // finish() when not done yet, then the rename over the target and (with
    // `sync`) the flush of the folder. A failure before the rename removes
    // the temporary file and leaves the target as it was.
    std::expected<void, IoError> commit();

private:
    AtomicFile() = default;
    std::expected<void, IoError> rename_into_place();
    void remove_temporary();

    std::filesystem::path target_;
    std::filesystem::path name_;      // the target's last name element
    std::filesystem::path temporary_; // the temporary file's name in the folder
    UniqueFd folder_;
    UniqueFd out_;
    bool sync_ = true;
    bool finished_ = false;
    bool in_place_ = false;
    // Bytes written before the current writeback step, and in it.
    std::uint64_t step_start_ = 0;
    std::uint64_t step_bytes_ = 0;

    friend std::expected<void, CommitFailure> commit_all(std::span<AtomicFile> files);
};

// Puts several files in place together: each is finished first, then a
// target that is a folder is refused, and only then are the files renamed
// over their targets, in order, with one flush of each folder after. A
// failure up to that point leaves every target as it was and removes every
// temporary file. Only a failure of the rename itself (a fault of the disk)
// can leave the files before it in place.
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

// Puts the finished file `from` in place of `to` (both in one folder) by a
// rename over it, then flushes the folder: `to` names the old file or the
// new one at every moment, also after a crash. `from` must already be
// flushed to disk. A folder moves the same way, onto a name that is free or
// an empty folder. A failure of the rename leaves both names as they were;
// a failure of the flush comes after the rename.
std::expected<void, IoError> replace_with_file(const std::filesystem::path& from,
                                               const std::filesystem::path& to);

} // namespace base
