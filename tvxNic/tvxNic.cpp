/*
 * Brings the network module up and down and answers its revision and condition scalars. Startup
 * publishes the version and an OK condition, starts the model's library, registers the tables and
 * single values, and marks the entry as running. Scalar requests then come in through
 * tvxNic_handler, which supplies module_scalar as the source of values.
 */
#include "tvxNic/tvxNic.h"

#include "tlxd/tlxd.h"
#include "tlxd/trap.h"
#include "tvxNic/data_access/nic_model.h"
#include "tvxNic/interfaceTable.h"
#include "tvxNic/ipAddrTable.h"
#include "tvxNic/ipRouteTable.h"
#include "tvxNic/ipv6AddrTable.h"
#include "tvxNic/tvxNicIfLogMapTable.h"
#include "tvxNic/tvxNicIfPhysAdapterTable.h"
#include "tvxNic/tvxNicTable.h"

namespace {

const oid tvxNic_oid[] = {TLX_TOLVEX_OID, 18, 1};

// The health byte is read on each call, so a changed condition shows without registering again.
long module_scalar(oid subid, bool *known)
{
    return tlxmib_revision_scalar(subid, TVXNIC_MIB_MAJOR, TVXNIC_MIB_MINOR,
                                  tvxHostMibHealthStatusArray[TVXNIC_HEALTH_BYTE], known);
}

}  // namespace

void init_tvxNic(void)
{
    MibStatusEntry *status = &tvxHostMibStatusArray[TVXNIC_STATUS_ENTRY];
    status->major = TVXNIC_MIB_MAJOR;
    status->minor = TVXNIC_MIB_MINOR;
    status->cond = NIC_COND_OK;
    tvxHostMibHealthStatusArray[TVXNIC_HEALTH_BYTE] = NIC_COND_OK;

    // Has to precede the tables, whose initializers load rows from the model right after
    // registering.
    InitLibTvxNic();

    initialize_table_tvxNicIfPhysAdapterTable();
    initialize_table_tvxNicIfLogMapTable();
    initialize_tvxNicIfLogMapOverallCondition();
    initialize_table_interfaceTable();
    initialize_interfaceIfNumber();
    initialize_table_ipAddrTable();
    initialize_table_ipRouteTable();
#ifndef TLX_HELPER
    initialize_table_ipv6AddrTable();
#endif

    tvxnic_register_scalars("tvxNic", tvxNic_handler, tvxNic_oid, OID_LENGTH(tvxNic_oid), TLXMIB_REVISION_MAJOR,
                            TLXMIB_MODULE_CONDITION);
    // Set last, once the registration calls above have been made.
    status->stat = 1;
}

int deinit_tvxNic(void)
{
    return deInitLibTvxNic();
}

int tvxNic_handler(netsnmp_mib_handler *handler, netsnmp_handler_registration *reginfo,
                   netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    // The mode line's handler name is the one this module has always logged.
    return tvxnic_scalar_get("tvxNic_handler", "tvxNic_handlery", reginfo, reqinfo, requests, module_scalar);
}
