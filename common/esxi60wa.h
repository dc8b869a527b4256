// The direct-channel agent's workaround for hypervisor 6.0 update 0, where
// some host listings must not be run by the agent: it keeps the data files
// that others leave in /tmp and waits for them.
#ifndef TLX_COMMON_ESXI60WA_H
#define TLX_COMMON_ESXI60WA_H

// 1 while the host runs release 6.0 update 0, else 0.
extern int ESXi60U0WA;

// Scratch files of the detection, in the agent directory.
extern char esxi60U0File[256];
extern char esxi60U02File[256];
void tlx_esxi60_paths(void);

// 1 when the listing's Update line (its first "Update" line) says update 0
// or cannot be read as a number, as "   Update: %d" reads it; 0 for another
// number, one beyond int among them.
int tlx_esxi60_update_is_0(const char *line);

// Sets ESXi60U0WA from the host's version listing.
void get_esxi60_update_version(void);

#endif
