// Simulated device nodes. An open() of a path that a kind claims returns a
// unix SOCK_SEQPACKET socket connected to that kind's simulator process,
// which decides whether the node exists and who may hold it. The simulator
// sends the node's incoming packets on that socket, so poll(), select(),
// read() and close() work on it unchanged; write() and the kind's ioctl()
// requests are calls that the simulator answers. The protocol is described
// in sim/README.md ("Device nodes").
#ifndef TLX_SHIM_DEVNODE_H
#define TLX_SHIM_DEVNODE_H

#include <stddef.h>
#include <sys/types.h>

// Where each kind's simulator listens: SHIM_DEVNODE_DIR "/<name>.sock".
#define SHIM_DEVNODE_DIR "/sim/run/devnode"

// Requests of a call; a kind's own requests start at SHIM_DEVNODE_KIND_REQ.
#define SHIM_DEVNODE_REQ_WRITE 1
#define SHIM_DEVNODE_KIND_REQ 0x100

typedef struct shim_devnode_kind {
    const char *name;
    // 1 when the absolute, lexically normalised path is one of the kind's
    // nodes; the simulator still decides whether that node exists.
    int (*match)(const char *path);
} shim_devnode_kind;

// The kind of fd when it is an open simulated node, else NULL. Keeps errno.
const shim_devnode_kind *shim_devnode_of(int fd);

// One request about node fd, answered by its simulator: request code, data
// in, and room for the answer's data (its length in *outlen, may be NULL).
// Returns the simulator's result (>= 0), or -1 with errno set.
long shim_devnode_call(int fd, int request, const void *in, size_t inlen, void *out,
                       size_t outcap, size_t *outlen);

// Takes the next packet that the simulator sent to node fd into buf,
// waiting up to timeout_ms (0 when fd is non-blocking). Returns its length
// (cut at len), or -1 with errno: ETIMEDOUT, EAGAIN, EINTR, or ENODEV once
// the simulator has dropped the node.
ssize_t shim_devnode_take(int fd, void *buf, size_t len, int timeout_ms);

// The kinds, and their ioctl() handlers (listed in ioctl.c).
extern const shim_devnode_kind shim_mavo_kind;
int shim_mavo_ioctl(int fd, unsigned long request, void *arg, int *result);
extern const shim_devnode_kind shim_csmi_kind;
int shim_csmi_ioctl(int fd, unsigned long request, void *arg, int *result);

#endif
