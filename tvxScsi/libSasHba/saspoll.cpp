// The controller list: built once by CreateSasLists, each controller's own
// data refreshed by UpdateHba at the start of its update.
#include "tvxScsi/libSasHba/sashba.h"

#include "common/pci.h"
#include "common/tlx_ids.h"

#include <stdio.h>
#include <string.h>

namespace {

// The maker's SAS boards: subsystem identifier in the upper 16 bits, PCI
// vendor identifier in the lower.
struct board_model {
    // Compared as a whole with the controller's uBoardID, so subsystem and vendor must both match.
    uint32_t board_id;
    uint8_t model;
};

// For example, subsystem 0x1234 and vendor 0xABCD give 0x1234ABCD. The vendor must fit in 16 bits,
// or it would run into the subsystem half.
constexpr uint32_t board(uint32_t subsystem, uint32_t vendor)
{
    return (subsystem << 16) | vendor;
}

// The model numbers are used in range tests elsewhere, such as 3 to 13 in new_ghost, so a row with
// a number outside that range changes the outcome there.
const board_model board_models[] = {
    {board(TLX_SAS_SUBDEVICE_M3A, TLX_PCI_VENDOR_MAKER), 3},
    {board(TLX_SAS_SUBDEVICE_M3B, TLX_PCI_VENDOR_MAKER), 3},
    {board(TLX_SAS_SUBDEVICE_M3C, TLX_PCI_VENDOR_MAKER), 3},
    {board(TLX_SAS_SUBDEVICE_M3D, TLX_PCI_VENDOR_MAKER), 3},
    {board(TLX_SAS_SUBDEVICE_M4, TLX_PCI_VENDOR_MAKER), 4},
    {board(TLX_SAS_SUBDEVICE_M5, TLX_PCI_VENDOR_MAKER), 5},
    {board(TLX_SAS_SUBDEVICE_M6, TLX_PCI_VENDOR_MAKER), 6},
    {board(TLX_SAS_SUBDEVICE_M7, TLX_PCI_VENDOR_MAKER), 7},
    {board(TLX_SAS_SUBDEVICE_M8, TLX_PCI_VENDOR_MAKER), 8},
    {board(TLX_SAS_SUBDEVICE_M9, TLX_PCI_VENDOR_MAKER_NEW), 9},
    {board(TLX_SAS_SUBDEVICE_M10, TLX_PCI_VENDOR_MAKER_NEW), 10},
    {board(TLX_SAS_SUBDEVICE_M11, TLX_PCI_VENDOR_MAKER_NEW), 11},
    {board(TLX_SAS_SUBDEVICE_M12, TLX_PCI_VENDOR_MAKER_NEW), 12},
    {board(TLX_SAS_SUBDEVICE_M13, TLX_PCI_VENDOR_MAKER_NEW), 13},
};
// Stops the build when a row is added or lost, so the count has to be changed together with the
// table.
static_assert(sizeof(board_models) / sizeof(board_models[0]) == 14, "board table");

// A fixed-size text field of the driver as a terminated string.
void copy_text(char *dst, size_t size, const char *src, size_t src_size)
{
    // A source that fills its field may lack a terminator, so the search for one stops at the
    // field's end. The destination needs at least one byte; ten characters into 8 bytes keep the
    // first 7.
    size_t n = strnlen(src, src_size);
    if (n >= size)
        n = size - 1;
    memcpy(dst, src, n);
    dst[n] = '\0';
}

// "%u.%u.%u.%u" cut to the field's size.
void version_text(char *dst, size_t size, unsigned a, unsigned b, unsigned c, unsigned d)
{
    // Four values of up to 65535 take 23 characters and a terminator, so any cut comes from the
    // destination's size and not from this buffer.
    char text[32];
    snprintf(text, sizeof(text), "%u.%u.%u.%u", a, b, c, d);
    copy_text(dst, size, text, sizeof(text));
}

}  // namespace

// Identifiers missing from the table give SAS_MODEL_UNKNOWN, so callers need no separate error
// case.
uint8_t SasBoardModel(uint32_t board_id)
{
    for (const board_model &b : board_models)
        if (b.board_id == board_id)
            return b.model;
    return SAS_MODEL_UNKNOWN;
}

int GetHBASlot(SAS_LL_HBA *hba, const CSMI_SAS_CNTLR_CONFIG_BUFFER *config)
{
    if (!hba || !config)
        return -1;
    // For other bus types the slot keeps its former value and the result is still 0.
    if (config->bIoBusType == CSMI_SAS_BUS_TYPE_PCI) {
        int slot = 0;
        getPCISlotNum(config->bBusNumber, config->bDeviceNumber, config->bFunctionNumber, &slot);
        // Cut to a byte, so -1 would become 255, the value for which UpdateHba leaves the location
        // text empty.
        hba->Data.Slot = (uint8_t)(slot & 0xff);
    }
    return 0;
}

// Result: that of GET DRIVER INFO.
int UpdateHba(SAS_LL_HBA *hba)
{
    if (!hba)
        return -1;
    TVX_SAS_HBA *d = &hba->Data;
    // Both restart at 1, so a request that fails below leaves 1 and not the previous reading.
    d->Condition = 1;
    d->Status = 1;

    void *memory = NULL;
    if (SasGetMemory(sizeof(CSMI_SAS_CNTLR_CONFIG_BUFFER), &memory) == 0) {
        CSMI_SAS_CNTLR_CONFIG_BUFFER *config = (CSMI_SAS_CNTLR_CONFIG_BUFFER *)memory;
        if (CsmiSasGetControllerConfig(hba->hHBA, config) == 0) {
            // The identity fields are replaced only after a successful answer; a controller that
            // fails to answer keeps the ones it had.
            d->boardID = config->uBoardID;
            d->Model = SasBoardModel(config->uBoardID);
            version_text(d->FirmwareVersion, sizeof(d->FirmwareVersion), config->usMajorRevision,
                         config->usMinorRevision, config->usBuildRevision,
                         config->usReleaseRevision);
            version_text(d->BIOSVersion, sizeof(d->BIOSVersion), config->usBIOSMajorRevision,
                         config->usBIOSMinorRevision, config->usBIOSBuildRevision,
                         config->usBIOSReleaseRevision);
            copy_text(d->SerialNumber, sizeof(d->SerialNumber), config->szSerialNumber,
                      sizeof(config->szSerialNumber));
            GetHBASlot(hba, config);
            d->bus = config->bBusNumber;
            d->dev = config->bDeviceNumber;
            d->func = config->bFunctionNumber;

            void *status_memory = NULL;
            if (SasGetMemory(sizeof(CSMI_SAS_CNTLR_STATUS_BUFFER), &status_memory) == 0) {
                CSMI_SAS_CNTLR_STATUS_BUFFER *status =
                    (CSMI_SAS_CNTLR_STATUS_BUFFER *)status_memory;
                // Maps the driver's 1 to 2 and 2 to 3. Any other value gives 1, the same as when
                // the request fails.
                if (CsmiSasGetControllerStatus(hba->hHBA, status) == 0)
                    d->Status = status->uStatus == 1 ? 2 : status->uStatus == 2 ? 3 : 1;
                SasFreeMemory(status);
            }
        }
        SasFreeMemory(config);
    }

    if (d->Slot == 255)
        d->HWLocation[0] = '\0';
    else
        snprintf(d->HWLocation, sizeof(d->HWLocation), "Slot %d", d->Slot);
    // Carries a bad controller status into the condition, from which UpdateSasHbaData raises the
    // overall one: status 3 gives condition 3.
    if (d->Status > d->Condition)
        d->Condition = d->Status;

    // Stays -1 if there is no memory for the driver information. Failures of the configuration or
    // status request above do not show in the result.
    int rc = -1;
    memory = NULL;
    if (SasGetMemory(sizeof(CSMI_SAS_DRIVER_INFO_BUFFER), &memory) == 0) {
        CSMI_SAS_DRIVER_INFO_BUFFER *info = (CSMI_SAS_DRIVER_INFO_BUFFER *)memory;
        rc = CsmiSasGetDriverInfo(hba->hHBA, info);
        if (rc == 0) {
            copy_text(d->driverName, sizeof(d->driverName), info->szName, sizeof(info->szName));
            copy_text(d->driverDesc, sizeof(d->driverDesc), info->szDescription,
                      sizeof(info->szDescription));
            snprintf(d->driverVersion, sizeof(d->driverVersion), "%d.%02d.%02d.%02d",
                     info->usMajorRevision, info->usMinorRevision, info->usBuildRevision,
                     info->usReleaseRevision);
        }
        SasFreeMemory(info);
    }

    // The walk marks again what it finds.
    ClearTopologyStatus(hba);
    // Reached even when the requests above failed, so the steps that follow always start from
    // cleared marks.
    ClearPhyDrvStatus(hba);
    SetTapeDrivesOffline(hba);
    return rc;
}

// Result: that of the last enumeration step or allocation.
int CreateSasHbaList(SAS_LL_HEAD *head, int expected)
{
    if (!head)
        return -1;
    SAS_LL_HBA *fresh = NULL;
    SAS_HANDLE h = NULL;
    uint32_t index = 0;
    int rc;
    // A result of 0 without a handle is the normal end of the enumeration, and the function then
    // returns 0.
    while ((rc = SasGetNextHba(NULL, &h, &index, expected)) == 0 && h) {
        // A controller already known moves from the old list to the new one with its device lists,
        // so a second enumeration does not lose what was gathered about it.
        SAS_LL_HBA *hba = RemoveHbaByIndex(&head->pHead, index);
        if (hba) {
            // The kept record has an open handle of its own, so the one just opened is surplus.
            CloseSasHandle(h);
        } else {
            void *memory = NULL;
            rc = SasGetMemory(sizeof(SAS_LL_HBA), &memory);
            if (rc != 0) {
                // No record owns the handle yet, so it must be closed here or it would leak.
                CloseSasHandle(h);
                break;
            }
            hba = (SAS_LL_HBA *)memory;
            hba->hHBA = h;
            hba->Data.Index = index;
        }
        hba->ulHbaDisableFlags = head->ulDisableFlags;
        fresh = InsertHba(fresh, hba);
        // The handle now belongs to the record, or has been closed, so the next step must not
        // start with it.
        h = NULL;
    }
    // Controllers met again have been moved out by now, so this closes and frees just the records
    // left behind, before the new list takes their place.
    FreeSasList(head);
    head->pHead = fresh;
    return rc;
}

int CreateSasLists(SAS_LL_HEAD *head, int expected)
{
    if (!head)
        return -1;
    // Filled in just while both numbers are 0, so values set earlier are kept when the lists are
    // created again.
    if (head->bCommonCodeMajorVersion == 0 && head->bCommonCodeMinorVersion == 0) {
        head->bCommonCodeMajorVersion = SAS_LIB_MAJOR;
        head->bCommonCodeMinorVersion = SAS_LIB_MINOR;
        head->bCommonCodePassNumber = SAS_LIB_PASS;
    }
    return CreateSasHbaList(head, expected);
}
