// Ending the process on a signal without leaving temporary files behind:
// SIGTERM, SIGINT, SIGHUP and every other signal whose default action ends
// the process and that can be caught (SIGQUIT, SIGUSR1, SIGALRM, SIGXFSZ,
// ...), but those a fault raises (SIGSEGV, SIGABRT, ...) and the real-time
// ones. SIGKILL cannot be caught: the next writer in the folder removes what
// it leaves (see writer_temporaries.h).
//
// A writer registers each temporary file it makes (the folder it lies in,
// open, and its name) for as long as the file goes by that name. When one of
// the signals arrives, the handler removes every registered file and
// then ends the process by the same signal with its default action, so that
// a parent sees the status it expects ("killed by SIGTERM", 143 in a shell).
// The handler allocates nothing and takes no lock: the registry is a fixed
// table of slots claimed by atomic exchanges, and removal is unlinkat(2).
//
//   base::end_cleanly_on_termination_signals();   // once, early in main
//   base::TemporaryRegistration registered(folder_fd, ".take.wav.4711-0.tmp");
//
// A short stretch of work that must not be cut half way (several renames
// that together put files in place) holds the signal back:
//
//   { base::TerminationHold hold; rename(a); rename(b); }
//
// A signal that arrives meanwhile ends the process when the last hold is let
// go; a hold asked for once the process is ending never starts its work.
#pragma once

#include "base/descriptor_io.h"

#include <filesystem>
#include <initializer_list>
#include <string_view>

namespace base {

// Installs the handler for each of those signals that has its default
// action: one the process ignores stays ignored (a program started by nohup
// keeps ignoring SIGHUP, both programs ignore SIGPIPE), one with a handler
// of someone else's keeps it. Called again, it takes back the signals given
// away by give_termination_signals_back().
void end_cleanly_on_termination_signals();

// Puts each of `signals` that carries the handler back to its default
// action, for a library that installs a handler of its own only over the
// default one (the window system turns SIGTERM and SIGINT into the close of
// its window).
void give_termination_signals_back(std::initializer_list<int> signals);

// One temporary file that a termination signal removes. An empty
// registration covers nothing; so does one made when every slot of the
// table is taken (a few hundred files at once).
class TemporaryRegistration {
public:
    TemporaryRegistration() = default;
    // The file `name` in the folder open as `folder`, which must stay open
    // as long as the registration lives.
    TemporaryRegistration(int folder, std::string_view name);
    // The file at `path`; the registration keeps its folder open itself.
    explicit TemporaryRegistration(const std::filesystem::path& path);

    TemporaryRegistration(TemporaryRegistration&& other) noexcept;
    TemporaryRegistration& operator=(TemporaryRegistration&& other) noexcept;
    TemporaryRegistration(const TemporaryRegistration&) = delete;
    TemporaryRegistration& operator=(const TemporaryRegistration&) = delete;
    ~TemporaryRegistration();

    // The file no longer goes by its name (renamed into place, or removed):
    // a signal leaves it alone from now on.
    void release();

private:
    int slot_ = -1;
    UniqueFd folder_; // only for a registration made from a path
};

// Holds termination signals back for its lifetime (see above).
class TerminationHold {
public:
    TerminationHold();
    ~TerminationHold();
    TerminationHold(const TerminationHold&) = delete;
    TerminationHold& operator=(const TerminationHold&) = delete;
};

} // namespace base
