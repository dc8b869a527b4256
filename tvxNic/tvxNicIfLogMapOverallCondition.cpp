/*
 * Publishes one value, the overall condition of the logical interfaces, by registering a range of
 * a single sub-identifier and reading the model under its lock at each request.
 */
#include "tlxd/trap.h"
#include "tvxNic/data_access/nic_model.h"
#include "tvxNic/tvxNic.h"
#include "tvxNic/tvxNicTable.h"

namespace {

const oid tvxNicIfLogMapOverallCondition_oid[] = {TLX_TOLVEX_OID, 18, 2, 2};
const oid kOverallCondition = 2;

long overall_condition(oid subid, bool *known)
{
    *known = subid == kOverallCondition;
    return *known ? get_tvxNicIfLogMapOverallCondition() : 0;
}

}  // namespace

void initialize_tvxNicIfLogMapOverallCondition(void)
{
    // The same constant is passed as first and last sub-identifier, so the range covers 2 alone.
    tvxnic_register_scalars("tvxNicIfLogMapOverallCondition", tvxNicIfLogMapOverallCondition_handler,
                            tvxNicIfLogMapOverallCondition_oid, OID_LENGTH(tvxNicIfLogMapOverallCondition_oid),
                            kOverallCondition, kOverallCondition);
}

int tvxNicIfLogMapOverallCondition_handler(netsnmp_mib_handler *handler, netsnmp_handler_registration *reginfo,
                                           netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    return tvxnic_scalar_get("tvxNicIfLogMapOverallCondition_handler", "tvxNicIfLogMapOverallCondition_handler",
                             reginfo, reqinfo, requests, overall_condition);
}

long get_tvxNicIfLogMapOverallCondition(void)
{
    if (lock_mibvar_mutex() != 0)
        return 0;
    // The condition is copied while the lock is held, since a later refresh may change the model;
    // the unlock must follow on this path or later readers would get 0.
    long condition = pstrGetNicMibVariables()->MapOverallCondition;
    unlock_mibvar_mutex();
    return condition;
}
