/*
 * Answers the scalar 1.3.6.1.2.1.2.1 with the model's number of physical adapters, read anew under
 * the model's mutex for each value asked for.
 */
#include "tvxNic/data_access/nic_model.h"
#include "tvxNic/tvxNic.h"
#include "tvxNic/tvxNicTable.h"

namespace {

const oid interfaceIfNumber_oid[] = {1, 3, 6, 1, 2, 1, 2};
const oid kIfNumber = 1;

// For another subid *known is false and the 0 returned carries no meaning.
long if_number(oid subid, bool *known)
{
    *known = subid == kIfNumber;
    return *known ? get_interfaceIfNumber() : 0;
}

}  // namespace

void initialize_interfaceIfNumber(void)
{
    tvxnic_register_scalars("interfaceIfNumber", interfaceIfNumber_handler, interfaceIfNumber_oid,
                            OID_LENGTH(interfaceIfNumber_oid), kIfNumber, kIfNumber);
}

int interfaceIfNumber_handler(netsnmp_mib_handler *handler, netsnmp_handler_registration *reginfo,
                              netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    return tvxnic_scalar_get("interfaceIfNumber_handler", "interfaceIfNumber_handler", reginfo, reqinfo, requests,
                             if_number);
}

long get_interfaceIfNumber(void)
{
    // A failed lock reads as 0, which a caller cannot tell from a model without adapters.
    if (lock_mibvar_mutex() != 0)
        return 0;
    // Copied while the mutex is held, so nothing shared is read after the unlock.
    long count = pstrGetNicMibVariables()->NumPhysNics;
    unlock_mibvar_mutex();
    return count;
}
