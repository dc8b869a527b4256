#include "common/lifeline.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/collector.h"
#include "common/datafile.h"
#include "common/util.h"

namespace {

// Read end, write end; the write end lives only in the main process.
int lifeline[2] = {-1, -1};
// This start's file and its path.
int mark_fd = -1;
char mark_path[256];

bool mark_is_roots(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0 && (st.st_mode & 077) == 0;
}

int set_lock(int fd, short type)
{
    struct flock fl;
    memset(&fl, 0, sizeof(fl));
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    return fcntl(fd, F_SETLK, &fl);
}

bool locked_by_others(int fd)
{
    struct flock fl;
    memset(&fl, 0, sizeof(fl));
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    return fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

// Waits until no process holds a lock on fd's file (then every child that
// shared it has ended). False when the time ran out.
bool wait_unlocked(int fd, int seconds)
{
    const long long end = tlx_monotonic_ms() + 1000LL * seconds;
    for (;;) {
        if (set_lock(fd, F_WRLCK) == 0) {
            set_lock(fd, F_UNLCK);
            return true;
        }
        // Without locks there is nothing to wait for.
        if (errno != EACCES && errno != EAGAIN)
            return true;
        if (tlx_monotonic_ms() >= end)
            return false;
        usleep(100 * 1000);
    }
}

// The file that marks this start, put in the place of the earlier one in
// one step. -1 when it cannot be made.
int make_mark(const char *path)
{
    char tmp[sizeof(mark_path) + 8];
    if (snprintf(tmp, sizeof(tmp), "%s.new", path) >= static_cast<int>(sizeof(tmp)))
        return -1;
    unlink(tmp);
    int fd = open(tmp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    if (fchmod(fd, 0600) != 0 || rename(tmp, path) != 0) {
        close(fd);
        unlink(tmp);
        return -1;
    }
    return fd;
}

bool same_file(int fd, const char *path)
{
    struct stat a, b;
    return fstat(fd, &a) == 0 && stat(path, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

int tlx_children_claim(const char *dir, int wait_seconds)
{
    if (lifeline[0] < 0 && pipe2(lifeline, O_CLOEXEC) != 0)
        lifeline[0] = lifeline[1] = -1;

    if (snprintf(mark_path, sizeof(mark_path), "%s/%s", dir, TLX_RUNNING_MARK) >=
            static_cast<int>(sizeof(mark_path)) ||
        // Only what root alone can change is trusted: a file another user
        // could write, or lock, could keep a start waiting.
        tlx_root_dir_check(dir, nullptr, 0) != 0) {
        tlx_syslog("%s is not root's alone: processes of an earlier start are not looked for.\n", dir);
        mark_path[0] = '\0';
        return 0;
    }

    int earlier = open(mark_path, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (earlier >= 0 && !mark_is_roots(earlier)) {
        close(earlier);
        earlier = -1;
    }
    mark_fd = make_mark(mark_path);
    if (mark_fd < 0)
        tlx_syslog("Cannot make %s: errno %d.\n", mark_path, errno);

    int found = 0;
    if (earlier >= 0) {
        if (locked_by_others(earlier)) {
            found = 1;
            tlx_syslog("Waiting for the processes of an earlier start to end.\n");
            if (!wait_unlocked(earlier, wait_seconds))
                tlx_syslog("Processes of an earlier start still run after %d s.\n", wait_seconds);
        }
        close(earlier);
    }
    return found;
}

void tlx_children_end(int wait_seconds)
{
    if (lifeline[1] >= 0) {
        close(lifeline[1]);
        lifeline[1] = -1;
    }
    if (mark_fd < 0)
        return;
    wait_unlocked(mark_fd, wait_seconds);
    if (same_file(mark_fd, mark_path))
        unlink(mark_path);
    close(mark_fd);
    mark_fd = -1;
}

void tlx_fork_child(void (*body)(void))
{
    if (!tlx_running)
        return;
    // Nothing buffered may be written twice.
    fflush(nullptr);
    if (fork() != 0)
        return;
    setsid();
    if (lifeline[1] >= 0) {
        close(lifeline[1]);
        lifeline[1] = -1;
    }
    // Refused only when a newer start took the file over just now; the
    // child then finds itself orphaned at its first look.
    if (mark_fd >= 0)
        set_lock(mark_fd, F_RDLCK);
    body();
    exit(0);
}

int tlx_child_orphaned(void)
{
    bool gone = false;
    if (lifeline[0] >= 0) {
        struct pollfd p = {lifeline[0], POLLIN, 0};
        gone = poll(&p, 1, 0) > 0;
    }
    if (!gone && mark_fd >= 0)
        gone = !same_file(mark_fd, mark_path);
    if (!gone)
        return 0;
    tlx_running = 0;
    return 1;
}

int tlx_child_sleep(unsigned seconds)
{
    for (unsigned i = 0; i < seconds; ++i) {
        if (tlx_child_orphaned())
            return 1;
        if (!tlx_running || (sleep(1) != 0 && !tlx_running))
            return 0;
    }
    return tlx_child_orphaned();
}
