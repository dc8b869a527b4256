#include "common/datafile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

int tlx_datafile_create(const char *path, mode_t mode)
{
    if (unlink(path) != 0 && errno != ENOENT)
        return -1;
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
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
