/*
 * Registers four read-only memory figures as one scalar group and answers GETs for them. For each
 * requested variable the handler refreshes the figures with update_mem_info and picks one by the
 * object number in the OID.
 */
#include "tvxHost/tvxHostOsMem.h"

#include "tlxd/trap.h"
#include "tvxHost/libtvxhost/mem.h"

namespace {

const oid tvxHostOsMem_oid[] = {TLX_TOLVEX_OID, 11, 2, 13};

}  // namespace

void init_tvxHostOsMem(void)
{
    netsnmp_handler_registration *reg = netsnmp_create_handler_registration(
        "tvxHostOsMem", handle_tvxHostOsMem, tvxHostOsMem_oid, OID_LENGTH(tvxHostOsMem_oid),
        HANDLER_CAN_RONLY);
    // The range 1 to 4 given to the group must agree with the cases in the handler. If no
    // registration could be created, the group is simply left out.
    if (reg != nullptr)
        netsnmp_register_scalar_group(reg, 1, 4);
}

int handle_tvxHostOsMem(netsnmp_mib_handler *handler, netsnmp_handler_registration *reginfo,
                        netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    // The scalar group helper turns a GETNEXT into a GET before calling this handler, so GET is
    // the one mode expected here.
    if (reqinfo->mode != MODE_GET) {
        snmp_log(LOG_ERR, "unknown mode (%d) in handle_memory\n", reqinfo->mode);
        return SNMP_ERR_GENERR;
    }
    for (netsnmp_request_info *request = requests; request != nullptr; request = request->next) {
        netsnmp_variable_list *vb = request->requestvb;
        // The OID ends in object and instance: a name ending in 13.3.0 gives object 3. A name with
        // fewer than two parts gives 0 and ends in the default case.
        unsigned long object = vb->name_length >= 2 ? vb->name[vb->name_length - 2] : 0;
        update_mem_info();
        long value;
        switch (object) {
        case 1:
            value = TotalPhysMemSz;
            break;
        case 2:
            value = FreePhysMemSz;
            break;
        case 3:
            value = TotalPagingMemSz;
            break;
        case 4:
            value = FreePagingMemSz;
            break;
        default:
            snmp_log(LOG_ERR, "unknown object (%lu) in handle_memory\n", object);
            netsnmp_set_request_error(reqinfo, request, SNMP_NOSUCHOBJECT);
            // The error marks this variable alone; the rest of the list is still answered.
            continue;
        }
        snmp_set_var_typed_integer(vb, ASN_INTEGER, value);
    }
    return SNMP_ERR_NOERROR;
}
