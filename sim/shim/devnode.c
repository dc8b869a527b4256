// Simulated device nodes: the open() family and write() for the paths that
// a kind claims, and the calls that the kinds' ioctl() handlers make.
//
// Nothing is remembered per descriptor: a descriptor is one of ours when it
// is a unix socket whose peer is a kind's listening socket, so descriptors
// survive fork(), exec(), dup() and close_range() like real ones.
#define _GNU_SOURCE
#include "devnode.h"
#include "shim.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

// One line per kind of node.
static const shim_devnode_kind *const kinds[] = {
    &shim_mavo_kind,
    &shim_csmi_kind,
};
#define KIND_COUNT (sizeof(kinds) / sizeof(kinds[0]))

#define DEVNODE_MAGIC 0x4e584c54u  // "TLXN"
#define DEVNODE_OP_OPEN 1
#define DEVNODE_OP_CALL 2

// Header of every message to a simulator; the data follows it.
struct devnode_request {
    uint32_t magic;
    uint32_t op;
    int32_t arg;       // open: the open flags; call: the request code
    uint32_t namelen;  // call: length of name
    unsigned char name[108];  // call: the node socket's own (abstract) address
};
_Static_assert(sizeof(struct devnode_request) == 124, "devnode request header");

// Header of every answer; the answer's data follows it.
struct devnode_answer {
    int64_t result;  // >= 0, or -errno
};
_Static_assert(sizeof(struct devnode_answer) == 8, "devnode answer header");

// A simulator that stops answering must not hang the program for ever.
#define DEVNODE_ANSWER_SECONDS 30

static int kind_socket_path(const shim_devnode_kind *kind, struct sockaddr_un *addr)
{
    memset(addr, 0, sizeof(*addr));
    addr->sun_family = AF_UNIX;
    int n = snprintf(addr->sun_path, sizeof(addr->sun_path), "%s/%s.sock", SHIM_DEVNODE_DIR,
                     kind->name);
    return n > 0 && (size_t)n < sizeof(addr->sun_path) ? 0 : -1;
}

const shim_devnode_kind *shim_devnode_of(int fd)
{
    if (fd < 0)
        return NULL;
    int saved_errno = errno;
    const shim_devnode_kind *found = NULL;
    struct stat st;
    struct sockaddr_un peer;
    socklen_t len = sizeof(peer);
    // Raw calls: this runs on every write() of every process.
    if (syscall(SYS_fstat, fd, &st) == 0 && S_ISSOCK(st.st_mode) &&
        syscall(SYS_getpeername, fd, &peer, &len) == 0 && peer.sun_family == AF_UNIX &&
        len > offsetof(struct sockaddr_un, sun_path) && peer.sun_path[0] == '/') {
        size_t pathlen = strnlen(peer.sun_path, len - offsetof(struct sockaddr_un, sun_path));
        for (size_t i = 0; i < KIND_COUNT && !found; i++) {
            struct sockaddr_un own;
            if (kind_socket_path(kinds[i], &own) == 0 && strlen(own.sun_path) == pathlen &&
                memcmp(own.sun_path, peer.sun_path, pathlen) == 0)
                found = kinds[i];
        }
    }
    errno = saved_errno;
    return found;
}

// A socket connected to the kind's simulator, autobound when `named` so the
// simulator can tell later calls which node they are about. -1 with errno.
static int devnode_connect(const shim_devnode_kind *kind, int named, int cloexec)
{
    struct sockaddr_un addr;
    if (kind_socket_path(kind, &addr) != 0) {
        errno = ENAMETOOLONG;
        return -1;
    }
    int s = socket(AF_UNIX, SOCK_SEQPACKET | (cloexec ? SOCK_CLOEXEC : 0), 0);
    if (s < 0)
        return -1;
    struct sockaddr_un autobind = {.sun_family = AF_UNIX};
    struct timeval tv = {.tv_sec = DEVNODE_ANSWER_SECONDS};
    if ((named && bind(s, (struct sockaddr *)&autobind, sizeof(sa_family_t)) != 0) ||
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv)) != 0 ||
        connect(s, (struct sockaddr *)&addr, sizeof(addr)) != 0) {
        int err = errno;
        close(s);
        errno = err;
        return -1;
    }
    return s;
}

static void init_request(struct devnode_request *req, uint32_t op, int32_t arg)
{
    memset(req, 0, sizeof(*req));
    req->magic = DEVNODE_MAGIC;
    req->op = op;
    req->arg = arg;
}

// Sends one message and reads its answer on s. Returns the result, or -1
// with errno.
static long devnode_exchange(int s, const struct devnode_request *req, const void *in,
                             size_t inlen, void *out, size_t outcap, size_t *outlen)
{
    struct iovec iov[2] = {{(void *)req, sizeof(*req)}, {(void *)in, in ? inlen : 0}};
    struct msghdr msg = {.msg_iov = iov, .msg_iovlen = 2};
    if (sendmsg(s, &msg, MSG_NOSIGNAL) < 0)
        return -1;

    struct devnode_answer ans;
    struct iovec riov[2] = {{&ans, sizeof(ans)}, {out, out ? outcap : 0}};
    struct msghdr rmsg = {.msg_iov = riov, .msg_iovlen = 2};
    ssize_t n;
    do {
        n = recvmsg(s, &rmsg, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (errno == EAGAIN)
            errno = EIO;
        return -1;
    }
    if ((size_t)n < sizeof(ans)) {
        errno = EIO;
        return -1;
    }
    if (outlen)
        *outlen = (size_t)n - sizeof(ans) < outcap ? (size_t)n - sizeof(ans) : outcap;
    if (ans.result < 0) {
        errno = (int)-ans.result;
        return -1;
    }
    return (long)ans.result;
}

long shim_devnode_call(int fd, int request, const void *in, size_t inlen, void *out,
                       size_t outcap, size_t *outlen)
{
    if (outlen)
        *outlen = 0;
    const shim_devnode_kind *kind = shim_devnode_of(fd);
    if (!kind) {
        errno = EBADF;
        return -1;
    }
    struct devnode_request req;
    init_request(&req, DEVNODE_OP_CALL, request);
    struct sockaddr_un self;
    socklen_t len = sizeof(self);
    if (getsockname(fd, (struct sockaddr *)&self, &len) != 0 ||
        len <= offsetof(struct sockaddr_un, sun_path)) {
        errno = ENODEV;
        return -1;
    }
    req.namelen = len - offsetof(struct sockaddr_un, sun_path);
    memcpy(req.name, self.sun_path, req.namelen);

    int s = devnode_connect(kind, 0, 1);
    if (s < 0) {
        errno = ENODEV;  // the simulator is gone, and with it the node
        return -1;
    }
    long result = devnode_exchange(s, &req, in, inlen, out, outcap, outlen);
    int err = errno;
    close(s);
    errno = err;
    return result;
}

ssize_t shim_devnode_take(int fd, void *buf, size_t len, int timeout_ms)
{
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK))
        timeout_ms = 0;
    struct pollfd p = {.fd = fd, .events = POLLIN};
    int ready = poll(&p, 1, timeout_ms);
    if (ready < 0)
        return -1;
    if (ready == 0) {
        errno = timeout_ms ? ETIMEDOUT : EAGAIN;
        return -1;
    }
    ssize_t n = recv(fd, buf, len, MSG_DONTWAIT);
    if (n == 0) {
        // The simulator never sends an empty packet: this is its end of
        // the connection, a node that no longer works.
        errno = ENODEV;
        return -1;
    }
    return n;
}

// ------------------------------------------------------------ paths

// Lexically normalised absolute path (no "//", "." or ".."). 0, or -1 when
// it does not fit.
static int normalise(const char *in, char *out, size_t outsz)
{
    size_t len = 0;
    const char *p = in;
    while (*p) {
        while (*p == '/')
            p++;
        const char *end = p;
        while (*end && *end != '/')
            end++;
        size_t clen = (size_t)(end - p);
        if (clen == 0)
            break;
        if (clen == 1 && p[0] == '.') {
        } else if (clen == 2 && p[0] == '.' && p[1] == '.') {
            while (len > 0 && out[len - 1] != '/')
                len--;
            if (len > 0)
                len--;
        } else {
            if (len + 1 + clen + 1 > outsz)
                return -1;
            out[len++] = '/';
            memcpy(out + len, p, clen);
            len += clen;
        }
        p = end;
    }
    if (len == 0) {
        if (outsz < 2)
            return -1;
        out[len++] = '/';
    }
    out[len] = '\0';
    return 0;
}

static int absolute_path(int dirfd, const char *path, char *out, size_t outsz)
{
    if (path[0] == '/')
        return normalise(path, out, outsz);
    char base[PATH_MAX];
    if (dirfd == AT_FDCWD) {
        if (!getcwd(base, sizeof(base)))
            return -1;
    } else {
        char link[64];
        snprintf(link, sizeof(link), "/proc/self/fd/%d", dirfd);
        ssize_t n = readlink(link, base, sizeof(base) - 1);
        if (n <= 0)
            return -1;
        base[n] = '\0';
    }
    char joined[2 * PATH_MAX + 2];
    snprintf(joined, sizeof(joined), "%s/%s", base, path);
    return normalise(joined, out, outsz);
}

static const shim_devnode_kind *kind_of_path(int dirfd, const char *path)
{
    char abs[PATH_MAX];
    if (!path || absolute_path(dirfd, path, abs, sizeof(abs)) != 0)
        return NULL;
    for (size_t i = 0; i < KIND_COUNT; i++)
        if (kinds[i]->match(abs))
            return kinds[i];
    return NULL;
}

// Opens a node of `kind`: the simulator answers yes, or an errno.
static int devnode_open(const shim_devnode_kind *kind, int dirfd, const char *path, int flags)
{
    char abs[PATH_MAX];
    if (absolute_path(dirfd, path, abs, sizeof(abs)) != 0) {
        errno = ENAMETOOLONG;
        return -1;
    }
    int s = devnode_connect(kind, 1, (flags & O_CLOEXEC) != 0);
    if (s < 0) {
        errno = ENOENT;  // no simulator: no such node
        return -1;
    }
    struct devnode_request req;
    init_request(&req, DEVNODE_OP_OPEN, flags);
    long result = devnode_exchange(s, &req, abs, strlen(abs), NULL, 0, NULL);
    if (result < 0) {
        int err = errno;
        close(s);
        errno = err;
        return -1;
    }
    // From here on the program owns the socket: no time-out on its reads.
    struct timeval none = {0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof(none));
    if (flags & O_NONBLOCK)
        fcntl(s, F_SETFL, O_NONBLOCK);
    return s;
}

// ------------------------------------------------------------ open()

typedef int (*open_fn)(const char *, int, ...);
typedef int (*openat_fn)(int, const char *, int, ...);
typedef int (*open2_fn)(const char *, int);
typedef int (*openat2_fn)(int, const char *, int);

// 1, with the descriptor or -1 in *fd, when path is a node of a kind; else
// 0 and errno as it was.
static int devnode_claim(int dirfd, const char *path, int flags, int *fd)
{
    int saved_errno = errno;
    const shim_devnode_kind *kind = kind_of_path(dirfd, path);
    if (!kind) {
        errno = saved_errno;
        return 0;
    }
    *fd = devnode_open(kind, dirfd, path, flags);
    return 1;
}

// The next definition of name, looked up once; NULL with ENOSYS.
static void *next_fn(void **slot, const char *name)
{
    if (!*slot)
        *slot = shim_next(name);
    if (!*slot)
        errno = ENOSYS;
    return *slot;
}

// The mode argument, present only when the flags create a file.
#define OPEN_MODE(flags)                                                          \
    mode_t mode = 0;                                                              \
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {                  \
        va_list ap;                                                               \
        va_start(ap, flags);                                                      \
        mode = (mode_t)va_arg(ap, int);                                           \
        va_end(ap);                                                               \
    }

#define SHIM_OPEN_WRAPPER(name)                                                   \
    SHIM_EXPORT int name(const char *path, int flags, ...)                        \
    {                                                                             \
        static void *next;                                                        \
        int fd;                                                                   \
        OPEN_MODE(flags)                                                          \
        if (devnode_claim(AT_FDCWD, path, flags, &fd))                            \
            return fd;                                                            \
        return next_fn(&next, #name) ? ((open_fn)next)(path, flags, mode) : -1;   \
    }

#define SHIM_OPENAT_WRAPPER(name)                                                 \
    SHIM_EXPORT int name(int dirfd, const char *path, int flags, ...)             \
    {                                                                             \
        static void *next;                                                        \
        int fd;                                                                   \
        OPEN_MODE(flags)                                                          \
        if (devnode_claim(dirfd, path, flags, &fd))                               \
            return fd;                                                            \
        return next_fn(&next, #name) ? ((openat_fn)next)(dirfd, path, flags, mode) : -1; \
    }

// The fortified variants, which take no mode.
#define SHIM_OPEN2_WRAPPER(name)                                                  \
    SHIM_EXPORT int name(const char *path, int flags)                             \
    {                                                                             \
        static void *next;                                                        \
        int fd;                                                                   \
        if (devnode_claim(AT_FDCWD, path, flags, &fd))                            \
            return fd;                                                            \
        return next_fn(&next, #name) ? ((open2_fn)next)(path, flags) : -1;        \
    }

#define SHIM_OPENAT2_WRAPPER(name)                                                \
    SHIM_EXPORT int name(int dirfd, const char *path, int flags)                  \
    {                                                                             \
        static void *next;                                                        \
        int fd;                                                                   \
        if (devnode_claim(dirfd, path, flags, &fd))                               \
            return fd;                                                            \
        return next_fn(&next, #name) ? ((openat2_fn)next)(dirfd, path, flags) : -1; \
    }

SHIM_OPEN_WRAPPER(open)
SHIM_OPEN_WRAPPER(open64)
SHIM_OPENAT_WRAPPER(openat)
SHIM_OPENAT_WRAPPER(openat64)
SHIM_OPEN2_WRAPPER(__open_2)
SHIM_OPEN2_WRAPPER(__open64_2)
SHIM_OPENAT2_WRAPPER(__openat_2)
SHIM_OPENAT2_WRAPPER(__openat64_2)

// ------------------------------------------------------------ write()

typedef ssize_t (*write_fn)(int, const void *, size_t);

// One write() is one packet, which the node's simulator takes or refuses.
SHIM_EXPORT ssize_t write(int fd, const void *buf, size_t count)
{
    static void *next;
    if (shim_devnode_of(fd))
        return shim_devnode_call(fd, SHIM_DEVNODE_REQ_WRITE, buf, count, NULL, 0, NULL);
    return next_fn(&next, "write") ? ((write_fn)next)(fd, buf, count) : -1;
}
