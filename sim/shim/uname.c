// uname(): the simulated host answers with the hypervisor's identity, which
// sim/host writes to /sim/uname from the profile. Outside a simulated host
// (no such file) the real answer passes through.
#define _GNU_SOURCE
#include "shim.h"

#include <stddef.h>
#include <sys/utsname.h>

#define SHIM_UNAME_FILE SHIM_SIM_DIR "/uname"

typedef int (*uname_fn)(struct utsname *);

static void shim_uname_apply(const char *conf, const char *key, char *field, size_t size)
{
    char value[sizeof(((struct utsname *)0)->release)];
    if (shim_conf_value(conf, key, value, sizeof(value))) {
        size_t i = 0;
        for (; i + 1 < size && value[i]; i++)
            field[i] = value[i];
        field[i] = '\0';
    }
}

SHIM_EXPORT int uname(struct utsname *buf)
{
    static uname_fn real_uname;
    if (!real_uname)
        real_uname = (uname_fn)shim_next("uname");
    if (!real_uname)
        return -1;
    int rc = real_uname(buf);
    if (rc != 0)
        return rc;

    char conf[1024];
    if (shim_read_file(SHIM_UNAME_FILE, conf, sizeof(conf)) < 0)
        return rc;
    shim_uname_apply(conf, "sysname", buf->sysname, sizeof(buf->sysname));
    shim_uname_apply(conf, "nodename", buf->nodename, sizeof(buf->nodename));
    shim_uname_apply(conf, "release", buf->release, sizeof(buf->release));
    shim_uname_apply(conf, "version", buf->version, sizeof(buf->version));
    shim_uname_apply(conf, "machine", buf->machine, sizeof(buf->machine));
    return rc;
}
