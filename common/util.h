// Utilities of the platform layer shared by every program: life-cycle
// logging, shell commands, the string cleaners for device text and the
// supported-server check.
#ifndef TLX_COMMON_UTIL_H
#define TLX_COMMON_UTIL_H

#include <stddef.h>
#include <stdio.h>
#include <sys/time.h>

#ifdef TLX_HELPER
#define TLX_VERSION_TEXT "650.11.7.0-10"
#define TLX_AGENT_DIR "/opt/tlxhelpr"
#else
#define TLX_VERSION_TEXT "650.11.7.1-3"
#define TLX_AGENT_DIR "/opt/tlxd"
#endif

// Generations of the management processor that system_is_supported knows.
#define MAVO_GEN_4 4
#define MAVO_GEN_5 5

// Never set by the system: debugMsg stays silent.
extern int debugMode;

void tlx_syslog(const char *format, ...) __attribute__((format(printf, 1, 2)));
// How a shared piece logs for the program that uses it (tlx_syslog,
// uvl_syslog, the channel proxy's own, ...).
typedef void (*tlx_log_fn)(const char *format, ...) __attribute__((format(printf, 1, 2)));
void uvl_syslog(const char *format, ...) __attribute__((format(printf, 1, 2)));
void debugMsg(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Closes every descriptor above 2 that the program inherited.
void tlx_close_inherited_descriptors(void);

// Runs a shell command line within the host-command time limit
// (tlx_run_command, logged through tlx_syslog); returns system()'s status.
int tlx_systemCmd(const char *pCmdStr);

// The one way outside text enters a shell line: wrapped in single quotes,
// each inner quote written as '\''. Returns the length written, or -1 when
// out (of size outsz, terminator included) cannot hold the quoted text.
int tlx_shell_quote(const char *in, char *out, size_t outsz);

// A text field of srcsize bytes (terminated or not) into dst: at most
// dstsize - 1 bytes, always terminated.
void tlx_copy_text(char *dst, size_t dstsize, const char *src, size_t srcsize);

// System uptime in whole seconds; 0 when it cannot be read.
int _get_kern_uptime(void);

// Monotonic milliseconds, for deadlines and intervals; under an accelerated
// clock (the simulated host's libfaketime) this clock and poll()'s time-out
// speed up alike.
long long tlx_monotonic_ms(void);

// In-place cleaners for device and firmware text.
void getStr(char *str, int len);
void cleanStr1(char *str, int strsize);
void cleanStr(char *str);

// 1 when the host's PCI list shows a management processor of generation
// MavoGen (4 or 5), else 0.
int system_is_supported(int MavoGen);
#ifdef TLX_HELPER
// 1 when the first SMBIOS system record names a supported server family
// (a maker's server must be of one of its families), else 0.
int family_is_supported(void);
#endif
// The scan of an open PCI list that system_is_supported makes.
int tlx_pcilist_shows_mavo(FILE *fp, int MavoGen);

// Path of the saved PCI list; system_is_supported and the PCI inventory
// both read it and create it only when it is missing.
const char *tlx_pcilist_path(void);
// Runs "/sbin/localcli hardware pci list" into path; system()'s status.
int tlx_pcilist_make(const char *path);

// Local time as "%F %T:<microseconds>" in a static buffer.
char *_getTime(void);

struct tlx_etime {
    struct timeval start;
    struct timeval now;
};
void init_etime(struct tlx_etime *the_time);

#endif
