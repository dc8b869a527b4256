// The network MIB module: its start and stop, the module scalars under
// tolvex.18.1, the logical interfaces' overall condition, ifNumber, the
// link monitor of the main loop's rotation and the link traps.
#ifndef TLX_TVXNIC_TVXNIC_H
#define TLX_TVXNIC_TVXNIC_H

#include "tlxd/mibutil.h"

#define TVXNIC_STATUS_ENTRY 18
#define TVXNIC_HEALTH_BYTE 14
#define TVXNIC_MIB_MAJOR 1
#define TVXNIC_MIB_MINOR 45

// Registers the module's objects (after the model's library) and loads the
// tables once.
void init_tvxNic(void);
// Frees the model's port map and lock. Always 0.
int deinit_tvxNic(void);
Netsnmp_Node_Handler tvxNic_handler;

// tolvex.18.2.2.2: MapOverallCondition of the model, refreshed when due;
// 0 when the model lock is already held.
void initialize_tvxNicIfLogMapOverallCondition(void);
Netsnmp_Node_Handler tvxNicIfLogMapOverallCondition_handler;
long get_tvxNicIfLogMapOverallCondition(void);

// ifNumber.0: the model's physical adapters; 0 when the lock is held.
void initialize_interfaceIfNumber(void);
Netsnmp_Node_Handler interfaceIfNumber_handler;
long get_interfaceIfNumber(void);

// The network turn of the main loop: at most every 30 s, the first adapter
// whose live link differs from the model's forces a refresh of the model
// (which sends the link traps). Always 0.
int check_nic_link_status(void);

// The standard linkUp (NIC_TRAP_LINK_UP) or linkDown notification of
// adapter physNicIndex (0-based); nothing for another number. 0, or 1 for
// an adapter the model does not have.
int send_mib2_linkTrap(int specific_type, int physNicIndex);

#endif
