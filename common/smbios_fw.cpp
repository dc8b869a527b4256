// The direct-channel agent's firmware table: one row per SMBIOS firmware
// inventory record, joined through its correlation record to the slot or
// onboard device that gives the PCI address.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/smbios.h"

namespace {

// The pointer and the count change together: either null and 0, or an array of that many rows.
// Loops below test only the count, so setting one without the other would break them.
PTLX_FW_TBL pTlxFwTable = nullptr;
int tlxFwCount = 0;

// T has to be the decoded record type that belongs to the type number, since the cast checks
// nothing. The caller frees the array.
template <typename T>
int records_of(int type, T **array)
{
    unsigned char *raw = nullptr;
    int count = 0;
    // A failure and an absent type both come back as 0 with *array untouched, so callers start
    // with a null pointer that they can still pass to free().
    if (getSmbiosRecordsByType(type, &raw, &count) != 0)
        return 0;
    *array = reinterpret_cast<T *>(raw);
    return count;
}

// Splits the packed byte: devfn 0x1A (26) gives device 26 >> 3 = 3 and function 26 & 7 = 2.
void set_address(TLX_FW_TBL *row, uint8_t bus, uint8_t devfn)
{
    row->busNumber = bus;
    row->deviceNumber = static_cast<uint8_t>(devfn >> 3);
    row->functionNumber = devfn & 7;
}

// Follows two handle links: firmware devHandle 0x00CB picks the correlation record whose own
// handle is 0x00CB, and that record's devHandle, say 0x0009, picks the slot or onboard device. The
// row must arrive zeroed, because whatever finds no match is left as it was.
void fill_row(TLX_FW_TBL *row, const ZRSMBIOS_FW_INV &fw, const ZRSMBIOS_DEVICE_COR *cor, int corCount,
              const SMBIOS_SystemSlot *slots, int slotCount, const SMBIOS_ONBOARD_DEVICES_EX_INFORMATION *onb,
              int onbCount)
{
    snprintf(row->fwPackageVerStr, sizeof(row->fwPackageVerStr), "%s", fw.fwPackageVerStr);
    for (int c = 0; c < corCount; ++c) {
        // The scan does not stop at a match, so with duplicate handles the last correlation record
        // sets the texts.
        if (cor[c].Header.wHandle != fw.devHandle)
            continue;
        snprintf(row->Name, sizeof(row->Name), "%s", cor[c].Name);
        snprintf(row->uefiLoc, sizeof(row->uefiLoc), "%s", cor[c].uefiLoc);
        bool slotted = false;
        for (int s = 0; s < slotCount; ++s) {
            if (slots[s].Header.wHandle == cor[c].devHandle) {
                set_address(row, slots[s].busNum, slots[s].devFuncNum);
                slotted = true;
            }
        }
        // A slot match takes precedence; onboard records are searched only when no slot has the
        // handle.
        if (slotted)
            continue;
        for (int o = 0; o < onbCount; ++o) {
            // Onboard records hold device and function apart, so they are packed again for
            // set_address: device 3, function 2 becomes 3 << 3 | 2 = 26.
            if (onb[o].Header.wHandle == cor[c].devHandle)
                set_address(row, onb[o].byBusNumber,
                            static_cast<uint8_t>(onb[o].byDeviceNumber << 3 | onb[o].byFunctionNumber));
        }
    }
}

}  // namespace

// Replaces the previous table, so pointers handed out by getTlxFwTable are dead after this call.
// The table stays empty unless there are firmware records, correlation records and at least one
// slot or onboard record.
void getFwTable(void)
{
    freeFwTable();
    ZRSMBIOS_FW_INV *fw = nullptr;
    int fwCount = records_of(240, &fw);
    if (fwCount == 0)
        return;
    ZRSMBIOS_DEVICE_COR *cor = nullptr;
    int corCount = records_of(203, &cor);
    SMBIOS_SystemSlot *slots = nullptr;
    int slotCount = 0;
    SMBIOS_ONBOARD_DEVICES_EX_INFORMATION *onb = nullptr;
    int onbCount = 0;
    // Slots and onboard devices are reached only through a correlation record, so without one they
    // are not decoded.
    if (corCount > 0) {
        slotCount = records_of(9, &slots);
        onbCount = records_of(41, &onb);
    }
    if (corCount > 0 && (slotCount > 0 || onbCount > 0)) {
        // Zeroed memory gives fill_row its empty texts and zero address to start from.
        pTlxFwTable = static_cast<PTLX_FW_TBL>(calloc(static_cast<size_t>(fwCount), sizeof(TLX_FW_TBL)));
        if (pTlxFwTable != nullptr) {
            tlxFwCount = fwCount;
            for (int i = 0; i < fwCount; ++i)
                fill_row(&pTlxFwTable[i], fw[i], cor, corCount, slots, slotCount, onb, onbCount);
        }
    }
    // The rows hold copies of the texts, so the decoded arrays can go; those never filled are
    // null, which free() ignores.
    free(fw);
    free(cor);
    free(slots);
    free(onb);
}

void freeFwTable(void)
{
    // Resetting both values makes a repeated call harmless, and getFwTable relies on that when it
    // starts.
    free(pTlxFwTable);
    pTlxFwTable = nullptr;
    tlxFwCount = 0;
}

// Lends the table without copying it: the caller must not free it. Either argument may be null.
void getTlxFwTable(PTLX_FW_TBL *table, int *count)
{
    if (table != nullptr)
        *table = pTlxFwTable;
    if (count != nullptr)
        *count = tlxFwCount;
}

void getFwVersionfromBios(int bus, int device, char *text)
{
    if (text == nullptr)
        return;
    for (int i = 0; i < tlxFwCount; ++i) {
        const TLX_FW_TBL &row = pTlxFwTable[i];
        // The function number is not compared, so for a multi-function device the first row in
        // firmware-record order answers.
        if (row.busNumber == (bus & 0xFF) && row.deviceNumber == (device & 0xFF)) {
            // The size is that of the row's field, because a char pointer carries none; the
            // caller's buffer must be at least as large.
            snprintf(text, sizeof(row.fwPackageVerStr), "%s", row.fwPackageVerStr);
            return;
        }
    }
}

// ------------------------------------------------------------ debug dumps

void DmiOnboardDevicesEx_Print(PSMBIOS_ONBOARD_DEVICES_EX_INFORMATION pRec, int count)
{
    // A null array or a count of 0 or less prints nothing; the other dumps use the same test.
    for (int i = 0; pRec != nullptr && i < count; ++i) {
        const SMBIOS_ONBOARD_DEVICES_EX_INFORMATION &r = pRec[i];
        printf("Onboard Devices Extended record #%d  (Type %d)\n", i, r.Header.byType);
        printf("   Handle: 0x%04x\n   Reference Designation: %s\n", r.Header.wHandle, r.byReference);
        printf("   Device Type: %u\n   Device Enabled: %u\n   Device Type Instance: %u\n", r.byDeviceType,
               r.byDevEnabled, r.byDevTypeInstance);
        printf("   Segment: %u\n   Bus: %u\n   Device: %u\n   Function: %u\n", r.wSegment, r.byBusNumber,
               r.byDeviceNumber, r.byFunctionNumber);
    }
}

void DmiDeviceCorrelation_Print(PZRSMBIOS_DEVICE_COR pRec, int count)
{
    for (int i = 0; pRec != nullptr && i < count; ++i) {
        const ZRSMBIOS_DEVICE_COR &r = pRec[i];
        printf("Device Correlation record #%d  (Type %d)\n", i, r.Header.byType);
        printf("   Handle: 0x%04x\n   Device Handle: 0x%04x\n   SMBus Handle: 0x%04x\n", r.Header.wHandle,
               r.devHandle, r.smbusHandle);
        printf("   PCI IDs: %04x:%04x %04x:%04x\n   Class: %02x:%02x\n", r.pciVendor, r.pciDevice, r.pciSubVen,
               r.pciSubDev, r.pciClass, r.pciSubClass);
        printf("   Parent Handle: 0x%04x\n   Flags: 0x%04x\n", r.parentHandle, r.flags);
        printf("   Type: %u  Location: %u  Instance: %u  Sub-instance: %u  Bay: %u  Enclosure: %u\n", r.devType,
               r.devLoc, r.devInst, r.devSubInst, r.bay, r.enc);
        printf("   UEFI Path: %s\n   UEFI Name: %s\n   Name: %s\n   UEFI Location: %s\n", r.uefiPath,
               r.uefiName, r.Name, r.uefiLoc);
        // This is map2dev; the join in fill_row goes by devHandle instead.
        printf("   Slot Handle: 0x%04x\n", r.map2dev);
    }
}

void DmiFWInventory_Print(PZRSMBIOS_FW_INV pRec, int count)
{
    for (int i = 0; pRec != nullptr && i < count; ++i) {
        const ZRSMBIOS_FW_INV &r = pRec[i];
        printf("Firmware Inventory record #%d  (Type %d)\n", i, r.Header.byType);
        printf("   Handle: 0x%04x\n   Device Handle: 0x%04x\n", r.Header.wHandle, r.devHandle);
        // The numeric version appears only in this dump; table rows carry just the text form.
        printf("   FW Package Version: 0x%08x\n", r.fwPackageVer);
        printf("   FW Package Version Str: %s\n", r.fwPackageVerStr);
    }
}

// A row whose links matched nothing shows address zeros and empty names beside its version.
void TlxFwTable_Print(PTLX_FW_TBL pRec, int count)
{
    for (int i = 0; pRec != nullptr && i < count; ++i) {
        const TLX_FW_TBL &r = pRec[i];
        printf("TLX Firmware Table Entry [%d]\n", i);
        printf("   Bus: 0x%02x  Device: 0x%02x  Function: 0x%x\n", r.busNumber, r.deviceNumber,
               r.functionNumber);
        printf("   FW Package Version Str: %s\n   Name: %s\n   UEFI Location: %s\n", r.fwPackageVerStr, r.Name,
               r.uefiLoc);
    }
}
