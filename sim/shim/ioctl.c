// ioctl(): each kind of simulated device node answers its own requests;
// everything else goes to libc. A kind adds its handler to the table below.
#define _GNU_SOURCE
#include "devnode.h"
#include "shim.h"

#include <stdarg.h>
#include <stddef.h>

typedef int (*ioctl_fn)(int, unsigned long, void *);

static const shim_ioctl_handler handlers[] = {
    shim_sgio_ioctl,
    shim_mavo_ioctl,
    shim_nicdev_ioctl,
    shim_csmi_ioctl,
};

SHIM_EXPORT int ioctl(int fd, unsigned long request, ...)
{
    static ioctl_fn real_ioctl;
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);

    for (size_t i = 0; i < sizeof(handlers) / sizeof(handlers[0]); i++) {
        int result;
        if (handlers[i] != NULL && handlers[i](fd, request, arg, &result))
            return result;
    }
    if (!real_ioctl)
        real_ioctl = (ioctl_fn)shim_next("ioctl");
    return real_ioctl ? real_ioctl(fd, request, arg) : -1;
}
