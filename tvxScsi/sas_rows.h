// What both SAS data accesses share: the done-file test, the lock around
// the loads, row lookup and text columns, the placement of a location text
// and trap 5022's variable list.
#ifndef TLX_TVXSCSI_SAS_ROWS_H
#define TLX_TVXSCSI_SAS_ROWS_H

#include <pthread.h>
#include <stddef.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "tlxd/mibutil.h"
#include "tvxScsi/tvxSasHbaTable.h"
#include "tvxScsi/tvxSasPhyDrvTable.h"

extern pthread_mutex_t sasMutex;  // defined by the build's data access

// 0 when the SAS set's done file exists, else 1.
int SASdone_wait(void);
// The lock's result: 0, or an error (EDEADLK when this process holds it).
int lock_sas_mutex(void);
void unlock_sas_mutex(void);

// Placement of a location text: 2 internal port, 3 external, else 1.
long sas_placement(const char *location);

// One SAS adapter of the host's adapter list: the PCI address of its line
// and the word that begins at its "sas.".
struct sas_adapter {
    unsigned bus, device, function;
    std::string uid;
};
// The adapter list read once: every line that holds "(", a ':' and
// "sas.", and whose text after its first ':' reads as bus:device.function
// (on release class 4 hexadecimal of at most two, two and one digits, else
// decimal), each number within its range.
std::vector<sas_adapter> sas_read_adapters(FILE *f, int release_class);

// The host's path list read once, its line ends left out.
std::vector<std::string> sas_read_path_list(FILE *f);
// The adapter a path list line names: the text from its "sas." up to a '-'
// or a blank (a path's name is adapter-target-device). Empty when the
// line holds no "sas.". It is compared whole with a controller's
// identifier: two controllers whose identifiers begin alike own different
// paths, and one without an identifier owns none.
std::string sas_path_adapter(const char *line);

// The target and device of a path list line's name (adapter-target-
// device): the target after its 4-character prefix, up to the second '-',
// at most 127 characters; the device from there up to a ':' or a blank,
// at most 255. false (both untouched) when the line has no two '-'.
bool sas_path_names(const char *line, std::string *target, std::string *device);

tvxSasHbaTable_entry *sas_hba_row(netsnmp_container *container, oid index);
tvxSasPhyDrvTable_entry *sas_drive_row(netsnmp_container *container, oid hba, oid drive);

// A text column and its length from a field of srcsize bytes.
void sas_set_text(char *dst, size_t dstsize, size_t *len, const char *src, size_t srcsize);
#define SAS_SET_TEXT(row, member, src) \
    sas_set_text(row->member, sizeof(row->member), &row->member##_len, src, sizeof(src))

// Sends trap 5022 (or trap) of a drive row, with its controller's location.
void sas_send_drive_trap(int trap, const char *hba_location, size_t hba_location_len,
                         const tvxSasPhyDrvTable_entry *row);

#endif
