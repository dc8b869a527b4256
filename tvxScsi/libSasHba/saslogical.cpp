// Logical drives from the controller's RAID configuration, the host's
// SCSI generic nodes of logical and physical drives, and the update entry
// points that run one controller's refresh and all of them.
#include "tvxScsi/libSasHba/sashba.h"
#include "tvxScsi/libSasHba/saslist_util.h"

#include <ctype.h>
#include <fcntl.h>
#include <scsi/sg.h>
#include <stdio.h>
#include <string.h>

namespace {

// Stored where a 32-bit value has no reading, such as power-on hours of a drive known only from
// the configuration, or RebuildingDisk when no drive is rebuilding.
const uint32_t kUnknown = 0xFFFFFFFFu;
// Set 253 becomes logical drive 254, so the numbers fit in the low byte that FindLogDrv compares.
const uint32_t kMaxRaidSets = 254;  // set indexes 0 to 253
const uint32_t kMaxDrivesPerSet = 255;
// Also the smallest buffer CreateSasLogDrvList asks for, so clearing this many bytes stays inside
// it even when the controller reports very few drives per set.
const uint32_t kRaidClear = 192;  // header and the first drive entry
// Nodes /dev/sg0 to /dev/sg255 are tried one by one, so a gap in the numbering does not end the
// search.
const int kSgNodes = 256;

// An address of zeros counts as no address, which sends FindPhyDrvByConfig to the serial number
// instead.
bool address_zero(const uint8_t *a)
{
    static const uint8_t zero[8] = {0};
    return memcmp(a, zero, 8) == 0;
}

// Up to 16 characters of a serial number without its blanks, upper case.
void serial_key(char *out, const char *serial, size_t size)
{
    // Counts kept characters apart from read ones, so blanks do not use up the 16. The output
    // needs 17 bytes; " ab 12c" becomes "AB12C".
    size_t n = 0;
    for (size_t i = 0; i < size && serial[i] && n < 16; i++)
        if (serial[i] != ' ')
            out[n++] = (char)toupper((unsigned char)serial[i]);
    out[n] = '\0';
}

bool in_list(const SAS_DRV_LIST &list, uint32_t index)
{
    // Bounded by the array size as well as the count, so a count that is too large cannot lead
    // past the array.
    for (uint32_t i = 0; i < list.NumEntries && i < SAS_MAX_DRV_LIST; i++)
        if (list.drives[i] == index)
            return true;
    return false;
}

// Makes a drive record from a configuration entry that matches no listed drive. The controller's
// list owns it from the moment it is inserted; null means there was no memory.
SAS_LL_PHYDRV *new_ghost(SAS_LL_HBA *hba, const CSMI_SAS_RAID_DRIVES *entry)
{
    void *memory = NULL;
    if (SasGetMemory(sizeof(SAS_LL_PHYDRV), &memory) != 0)
        return NULL;
    SAS_LL_PHYDRV *drive = (SAS_LL_PHYDRV *)memory;
    TVX_SAS_PHYSICAL *d = &drive->Data;
    d->HbaIndex = hba->Data.Index;
    // Raised before use: with NextIndex at 7 the drive gets 8, and 8 is remembered for the next
    // one.
    d->Index = ++hba->NextIndex;
    drive->bGhost = 1;
    memcpy(d->Model, entry->bModel, 40);
    memcpy(d->FWRev, entry->bFirmware, 8);
    // The source field need not be terminated, so strnlen limits the length to 40.
    RemoveLeadingBlanks(d->SerialNumber, sizeof(d->SerialNumber), (const char *)entry->bSerialNumber,
                        (uint32_t)strnlen((const char *)entry->bSerialNumber, 40));
    memcpy(drive->bSASAddress, entry->bSASAddress, 8);
    HexArrayToString(d->szSASAddress, drive->bSASAddress, 8);
    // Models 3 to 13 are the ones in SasBoardModel's table; a controller with any other model
    // gives 1.
    d->HotPlug = hba->Data.Model >= 3 && hba->Data.Model <= 13 ? 2 : 1;
    // Nothing is read from the entry for these fields, so they start at fixed values: 1 for the
    // codes and kUnknown for the figures.
    d->Placement = 1;
    d->bDrvType = 1;
    d->phyDrvMediaType = 1;
    d->phyDrvSSDWearStatus = 1;
    d->phyDrvPowerOnHours = kUnknown;
    d->phyDrvSSDPercentEnduranceUsed = kUnknown;
    d->phyDrvSSDEstHoursRemaining = kUnknown;
    d->phyDrvAuthenticationStatus = 1;
    hba->pPhyDrvHead = InsertPhyDrv(hba->pPhyDrvHead, drive);
    return drive;
}

// SG_GET_SCSI_ID of one node through the library's host calls.
bool sg_identity(int n, struct sg_scsi_id *id, char *name, size_t size)
{
    snprintf(name, size, "/dev/sg%d", n);
    // The table of host calls is obtained by passing null, and handing it straight back keeps it
    // in force.
    const SAS_OS_OPS *ops = SasSetOsOps(NULL);
    SasSetOsOps(ops);
    int fd = ops->open(name, O_RDONLY);
    if (fd < 0)
        return false;
    memset(id, 0, sizeof(*id));
    int rc = ops->ioctl(fd, SG_GET_SCSI_ID, id);
    // Closed before the result is judged, so a refused request does not leak the descriptor.
    ops->close(fd);
    return rc == 0;
}

}  // namespace

// Keeps the array ascending, which FindLowestPhy depends on when it takes drives[0] as the lowest
// member. Duplicates are kept. A full list gives -1 and stays as it was.
int InsertItemInList(SAS_DRV_LIST *list, uint32_t room, uint32_t index)
{
    // The caller can narrow the limit but not widen it past the array.
    if (room > SAS_MAX_DRV_LIST)
        room = SAS_MAX_DRV_LIST;
    if (list->NumEntries >= room)
        return -1;
    uint32_t at = list->NumEntries;
    // Larger entries move up from the end until the place is free: adding 4 to 2, 5, 9 moves 9 and
    // then 5, and puts 4 at position 1.
    while (at > 0 && list->drives[at - 1] > index) {
        list->drives[at] = list->drives[at - 1];
        at--;
    }
    list->drives[at] = index;
    list->NumEntries++;
    return 0;
}

SAS_LL_LOGDRV *InsertLogDrv(SAS_LL_LOGDRV *list, SAS_LL_LOGDRV *record)
{
    return sas_insert_by_index(list, record);
}

// Compares low bytes only, so 0x101 finds logical drive 1.
SAS_LL_LOGDRV *FindLogDrv(SAS_LL_LOGDRV *list, uint32_t number)
{
    return sas_find_first(list, [number](SAS_LL_LOGDRV *l) {
        return (l->Data.Index & 0xFF) == (number & 0xFF);
    });
}

// Unlinks without freeing; the caller owns the result and has to release it.
SAS_LL_LOGDRV *RemoveLogDrv(SAS_LL_LOGDRV **list, SAS_LL_LOGDRV *record)
{
    return sas_unlink_first(list, [record](SAS_LL_LOGDRV *l) { return l == record; });
}

SAS_LL_PHYDRV *FindPhyDrvByConfig(SAS_LL_PHYDRV *list, const CSMI_SAS_RAID_DRIVES *entry)
{
    char wanted[17];
    serial_key(wanted, (const char *)entry->bSerialNumber, sizeof(entry->bSerialNumber));
    for (; list; list = list->pNext) {
        // When both sides have an address and the drive is not of type 3, the address alone
        // decides: a mismatch rules the drive out even if its serial number is equal.
        if (list->Data.bDrvType != 3 && !address_zero(list->bSASAddress) &&
            !address_zero(entry->bSASAddress)) {
            if (memcmp(list->bSASAddress, entry->bSASAddress, 8) == 0)
                return list;
            continue;
        }
        // Reached for type 3 drives, or when either address is zero. Blanks, case and characters
        // past the sixteenth kept one do not matter, so "ab 12" equals "AB12".
        char have[17];
        serial_key(have, list->Data.SerialNumber, sizeof(list->Data.SerialNumber));
        if (strcmp(have, wanted) == 0)
            return list;
    }
    return NULL;
}

// The logical drive without a host name whose first member is lowest.
SAS_LL_LOGDRV *FindLowestPhy(SAS_LL_HBA *hba)
{
    // Candidates need an empty host name and at least one member. With first members 4, 2 and 7
    // the one starting with 2 is returned; on a tie the earlier record stays.
    SAS_LL_LOGDRV *best = NULL;
    for (SAS_LL_LOGDRV *l = hba->pLogDrvHead; l; l = l->pNext)
        if (!l->Data.OsName[0] && l->Data.DiskIds.NumEntries &&
            (!best || l->Data.DiskIds.drives[0] < best->Data.DiskIds.drives[0]))
            best = l;
    return best;
}

// The value 4 remains on drives no RAID set names, and UpdateSasHbaData counts their condition in
// full. UpdateLogDrvData replaces it with 2 for members and 3 for spares.
void ClearPhyDriveMapping(SAS_LL_HBA *hba)
{
    for (SAS_LL_PHYDRV *d = hba->pPhyDrvHead; d; d = d->pNext)
        d->Data.MemberLogDrv = 4;
}

// Names are given anew from the nodes, so an old one must not survive; FindLowestPhy also reads an
// empty name as not mapped.
void ClearLogicalDriveMapping(SAS_LL_HBA *hba)
{
    for (SAS_LL_LOGDRV *l = hba->pLogDrvHead; l; l = l->pNext)
        l->Data.OsName[0] = '\0';
}

// 0, or -1 when a drive known only from the configuration cannot be made.
int UpdateLogDrvData(SAS_LL_HBA *hba, SAS_LL_LOGDRV *logical, const CSMI_SAS_RAID_CONFIG_BUFFER *cfg,
                     uint32_t entries)
{
    TVX_SAS_LOGICAL *l = &logical->Data;
    // Indexed by the configuration's RAID type: type 5 gives 6 and type 8 gives 7, while 0, 6, 7
    // and anything past the table give 1.
    static const uint8_t levels[] = {1, 2, 3, 4, 5, 6, 1, 1, 7};
    l->RaidLevel = cfg->bRaidType < sizeof(levels) ? levels[cfg->bRaidType] : 1;
    l->RebuildingPercent = 255;
    l->Condition = 1;
    l->RebuildingDisk = kUnknown;
    l->Status = 1;
    l->Capacity = cfg->uCapacity;
    l->StripeSize = cfg->uStripeSize;
    memcpy(l->HWLocation, hba->Data.HWLocation, sizeof(l->HWLocation));
    // The member lists are rebuilt on each refresh; without clearing them, drives that left the
    // set would remain and the others would be listed twice.
    memset(&l->DiskIds, 0, sizeof(l->DiskIds));
    memset(&l->SpareIds, 0, sizeof(l->SpareIds));

    // The drive entries follow the header directly, so cfg + 1 is the first of them.
    const CSMI_SAS_RAID_DRIVES *drives = (const CSMI_SAS_RAID_DRIVES *)(cfg + 1);
    // "entries" is the number the buffer has room for: a set that claims 12 drives in a buffer for
    // 8 is read up to the eighth.
    uint32_t count = cfg->bDriveCount < entries ? cfg->bDriveCount : entries;
    SAS_LL_PHYDRV *rebuilding = NULL;
    for (uint32_t i = 0; i < count; i++) {
        const CSMI_SAS_RAID_DRIVES *e = &drives[i];
        SAS_LL_PHYDRV *drive = FindPhyDrvByConfig(hba->pPhyDrvHead, e);
        // DiskIds and SpareIds hold drive indexes, so even a drive that is not listed needs a
        // record with an index of its own.
        if (!drive && !(drive = new_ghost(hba, e)))
            return -1;
        TVX_SAS_PHYSICAL *d = &drive->Data;
        switch (e->bDriveStatus) {
        case 0: d->Status = 2; break;
        case 1: d->Status = 2; l->RebuildingDisk = d->Index; break;
        case 2: d->Status = 5; break;
        case 3: d->Status = 3; break;
        default: d->Status = 1; break;
        }
        // Remembers the first drive with status 1, while the switch leaves the last one in
        // RebuildingDisk. If drives 3 and 6 come in that order, a set with status 2 reports 3.
        if (e->bDriveStatus == 1 && !rebuilding)
            rebuilding = drive;
        // Both calls come after the switch so that they find the new Data.Status in place.
        FinishPhyDrvStatus(drive);
        SetPhyDrvCondition(drive);
        if (e->bDriveUsage == 2) {
            d->MemberLogDrv = 3;
            InsertItemInList(&l->SpareIds, SAS_MAX_DRV_LIST, d->Index);
        } else {
            // A usage other than 1 or 2 still puts the drive in DiskIds, but with mapping 4 it
            // counts in the overall condition like a drive outside the sets.
            d->MemberLogDrv = e->bDriveUsage == 1 ? 2 : 4;
            InsertItemInList(&l->DiskIds, SAS_MAX_DRV_LIST, d->Index);
        }
        // The mark that keeps the drive out of the removal loop in CreateSasLogDrvList.
        drive->Status = 1;
    }
    switch (cfg->bStatus) {
    case 0: l->Status = 2; break;
    case 1: l->Status = 3; break;
    case 2:
        l->Status = 4;
        // bInformation is read as a percentage in this status alone; in the others
        // RebuildingPercent stays at 255.
        l->RebuildingPercent = cfg->bInformation;
        if (rebuilding)
            l->RebuildingDisk = rebuilding->Data.Index;
        break;
    case 3: l->Status = 5; break;
    case 4: l->Status = 6; break;
    default: l->Status = 1; break;
    }
    // Folds the status into the 1 to 4 scale that drives and controllers use too: a rebuilding
    // set, status 4, gets condition 3, the same as status 3.
    l->Condition = l->Status == 2 ? 2 : l->Status == 3 || l->Status == 4 ? 3 : l->Status >= 5 ? 4 : 1;
    return 0;
}

// Logical drive matching a node's location data; also the bays of its
// drives. 0, or the request's result.
int FindMatchingLocation(SAS_LL_HBA *hba, uint8_t host, uint8_t path, uint8_t target, uint8_t lun,
                         CSMI_SAS_GET_LOCATION_BUFFER *buffer, uint32_t size, SAS_LL_LOGDRV **match)
{
    *match = NULL;
    // The buffer serves one request after another, so what the previous node left is wiped first.
    memset(buffer, 0, size);
    int rc = CsmiGetLocation(hba, host, path, target, lun, buffer, size);
    if (rc != 0)
        return rc;
    uint32_t count = CsmiLocationCount(buffer, size);
    // A match ends just this outer loop. The inner loops still run to their end for the matched
    // logical drive, so its other located drives get their bays as well.
    for (SAS_LL_LOGDRV *l = hba->pLogDrvHead; l && !*match; l = l->pNext) {
        for (uint32_t i = 0; i < count; i++) {
            const CSMI_SAS_LOCATION_IDENTIFIER *id = &buffer->Location[i];
            if (!(id->bLocationFlags & CSMI_SAS_LOCATE_SAS_ADDRESS_VALID))
                continue;
            for (SAS_LL_PHYDRV *d = hba->pPhyDrvHead; d; d = d->pNext) {
                // A spare is looked at for its bay but cannot by itself tie the node to the
                // logical drive.
                bool member = in_list(l->Data.DiskIds, d->Data.Index);
                if (!member && !in_list(l->Data.SpareIds, d->Data.Index))
                    continue;
                if (memcmp(d->bSASAddress, id->bSASAddress, 8) != 0)
                    continue;
                if (member)
                    *match = l;
                // The low byte of the position is masked off before the test; drives whose
                // remaining bits equal SAS_BOX_POSITION keep the bay number they have.
                if ((d->Position.Index & 0xFFFFFF00u) != SAS_BOX_POSITION &&
                    (id->bLocationFlags & CSMI_SAS_LOCATE_BAY_IDENTIFIER_VALID))
                    d->BayId = id->bBayIdentifier;
            }
        }
    }
    return 0;
}

int SasGetLogicalDriveMapping(SAS_LL_HBA *hba)
{
    uint16_t host = 0;
    int rc = SasGetHostNumber(hba->hHBA, &host);
    if (rc != 0)
        return rc;
    // Comes after the host number is known, so a failure there leaves the previous names in place.
    ClearLogicalDriveMapping(hba);
    uint32_t size = 0;
    CSMI_SAS_GET_LOCATION_BUFFER *buffer = CsmiGetLocationBuffer(&size);
    if (!buffer)
        return -1;
    for (int n = 0; n < kSgNodes; n++) {
        struct sg_scsi_id id;
        char name[12];
        // Passes over nodes of other hosts and device types above 1; in SCSI, type 0 is a disk and
        // type 1 a tape.
        if (!sg_identity(n, &id, name, sizeof(name)) || id.host_no != host || id.scsi_type > 1)
            continue;
        uint8_t h = (uint8_t)id.host_no, c = (uint8_t)id.channel, t = (uint8_t)id.scsi_id,
                u = (uint8_t)id.lun;
        SAS_LL_LOGDRV *logical = NULL;
        // The result can be ignored because a failed request leaves "logical" null, and the node
        // is then tried as a physical drive.
        FindMatchingLocation(hba, h, c, t, u, buffer, size, &logical);
        if (logical) {
            snprintf(logical->Data.OsName, sizeof(logical->Data.OsName), "%s", name);
            continue;
        }
        memset(buffer, 0, size);
        if (CsmiGetLocation(hba, h, c, t, u, buffer, size) != 0)
            continue;
        const CSMI_SAS_LOCATION_IDENTIFIER *only = NULL;
        uint32_t with_address = 0;
        for (uint32_t i = 0; i < CsmiLocationCount(buffer, size); i++)
            if (buffer->Location[i].bLocationFlags & CSMI_SAS_LOCATE_SAS_ADDRESS_VALID) {
                only = &buffer->Location[i];
                with_address++;
            }
        // Exactly one address ties the node to a single drive. With several, there would be no
        // telling which drive should get the name.
        if (with_address != 1)
            continue;
        SAS_LL_PHYDRV *drive = FindPhyDrvBySasAddress(hba->pPhyDrvHead, only->bSASAddress);
        if (!drive)
            continue;
        if (only->bLocationFlags & CSMI_SAS_LOCATE_BAY_IDENTIFIER_VALID)
            drive->BayId = only->bBayIdentifier;
        snprintf(drive->Data.OsName, sizeof(drive->Data.OsName), "%s", name);
    }
    SasFreeMemory(buffer);
    return 0;
}

// The RAID pass; after it the enclosure sweep and the location texts run
// in any case. Result: -1 when a drive or logical drive could not be made.
int CreateSasLogDrvList(SAS_LL_HBA *hba)
{
    // Runs before the RAID requests, so if they fail the drives end up at 4 rather than with an
    // old membership.
    ClearPhyDriveMapping(hba);
    int rc = 0;
    CSMI_SAS_RAID_INFO_BUFFER info;
    memset(&info, 0, sizeof(info));
    void *memory = NULL;
    // A failure here is not an error for the caller: rc stays 0 and the work goes on with the
    // enclosures.
    if (CsmiSasGetRaidInfo(hba->hHBA, &info) == 0) {
        // Capping the reported number bounds the allocation, and the same capped value later tells
        // UpdateLogDrvData how many entries fit.
        uint32_t per_set = info.uMaxDrivesPerSet < kMaxDrivesPerSet ? info.uMaxDrivesPerSet
                                                                    : kMaxDrivesPerSet;
        uint32_t size = per_set * (uint32_t)sizeof(CSMI_SAS_RAID_DRIVES) +
                        (uint32_t)sizeof(CSMI_SAS_RAID_CONFIG_BUFFER);
        if (size < kRaidClear)
            size = kRaidClear;
        if (SasGetMemory(size, &memory) == 0) {
            CSMI_SAS_RAID_CONFIG_BUFFER *cfg = (CSMI_SAS_RAID_CONFIG_BUFFER *)memory;
            uint32_t answered = 0;
            // Set indexes may have gaps, so the loop counts answers instead of trusting the index.
            // With two sets at 0 and 5, indexes 1 to 4 fail and are skipped, and the loop ends
            // after 5.
            for (uint32_t set = 0; set < kMaxRaidSets && answered < info.uNumRaidSets; set++) {
                memset(cfg, 0, kRaidClear);
                cfg->uRaidSetIndex = set;
                // Sets count from 0 and logical drives from 1, so set 0 is logical drive 1.
                SAS_LL_LOGDRV *logical = FindLogDrv(hba->pLogDrvHead, set + 1);
                if (CsmiSasGetRaidConfig(hba->hHBA, size, cfg) != 0) {
                    // A set that does not answer loses its logical drive; the unlinking comes
                    // first so that the list does not point at freed memory.
                    if (logical && RemoveLogDrv(&hba->pLogDrvHead, logical))
                        SasFreeMemory(logical);
                    continue;
                }
                answered++;
                if (!logical) {
                    void *fresh = NULL;
                    if (SasGetMemory(sizeof(SAS_LL_LOGDRV), &fresh) != 0) {
                        rc = -1;
                        break;
                    }
                    logical = (SAS_LL_LOGDRV *)fresh;
                    logical->Data.HbaIndex = hba->Data.Index;
                    logical->Data.Index = set + 1;
                    // Linked before it is filled in, so the list already owns the record if
                    // UpdateLogDrvData fails and the loop stops.
                    hba->pLogDrvHead = InsertLogDrv(hba->pLogDrvHead, logical);
                }
                if (UpdateLogDrvData(hba, logical, cfg, per_set) != 0) {
                    rc = -1;
                    break;
                }
            }
            // Follows the RAID sets because they can mark drives too. The next pointer is taken
            // first, as TestAndRemoveDrive may release the current record.
            for (SAS_LL_PHYDRV *d = hba->pPhyDrvHead; d;) {
                SAS_LL_PHYDRV *next = d->pNext;
                if (!d->Status)
                    TestAndRemoveDrive(hba, d);
                d = next;
            }
            // Placed after the removal, so names and bays go to drives that are still listed.
            SasGetLogicalDriveMapping(hba);
        }
    }
    SweepSasBoxes(hba);
    SasFreeMemory(memory);
    UpdatePhyDrvLocationInfo(hba);
    return rc;
}

// A larger condition counts as worse and the overall value can only rise: 2, then 4, then 3 ends
// at 4.
static void raise_to(uint8_t *overall, uint8_t condition)
{
    if (condition > *overall)
        *overall = condition;
}

int UpdateSasHbaData(SAS_LL_HBA *hba)
{
    if (!hba)
        return -1;
    hba->Data.OverallCondition = 1;
    // The order matters: UpdateHba clears the marks that the next two steps rely on. Its own
    // result is not passed on; the caller gets that of CreateSasLogDrvList.
    UpdateHba(hba);
    ProcessPhyInfo(hba);
    int rc = CreateSasLogDrvList(hba);
    uint8_t *overall = &hba->Data.OverallCondition;
    for (SAS_LL_PHYDRV *d = hba->pPhyDrvHead; d; d = d->pNext) {
        uint8_t c = d->Data.Condition;
        // Drives outside the sets count in full, and condition 3 counts for any drive. A spare
        // with 4 adds just 3, while a set member with 2 or 4 leaves the overall value alone.
        if (d->Data.MemberLogDrv == 4 || c == 3)
            raise_to(overall, c);
        else if (d->Data.MemberLogDrv == 3)
            raise_to(overall, c == 4 ? 3 : c);
    }
    for (SAS_LL_TAPE_DRV *t = hba->pTapeDrvHead; t; t = t->pNext)
        raise_to(overall, t->Data.Condition);
    raise_to(overall, hba->Data.Condition);
    return rc;
}

int UpdateSasData(SAS_LL_HEAD *head)
{
    if (!head)
        return -1;
    uint8_t worst = 1;
    for (SAS_LL_HBA *hba = head->pHead; hba; hba = hba->pNext) {
        // The result is dropped so that trouble with one controller does not keep the others from
        // being refreshed.
        UpdateSasHbaData(hba);
        // Controllers get the flag as it stood before this pass, since the head's own is set to 1
        // after the loop. If it began at 0, they see 0 in the first pass and 1 from the second on.
        hba->bAgentStart = head->bAgentStart;
        hba->ulPollTime = head->PollTime;
        raise_to(&worst, hba->Data.OverallCondition);
    }
    head->bOverallCondition = worst;
    head->bAgentStart = 1;
    return 0;
}
