#include "base/termination_signals.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace base {

namespace {

// Every signal whose default action ends the process and that can be caught,
// but those a fault raises in the thread that made it (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT), which belong to whoever
// diagnoses the fault, and the real-time ones, which the C library and
// debuggers use.
constexpr std::array kTerminationSignals{SIGTERM, SIGINT,  SIGHUP,    SIGQUIT, SIGUSR1,
                                         SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
                                         SIGXFSZ, SIGPIPE, SIGPOLL,   SIGPWR,  SIGSTKFLT};

// A slot of the registry: Free, then Filling while its owner writes the
// name, Live while the file goes by it, Taken once the handler has claimed
// it for removal (the owner then never frees it: the process is ending).
enum SlotState : int { Free, Filling, Live, Taken };

struct Slot {
    std::atomic<int> state{Free};
    int folder = -1;
    char name[NAME_MAX + 1] = {};
};

constexpr std::size_t kSlots = 256;
Slot g_slots[kSlots];

// Holds now in force, the first termination signal received (0: none) and
// whether the process is ending (its temporary files being removed).
std::atomic<int> g_holds{0};
std::atomic<int> g_pending{0};
std::atomic<bool> g_ending{false};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

void handle_termination(int signal);

bool carries_handler(int signal) {
    struct sigaction current {};
    return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == handle_termination;
}

void block_termination_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kTerminationSignals) {
        sigaddset(&set, signal);
    }
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
}

// Waits for the end of the process, which another thread brings about.
[[noreturn]] void wait_for_the_end() {
    for (;;) {
        ::pause();
    }
}

// Removes every registered temporary file, then ends the process by
// `signal` with its default action. Only async-signal-safe calls from here
// on; one caller goes through, any other waits for the end.
[[noreturn]] void end_by(int signal) {
    // No handler may interrupt this thread from now on: it would wait here
    // for an end that this thread is to bring.
    block_termination_signals();
    if (g_ending.exchange(true)) {
        wait_for_the_end();
    }
    // A hold taken just before the process began to end finishes its work.
    while (g_holds.load() > 0) {
        const timespec pause_for{0, 1'000'000};
        ::nanosleep(&pause_for, nullptr);
    }
    for (Slot& slot : g_slots) {
        int live = Live;
        if (slot.state.compare_exchange_strong(live, Taken)) {
            ::unlinkat(slot.folder, slot.name, 0);
        }
    }
    // Once more: a temporary file renamed to another registered name while
    // the first pass ran (a finished stem becoming a staged one) is found
    // under its new name now, and can be renamed no further, its old name
    // being gone.
    for (Slot& slot : g_slots) {
        if (slot.state.load() == Taken) {
            ::unlinkat(slot.folder, slot.name, 0);
        }
    }
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    ::sigaction(signal, &default_action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    // A signal whose default action does not end the process (none of ours).
    ::_exit(128 + signal);
}

void handle_termination(int signal) {
    const int saved_errno = errno;
    int none = 0;
    g_pending.compare_exchange_strong(none, signal);
    if (g_holds.load() > 0) {
        // The last hold to go ends the process.
        errno = saved_errno;
        return;
    }
    end_by(g_pending.load());
}

int claim_slot(int folder, std::string_view name) {
    if (name.empty() || name.size() > NAME_MAX) {
        return -1;
    }
    for (std::size_t i = 0; i < kSlots; ++i) {
        int free = Free;
        if (g_slots[i].state.compare_exchange_strong(free, Filling)) {
            g_slots[i].folder = folder;
            std::memcpy(g_slots[i].name, name.data(), name.size());
            g_slots[i].name[name.size()] = '\0';
            g_slots[i].state.store(Live);
            return static_cast<int>(i);
        }
    }
    return -1;
}

} // namespace

void end_cleanly_on_termination_signals() {
    struct sigaction action {};
    action.sa_handler = handle_termination;
    // One handler at a time on a thread; interrupted calls go on.
    sigemptyset(&action.sa_mask);
    for (int signal : kTerminationSignals) {
        sigaddset(&action.sa_mask, signal);
    }
    action.sa_flags = SA_RESTART;
    for (int signal : kTerminationSignals) {
        // An ignored signal stays ignored, and a handler of someone else's
        // (a profiler's SIGPROF) stays in place.
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
            current.sa_handler == SIG_DFL) {
            ::sigaction(signal, &action, nullptr);
        }
    }
}

void give_termination_signals_back(std::initializer_list<int> signals) {
    for (int signal : signals) {
        if (carries_handler(signal)) {
            std::signal(signal, SIG_DFL);
        }
    }
}

TemporaryRegistration::TemporaryRegistration(int folder, std::string_view name)
    : slot_(claim_slot(folder, name)) {}

TemporaryRegistration::TemporaryRegistration(const std::filesystem::path& path) {
    const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : ".";
    UniqueFd folder(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder) {
        return;
    }
    slot_ = claim_slot(folder.get(), path.filename().native());
    if (slot_ >= 0) {
        folder_ = std::move(folder);
    }
}

TemporaryRegistration::TemporaryRegistration(TemporaryRegistration&& other) noexcept
    : slot_(other.slot_), folder_(std::move(other.folder_)) {
    other.slot_ = -1;
}

TemporaryRegistration& TemporaryRegistration::operator=(TemporaryRegistration&& other) noexcept {
    if (this != &other) {
        release();
        slot_ = other.slot_;
        folder_ = std::move(other.folder_);
        other.slot_ = -1;
    }
    return *this;
}

TemporaryRegistration::~TemporaryRegistration() {
    release();
}

void TemporaryRegistration::release() {
    if (slot_ >= 0) {
        int live = Live;
        if (!g_slots[slot_].state.compare_exchange_strong(live, Free)) {
            // The handler is removing the file: its folder must stay open
            // until the process ends, which it does next.
            block_termination_signals();
            wait_for_the_end();
        }
        slot_ = -1;
    }
    folder_.reset();
}

TerminationHold::TerminationHold() {
    g_holds.fetch_add(1);
    if (g_ending.load()) {
        // The process is ending: the held work never starts.
        g_holds.fetch_sub(1);
        block_termination_signals();
        wait_for_the_end();
    }
}

TerminationHold::~TerminationHold() {
    if (g_holds.fetch_sub(1) == 1) {
        if (const int signal = g_pending.load(); signal != 0) {
            end_by(signal);
        }
    }
}

} // namespace base
