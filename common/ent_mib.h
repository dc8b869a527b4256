// The entity-MIB file that tells the hypervisor's own SNMP agent how to
// reach the Mavo's SNMP agent.
#ifndef TLX_COMMON_ENT_MIB_H
#define TLX_COMMON_ENT_MIB_H

#include <time.h>

extern const char ent_mib_file[];  // "/etc/config/ent_mib/tlx.xml"
// Before this time (seconds since the epoch) the file is not written again.
extern time_t timeToUpdateMavoIP;

#define TLX_ENT_MIB_PERIOD 1800

// Writes the file for address at path: a temporary file of mode 0600 in
// the same folder, renamed over path. 0, or 1 (logged) when it cannot be
// created or written.
int tlx_write_ent_mib(const char *path, const char *address);

// Rewrites ent_mib_file with the Mavo's address when due. 0 when not due,
// written, or skipped because no address is known; 1 when the IPv4 query
// failed or the file cannot be written.
int update_ent_mib_xml(void);

#endif
