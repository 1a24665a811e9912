// The names of the temporary files that writers make beside their targets,
// and the removal of those left behind by a writer that died.
//
// A temporary file is named ".{file name}.velmora-{process id}-{counter}.{kind}"
// in the target's folder: "velmora-" marks it as one of this system's own, and
// the kind is "tmp" (a file being written), "part" (a whole file waiting to be
// renamed in with others) or "backup" (a second name kept for an earlier file
// while its replacement goes in). A file name so long that the temporary's
// would pass NAME_MAX is cut (its extension kept), the mark, process id,
// counter and kind never. While a writer lives it holds an exclusive flock(2)
// on its temporary file.
//
// A process that is killed outright (SIGKILL, the out-of-memory killer)
// cannot remove its temporaries; the next writer in that folder does:
//
//   base::remove_stale_temporaries(folder_fd);
//
// A file is removed only when all of these hold: its name has exactly the
// shape above, mark included (another program's ".thesis.docx.4000000-7.tmp"
// is never ours); it is a regular file owned by this user; the process its
// name carries does not run (a process id now taken by another process keeps
// the file); and no one holds a lock on it (a writer in another pid namespace,
// whose id means nothing here, still holds its lock).
#pragma once

#include <climits>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace base {

// The kinds of temporary a writer names (the name's last extension).
inline constexpr std::string_view kTemporaryWrite = "tmp";
inline constexpr std::string_view kTemporaryStaged = "part";
inline constexpr std::string_view kTemporaryBackup = "backup";

// ".{target_name}.velmora-{tag}.{kind}", `target_name` cut where the whole
// would pass `max_bytes` (at least one byte of it is kept).
std::string temporary_file_name(std::string_view target_name, std::string_view tag,
                                std::string_view kind = kTemporaryWrite, std::size_t max_bytes = NAME_MAX);

// The process id in a name of the shape temporary_file_name() makes with a
// tag "{process id}-{counter}" and one of the kinds above; nothing for any
// other name.
std::optional<pid_t> temporary_writer_pid(std::string_view name);

// Removes the temporaries of dead writers in the folder open as `folder`
// (as described above). Failures are ignored: a file that cannot be
// removed stays, as it would without this.
void remove_stale_temporaries(int folder);

} // namespace base
