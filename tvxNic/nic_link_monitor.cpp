// The network turn of the main loop: live link states against the model's,
// a forced refresh at the first difference.
#include "tvxNic/data_access/nic_access.h"
#include "tvxNic/data_access/nic_model.h"
#include "tvxNic/tvxNic.h"

namespace {

const int kScanSeconds = 30;

time_t timeToScan = 0;
tvxNic_t *pstrNicMibVars = nullptr;

link_status_t live_link(const tvxNicIfPhysical_t *p)
{
    return p->native ? get_phys_link_status_native_common(p) : get_phys_link_status(-1, p->InterfaceName);
}

}  // namespace

int check_nic_link_status(void)
{
    time_t now = nic_now();
    if (now < timeToScan)
        return 0;
    timeToScan = now + kScanSeconds;

    // Before the model exists there is nothing to compare; building it
    // sends no trap.
    if (!nicMibVarsInitialized) {
        pstrGetNicMibVariables();
        if (!nicMibVarsInitialized)
            return 0;
    }
    if (lock_mibvar_mutex() != 0)
        return 0;
    pstrNicMibVars = pGetNICTable();
    for (int d = 0; d < pstrNicMibVars->NumPhysNics && pstrNicMibVars->pIfPhys != nullptr; ++d) {
        if (live_link(&pstrNicMibVars->pIfPhys[d]) != pstrNicMibVars->pIfPhys[d].AdapterIfStatus) {
            // The refresh re-reads every adapter and sends the traps.
            vForceVariableRecache();
            pstrGetNicMibVariables();
            break;
        }
    }
    unlock_mibvar_mutex();
    return 0;
}
