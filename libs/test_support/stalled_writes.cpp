/*
 * Forks a child that puts itself under a seccomp filter and then runs the body, while the parent
 * waits and turns the wait status into a result. The filter lives in the child alone, so the
 * calling test keeps its normal writes.
 */
#include "test_support/stalled_writes.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

namespace {

bool install_filter(int first_fd) {
    const auto fd = static_cast<__u32>(first_fd);
    // Jump operands count the instructions to skip. A match on write skips three and lands on the
    // load of args[0], as do pwrite64 with two and writev with one; other calls fall through to
    // ALLOW. With `fd` 3, a write to 2 goes ahead and one to 3 returns 0.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_write, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pwrite64, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_writev, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        // The descriptor's low 32 bits: descriptors are small non-negative ints.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, fd, 0, 1),
        // An "error" of 0 is a return value of 0: nothing written.
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    // Without no_new_privs the kernel refuses a filter from an unprivileged process.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

} // namespace

StalledRun run_with_stalled_writes(const std::function<int()>& body, int first_fd, unsigned seconds) {
    const pid_t pid = ::fork();
    if (pid < 0) {
        return {};
    }
    if (pid == 0) {
        ::alarm(seconds);
        if (!install_filter(first_fd)) {
            std::_Exit(125);
        }
        // _Exit runs no exit handlers and no static destructors, which the child inherited from
        // the test program.
        std::_Exit(body());
    }
    int wait_status = 0;
    // A signal handled in the parent can interrupt the wait, so EINTR tries again.
    while (::waitpid(pid, &wait_status, 0) < 0) {
        if (errno != EINTR) {
            return {};
        }
    }
    StalledRun run;
    if (WIFEXITED(wait_status)) {
        run.status = WEXITSTATUS(wait_status);
    } else if (WIFSIGNALED(wait_status)) {
        // SIGALRM is 14, so a body stopped by the alarm gives status 142 with `timed_out` set.
        run.status = 128 + WTERMSIG(wait_status);
        run.timed_out = WTERMSIG(wait_status) == SIGALRM;
    }
    return run;
}

} // namespace test_support
