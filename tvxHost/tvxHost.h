// The host OS module under tolvex.11: module start and stop, the scalar
// group of the hypervisor's identity and the shared status arrays, and the
// periodic test trap.
#ifndef TLX_TVXHOST_TVXHOST_H
#define TLX_TVXHOST_TVXHOST_H

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>

#include "tlxd/trap.h"

#define TVXHOST_MIB_MAJOR 1
#define TVXHOST_MIB_MINOR 35
#define TVXHOST_STATUS_ENTRY 11
#define TVXHOST_TEST_TRAP 11003
#define TVXHOST_VARIABLES 20

extern oid tvxHostOs_variables_oid[8];  // tolvex.11
extern struct variable7 tvxHostOs_variables[TVXHOST_VARIABLES];
extern const char *GenericData;  // "Generic Trap Data"
// The test-trap period as read at module start; 0 or less: no test trap.
extern int testtrap_interval;

// Registers the module's tables and scalars, sets its status entry and
// starts the test trap when "ZRHVM8" asks for one.
void init_tvxHost(void);
// Returns 0.
int deinit_tvxHost(void);

// Value routine of the scalar group; NULL when the object has no value.
u_char *var_tvxHostOs(struct variable *vp, oid *name, size_t *length, int exact, size_t *var_len,
                      WriteMethod **write_method);

// Sends one test trap 11003.
void SendtvxHostGenericTrap(void);

#endif
