// The module's trap unit stands outside the model: tests record the calls.
#include "tests/tvxNic/nic_fakes.h"
#include "tvxNic/data_access/nic_model.h"

int send_tvxnic_trap(int specific, int index)
{
    const tvxNic_t *m = pGetNICTable();
    int condition = m->pIfPhys != nullptr ? m->pIfPhys[index].AdapterCondition : -1;
    fake::traps.push_back({specific, index, condition});
    return 0;
}
