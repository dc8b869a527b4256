// The platform shim: preloaded into every process of the simulated host so
// that the unchanged programs see the hypervisor's identity and devices.
// Each interposed call lives in its own file; this header holds what they
// share.
#ifndef TLX_SHIM_H
#define TLX_SHIM_H

#include <stddef.h>
#include <sys/types.h>

#define SHIM_EXPORT __attribute__((visibility("default")))

// Directory where sim/host leaves the host's state for the shim.
#define SHIM_SIM_DIR "/sim"

// The next definition of a libc symbol (the one the shim hides), looked up
// once; NULL when it cannot be found.
void *shim_next(const char *name);

// Reads at most size-1 bytes of path into buf and terminates it. Returns the
// length read, or -1 when the file cannot be opened. Uses raw system calls,
// so it never re-enters the shim's own open/read/close.
ssize_t shim_read_file(const char *path, char *buf, size_t size);

// Finds "key=value" in text (one pair per line) and copies the value, cut at
// the line's end, into out (of size outsz, always terminated). Returns 1 when
// found, else 0.
int shim_conf_value(const char *text, const char *key, char *out, size_t outsz);

// Handler of one kind of device node for ioctl(): returns 1 and sets *result
// (and errno) when fd is one of its nodes, else 0 so the next kind or libc
// answers.
typedef int (*shim_ioctl_handler)(int fd, unsigned long request, void *arg, int *result);

// SG_IO on the disk and enclosure nodes (sgio.c).
int shim_sgio_ioctl(int fd, unsigned long request, void *arg, int *result);

// Driver requests on the legacy network adapters' nodes (nicdev.c).
int shim_nicdev_ioctl(int fd, unsigned long request, void *arg, int *result);

#endif
