// entPhysicalTable (ENTITY-MIB, 1.3.6.1.2.1.47.1.1.1): one row for the
// server itself, from the SMBIOS system and BIOS records.
#ifndef TLX_ENTITYMIB_ENTITYPHYSICAL_H
#define TLX_ENTITYMIB_ENTITYPHYSICAL_H

#include "tlxd/mibutil.h"

// Room in bytes for the row's text members. ENTPHYS_DATE matches the 8-octet form of SNMP's
// DateAndTime, the one without a time zone, while the date member itself is declared with
// ENTPHYS_SHORT and so has room to spare.
#define ENTPHYS_TEXT 256
#define ENTPHYS_SHORT 32
#define ENTPHYS_DATE 8

typedef struct entityPhysical_entry_s {
    // Stays the first member: net-snmp's containers treat a row pointer as a pointer to its
    // netsnmp_index when they sort and look up rows.
    netsnmp_index oid_index;
    // A netsnmp_index holds just a length and a pointer, so the index value needs storage that
    // lives as long as the row; this member gives it.
    oid entPhysicalIndex;
    char entPhysicalDescr[ENTPHYS_TEXT];
    int entPhysicalDescr_len;
    oid entPhysicalVendorType[2];
    // Unlike the text lengths, this needs multiplying by sizeof(oid) where net-snmp wants a length
    // in bytes.
    int entPhysicalVendorType_len;  // sub-identifiers
    int entPhysicalContainedIn;
    int entPhysicalClass;
    int entPhysicalParentRelPos;
    char entPhysicalName[ENTPHYS_TEXT];
    int entPhysicalName_len;
    char entPhysicalHWRev[ENTPHYS_TEXT];
    int entPhysicalHWRev_len;
    char entPhysicalFWRev[ENTPHYS_TEXT];
    int entPhysicalFWRev_len;
    char entPhysicalSWRev[ENTPHYS_TEXT];
    int entPhysicalSWRev_len;
    char entPhysicalSerialNum[ENTPHYS_SHORT];
    int entPhysicalSerialNum_len;
    char entPhysicalMfgName[ENTPHYS_TEXT];
    int entPhysicalMfgName_len;
    char entPhysicalModelName[ENTPHYS_TEXT];
    int entPhysicalModelName_len;
    char entPhysicalAlias[ENTPHYS_SHORT];
    int entPhysicalAlias_len;
    char entPhysicalAssetID[ENTPHYS_SHORT];
    int entPhysicalAssetID_len;
    int entPhysicalIsFRU;
    char entPhysicalMfgDate[ENTPHYS_SHORT];
    int entPhysicalMfgDate_len;
    char entPhysicalUris[ENTPHYS_TEXT];
    int entPhysicalUris_len;
    int valid;
} entityPhysical_entry;

extern TlxMibTable entityPhysicalTable;

// Takes the SMBIOS copies and registers the table.
void init_entityPhysical(void);
void initialize_table_entityPhysical(void);
Netsnmp_Node_Handler entityPhysical_handler;
// A zeroed row with its index; NULL when memory is short.
entityPhysical_entry *entityPhysical_createEntry(netsnmp_container *container, oid index);
void entityPhysical_removeEntry(netsnmp_container *container, entityPhysical_entry *entry);
void entityPhysical_freeEntry(entityPhysical_entry *entry);
// Has the shape of a container callback, row first and context second, so it can be handed to a
// walk over all rows.
void entityPhysical_freeEntry_cb(void *entry, void *context);

#endif
