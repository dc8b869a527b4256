// The hypervisor's identity, parsed once from the collector's OS-version
// data set and kept per process (children inherit it at fork).
#ifndef TLX_TVXHOST_DISTRO_H
#define TLX_TVXHOST_DISTRO_H

#include <stdio.h>

typedef struct _distro_id_t {
    char Vendor[128];         // product name and kind
    char LongDistro[128];     // the long identity text, cut
    char Description[256];    // the long identity text
    char Role[128];
    char Code[32];
    char VersionString[128];  // version, build, update, patch
    char SysDescr[256];       // first line of "uname -a"
    int Version;
    int SubVersion;
    int BuildNumber;
    int ServicePack;
} distro_id_t, *Pdistro_id_t;

extern distro_id_t myDistro;

// Fills myDistro; called once at start, after the collector's first pass
// and before any fork.
void init_distro(void);

// Copies the process's identity into *distro_id, parsing the data set first
// when no parse has succeeded yet in this process.
void getDistro(distro_id_t *distro_id);

// The identity of a version listing with its "uname -a" line after it,
// into *distro_id (its Code is left as it is). 0, or -1 for a text that is
// no version listing (nothing is changed then).
int tvxho_distro_parse(FILE *fp, distro_id_t *distro_id);

// Forgets the cached identity, so the next getDistro parses again.
void tlx_distro_reset(void);

#endif
