// The network adapter model: one picture of the host's physical adapters
// (with a logical interface each), its vmkernel IPv4 interfaces, IPv6
// addresses and IPv4 routes, rebuilt from the collector's network data set
// and live driver queries at most once a minute, under one error-checking
// lock. The tables, the module condition and the link monitor read it.
#ifndef TLX_TVXNIC_NIC_MODEL_H
#define TLX_TVXNIC_NIC_MODEL_H

#include <dirent.h>
#include <stdint.h>
#include <time.h>

#include "tvxNic/data_access/nic_types.h"

// 1 once a refresh has built the adapter arrays (read by the link monitor).
extern int nicMibVarsInitialized;

// Once per process (again after deInitLibTvxNic): the lock, a cleared
// model with conditions 2, the PCI port map. Always 0.
int InitLibTvxNic(void);
// Frees the port map and the lock; the model's arrays stay. Always 0.
int deInitLibTvxNic(void);

// 0, or the lock's error (EDEADLK when the caller already holds it: the
// caller then skips its work).
int lock_mibvar_mutex(void);
int unlock_mibvar_mutex(void);

// The model, refreshed when due; never NULL. The caller holds the lock.
tvxNic_t *pstrGetNicMibVariables(void);
// The model as it stands.
tvxNic_t *pGetNICTable(void);
// The next pstrGetNicMibVariables refreshes at once and re-evaluates every
// adapter's link.
void vForceVariableRecache(void);

// Seconds since the epoch on the clock of the refresh window, which the
// link monitor shares.
time_t nic_now(void);

// ulLastChanged of the first adapter of that name; 0 when none.
uint32_t iGetIfLastChange(const char *name);
// Stamps the adapter's ulLastChanged with the kernel up-time. Always 0.
int iUpdateIfLastChange(tvxNicIfPhysical_t *adapter);

// Conditions re-derived from the stored link states, nothing asked.
void updateNIChealth(void);
// 0 when the done file or the adapter list exists, 1 when neither does.
int NICdone_wait(void);
// The adapter list's adapters in a new array (the caller frees it) and
// their count; 0 and no array when there are none or the list is missing.
int getNicDevices(nicDev_t **devices);
// Port of a later adapter of one Mellanox function: the previous such
// adapter's port + 1, or 1.
int get_Mellanox_port(int index, int bus, int device, int function);

// Nothing when remap is 0; otherwise rebuild that part of the model.
// iGetIpAddrInfo rebuilds the IPv4 records and (in the agent) the IPv6
// address records, from one reading of each file.
int iGetIpAddrInfo(int remap);
void iGetIpRouteInfo(int remap);
void updateIpAddrIfIndex(int remap);
// Interface index and next hop of a route from the IPv4 interface vmkname.
void get_vmk_ifindex(ipRouteTable_t *route, const char *vmkname);
// 1 for a directory entry named like an adapter ("eth", "peth", "vmnic").
int nic_select(const struct dirent *entry);

// The link trap of adapter index (0-based): NIC_TRAP_LINK_UP or
// NIC_TRAP_LINK_DOWN. Defined by the module's trap unit.
int send_tvxnic_trap(int specific, int index);

// ------------------------------------------------------------- tests

// The clock of the refresh window; NULL goes back to time().
void nic_use_clock(time_t (*now)(void));
// Everything back to its state at process start (arrays freed, library
// uninitialised).
void nic_model_reset(void);

#endif
