// The hypervisor's NIC and kernel management libraries for targets that
// link the agent's core: no adapter and no driver answers, so nothing of
// the host is reached. The SNMP library's log goes nowhere: the readers
// log every malformed input.
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include "platform/nicMgmtApi.h"
#include "platform/vmkMgmt.h"

namespace {

[[maybe_unused]] const bool quiet_log = netsnmp_register_loghandler(NETSNMP_LOGHANDLER_NONE, LOG_DEBUG) != nullptr;

}  // namespace

extern "C" {

int NicMgmtCall(NicMgmtCommandCode, const char *, void *)
{
    return NICMGMT_ERR_NO_NIC;
}

vmk_ReturnStatus vmk_MgmtUserInit(vmk_MgmtApiSignature *, vmk_uint64, vmk_MgmtUserHandle *)
{
    return 1;
}

vmk_ReturnStatus vmk_MgmtUserCallbackInvokeInt(vmk_MgmtUserHandle, vmk_uint64, vmk_uint64, vmk_uint32, ...)
{
    return 1;
}

vmk_ReturnStatus vmk_MgmtUserDestroy(vmk_MgmtUserHandle)
{
    return 1;
}

}  // extern "C"
