// The entity tables' data: the physical row from the SMBIOS copies taken at
// registration, and the logical row from the collector's entity set
// (/tmp/tlx-ent.txt: the host agent's configuration in XML, the interface
// script's address lines, then the version listing).
#ifndef TLX_ENTITYMIB_DATA_ACCESS_ENTITY_ACCESS_H
#define TLX_ENTITYMIB_DATA_ACCESS_ENTITY_ACCESS_H

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>

#include <sys/stat.h>
#include <time.h>

#include "entityMIB/entityLogical.h"
#include "entityMIB/entityPhysical.h"

// The physical row's values, without lengths.
typedef struct _entmibphys {
    char descr[ENTPHYS_TEXT];
    oid vendorType[2];
    int containedIn;
    int physClass;
    int parentRelPos;
    char name[ENTPHYS_TEXT];
    char hwRev[ENTPHYS_TEXT];
    char fwRev[ENTPHYS_TEXT];
    char swRev[ENTPHYS_TEXT];
    char serialNum[ENTPHYS_SHORT];
    char mfgName[ENTPHYS_TEXT];
    char modelName[ENTPHYS_TEXT];
    char alias[ENTPHYS_SHORT];
    char assetID[ENTPHYS_SHORT];
    int isFRU;
    unsigned char mfgDate[ENTPHYS_DATE];
    char uris[ENTPHYS_TEXT];
} entmibphys_t;

// The logical row's values, kept between loads.
typedef struct _entmiblog {
    char entLogicalDescr[ENTLOG_TEXT];
    oid entLogicalType[ENTLOG_TYPE_LEN];
    char entLogicalCommunity[ENTLOG_TEXT];
    char entLogicalTAddress[ENTLOG_TEXT];
    oid entLogicalTDomain[ENTLOG_TDOMAIN_LEN];
    char entLogicalContextEngineID[ENTLOG_TEXT];
    char entLogicalContextName[ENTLOG_TEXT];
    int snmpEnabled;
} entmiblog_t;

// Where the logical data comes from and when it was last parsed.
typedef struct _EntLogSource {
    const char *data;    // the entity set
    const char *done;    // its done file
    const char *config;  // the host agent's configuration file
    entmiblog_t log;
    time_t timeToPoll;     // earliest next parse
    time_t prevTimeStamp;  // configuration file's time at the last parse that found it changed
    struct stat vmwSnmpStat;
} EntLogSource;

extern const oid entity_mib2_oid[ENTLOG_TYPE_LEN];
extern const oid entity_udp_ipv4_domain[ENTLOG_TDOMAIN_LEN];
extern const oid entity_udp_ipv6_domain[ENTLOG_TDOMAIN_LEN];

// Copies a text into a row's column and sets its length.
void entity_set_text(char *dst, int *len, const char *src, size_t size);

// Zeroes the copies and takes the first type 1 and type 0 records.
void netsnmp_arch_entityPhysical_init(void);
// Fills the physical values from the copies.
void get_entphysdata(void);
// The cache loader: inserts the one row. The insertion's result; -1 when
// no row can be allocated.
int netsnmp_arch_entityPhysical_container_load(netsnmp_container *container);
// The physical values as the last get_entphysdata left them.
const entmibphys_t *entity_physical_values(void);
// The 8 DateAndTime bytes of an SMBIOS release date "MM/DD/YYYY"; all
// zero (ENTITY-MIB's unknown date) for any other form.
void entity_mfg_date(const char *release, unsigned char out[ENTPHYS_DATE]);

// Clears the kept logical data and the configuration file's status.
void netsnmp_arch_entityLogical_init(void);
// Parses the entity set into the kept data when due.
void get_entlogdata(void);
// The same for a given source at time now.
void entity_log_refresh(EntLogSource *src, time_t now);
// The parse itself, over the entity set's text (src's files are removed
// after a good parse, as by the refresh).
void entity_log_parse(FILE *fp, EntLogSource *src);
// The cache loader: 0 with the table empty while the host agent is
// disabled; the insertion's result otherwise; -1 when no row can be
// allocated.
int netsnmp_arch_entityLogical_container_load(netsnmp_container *container);
// 0 when the done file exists, 1 otherwise.
int ENTdone_wait(void);

#endif
