#include "common/hostcmd.h"

#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

#ifndef TLX_CMD_TIME_LIMIT
#define TLX_CMD_TIME_LIMIT 120
#endif

namespace {

const char kShell[] = "/bin/sh";
// Without a process descriptor the wait looks again this often at most.
const int kLongestStepMs = 50;

// The shell and everything it started share its group; all of it goes.
int end_group(pid_t pid, const char *cmd, unsigned limit_s, tlx_log_fn log)
{
    kill(-pid, SIGKILL);
    int ignored;
    while (waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
    }
    if (log != nullptr)
        log("Host command ran past its limit of %u s and was ended: %s\n", limit_s, cmd);
    return W_EXITCODE(TLX_CMD_ENDED_STATUS, 0);
}

// Waits for the shell until the deadline; its status in system()'s form.
int wait_for(pid_t pid, const char *cmd, unsigned limit_s, tlx_log_fn log)
{
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    long long deadline = tlx_monotonic_ms() + static_cast<long long>(limit_s) * 1000;
    int step_ms = 1;
    int status = -1;
    for (;;) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            break;
        if (r < 0 && errno != EINTR) {
            // Reaped by the kernel (the caller ignores SIGCHLD): the status
            // is lost, as it is to system().
            status = -1;
            break;
        }
        long long left = deadline - tlx_monotonic_ms();
        if (left <= 0) {
            status = end_group(pid, cmd, limit_s, log);
            break;
        }
        if (pidfd >= 0) {
            struct pollfd pfd = {pidfd, POLLIN, 0};
            poll(&pfd, 1, left > INT_MAX ? INT_MAX : static_cast<int>(left));
        } else {
            poll(nullptr, 0, left < step_ms ? static_cast<int>(left) : step_ms);
            step_ms = step_ms * 2 > kLongestStepMs ? kLongestStepMs : step_ms * 2;
        }
    }
    if (pidfd >= 0)
        close(pidfd);
    return status;
}

}  // namespace

unsigned tlx_cmd_time_limit(void)
{
    return TLX_CMD_TIME_LIMIT;
}

int tlx_run_command(const char *cmd, unsigned limit_s, tlx_log_fn log)
{
    if (cmd == nullptr)
        return access(kShell, X_OK) == 0 ? 1 : 0;

    // As system() does: SIGCHLD stays blocked while the shell runs, so that
    // no handler (the SNMP library's among them) sees it before the wait.
    sigset_t chld;
    sigset_t saved;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    sigprocmask(SIG_BLOCK, &chld, &saved);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setsigmask(&attr, &saved);
    // The shell waits for its own children: a caller's ignored SIGCHLD
    // would break that.
    posix_spawnattr_setsigdefault(&attr, &chld);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The command gets the standard streams and none of the program's
    // sockets, channel nodes or files.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    char *argv[] = {const_cast<char *>("sh"), const_cast<char *>("-c"), const_cast<char *>("--"),
                    const_cast<char *>(cmd), nullptr};
    pid_t pid = 0;
    int err = posix_spawn(&pid, kShell, &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);

    // A shell that cannot be started counts as one that exited with 127.
    int status = err == 0 ? wait_for(pid, cmd, limit_s, log) : W_EXITCODE(127, 0);
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    return status;
}
