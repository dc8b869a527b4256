// The host controller table's loader over the port records.
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "common/pci.h"
#include "tlxd/tlxd.h"
#include "tvxFca/data_access/fca_vmware.h"
#include "tvxFca/tvxFcaHostCntlrTable.h"
#include "tvxFca/tvxFibreArray.h"

namespace {

// The copy is cut to N - 1 characters and the length is measured on the stored copy, so it stays
// below N even when the text was longer.
template <size_t N> void set_text(char (&column)[N], size_t *len, const char *text)
{
    snprintf(column, N, "%s", text);
    *len = strlen(column);
}

// A world wide name column: its first 16 characters, length always 16.
template <size_t N, size_t M> void set_wwn(char (&column)[N], size_t *len, const char (&text)[M])
{
    static_assert(N == 16 && M >= 16, "wwn column");
    // The name fills the column with no room for a terminator, so readers must go by the length or
    // limit the read to 16.
    memcpy(column, text, N);
    *len = N;
}

// Gives null when the container has no row for the index, which the load takes as a port seen for
// the first time. The key borrows the address of the parameter and serves for this lookup alone.
tvxFcaHostCntlrTable_entry *row_of(netsnmp_container *container, oid index)
{
    netsnmp_index key;
    key.oids = &index;
    key.len = 1;
    return static_cast<tvxFcaHostCntlrTable_entry *>(CONTAINER_FIND(container, &key));
}

void fill_row(tvxFcaHostCntlrTable_entry *row, PFCHBA_ADAPTER rec)
{
    char text[256];
    // Cleared before the model lookup gets its address, so a value from an earlier load cannot
    // remain if the lookup leaves it untouched.
    rec->fcoe = 0;
    char model[128];
    row->tvxFcaHostCntlrModel = getFcaHostCntlrModel(rec->subSystemID, model, &rec->fcoe);
    snprintf(rec->modelDescription, sizeof(rec->modelDescription), "%s", model);
    row->tvxFcaHostCntlrSlot = static_cast<long>(rec->slotnum);
    snprintf(text, sizeof(text), "Slot %d", static_cast<int>(rec->slotnum));
    set_text(row->tvxFcaHostCntlrHwLocation, &row->tvxFcaHostCntlrHwLocation_len, text);
    // With domain 0, bus 0x3b and devFuncID 0x09 the device is 0x09 >> 3 = 1 and the function 0x09
    // & 7 = 1, giving "0000:3b:01.1".
    snprintf(text, sizeof(text), "%04x:%02x:%02x.%1x", rec->domainID, rec->busID, rec->devFuncID >> 3,
             rec->devFuncID & 7);
    set_text(row->tvxFcaHostCntlrPciLocation, &row->tvxFcaHostCntlrPciLocation_len, text);
    set_text(row->tvxFcaHostCntlrSerialNumber, &row->tvxFcaHostCntlrSerialNumber_len, rec->serialNumber);
    set_text(row->tvxFcaHostCntlrFirmwareVersion, &row->tvxFcaHostCntlrFirmwareVersion_len, rec->firmwareVersion);
    set_text(row->tvxFcaHostCntlrOptionRomVersion, &row->tvxFcaHostCntlrOptionRomVersion_len,
             rec->optionROMVersion);
    set_wwn(row->tvxFcaHostCntlrWorldWideName, &row->tvxFcaHostCntlrWorldWideName_len, rec->nodeWWNstr);
    set_wwn(row->tvxFcaHostCntlrWorldWidePortName, &row->tvxFcaHostCntlrWorldWidePortName_len,
            rec->port.portWWNstr);
}

}  // namespace

int netsnmp_arch_fcahc_container_load(netsnmp_container *container)
{
    FcaCondition = 2;
    if (lock_fca_mutex() != 0)
        return -1;
    // Before delayTime the load ends with the rows untouched. The first load at or after it moves
    // libDelay to 2, so later loads skip this branch and the libraries are not loaded again from
    // here.
    if (libDelay == 1) {
        if (time(nullptr) < delayTime) {
            unlock_fca_mutex();
            return -1;
        }
        libDelay = 2;
        tvxFca_init_entries();
    }
    updateFcHbaTable();
    // The done file is removed on this exit too, so the collector can write its next set even when
    // there are no records.
    if (pFChbaTable == nullptr) {
        remove(fca_files()->done);
        unlock_fca_mutex();
        return -1;
    }
    // The collector's lines, read once for all ports.
    std::vector<fca_os_link> links;
    bool have_links = fca_read_os_links_of_set(&links) != 0;
    int rc = 0;
    for (int p = 0; p < NumFcaEntries; p++) {
        PFCHBA_ADAPTER rec = &pFChbaTable[p];
        // Record 0 becomes row 1, so a row keeps describing the same port just as long as the
        // record order holds.
        oid index = static_cast<oid>(p + 1);
        tvxFcaHostCntlrTable_entry *row = row_of(container, index);
        bool fresh = row == nullptr;
        if (fresh) {
            row = tvxFcaHostCntlrTable_createEntry(container, index);
            if (row == nullptr)
                continue;
        }
        fill_row(row, rec);
        char portname[17];
        // The column has no terminator, so the precision stops the read at 16 characters.
        snprintf(portname, sizeof(portname), "%.16s", row->tvxFcaHostCntlrWorldWidePortName);
        if (have_links)
            fca_apply_os_link(rec, portname, links);
        // The at-boot rule must see the state already corrected by the link lines, and the status
        // is decoded after both.
        fca_boot_state(rec);
        printFcHbaData(rec);
        long status = decodeFcHostStatus(rec->port.portState);
        int condition = updateFcaHostCondition(static_cast<int>(status));
        row->tvxFcaHostCntlrStatus = status;
        row->tvxFcaHostCntlrCondition = condition;
        row->tvxFcaHostCntlrOverallCondition = condition;
        if (fresh) {
            // A new row starts with its own status as the old one, so first sight of a port sends
            // no trap.
            row->oldStatus = status;
            rc = tlxmib_insert_row(container, row, tvxFcaHostCntlrTable_freeEntry_cb);
        } else {
            // The trap reads its values from the row, so the status and condition columns are
            // written before this point.
            if (row->oldStatus != status)
                SendFcaTrap(FCA_PORT_TRAP, row, condition);
            row->oldStatus = status;
        }
        // The highest condition wins: ports with 2, 3 and 2 leave 3.
        if (condition > FcaCondition)
            FcaCondition = condition;
    }
    tlx_fca_startup = 0;
    tvxHostMibHealthStatusArray[TVXFCA_HEALTH_BYTE] = static_cast<unsigned char>(FcaCondition);
    tvxHostMibStatusArray[TVXFCA_STATUS_ENTRY].cond = static_cast<unsigned char>(FcaCondition);
    // The collector writes its next Fibre Channel set once this is gone.
    remove(fca_files()->done);
    unlock_fca_mutex();
    return rc;
}
