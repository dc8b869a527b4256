// Helpers shared by the shim's interposed calls.
#define _GNU_SOURCE
#include "shim.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

void *shim_next(const char *name)
{
    return dlsym(RTLD_NEXT, name);
}

ssize_t shim_read_file(const char *path, char *buf, size_t size)
{
    // Without room for the terminator nothing can be stored, and size - 1 below would wrap to a
    // huge count.
    if (size == 0)
        return -1;
    int saved_errno = errno;
    long fd = syscall(SYS_openat, AT_FDCWD, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        errno = saved_errno;
        return -1;
    }
    size_t len = 0;
    // A read may return less than asked, so the loop goes on until end of file, an error or a full
    // buffer. With size 1024 at most 1023 bytes are taken, which leaves one for the terminator.
    while (len < size - 1) {
        long n = syscall(SYS_read, (int)fd, buf + len, size - 1 - len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        len += (size_t)n;
    }
    buf[len] = '\0';
    syscall(SYS_close, (int)fd);
    errno = saved_errno;
    return (ssize_t)len;
}

int shim_conf_value(const char *text, const char *key, char *out, size_t outsz)
{
    size_t keylen = strlen(key);
    const char *line = text;
    while (line && *line) {
        const char *end = strchr(line, '\n');
        size_t linelen = end ? (size_t)(end - line) : strlen(line);
        // The length test keeps line[keylen] inside this line, and the '=' keeps key "version"
        // from matching "versions=1".
        if (linelen > keylen && strncmp(line, key, keylen) == 0 && line[keylen] == '=') {
            size_t vlen = linelen - keylen - 1;
            if (outsz == 0)
                return 1;
            if (vlen > outsz - 1)
                vlen = outsz - 1;
            memcpy(out, line + keylen + 1, vlen);
            out[vlen] = '\0';
            return 1;
        }
        line = end ? end + 1 : NULL;
    }
    return 0;
}
