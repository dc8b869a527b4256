#include "common/datafile.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

// A path that one writer may try to make again after someone else planted
// an entry there between its clearing and its creation.
const int kCreateAttempts = 3;
const int kAsideAttempts = 16;

// A name nobody can foresee, so that no entry planted ahead of time can
// take every name beside the path.
unsigned long long aside_suffix()
{
    static unsigned long long counter;
    unsigned long long r = 0;
    if (getrandom(&r, sizeof(r), GRND_NONBLOCK) != static_cast<ssize_t>(sizeof(r))) {
        struct timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        r = (static_cast<unsigned long long>(ts.tv_nsec) << 20) ^ static_cast<unsigned long long>(getpid());
    }
    return r ^ ++counter;
}

// Renames the directory at path to a new name beside it, whatever it holds,
// so that nothing in it is lost. 0, or -1 with errno.
int move_aside(const char *path)
{
    char aside[PATH_MAX];
    for (int n = 0; n < kAsideAttempts; ++n) {
        int len = snprintf(aside, sizeof(aside), "%s.moved-%016llx", path, aside_suffix());
        if (len < 0 || static_cast<size_t>(len) >= sizeof(aside)) {
            errno = ENAMETOOLONG;
            return -1;
        }
        if (renameat2(AT_FDCWD, path, AT_FDCWD, aside, RENAME_NOREPLACE) == 0)
            return 0;
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// Clears the name: a directory is moved aside, anything else (a link
// included, never its target) removed. 0, or -1 with errno.
int clear_name(const char *path)
{
    struct stat st;
    if (lstat(path, &st) != 0)
        return errno == ENOENT ? 0 : -1;
    if (S_ISDIR(st.st_mode))
        return move_aside(path);
    return unlink(path) == 0 || errno == ENOENT ? 0 : -1;
}

}  // namespace

int tlx_datafile_create(const char *path, mode_t mode)
{
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < kCreateAttempts; ++attempt) {
        if (clear_name(path) != 0)
            return -1;
        fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST)
            return -1;
    }
    if (fd < 0)
        return -1;
    // The mode is the file's contract with its readers, whatever the umask.
    if (fchmod(fd, mode) != 0) {
        int saved = errno;
        close(fd);
        unlink(path);
        errno = saved;
        return -1;
    }
    close(fd);
    return 0;
}

int tlx_datafile_fresh(const char *path, mode_t mode, const char *what, tlx_log_fn log)
{
    if (tlx_datafile_create(path, mode) == 0)
        return 0;
    log("Failed to create %s %s.\n", what, path);
    return -1;
}

FILE *tlx_datafile_open(const char *path)
{
    // Non-blocking so that a FIFO planted at the name cannot stall us.
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != 0 ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        close(fd);
        errno = EPERM;
        return nullptr;
    }
    FILE *fp = fdopen(fd, "r");
    if (fp == nullptr)
        close(fd);
    return fp;
}

int tlx_root_file_exists(const char *path)
{
    struct stat st;
    return lstat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0 ? 1 : 0;
}

namespace {

__attribute__((format(printf, 4, 5))) int refuse(int err, char *why, size_t whysize,
                                                 const char *format, ...)
{
    if (why != nullptr && whysize > 0) {
        va_list ap;
        va_start(ap, format);
        vsnprintf(why, whysize, format, ap);
        va_end(ap);
    }
    errno = err;
    return -1;
}

}  // namespace

int tlx_root_dir_check(const char *path, char *why, size_t whysize)
{
    struct stat st;
    if (lstat(path, &st) != 0)
        return refuse(errno, why, whysize, "%s is missing", path);
    bool link = S_ISLNK(st.st_mode);
    if (link && stat(path, &st) != 0)
        return refuse(errno, why, whysize, "%s is a link to a missing directory", path);
    const char *what = link ? "the target of the link " : "";
    if (!S_ISDIR(st.st_mode))
        return refuse(EPERM, why, whysize, "%s%s is not a directory", what, path);
    if (st.st_uid != 0)
        return refuse(EPERM, why, whysize, "%s%s is owned by uid %u, not root", what, path,
                      static_cast<unsigned>(st.st_uid));
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return refuse(EPERM, why, whysize, "%s%s is writable by group or others (mode %04o)",
                      what, path, static_cast<unsigned>(st.st_mode & 07777));
    return 0;
}

int tlx_is_plain_name(const char *name)
{
    if (name == nullptr || name[0] == '\0' || strcmp(name, ".") == 0)
        return 0;
    return strchr(name, '/') == nullptr && strstr(name, "..") == nullptr ? 1 : 0;
}
