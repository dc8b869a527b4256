/*
 * Starts and stops the SAS module and answers its three scalars. init_tvxScsi writes the version
 * and a first health value into the host-wide status arrays, sets up the SAS list, then registers
 * the scalars and both tables. Requests reach scalar through tvxnic_scalar_get, and it reads the
 * health slot at each call.
 */
#include "tvxScsi/tvxScsi.h"

#include "tlxd/tlxd.h"
#include "tlxd/trap.h"
#include "tvxNic/tvxNicTable.h"
#ifdef TLX_HELPER
#include "tvxScsi/data_access/sas_vmware.h"
#else
#include "tvxScsi/data2_access/sas_vmware.h"
#endif
#include "tvxScsi/tvxSasHbaTable.h"
#include "tvxScsi/tvxSasPhyDrvTable.h"

namespace {

const oid tvxScsi_oid[] = {TLX_TOLVEX_OID, 5, 1};
const int kSasSlot = 10;
const int kSasEntry = 5;

// Writes *known just for an unlisted subid, so the caller must set it to true beforehand and
// ignore the 0 returned.
long scalar(oid subid, bool *known)
{
    switch (subid) {
    case 1:
        return TVXSCSI_MIB_MAJOR;
    case 2:
        return TVXSCSI_MIB_MINOR;
    case 3:
        return tvxHostMibHealthStatusArray[kSasSlot];
    default:
        *known = false;
        return 0;
    }
}

}  // namespace

int tvxScsi_handler(netsnmp_mib_handler *handler, netsnmp_handler_registration *reginfo,
                    netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    return tvxnic_scalar_get("tvxScsi_handler", "tvxScsi_handlery", reginfo, reqinfo, requests, scalar);
}

void init_tvxScsi(void)
{
    tvxHostMibStatusArray[kSasEntry].major = TVXSCSI_MIB_MAJOR;
    tvxHostMibStatusArray[kSasEntry].minor = TVXSCSI_MIB_MINOR;
    tvxHostMibHealthStatusArray[kSasSlot] = 2;
    initialize_SasList();
    tvxnic_register_scalars("tvxScsi", tvxScsi_handler, tvxScsi_oid, OID_LENGTH(tvxScsi_oid), 1, 3);
    initialize_table_tvxSasHbaTable();
    initialize_table_tvxSasPhyDrvTable();
    // Set last, after the list and both tables are in place.
    tvxHostMibStatusArray[kSasEntry].stat = 1;
    tvxHostMibStatusArray[kSasEntry].cond = 2;
}

int deinit_tvxScsi(void)
{
    return uninitialize_Sas();
}
