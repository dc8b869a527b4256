// opendir(): the mpt driver's "/proc/mpt" is not in the sandbox's procfs;
// the CSMI simulator lays out its controller entries under /sim/run.
#define _GNU_SOURCE
#include "shim.h"

#include <dirent.h>
#include <string.h>

#define PROC_MPT "/proc/mpt"
#define PROC_MPT_SIM SHIM_SIM_DIR "/run/csmi/proc-mpt"

typedef DIR *(*opendir_fn)(const char *);

SHIM_EXPORT DIR *opendir(const char *name)
{
    static opendir_fn real_opendir;
    if (!real_opendir)
        real_opendir = (opendir_fn)shim_next("opendir");
    if (!real_opendir)
        return NULL;
    if (strcmp(name, PROC_MPT) == 0 || strcmp(name, PROC_MPT "/") == 0)
        name = PROC_MPT_SIM;
    return real_opendir(name);
}
