/*
 * Starts and stops the iSCSI module and answers its scalar group. init_tvxiScsi reads the adapter
 * and connection lists before it registers anything, because each table loads once as it registers
 * and takes its rows from those lists. Scalar requests go through tvxnic_scalar_get, which is
 * handed module_scalar to map a sub-identifier to its value.
 */
#include "tvxiScsi/tvxiScsi.h"

#include "tlxd/tlxd.h"
#include "tlxd/trap.h"
#include "tvxNic/tvxNicTable.h"
#include "tvxiScsi/data_access/iScsi_vmware.h"
#include "tvxiScsi/tvxiScsiConnectionAttributesTable.h"
#include "tvxiScsi/tvxiScsiInstanceAttributesTable.h"
#include "tvxiScsi/tvxiScsiPortalAttributesTable.h"
#include "tvxiScsi/tvxiScsiSessionAttributesTable.h"

namespace {

const oid tvxiScsi_oid[] = {TLX_TOLVEX_OID, 169, 1};

enum {
    MIBREV_MAJOR = 1,
    MIBREV_MINOR,
    MIB_CONDITION,
};

long module_scalar(oid subid, bool *known)
{
    switch (subid) {
    case MIBREV_MAJOR:
        return TVXISCSI_MIB_MAJOR;
    case MIBREV_MINOR:
        return TVXISCSI_MIB_MINOR;
    case MIB_CONDITION:
        return tvxHostMibHealthStatusArray[TVXISCSI_HEALTH_BYTE];
    // known is only ever cleared here, so the caller has to set it to true before the call; the 0
    // returned with it is not an answer.
    default:
        *known = false;
        return 0;
    }
}

}  // namespace

void init_tvxiScsi(void)
{
    initialize_iScsiList();
    tvxHostMibHealthStatusArray[TVXISCSI_HEALTH_BYTE] = TVXISCSI_COND_OK;
    tvxnic_register_scalars("tvxiScsi", tvxiScsi_handler, tvxiScsi_oid, OID_LENGTH(tvxiScsi_oid), MIBREV_MAJOR,
                            MIB_CONDITION);
    init_tvxiScsiInstance();
    init_tvxiScsiPortal();
    init_tvxiScsiSession();
    init_tvxiScsiConnection();
}

void deinit_tvxiScsi(void)
{
    uninitialize_iScsi();
}

int tvxiScsi_handler(netsnmp_mib_handler *handler, netsnmp_handler_registration *reginfo,
                     netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    // The mode line's handler name is the one this module has always logged.
    return tvxnic_scalar_get("tvxiScsi_handler", "tvxiScsi_handlery", reginfo, reqinfo, requests, module_scalar);
}
