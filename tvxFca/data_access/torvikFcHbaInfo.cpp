// The maker's extension entry point of a vendor library: the adapter's PCI
// identity beside its standard attributes.
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "tvxFca/data_access/fca_vmware.h"

#define TORVIK_STATUS_SIZE 512

int getTorvikPCIInfo(void *library, uint32_t vendorhandle, uint32_t *subsystemid, uint8_t *bus,
                     uint8_t *devfunc, uint8_t *domain, char *status)
{
    // A null handle would make dlsym search the whole process.
    auto call = library != nullptr ? reinterpret_cast<TVXFCGetAdapterAttributes2Func>(
                                         dlsym(library, TVXFC_EXTENSION_SYMBOL))
                                   : nullptr;
    if (call == nullptr) {
        snprintf(status, TORVIK_STATUS_SIZE, "unable to dlsym for %s", TVXFC_EXTENSION_SYMBOL);
        return -2;
    }
    TVXFC_ADAPTERATTRIBUTES attrs;
    memset(&attrs, 0, sizeof(attrs));
    HBA_STATUS r = call(vendorhandle, &attrs);
    if (r != HBA_STATUS_OK) {
        snprintf(status, TORVIK_STATUS_SIZE, "fail to read adapter attribs, adapterHandle 0x%x, retStatus 0x%x",
                 vendorhandle, r);
        return -3;
    }
    snprintf(status, TORVIK_STATUS_SIZE, "pass");
    *subsystemid = attrs.SubsystemID;
    *bus = attrs.BusID;
    *devfunc = attrs.DevFuncID;
    *domain = attrs.DomainID;
    return 0;
}
