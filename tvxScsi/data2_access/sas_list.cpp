// The SAS model: module start and stop, and one refresh of every controller
// from storelib's replies (controller, enclosures, drives, drives not seen,
// overall condition). Counts and lengths in the replies are checked against
// the buffers that hold them.
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "common/pci.h"
#include "common/tlx_ids.h"
#include "common/util.h"
#include "tvxScsi/data2_access/storelibApi.h"

// Despite the name, pHead is one array of count controllers, indexed by controller number; only
// the enclosures and drives below each controller are linked lists.
SAS_HEAD gSasList = {0, nullptr};
SL_CTRL_LIST_T gSasCtrlList;
int NumSasHost = 0;
// Set once storelib has started, so a failed start can be tried again by the next
// initialize_SasList.
int sasInitialized = 0;
// Is 1 from the start of storelib until the drive loader's first full pass, which uses it to
// choose the old status of new drives.
int sas_first_run_from_boot = 0;
pthread_mutex_t sasMutex;

namespace {

pthread_mutexattr_t sasMutexAttr;
// Lets initialize_SasList run again without initialising a live mutex, and uninitialize_Sas
// without destroying one that was never made.
bool mutex_made = false;

const int kPciMassStorage = 1;
// Bytes asked for in the first enclosure call, which is made for totalSize and count alone.
const U32 kEnclListHead = 40;
// Far above any controller's list; a larger total is taken as garbage.
const U32 kEnclListMax = 1u << 20;
// Bytes in front of the identifiers: the least a record can measure, and where its identifiers
// start.
const size_t kEnclRecordHead = offsetof(MR_ENCL_INFO_EXT, pdIdList);

#define COPY_TEXT(dst, src) tlx_copy_text(dst, sizeof(dst), src, sizeof(src))

// INQUIRY text of n bytes at from, cleaned, into dst (at most n characters).
void inquiry_text(char *dst, size_t dstsize, const U8 *from, int n)
{
    // n must not exceed 64; the callers pass 16, 4 and 32. The zero fill leaves a terminator
    // behind the copied bytes, which INQUIRY fields do not carry themselves.
    char text[64];
    memset(text, 0, sizeof(text));
    memcpy(text, from, static_cast<size_t>(n));
    cleanStr1(text, n);
    tlx_copy_text(dst, dstsize, text, static_cast<size_t>(n));
}

U8 raised(U8 overall, U8 condition)
{
    // A higher number is a worse condition, so the overall value can only climb: 2 and 4 give 4, 4
    // and 3 stay 4.
    return condition > overall ? condition : overall;
}

void format_address(uint64_t address, char *buffer)
{
    // The low half goes first in the call though it is printed last. The buffer needs 17 bytes.
    FormatSASAddr(static_cast<U32>(address), static_cast<U32>(address >> 32), buffer);
}

// Capacity in megabytes: the IDEMA formula solved for decimal gigabytes. A
// block size of 0 or a result outside 32 bits is no capacity the drive has.
U32 drive_size_mb(uint64_t raw, U16 block)
{
    if (block == 0)
        return 0;
    double b = block;
    // With 512-byte blocks the constants become 97696368 and 1953504. A drive of 1953525168 blocks
    // gives 1855828800 / 1953504 = 950, plus 50 is 1000 GB, or 1000000 MB.
    double mb = ((static_cast<double>(raw) - 50020540416.0 / b) / (1000194048.0 / b) + 50.0) * 1000.0;
    // Very small block counts turn negative: 0 blocks of 512 bytes give about -10.8.
    if (!(mb > 0.0))
        return 0;
    // Converting a double outside the range of U32 is undefined, so the value is capped first.
    if (mb >= 4294967295.0)
        return 0xFFFFFFFFu;
    return static_cast<U32>(mb);
}

// ---- controller

void GetHBAInfo(SASHBA *h, int i)
{
    MR_CTRL_INFO ci;
    MR_DRV_DRIVER_VERSION dv;
    MR_DRV_PCI_INFORMATION pci;
    GetCtrlInfoFunc(&ci, i);
    GetDriverVersion(&dv, i);
    GetPCIInfo(&pci, i);

    // Every refresh starts again from 2; overall_condition can only raise the value, so without
    // this a past fault would stay for good.
    h->Status = h->Condition = h->OverallCondition = 2;
    h->Index = static_cast<U32>(i);
    h->busNumber = pci.busNumber;
    h->deviceNumber = pci.deviceNumber;
    h->functionNumber = pci.functionNumber;
    int slot = 0;
    getPCISlotNum(static_cast<int>(h->busNumber), h->deviceNumber, h->functionNumber, &slot);
    h->Slot = static_cast<U8>(slot);
    // Without a known slot the location stays empty rather than showing the marker as a slot
    // number.
    if (h->Slot == SAS_NO_SLOT)
        h->HWLocation[0] = '\0';
    else
        snprintf(h->HWLocation, sizeof(h->HWLocation), "Slot %d", h->Slot);
    COPY_TEXT(h->driverName, dv.driverName);
    COPY_TEXT(h->driverVersion, dv.driverVersion);
    COPY_TEXT(h->serialNo, ci.serialNo);
    COPY_TEXT(h->productName, ci.productName);
    COPY_TEXT(h->FWpackageVersion, ci.packageVersion);
    COPY_TEXT(h->BiosVersion, ci.imageComponent[0].version);
    h->supportEnclEnumeration = (ci.adapterOperations & MR_ADAPTER_OPS_ENCL_ENUMERATION) != 0 ? 1 : 0;
    // Both subsystem identifiers have to match for the maker's model.
    h->Model = ci.subVendorId == TLX_PCI_VENDOR_MAKER_NEW && ci.subDevId == TLX_PCI_SUBDEVICE_SAS ? SAS_MODEL_MAKER
                                                                                                  : SAS_MODEL_OTHER;
    // UpdateSasData reads the drives only when this is not 0, and name_drives uses it as the limit
    // of its walk.
    h->driveCount = ci.pdDiskPresentCount;

    for (STORBOX *e = h->pStorBox; e != nullptr; e = e->pNext)
        e->DataStatus = 0;
    // Marks each drive as not yet seen. GetDisksInfo sets the mark to 1 for those it finds, and
    // UpdatePhyDrvList acts on those still at 0.
    for (PHYDRV *d = h->pPhyDrv; d != nullptr; d = d->pNext)
        d->DataStatus = 0;
}

// ---- enclosures

// The records of a list of total bytes, each checked to lie inside it.
std::vector<const MR_ENCL_INFO_EXT *> encl_records(const unsigned char *buf, U32 total, U32 count)
{
    // The result points into buf, so it must not be used once buf is freed.
    std::vector<const MR_ENCL_INFO_EXT *> out;
    size_t off = sizeof(MR_ENCL_LIST_EXT);
    for (U32 n = 0; n < count; ++n) {
        // The fixed part must fit before sizeOfThisEnclInfo may be read at all.
        if (off + kEnclRecordHead > total)
            break;
        const MR_ENCL_INFO_EXT *rec = reinterpret_cast<const MR_ENCL_INFO_EXT *>(buf + off);
        // The lower bound makes each step move forward; the upper one keeps the whole record
        // inside the buffer. total - off cannot wrap, because the check above has shown off to be
        // below total.
        if (rec->sizeOfThisEnclInfo < kEnclRecordHead || rec->sizeOfThisEnclInfo > total - off)
            break;
        out.push_back(rec);
        off += rec->sizeOfThisEnclInfo;
    }
    return out;
}

bool set_slot_count(STORBOX *e, U32 slots)
{
    // One entry more than the slot count, because the list is indexed by slot number and numbering
    // may start at 1: offset 1 with 8 slots uses entries 1 to 8. If realloc fails, the old list
    // and count stay in force.
    U16 *ids = static_cast<U16 *>(realloc(e->pdIdList, (static_cast<size_t>(slots) + 1) * sizeof(U16)));
    if (ids == nullptr)
        return false;
    e->pdIdList = ids;
    e->slotCount = slots;
    for (U32 s = 0; s <= slots; ++s)
        e->pdIdList[s] = SAS_EMPTY_SLOT;
    return true;
}

void free_boxes(SASHBA *h)
{
    // Advances the head before freeing, so the list ends empty and the controller can be filled
    // again.
    while (h->pStorBox != nullptr) {
        STORBOX *e = h->pStorBox;
        h->pStorBox = e->pNext;
        free(e->pdIdList);
        free(e);
    }
}

void fill_box(STORBOX *e, const MR_ENCL_INFO_EXT *rec, const MR_SAS_CONNECTORS *conn, const SASHBA *h, int i)
{
    // These fields are renewed on every refresh, while index, type, device identifier and slot
    // offset are set by GetStorBoxInfo on the first pass.
    e->pdCount = rec->pdCount;
    e->enclConnectorIndex = rec->enclConnectorIndex;
    e->Position.Index = h->Index;
    e->Position.PhyId = rec->enclConnectorIndex;
    // The count is a reply's own claim, so it is held to the array's size before the connector
    // index is tested against it.
    U32 connectors = conn->count < MR_MAX_CONNECTORS ? conn->count : MR_MAX_CONNECTORS;
    if (rec->enclConnectorIndex < connectors)
        COPY_TEXT(e->portName, conn->connectors[rec->enclConnectorIndex].name);
    else
        e->portName[0] = '\0';
    // With a slotCount of 0xFFFFFFFF the condition s <= slotCount would hold for every U32 and the
    // loop would not end.
    if (e->slotCount != 0xFFFFFFFFu && e->pdIdList != nullptr) {
        // Only the identifiers that the record really carries.
        size_t held = (rec->sizeOfThisEnclInfo - kEnclRecordHead) / sizeof(U16);
        const unsigned char *ids = reinterpret_cast<const unsigned char *>(rec) + kEnclRecordHead;
        for (U32 s = 0; s <= e->slotCount; ++s) {
            U16 id = SAS_EMPTY_SLOT;
            if (s < held)
                memcpy(&id, ids + s * sizeof(U16), sizeof(id));
            e->pdIdList[s] = id;
        }
    }
    // A type 2 enclosure appears in the drive list under its own device identifier, and that entry
    // supplies its SAS address. Other types keep the zeroed address, and name_enclosures passes
    // them over.
    if (e->type == 2) {
        MR_PD_LIST *pl = static_cast<MR_PD_LIST *>(calloc(1, sizeof(MR_PD_LIST)));
        if (pl != nullptr && GetPDListFunc(pl, sizeof(*pl), i) == SL_SUCCESS) {
            U32 n = pl->count < MR_MAX_PD ? pl->count : MR_MAX_PD;
            for (U32 k = 0; k < n; ++k) {
                if (pl->addr[k].deviceId == e->deviceId) {
                    format_address(pl->addr[k].sasAddr[0], e->sasAddress);
                    break;
                }
            }
        }
        free(pl);
    }
}

void GetStorBoxInfo(SASHBA *h, int i)
{
    // The list is read in two calls: a short one to learn its full size, then one into a buffer of
    // that size. Any failure on the way leaves the boxes from the last refresh in place.
    unsigned char head[kEnclListHead];
    const MR_ENCL_LIST_EXT *first = reinterpret_cast<const MR_ENCL_LIST_EXT *>(head);
    if (GetEnclListExt(reinterpret_cast<MR_ENCL_LIST_EXT *>(head), i, sizeof(head)) != SL_SUCCESS)
        return;
    U32 total = first->totalSize;
    U32 count = first->count;
    // total becomes an allocation size and the limit for encl_records, so it is bounded on both
    // sides before use.
    if (count == 0 || total < sizeof(MR_ENCL_LIST_EXT) || total > kEnclListMax)
        return;

    unsigned char *buf = static_cast<unsigned char *>(calloc(1, total));
    if (buf == nullptr)
        return;
    MR_SAS_CONNECTORS conn;
    if (GetEnclListExt(reinterpret_cast<MR_ENCL_LIST_EXT *>(buf), i, total) != SL_SUCCESS) {
        free(buf);
        return;
    }
    GetSASConnectorFunc(&conn, i);
    // The records refer to buf, which is why it is freed only after the last fill_box.
    std::vector<const MR_ENCL_INFO_EXT *> records = encl_records(buf, total, count);

    if (h->pStorBox == nullptr) {
        // Appending through the tail pointer keeps the boxes in the order of the records, which
        // the matching by position below depends on.
        STORBOX **tail = &h->pStorBox;
        for (const MR_ENCL_INFO_EXT *rec : records) {
            STORBOX *e = static_cast<STORBOX *>(calloc(1, sizeof(STORBOX)));
            if (e == nullptr)
                continue;
            if (!set_slot_count(e, rec->slotCount)) {
                free(e);
                continue;
            }
            *tail = e;
            tail = &e->pNext;
        }
        // Without a single box boxCount stays 0, so the next refresh tries to build the list
        // again.
        if (h->pStorBox == nullptr) {
            free(buf);
            return;
        }
    }

    for (size_t n = 0; n < records.size(); ++n) {
        const MR_ENCL_INFO_EXT *rec = records[n];
        STORBOX *e = h->pStorBox;
        // Once boxCount is set, boxes are matched by device identifier, so a changed order in the
        // reply does no harm. On the first pass they have no identifier yet and are matched by
        // position: record n goes to the box n links down the list.
        if (h->boxCount != 0) {
            while (e != nullptr && e->deviceId != rec->deviceId)
                e = e->pNext;
        } else {
            for (size_t k = 0; e != nullptr && k < n; ++k)
                e = e->pNext;
            if (e != nullptr) {
                e->Index = static_cast<U32>(n);
                e->type = rec->type;
                e->deviceId = rec->deviceId;
                e->slotOffset = rec->slotOffset;
                // A box skipped for want of memory moves the later ones up one record, so the slot
                // list may have been sized for a different record.
                if (e->slotCount != rec->slotCount && !set_slot_count(e, rec->slotCount))
                    e = nullptr;
            }
        }
        if (e == nullptr)
            break;
        fill_box(e, rec, &conn, h, i);
    }
    free(buf);
    // Set once, which ends matching by position. It counts records and can exceed the boxes made;
    // name_enclosures lowers it to the length of the list.
    if (h->boxCount == 0)
        h->boxCount = static_cast<U32>(records.size());
}

// ---- drives

void UpdatePhyDrvData(PHYDRV *d, const STORBOX *e, const MR_PD_ADDRESS *p, int i)
{
    MR_PD_INFO pi;
    GetPDInfo(&pi, p->deviceId, i);

    d->HbaIndex = static_cast<U32>(i);
    d->deviceId = p->deviceId;
    d->enclDeviceId = p->enclDeviceId;
    d->slotNumber = p->slotNumber;
    // The port name comes from the enclosure, so fill_box has to run before the drives are read.
    COPY_TEXT(d->portName, e->portName);
    d->boxNumber = pi.boxNumber;
    // Port name "P1", box 1 and slot 4 give "P1 Box 1 Bay 4". load_Disk_Data later derives the
    // row's placement from this text.
    snprintf(d->drvLocationStr, sizeof(d->drvLocationStr), "%s Box %d Bay %d", d->portName, d->boxNumber,
             d->slotNumber);
    format_address(p->sasAddr[0], d->sasAddress);
    // Without a reading the last known temperature stays; a new drive has 0.
    if (pi.temperature != MR_PD_TEMPERATURE_NONE)
        d->currTemperature = pi.temperature;
    // Standard INQUIRY data holds the product name at byte 16 and the revision at byte 32. The
    // sizes 17, 5 and 33 are the field lengths plus a terminator.
    inquiry_text(d->model, 17, pi.inquiryData + 16, 16);
    inquiry_text(d->fwrev, 5, pi.inquiryData + 32, 4);
    inquiry_text(d->serialnum, 33, pi.inquiryData + 36, 32);
    // Keeps the top four of sixteen bits: 0x3000 gives 3, the type that measure queries as SATA.
    d->driveType = static_cast<U8>((pi.ddfType >> 12) & 0xF);
    d->driveSize = drive_size_mb(pi.rawSize, pi.userDataBlockSize);
    if (pi.mediaType != 0) {
        // The media type decides in measure whether wear and hours are asked for: 3 is treated as
        // solid state.
        d->mediaType = 3;
        d->RotationalSpeed = 5;
    } else {
        d->mediaType = 2;
        d->RotationalSpeed = 1;
    }
    d->MemberLogDrv = GetLDOfPD(i, p->deviceId) <= 0 ? PD_NO_LOGICAL_DRIVE : PD_MEMBER;
    // Tested after the logical drive lookup, so that a spare is reported as a spare whatever the
    // lookup said.
    if ((pi.properties & (MR_PD_PROP_COMMISSIONED_SPARE | MR_PD_PROP_EMERGENCY_SPARE)) != 0)
        d->MemberLogDrv = PD_SPARE;
    // Defaults, set anew by each refresh. What measure reads from the drive goes to the table row,
    // not into these fields.
    d->HotPlug = 2;
    d->UsedReallocs = 0;
    d->SSDWearStatus = 1;
    d->PowerOnHours = PD_UNKNOWN_U32;
    d->SSDPercentEnduranceUsed = PD_UNKNOWN_U32;
    d->SSDEstHoursRemaining = PD_UNKNOWN_U32;
    d->AuthenticationStatus = 1;
    d->KeelbayAppFWVersion = 0;
    d->KeelbayBootldrFwVersion = 0;
    // The status is worked out from nothing each time, so a drive that was marked missing recovers
    // as soon as it is seen again. A missing model takes precedence over a missing size.
    d->Status = PD_STATUS_OK;
    if (d->model[0] == '\0')
        d->Status = PD_STATUS_NO_MODEL;
    else if (d->driveSize == 0)
        d->Status = PD_STATUS_NO_SIZE;
    // The condition follows from the status and so has to be computed after it.
    SetPhyDrvCondition(d);
}

void GetDisksInfo(SASHBA *h, int i)
{
    MR_PD_LIST *pl = static_cast<MR_PD_LIST *>(calloc(1, sizeof(MR_PD_LIST)));
    if (pl == nullptr)
        return;
    if (GetPDListFunc(pl, sizeof(*pl), i) != SL_SUCCESS) {
        free(pl);
        return;
    }
    for (STORBOX *e = h->pStorBox; e != nullptr; e = e->pNext) {
        if (e->pdCount == 0 || e->pdIdList == nullptr || e->slotCount == 0xFFFFFFFFu)
            continue;
        // s is a slot number, not a count: offset 1 with 8 slots runs from 1 to 8.
        for (U32 s = e->slotOffset; s < e->slotOffset + e->slotCount; ++s) {
            // The identifiers are kept by slot number up to slotCount.
            U16 id = s <= e->slotCount ? e->pdIdList[s] : SAS_EMPTY_SLOT;
            if (id == SAS_EMPTY_SLOT)
                continue;
            int p = FindPdinList(pl, e->deviceId, id);
            if (p < 0)
                continue;
            const MR_PD_ADDRESS *entry = &pl->addr[p];
            // A drive already known keeps its record, and with it the index, the old status and
            // the device name, across refreshes.
            PHYDRV *d = FindPhyDrvBySlot(h, entry->enclDeviceId, entry->deviceId);
            if (d == nullptr) {
                d = static_cast<PHYDRV *>(calloc(1, sizeof(PHYDRV)));
                if (d == nullptr)
                    continue;
                // Removing a drive does not lower NextIndex, so its index is not handed to the
                // next drive and table rows do not change their meaning.
                d->Index = ++h->NextIndex;
                d->Status = d->Condition = 2;
                d->Position.Index = e->enclConnectorIndex;
                d->Position.PhyId = s;
                h->pPhyDrv = InsertPhyDrv(h->pPhyDrv, d);
            }
            UpdatePhyDrvData(d, e, entry, i);
            // Marks the drive as seen, so UpdatePhyDrvList leaves it alone.
            d->DataStatus = 1;
        }
    }
    free(pl);
}

// A drive not seen: missing now, or dropped when it was missing already and
// belongs to no logical drive.
void TestAndRemoveDrive(SASHBA *h, PHYDRV *d)
{
    // Each status has a counterpart for a missing drive: 2 to 5 become 6 to 9, 10 becomes 11, 12
    // becomes 13. A drive at 2 thus turns 6 on the first refresh without it, and on the second it
    // is dropped if it has no logical drive.
    switch (d->Status) {
    case 2:
    case 3:
    case 4:
    case 5:
        d->Status = static_cast<U8>(d->Status + 4);
        break;
    case 10:
    case 12:
        d->Status = static_cast<U8>(d->Status + 1);
        break;
    // These two have no missing counterpart and stay as they are.
    case 0:
    case 1:
        break;
    default:
        // The drive is freed only after it was unlinked. One that belongs to a logical drive, or
        // is a spare, stays listed with its missing status.
        if (d->MemberLogDrv == PD_NO_LOGICAL_DRIVE && RemovePhyDrv(&h->pPhyDrv, d) != nullptr)
            free(d);
        return;
    }
    SetPhyDrvCondition(d);
    d->DataStatus = 1;
}

void UpdatePhyDrvList(SASHBA *h)
{
    for (PHYDRV *d = h->pPhyDrv, *next = nullptr; d != nullptr; d = next) {
        // Read before the call, which may free d.
        next = d->pNext;
        if (d->DataStatus == 0)
            TestAndRemoveDrive(h, d);
    }
}

void overall_condition(SASHBA *h)
{
    for (PHYDRV *d = h->pPhyDrv; d != nullptr; d = d->pNext) {
        // An unassigned drive counts with its full condition, as does one in condition 3. A spare
        // in condition 4 raises the total only to 3, and a logical drive's member in condition 4
        // does not raise it here.
        if (d->MemberLogDrv == PD_NO_LOGICAL_DRIVE || d->Condition == 3)
            h->OverallCondition = raised(h->OverallCondition, d->Condition);
        else if (d->MemberLogDrv == PD_SPARE)
            h->OverallCondition = raised(h->OverallCondition, d->Condition == 4 ? 3 : d->Condition);
    }
}

bool is_reported_controller(const PCIDevice *p)
{
    // All four identifiers must match; the same chip under another subsystem is not counted.
    return p->vendorID == SAS_PCI_VENDOR_LSI && p->deviceID == SAS_PCI_DEVICE_MEGARAID &&
           p->subsystemVendorID == TLX_PCI_VENDOR_MAKER_NEW && p->subsystemID == TLX_PCI_SUBDEVICE_SAS;
}

int reported_controllers(void)
{
    // Failure and an empty bus both end in 0, and initialize_SasList then does not start storelib.
    int n = getPciDeviceCount(kPciMassStorage);
    PCIDevice *devices = n > 0 ? static_cast<PCIDevice *>(calloc(static_cast<size_t>(n), sizeof(PCIDevice))) : nullptr;
    int count = 0;
    if (devices == nullptr) {
        fprintf(stderr, "ERROR! Unable to get PCI Devices Table and Count from PCI func!\n");
        return 0;
    }
    if (getPciDeviceInfo(devices, n, kPciMassStorage) == 0) {
        for (int k = 0; k < n; ++k)
            count += is_reported_controller(&devices[k]) ? 1 : 0;
    }
    free(devices);
    return count;
}

}  // namespace

PHYDRV *SetPhyDrvCondition(PHYDRV *drive)
{
    // Reduces the status to the condition that the tables and traps report. Call it after each
    // change of Status, since nothing else keeps the two in step.
    switch (drive->Status) {
    case 2:
        drive->Condition = 2;
        break;
    case 3:
    case 10:
    case 12:
        drive->Condition = 3;
        break;
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 11:
    case 13:
        drive->Condition = 4;
        break;
    default:
        drive->Condition = 1;
        break;
    }
    return drive;
}

void initialize_SasList(void)
{
    // The mutex is made even where no controller exists, because the loaders lock it in any case.
    // The error-checking type makes a second lock by the same thread fail instead of hanging.
    if (!mutex_made) {
        pthread_mutexattr_init(&sasMutexAttr);
        pthread_mutexattr_settype(&sasMutexAttr, PTHREAD_MUTEX_ERRORCHECK);
        pthread_mutex_init(&sasMutex, &sasMutexAttr);
        mutex_made = true;
    }
    if (!sasInitialized && reported_controllers() > 0) {
        memset(&gSasCtrlList, 0, sizeof(gSasCtrlList));
        if (initStorLib(&gSasCtrlList) == SL_SUCCESS) {
            NumSasHost = gSasCtrlList.count;
            gSasList.count = 0;
            gSasList.pHead = nullptr;
            // Without the array NumSasHost goes back to 0, which makes the controller loader
            // report failure instead of an empty success.
            if (CreateSasLists(&gSasList, static_cast<U32>(NumSasHost)) != 0)
                NumSasHost = 0;
            sasInitialized = 1;
            sas_first_run_from_boot = 1;
        }
    }
    getSasData();
    // Puts the first periodic drive check two minutes off.
    sas_set_trap_refresh(120);
}

int uninitialize_Sas(void)
{
    // No thread may hold or wait for the mutex now: destroying a locked mutex is undefined.
    if (mutex_made) {
        pthread_mutex_destroy(&sasMutex);
        pthread_mutexattr_destroy(&sasMutexAttr);
        mutex_made = false;
    }
    for (U32 i = 0; i < gSasList.count && gSasList.pHead != nullptr; ++i) {
        SASHBA *h = &gSasList.pHead[i];
        free_boxes(h);
        while (h->pPhyDrv != nullptr) {
            PHYDRV *d = h->pPhyDrv;
            h->pPhyDrv = d->pNext;
            free(d);
        }
    }
    // The controllers are one block, so a single free follows once the lists hanging from them are
    // gone.
    free(gSasList.pHead);
    gSasList.pHead = nullptr;
    gSasList.count = 0;
    NumSasHost = 0;
    unloadDLL();
    memset(&gSasCtrlList, 0, sizeof(gSasCtrlList));
    // Allows a later initialize_SasList to start storelib again.
    sasInitialized = 0;
    return 0;
}

void UpdateSasData(SAS_HEAD *list)
{
    if (list == nullptr || list->pHead == nullptr || list->count == 0)
        return;
    // The order matters: GetHBAInfo clears the seen marks and gets the drive count, the drives are
    // looked up through the enclosures' slots, drives still unmarked are then aged, and the
    // overall condition is taken from what remains.
    for (U32 n = 0; n < list->count; ++n) {
        SASHBA *h = &list->pHead[n];
        int i = static_cast<int>(n);
        GetHBAInfo(h, i);
        GetStorBoxInfo(h, i);
        // With a count of 0 no drive gets marked, so UpdatePhyDrvList treats all that are listed
        // as gone.
        if (h->driveCount != 0)
            GetDisksInfo(h, i);
        UpdatePhyDrvList(h);
        overall_condition(h);
    }
}

SAS_HEAD *getSasList(void)
{
    return &gSasList;
}

PHYDRV *InsertPhyDrv(PHYDRV *head, PHYDRV *drive)
{
    // The list is kept in ascending order of Index. The head may change, so the caller has to
    // store the result.
    if (head == nullptr || drive->Index <= head->Index) {
        drive->pNext = head;
        return drive;
    }
    PHYDRV *p = head;
    while (p->pNext != nullptr && p->pNext->Index < drive->Index)
        p = p->pNext;
    drive->pNext = p->pNext;
    p->pNext = drive;
    return head;
}

PHYDRV *RemovePhyDrv(PHYDRV **head, PHYDRV *drive)
{
    // Walking the links instead of the drives makes the head an ordinary case. The drive is only
    // unlinked; the caller owns it afterwards, and NULL means it was not in the list.
    for (PHYDRV **link = head; *link != nullptr; link = &(*link)->pNext) {
        if (*link == drive) {
            *link = drive->pNext;
            drive->pNext = nullptr;
            return drive;
        }
    }
    return nullptr;
}

PHYDRV *FindPhyDrvBySlot(SASHBA *hba, U16 enclDeviceId, U16 deviceId)
{
    for (PHYDRV *d = hba->pPhyDrv; d != nullptr; d = d->pNext) {
        // Both identifiers are compared, and GetDisksInfo relies on this pair to recognise a drive
        // from one refresh to the next.
        if (d->enclDeviceId == enclDeviceId && d->deviceId == deviceId)
            return d;
    }
    return nullptr;
}

PHYDRV *FindPhyDrvByPosition(SASHBA *hba, U32 index, U32 phy)
{
    for (PHYDRV *d = hba->pPhyDrv; d != nullptr; d = d->pNext) {
        // The position is the enclosure's connector index and the slot number, recorded when the
        // drive was first found and not updated later.
        if (d->Position.Index == index && d->Position.PhyId == phy)
            return d;
    }
    return nullptr;
}

int FindPdinList(const MR_PD_LIST *list, U16 enclDeviceId, U16 deviceId)
{
    U32 n = list->count < MR_MAX_PD ? list->count : MR_MAX_PD;
    for (U32 k = 0; k < n; ++k) {
        const MR_PD_ADDRESS *a = &list->addr[k];
        // An entry whose two identifiers are equal is the enclosure itself, not a drive in it.
        if (a->deviceId == deviceId && a->enclDeviceId == enclDeviceId && a->deviceId != a->enclDeviceId)
            return static_cast<int>(k);
    }
    return -1;
}

void FormatSASAddr(U32 low, U32 high, char *buffer)
{
    // Sixteen digits and a terminator: high 0x50000000 and low 1 give "5000000000000001". Path
    // lookups compare this text exactly, so the leading zeros and lower case matter.
    snprintf(buffer, 17, "%08x%08x", high, low);
}

int CreateSasLists(SAS_HEAD *list, U32 n)
{
    if (list->pHead != nullptr || n == 0)
        return 0;
    // Zeroed memory is the starting state the refresh expects: empty lists, boxCount 0, and
    // NextIndex 0, so the first drive gets index 1.
    list->pHead = static_cast<SASHBA *>(calloc(n, sizeof(SASHBA)));
    if (list->pHead == nullptr)
        return -1;
    list->count = n;
    return 0;
}
