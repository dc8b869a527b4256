/*
 * Registers the IDE module's scalars and tables with the SNMP agent, reloads the disk table
 * periodically and builds the module's disk traps. Start-up sets the condition bytes first, then
 * registers the scalars and both tables. Scalar requests later read the health byte from the
 * shared array, while the periodic check reloads the disk table's container in place. A trap is
 * built from a single disk row, whose two indexes end the name of each variable sent.
 */
#include "tvxIde/tvxIde.h"

#include <string.h>
#include <sys/stat.h>

#include "common/collector.h"
#include "tlxd/tlxd.h"
#include "tlxd/trap.h"
#include "tvxIde/tvxIdeControllerTable.h"

int forceRefreshIde = 0;
time_t timeToRefreshIde = 0;
// Earliest time at which the periodic check does its work again; zero lets the first call through.
time_t trapRefreshIde = 0;

namespace {

const oid tvxIde_oid[] = {TLX_TOLVEX_OID, 14, 1};
const int kCheckPeriod = 60;

long module_scalar(oid subid, bool *known)
{
    return tlxmib_revision_scalar(subid, TVXIDE_MIB_MAJOR, TVXIDE_MIB_MINOR,
                                  tvxHostMibHealthStatusArray[TVXIDE_HEALTH_BYTE], known);
}

// A column of the disk table with the row's index appended.
void add_column(netsnmp_variable_list **vars, unsigned column, const tvxIdeAtaDiskTable_entry *row, u_char type,
                const void *value, size_t len)
{
    // The name is table, 1, column, controller index, disk index: column 6 of disk 2 on controller
    // 0 ends in 1.6.0.2. The table's own OID must leave room for these four parts within
    // MAX_OID_LEN.
    oid name[MAX_OID_LEN];
    size_t n = tvxIdeAtaDiskTable_oid_len;
    memcpy(name, tvxIdeAtaDiskTable_oid, n * sizeof(oid));
    name[n++] = 1;
    name[n++] = column;
    name[n++] = row->tvxIdeAtaDiskControllerIndex;
    name[n++] = row->tvxIdeAtaDiskIndex;
    // Net-SNMP copies both name and value into the list, so locals may be passed here.
    snmp_varlist_add_variable(vars, name, n, type, value, len);
}

void add_integer(netsnmp_variable_list **vars, unsigned column, const tvxIdeAtaDiskTable_entry *row, long value)
{
    add_column(vars, column, row, ASN_INTEGER, &value, sizeof(value));
}

}  // namespace

void init_tvxIde(void)
{
    MibStatusEntry *status = &tvxHostMibStatusArray[TVXIDE_STATUS_ENTRY];
    status->major = TVXIDE_MIB_MAJOR;
    status->minor = TVXIDE_MIB_MINOR;
    status->cond = IDE_COND_OK;
    // Must come before the table set-up below, or it would overwrite the condition found by the
    // first load.
    tvxHostMibHealthStatusArray[TVXIDE_HEALTH_BYTE] = IDE_COND_OK;

    tlxmib_register_scalars("tvxIde", tvxIde_handler, tvxIde_oid, OID_LENGTH(tvxIde_oid), TLXMIB_REVISION_MAJOR,
                            TLXMIB_MODULE_CONDITION);
    init_tvxIdeControllerTable();
    init_tvxIdeAtaDiskTable();

    // The disk table's first load has set the condition from the disks:
    // a disk found failed at start keeps it.
    status->stat = 1;
}

int tvxIde_handler(netsnmp_mib_handler *handler, netsnmp_handler_registration *reginfo,
                   netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    // The mode line's handler name is the one this module has always logged.
    return tlxmib_scalar_get("tvxIde_handler", "tvxIde_handlery", reginfo, reqinfo, requests, module_scalar);
}

int check_ide_drv_status(void)
{
    time_t now = time(nullptr);
    if (now < trapRefreshIde)
        return 0;
    // A run at time 1000 sets 1060: calls up to 1059 return at once, and the one at 1060 loads
    // again.
    trapRefreshIde = now + kCheckPeriod;
    forceRefreshIde = 1;
    // Before the table has its cache and container there is nothing to load into, so this period
    // is skipped.
    if (netsnmp_cache_find_by_oid(tvxIdeAtaDiskTable_oid, tvxIdeAtaDiskTable_oid_len) != nullptr &&
        tvxIdeAtaDiskTable.container != nullptr)
        netsnmp_arch_idedisk_container_load(tvxIdeAtaDiskTable.container);
    return 0;
}

int SendIdeTrap(int trapnum, tvxIdeAtaDiskTable_entry *row)
{
#ifdef TLX_HELPER
    const bool located = false;
#else
    bool located = row->tvxIdeAtaDiskLocation_len != 0;
#endif
    netsnmp_variable_list *vars = nullptr;
    add_integer(&vars, 1, row, static_cast<long>(row->tvxIdeAtaDiskControllerIndex));
    add_integer(&vars, 2, row, static_cast<long>(row->tvxIdeAtaDiskIndex));
    add_column(&vars, 3, row, ASN_OCTET_STR, row->tvxIdeAtaDiskModel, row->tvxIdeAtaDiskModel_len);
    add_column(&vars, 4, row, ASN_OCTET_STR, row->tvxIdeAtaDiskFwRev, row->tvxIdeAtaDiskFwRev_len);
    add_column(&vars, 5, row, ASN_OCTET_STR, row->tvxIdeAtaDiskSerialNumber, row->tvxIdeAtaDiskSerialNumber_len);
    add_integer(&vars, 6, row, row->tvxIdeAtaDiskStatus);
    add_integer(&vars, 11, row, row->tvxIdeAtaDiskChannel);
    add_integer(&vars, 12, row, row->tvxIdeAtaDiskNumber);
#ifndef TLX_HELPER
    // A known location goes out as column 27 and replaces the caller's trap number below;
    // otherwise column 12 is repeated, so both forms carry nine variables.
    if (located)
        add_column(&vars, 27, row, ASN_OCTET_STR, row->tvxIdeAtaDiskLocation, row->tvxIdeAtaDiskLocation_len);
    else
        add_integer(&vars, 12, row, row->tvxIdeAtaDiskNumber);
#endif
    return tlx_send_trap(located ? IDE_TRAP_DISK_STATUS_LOCATED : trapnum,
                         static_cast<int>(row->tvxIdeAtaDiskStatus), vars);
}

// Checks once without blocking: 0 when the done file exists, 1 when stat fails for any reason. The
// collector creates that file only after closing the data file.
int IDEdone_wait(void)
{
    struct stat st;
    return stat(IDEdone, &st) == 0 ? 0 : 1;
}
