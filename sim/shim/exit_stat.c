// stat() and its relatives while a process exits. libfaketime (preloaded
// after the shim under --speed) fakes file times and takes a semaphore that
// its destructor has already unmapped when LeakSanitizer's report runs from
// libasan's own destructor and stats files: glibc then aborts on the futex.
// Once the shim's destructor has run (before libfaketime's: it was loaded
// earlier), these calls go straight to libc.
#define _GNU_SOURCE
#include "shim.h"

#include <dlfcn.h>
#include <errno.h>
#include <stddef.h>
#include <sys/stat.h>

static volatile int shim_exiting;

__attribute__((destructor)) static void shim_mark_exiting(void)
{
    shim_exiting = 1;
}

static void *shim_libc(const char *name)
{
    void *libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    return libc ? dlsym(libc, name) : NULL;
}

// Declares the wrapper of NAME; the body picks the next definition, or
// libc's once the process exits.
#define SHIM_STAT_WRAPPER(ret, name, params, args)                        \
    SHIM_EXPORT ret name params                                           \
    {                                                                     \
        static ret(*next) params;                                         \
        static ret(*libc) params;                                         \
        ret(*fn) params;                                                  \
        if (shim_exiting) {                                               \
            if (!libc)                                                    \
                libc = (ret(*) params)shim_libc(#name);                   \
            fn = libc;                                                    \
        } else {                                                          \
            if (!next)                                                    \
                next = (ret(*) params)shim_next(#name);                   \
            fn = next;                                                    \
        }                                                                 \
        if (!fn) {                                                        \
            errno = ENOSYS;                                               \
            return -1;                                                    \
        }                                                                 \
        return fn args;                                                   \
    }

SHIM_STAT_WRAPPER(int, stat, (const char *path, struct stat *buf), (path, buf))
SHIM_STAT_WRAPPER(int, lstat, (const char *path, struct stat *buf), (path, buf))
SHIM_STAT_WRAPPER(int, fstat, (int fd, struct stat *buf), (fd, buf))
SHIM_STAT_WRAPPER(int, __xstat, (int ver, const char *path, struct stat *buf), (ver, path, buf))
SHIM_STAT_WRAPPER(int, __lxstat, (int ver, const char *path, struct stat *buf), (ver, path, buf))
SHIM_STAT_WRAPPER(int, __fxstat, (int ver, int fd, struct stat *buf), (ver, fd, buf))
SHIM_STAT_WRAPPER(int, __fxstatat, (int ver, int dirfd, const char *path, struct stat *buf,
                                    int flags), (ver, dirfd, path, buf, flags))
SHIM_STAT_WRAPPER(int, __xstat64, (int ver, const char *path, struct stat64 *buf),
                  (ver, path, buf))
SHIM_STAT_WRAPPER(int, __lxstat64, (int ver, const char *path, struct stat64 *buf),
                  (ver, path, buf))
SHIM_STAT_WRAPPER(int, __fxstat64, (int ver, int fd, struct stat64 *buf), (ver, fd, buf))
SHIM_STAT_WRAPPER(int, __fxstatat64, (int ver, int dirfd, const char *path,
                                      struct stat64 *buf, int flags),
                  (ver, dirfd, path, buf, flags))
