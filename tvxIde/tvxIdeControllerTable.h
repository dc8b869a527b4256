// tvxIdeControllerTable (tolvex.14.2.3.1): the embedded SATA/IDE controller,
// rebuilt from the PCI inventory on every load.
#ifndef TLX_TVXIDE_TVXIDECONTROLLERTABLE_H
#define TLX_TVXIDE_TVXIDECONTROLLERTABLE_H

#include "tlxd/mibutil.h"

typedef struct tvxIdeControllerTable_entry_s {
    netsnmp_index oid_index;
    oid tvxIdeControllerIndex;
    long tvxIdeControllerOverallCondition;
    char tvxIdeControllerModel[80];
    size_t tvxIdeControllerModel_len;
    char tvxIdeControllerFwRev[27];
    size_t tvxIdeControllerFwRev_len;
    long tvxIdeControllerSlot;
    long tvxIdeControllerStatus;
    long tvxIdeControllerCondition;
    char tvxIdeControllerSerialNumber[81];
    size_t tvxIdeControllerSerialNumber_len;
    char tvxIdeControllerHwLocation[128];
    size_t tvxIdeControllerHwLocation_len;
    char tvxIdeControllerPciLocation[128];
    size_t tvxIdeControllerPciLocation_len;
    char host[20];
    int valid;
    unsigned char bus;
    unsigned char device;
    unsigned char func;
} tvxIdeControllerTable_entry;

extern TlxMibTable tvxIdeControllerTable;

void init_tvxIdeControllerTable(void);
void initialize_table_tvxIdeControllerTable(void);
Netsnmp_Node_Handler tvxIdeControllerTable_handler;

// A zeroed row with its index (not inserted); NULL without memory.
tvxIdeControllerTable_entry *tvxIdeControllerTable_createEntry(netsnmp_container *container, oid index);
void tvxIdeControllerTable_removeEntry(netsnmp_container *container, tvxIdeControllerTable_entry *entry);
void tvxIdeControllerTable_freeEntry(tvxIdeControllerTable_entry *entry);
void tvxIdeControllerTable_freeEntry_cb(void *entry, void *context);

// The loader: a row for the embedded controller. The last insertion's
// result (0), or -1 when there is no controller.
int netsnmp_arch_idecntlr_container_load(netsnmp_container *container);

#endif
