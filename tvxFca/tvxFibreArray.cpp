/*
 * Answers GET requests for three Fibre Channel scalars, two MIB revision numbers and an overall
 * condition, and sets the module's start state. Init fills the module's slots in the shared host
 * status arrays, registers the handler and then brings up the host controller table. The handler
 * reads the health byte at each request, so a later change of that byte shows at once.
 */
#include "tvxFca/tvxFibreArray.h"

#include "tlxd/tlxd.h"
#include "tlxd/trap.h"
#include "tvxFca/tvxFcaHostCntlrTable.h"

namespace {

const oid tvxFca_oid[] = {TLX_TOLVEX_OID, 16, 1};

enum {
    MIBREV_MAJOR = 1,
    MIBREV_MINOR,
    MIB_CONDITION,
};

}  // namespace

void init_tvxFibreArray(void)
{
    MibStatusEntry *status = &tvxHostMibStatusArray[TVXFCA_STATUS_ENTRY];
    status->major = TVXFCA_MIB_MAJOR;
    status->minor = TVXFCA_MIB_MINOR;
    tvxHostMibHealthStatusArray[TVXFCA_HEALTH_BYTE] = 2;

    netsnmp_handler_registration *reg = netsnmp_create_handler_registration(
        "tvxFca", tvxFibreArray_handler, tvxFca_oid, OID_LENGTH(tvxFca_oid), HANDLER_CAN_RONLY);
    // A failed registration is logged and costs the scalars; the controller table is still set up
    // below.
    if (reg == nullptr)
        snmp_log(LOG_ERR, "error creating handler registration for tvxFca\n");
    else
        netsnmp_register_scalar_group(reg, MIBREV_MAJOR, MIB_CONDITION);

    init_tvxFcaHostCntlrTable();

    // The start reports ok; the loads' conditions follow from the next one.
    status->stat = 1;
    status->cond = 2;
}

int tvxFibreArray_handler(netsnmp_mib_handler *handler, netsnmp_handler_registration *reginfo,
                          netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    if (reqinfo->mode != MODE_GET) {
        snmp_log(LOG_ERR, "unknown mode (%d) in handle_tvxFcaMibRevMajor\n", reqinfo->mode);
        return SNMP_ERR_GENERR;
    }
    for (netsnmp_request_info *request = requests; request != nullptr; request = request->next) {
        netsnmp_variable_list *vb = request->requestvb;
        // A scalar's name ends in its object number and instance 0, so the number is next to last:
        // tvxFca.3.0 gives 3, the condition. A shorter name gives 0, which no case matches.
        unsigned long object = vb->name_length >= 2 ? vb->name[vb->name_length - 2] : 0;
        long value;
        switch (object) {
        case MIBREV_MAJOR:
            value = TVXFCA_MIB_MAJOR;
            break;
        case MIBREV_MINOR:
            value = TVXFCA_MIB_MINOR;
            break;
        case MIB_CONDITION:
            value = tvxHostMibHealthStatusArray[TVXFCA_HEALTH_BYTE];
            break;
        default:
            snmp_log(LOG_ERR, "unknown object (%lu) in tvxFibreArray_handler\n", object);
            // The error goes to this variable alone; the loop goes on to answer the others.
            netsnmp_set_request_error(reqinfo, request, SNMP_NOSUCHOBJECT);
            continue;
        }
        snmp_set_var_typed_integer(vb, ASN_INTEGER, value);
    }
    return SNMP_ERR_NOERROR;
}
