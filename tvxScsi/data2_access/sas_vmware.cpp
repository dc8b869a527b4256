// The SAS module's data access: the model's refresh with the names the
// hypervisor gives controllers, enclosures and drives (from the collector's
// SAS set), the controller and drive table loaders, what each drive is asked
// directly, and trap 5022 on a drive status change.
#include "tvxScsi/data2_access/sas_vmware.h"

#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/collector.h"
#include "common/datafile.h"
#include "common/diskcmd.h"
#include "common/textlabel.h"
#include "common/util.h"
#include "tlxd/tlxd.h"
#include "tlxd/trap.h"
#include "tvxScsi/tvxSasHbaTable.h"

namespace {

// The earliest time at which getSasData works again; 0 makes it due at once.
time_t timeToRefreshSas = 0;
// Makes the next getSasData run whatever the time, and is cleared by it.
int forceRefreshSas = 0;
// When check_sasdrv_status is next due; kept apart from the model's own refresh time.
time_t trapRefreshSas = 0;
// The worst drive condition of the current loader pass, starting at 2.
int DiskCondition = 2;
// Replaces the system time when set; all the refresh times here are measured with it.
time_t (*clock_fn)(void) = nullptr;

const int kSasSlot = 10;  // of the health array
const int kSasEntry = 5;  // of the status array
const char kDisksDir[] = "/vmfs/devices/disks/";
const char kGenscsiDir[] = "/vmfs/devices/genscsi/";

time_t now()
{
    return clock_fn != nullptr ? clock_fn() : time(nullptr);
}

bool exists(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

void remove_set(bool data_files)
{
    // The data files go first and the done marker last, so a marker is not left standing for files
    // already removed.
    if (data_files) {
        unlink(sas2File);
        unlink(sasFile);
    }
    unlink(SASdone);
}

// Text from start of at most max characters into dst (of size max + 1).
void take(char *dst, size_t max, const char *start, size_t len)
{
    tlx_copy_text(dst, max + 1, start, len);
}

void name_enclosures(const std::vector<sas_path> &paths, SASHBA *h)
{
    U32 walked = 0;
    STORBOX *e = h->pStorBox;
    for (; walked < h->boxCount && e != nullptr; ++walked, e = e->pNext) {
        // Shorter than OsName by the 22 characters of the directory, so that directory, name and
        // terminator always fit together.
        char name[sizeof(e->OsName) - (sizeof(kGenscsiDir) - 1)];
        // fill_box finds a SAS address for type 2 only, so the others have nothing to look up.
        if (e->type != 2 || !sas_find_path_name(paths, h, e->sasAddress, name, sizeof(name)))
            continue;
        snprintf(e->OsName, sizeof(e->OsName), "%s%s", kGenscsiDir, name);
        // These queries go through the device path just built and so cannot come earlier.
        get_productInfo(e->OsName, e->SSboxVendor, sizeof(e->SSboxVendor), e->SSboxModel, sizeof(e->SSboxModel),
                        e->SSboxFWRev, sizeof(e->SSboxFWRev));
        get_unit_sn(e->OsName, e->SSboxSerialNumber, sizeof(e->SSboxSerialNumber));
    }
    // boxCount may have counted records for which no box could be made; the list's true length
    // replaces it.
    if (walked < h->boxCount)
        h->boxCount = walked;
}

void name_drives(const std::vector<sas_path> &paths, SASHBA *h)
{
    U32 walked = 0;
    PHYDRV *d = h->pPhyDrv;
    for (; walked < h->driveCount && d != nullptr; ++walked, d = d->pNext) {
        // Copies what name_enclosures stored, so that function must already have run for this
        // controller.
        updateDrvEnclInfo(h, d);
        char name[sizeof(d->OsName) - (sizeof(kDisksDir) - 1)];
        // When no path matches, the drive keeps the name from an earlier refresh.
        if (sas_find_path_name(paths, h, d->sasAddress, name, sizeof(name)))
            snprintf(d->OsName, sizeof(d->OsName), "%s%s", kDisksDir, name);
    }
    // The controller's own count can exceed the drives that were listed, so it is lowered to those
    // walked.
    if (walked < h->driveCount)
        h->driveCount = walked;
}

// Wear status of a percentage used; 255 (no such page) counts as worn out.
long wear_status(long used)
{
    // The steps lie close together near the end: 94 gives 2, 95 gives 4, 98 gives 5 and 100 gives
    // 6.
    if (used <= 94)
        return 2;
    if (used <= 97)
        return 4;
    if (used <= 99)
        return 5;
    return 6;
}

void measure(tvxSasPhyDrvTable_entry *row, PHYDRV *d)
{
    // If the device cannot be opened, the row keeps the model's values that load_Disk_Data has
    // already put in.
    int fd = open(d->OsName, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    bool ssd = row->tvxSasPhyDrvMediaType == 3;
    // -1 stands for a value not obtained, so the code below can tell it from a true 0.
    int hours = -1;
    int wear = -1;
    // Type 3 is asked with the SATA queries, everything else with the SAS ones.
    if (row->tvxSasPhyDrvType == 3) {
        unsigned char *page = get_sata_temp(fd);
        if (page != nullptr) {
            row->tvxSasPhyDrvTemperatureThreshold = static_cast<unsigned long>(sata_parse_mcot(page));
            // The page belongs to the caller and is freed here, as is the SAS one below.
            free(page);
        }
        if (ssd) {
            hours = get_sata_pwron(fd);
            wear = get_sata_ssd_wear(fd);
        }
    } else {
        unsigned char *page = get_sas_temp(fd);
        if (page != nullptr) {
            row->tvxSasPhyDrvTemperatureThreshold = static_cast<unsigned long>(sas_parse_mcot(page));
            free(page);
        } else {
            // Asked only when the temperature page is missing; a negative answer leaves the
            // model's temperature in the row.
            int t = get_unit_temp(fd);
            if (t >= 0)
                row->tvxSasPhyDrvCurrTemperature = static_cast<unsigned long>(t);
        }
        if (ssd) {
            hours = get_sas_pwron(fd);
            wear = get_sas_ssd_wear(fd);
        }
    }
    if (ssd) {
        // The cast through 32 bits turns -1 into 4294967295, which sas_get_remaining_hours turns
        // back into -1.
        row->tvxSasPhyDrvPowerOnHours = static_cast<uint32_t>(hours);
        row->tvxSasPhyDrvSSDPercntEndrnceUsed = static_cast<uint32_t>(wear);
        // A query that failed tells nothing of the wear.
        if (wear >= 0) {
            row->tvxSasPhyDrvSSDWearStatus = wear_status(wear);
            // Goes into the model, not the row: load_Disk_Data computes the condition from it
            // afterwards, and the change of status can then cause a trap.
            if (row->tvxSasPhyDrvSSDWearStatus == 6)
                d->Status = PD_STATUS_WORN_OUT;
        }
        // Comes after hours and wear are stored, because it reads both from the row and may
        // overwrite them.
        row->tvxSasPhyDrvSSDEstTimeRemainingHours = sas_get_remaining_hours(row);
    }
    close(fd);
}

void fill_hba_row(tvxSasHbaTable_entry *row, const SASHBA *h)
{
    SAS_SET_TEXT(row, tvxSasHbaHwLocation, h->HWLocation);
    row->tvxSasHbaModel = h->Model;
    row->tvxSasHbaStatus = h->Status;
    row->tvxSasHbaCondition = h->Condition;
    row->tvxSasHbaOverallCondition = h->OverallCondition;
    SAS_SET_TEXT(row, tvxSasHbaSerialNumber, h->serialNo);
    sas_set_text(row->tvxSasHbaFwVersion, sizeof(row->tvxSasHbaFwVersion), &row->tvxSasHbaFwVersion_len,
             h->FWpackageVersion, sizeof(h->FWpackageVersion));
    SAS_SET_TEXT(row, tvxSasHbaBiosVersion, h->BiosVersion);
    char pci[128];
    // Bus 3, device 0, function 0 gives "0000:03:00.0"; the domain is fixed at 0000.
    snprintf(pci, sizeof(pci), "0000:%02x:%02x.%1x", h->busNumber, h->deviceNumber, h->functionNumber);
    SAS_SET_TEXT(row, tvxSasHbaPciLocation, pci);
}

}  // namespace

void sas_set_clock(time_t (*fn)(void))
{
    // NULL brings back the system time.
    clock_fn = fn;
}

void sas_reset_clock(void)
{
    // With zero times both the model refresh and the trap check are due at their next call.
    timeToRefreshSas = 0;
    forceRefreshSas = 0;
    trapRefreshSas = 0;
}

void sas_set_trap_refresh(long seconds_from_now)
{
    trapRefreshSas = now() + seconds_from_now;
}

void sas_read_hba_uids(FILE *f, SAS_HEAD *list, int release_class)
{
    rewind(f);
    std::vector<sas_adapter> adapters = sas_read_adapters(f, release_class);
    for (U32 n = 0; n < list->count && list->pHead != nullptr; ++n) {
        SASHBA *h = &list->pHead[n];
        for (const sas_adapter &a : adapters) {
            // Controllers are matched by PCI address, the one thing both sources know. One without
            // a match keeps the name it had.
            if (a.bus != h->busNumber || a.device != h->deviceNumber || a.function != h->functionNumber)
                continue;
            // The size of the destination less one, because take adds the byte for the terminator.
            take(h->OS_HBA_UID, sizeof(h->OS_HBA_UID) - 1, a.uid.c_str(), a.uid.size());
            break;
        }
    }
}

std::vector<sas_path> sas_read_paths(FILE *f)
{
    // The lines the search looks at do not depend on what it looks for:
    // the first line holding "sas.", then after each one the first such
    // line past the next line holding "Maximum".
    std::vector<sas_path> out;
    bool skipping = false;
    for (const std::string &text : sas_read_path_list(f)) {
        const char *line = text.c_str();
        if (skipping) {
            // The line holding "Maximum" is used up as well, so the search resumes on the line
            // after it.
            skipping = strstr(line, "Maximum") == nullptr;
            continue;
        }
        const char *sas = strstr(line, "sas.");
        if (sas == nullptr)
            continue;
        skipping = true;
        sas_path p;
        p.uid = sas_path_adapter(line);
        // An entry that could not be split is still recorded, but sas_find_path_name passes over
        // it.
        p.named = sas_path_names(line, &p.target, &p.device);
        out.push_back(p);
    }
    return out;
}

int sas_find_path_name(const std::vector<sas_path> &paths, const SASHBA *hba, const char *address, char *name,
                       size_t size)
{
    for (const sas_path &p : paths) {
        // The adapter name must match as a whole and the address character for character, in the
        // form FormatSASAddr writes.
        if (!p.named || !tlx_whole_name(p.uid.data(), p.uid.size(), hba->OS_HBA_UID) || p.target != address)
            continue;
        // The name becomes a path under a fixed directory.
        if (!tlx_is_plain_name(p.device.c_str()))
            return 0;
        tlx_copy_text(name, size, p.device.c_str(), p.device.size());
        return 1;
    }
    return 0;
}

int sas_find_os_name(FILE *f, const SASHBA *hba, const char *address, char *name, size_t size)
{
    rewind(f);
    // Parses the whole file for one lookup; getSasData instead reads the paths once and searches
    // them for all controllers.
    return sas_find_path_name(sas_read_paths(f), hba, address, name, size);
}

void getSasData(void)
{
    // Both loaders call this, so one refresh serves them both until the interval is over.
    if (!forceRefreshSas && now() < timeToRefreshSas)
        return;
    forceRefreshSas = 0;
    // Set before the work, so an attempt that fails also waits out the interval.
    timeToRefreshSas = now() + SAS_REFRESH_SECONDS;
    UpdateSasData(&gSasList);

    // The model is already refreshed here. If the collector has nothing, only the names stay as
    // they were.
    if (SASdone_wait() != 0)
        return;
    // The two files are useful only as a pair, so if one is missing the rest of the set is removed
    // too.
    if (!exists(sas2File) || !exists(sasFile)) {
        remove_set(true);
        return;
    }
    FILE *adapters = tlx_datafile_open(sas2File);
    if (adapters == nullptr) {
        remove_set(false);
        return;
    }
    // The adapter names must be in place before any path lookup, which compares them with each
    // path's adapter.
    sas_read_hba_uids(adapters, &gSasList, isVMwareESXi_5);
    fclose(adapters);

    FILE *list = tlx_datafile_open(sasFile);
    if (list == nullptr) {
        remove_set(false);
        return;
    }
    std::vector<sas_path> paths = sas_read_paths(list);
    fclose(list);
    for (U32 n = 0; n < gSasList.count && gSasList.pHead != nullptr; ++n) {
        SASHBA *h = &gSasList.pHead[n];
        // Enclosures come before drives, because each drive copies the details of its enclosure.
        if (h->boxCount != 0)
            name_enclosures(paths, h);
        if (h->driveCount != 0)
            name_drives(paths, h);
    }
    // The set is used up, so the next refresh needs a new one from the collector.
    remove_set(true);
}

void updateDrvEnclInfo(SASHBA *hba, PHYDRV *drive)
{
    STORBOX *e = hba->pStorBox;
    for (U32 n = 0; n < hba->boxCount && e != nullptr; ++n, e = e->pNext) {
        if (e->deviceId != drive->enclDeviceId)
            continue;
        if (e->type == 2) {
            // The sizes are those of the drive's fields, so the enclosure's fields must be at
            // least as large.
            memcpy(drive->SSboxModel, e->SSboxModel, sizeof(drive->SSboxModel));
            memcpy(drive->SSboxFWRev, e->SSboxFWRev, sizeof(drive->SSboxFWRev));
            memcpy(drive->SSboxVendor, e->SSboxVendor, sizeof(drive->SSboxVendor));
            memcpy(drive->SSboxSerialNumber, e->SSboxSerialNumber, sizeof(drive->SSboxSerialNumber));
        }
        // The first enclosure with the identifier settles it, even when its type means that
        // nothing is copied.
        return;
    }
}

int netsnmp_arch_sashba_container_load(netsnmp_container *container)
{
    // The lock covers the refresh and the copying, so no other holder of it can free or change a
    // controller's lists in between.
    if (lock_sas_mutex() != 0)
        return -1;
    getSasData();
    if (NumSasHost == 0 || container == nullptr) {
        unlock_sas_mutex();
        return -1;
    }
    for (U32 n = 0; n < gSasList.count && gSasList.pHead != nullptr; ++n) {
        bool fresh = false;
        // Table indexes start at 1: array element 0 is row 1.
        tvxSasHbaTable_entry *row = sas_hba_row(container, n + 1);
        if (row == nullptr) {
            row = tvxSasHbaTable_createEntry(container, n + 1);
            fresh = true;
        }
        if (row == nullptr)
            continue;
        fill_hba_row(row, &gSasList.pHead[n]);
        // A new row goes in only once it is filled; rows already in the container are updated in
        // place.
        if (fresh)
            tlxmib_insert_row(container, row, tvxSasHbaTable_freeEntry_cb);
    }
    unlock_sas_mutex();
    return 0;
}

int netsnmp_arch_sasphydrv_container_load(netsnmp_container *container)
{
    if (lock_sas_mutex() != 0)
        return -1;
    DiskCondition = 2;
    netsnmp_cache *hba_cache = netsnmp_cache_find_by_oid(tvxSasHbaTable_oid, tvxSasHbaTable_oid_len);
    netsnmp_container *hbas = tvxSasHbaTable.container;
    // Drive rows take their first index and location from controller rows, so without those there
    // is nothing to build. The health arrays then keep their last values.
    if (hba_cache == nullptr || hbas == nullptr || CONTAINER_SIZE(hbas) == 0 || container == nullptr) {
        unlock_sas_mutex();
        return 0;
    }
    getSasData();
    for (U32 n = 0; n < gSasList.count && gSasList.pHead != nullptr; ++n) {
        tvxSasHbaTable_entry *hrow = sas_hba_row(hbas, n + 1);
        if (hrow == nullptr)
            continue;
        for (PHYDRV *d = gSasList.pHead[n].pPhyDrv; d != nullptr; d = d->pNext) {
            tvxSasPhyDrvTable_entry *row = sas_drive_row(container, hrow->tvxSasHbaIndex, d->Index);
            if (row != nullptr) {
                load_Disk_Data(row, d);
            } else {
                row = tvxSasPhyDrvTable_createEntry(container, hrow->tvxSasHbaIndex, d->Index);
                if (row == nullptr)
                    continue;
                sas_set_text(row->tvxSasHbaHwLocation, sizeof(row->tvxSasHbaHwLocation), &row->tvxSasHbaHwLocation_len,
                         hrow->tvxSasHbaHwLocation, sizeof(hrow->tvxSasHbaHwLocation));
                // In the first pass after start a drive with status 2 matches its old status and
                // sends no trap. One that appears later starts from 1, so the same status 2 is
                // reported as a change.
                d->OldStatus = sas_first_run_from_boot ? 2 : 1;
                load_Disk_Data(row, d);
                // After a failed insert the row is not touched again.
                if (tlxmib_insert_row(container, row, tvxSasPhyDrvTable_freeEntry_cb) != 0)
                    continue;
            }
            // The old status lives in the model's drive, so each change sends one trap and an
            // unchanged status sends none on later loads.
            if (d->OldStatus != row->tvxSasPhyDrvStatus) {
                SendSasTrap(SAS_DRIVE_TRAP, row);
                d->OldStatus = static_cast<U8>(row->tvxSasPhyDrvStatus);
            }
            if (row->tvxSasPhyDrvCondition > DiskCondition)
                DiskCondition = static_cast<int>(row->tvxSasPhyDrvCondition);
        }
    }
    // Reached only after all the drives were visited, so the host's overall health gets the worst
    // condition of the whole pass.
    tvxHostMibHealthStatusArray[kSasSlot] = static_cast<unsigned char>(DiskCondition);
    tvxHostMibStatusArray[kSasEntry].cond = static_cast<unsigned char>(DiskCondition);
    sas_first_run_from_boot = 0;
    unlock_sas_mutex();
    return 0;
}

void load_Disk_Data(tvxSasPhyDrvTable_entry *row, PHYDRV *d)
{
    SAS_SET_TEXT(row, tvxSasPhyDrvFWRev, d->fwrev);
    SAS_SET_TEXT(row, tvxSasPhyDrvModel, d->model);
    row->tvxSasPhyDrvOsName[0] = '\0';
    SAS_SET_TEXT(row, tvxSasPhyDrvOsName, d->OsName);
    sas_set_text(row->tvxSasPhyDrvSerialNumber, sizeof(row->tvxSasPhyDrvSerialNumber),
             &row->tvxSasPhyDrvSerialNumber_len, d->serialnum, sizeof(d->serialnum));
    SAS_SET_TEXT(row, tvxSasPhyDrvLocationString, d->drvLocationStr);
    SAS_SET_TEXT(row, tvxSasPhyDrvSasAddress, d->sasAddress);
    row->tvxSasPhyDrvSize = d->driveSize;
    row->tvxSasPhyDrvUsedReallocs = d->UsedReallocs;
    row->tvxSasPhyDrvMemberLogDrv = d->MemberLogDrv;
    row->tvxSasPhyDrvRotationalSpeed = d->RotationalSpeed;
    row->tvxSasPhyDrvHotPlug = d->HotPlug;
    row->tvxSasPhyDrvType = d->driveType;
    row->tvxSasPhyDrvMediaType = d->mediaType;
    row->tvxSasPhyDrvSSDWearStatus = d->SSDWearStatus;
    row->tvxSasPhyDrvPowerOnHours = d->PowerOnHours;
    row->tvxSasPhyDrvSSDPercntEndrnceUsed = d->SSDPercentEnduranceUsed;
    row->tvxSasPhyDrvSSDEstTimeRemainingHours = d->SSDEstHoursRemaining;
    row->tvxSasPhyDrvAuthenticationStatus = d->AuthenticationStatus;
    row->tvxSasPhyDrvKeelbayAppFWRev = d->KeelbayAppFWVersion;
    row->tvxSasPhyDrvKeelbayBootldrFWRev = d->KeelbayBootldrFwVersion;
    row->tvxSasPhyDrvCurrTemperature = d->currTemperature;
    // The model holds no threshold; 0 stays unless measure reads one.
    row->tvxSasPhyDrvTemperatureThreshold = 0;
    // Derived from the row's location text, which therefore has to be set first.
    row->tvxSasPhyDrvPlacement = sas_placement(row->tvxSasPhyDrvLocationString);

    // Comes after the model's values so that readings from the drive replace them; a drive without
    // a device name keeps the model's values.
    if (d->OsName[0] != '\0')
        measure(row, d);

    SAS_SET_TEXT(row, tvxSasPhyDrvSsBoxModel, d->SSboxModel);
    SAS_SET_TEXT(row, tvxSasPhyDrvSsBoxFwRev, d->SSboxFWRev);
    SAS_SET_TEXT(row, tvxSasPhyDrvSsBoxVendor, d->SSboxVendor);
    SAS_SET_TEXT(row, tvxSasPhyDrvSsBoxSerialNumber, d->SSboxSerialNumber);
    // Computed again because measure may have set the status to worn out. Doing it earlier would
    // leave row and trap with the old condition.
    SetPhyDrvCondition(d);
    row->tvxSasPhyDrvStatus = d->Status;
    row->tvxSasPhyDrvCondition = d->Condition;
}

unsigned long sas_get_remaining_hours(tvxSasPhyDrvTable_entry *row)
{
    const unsigned long kUnknown = 0xFFFFFFFFul;
    // Narrowing to 32 bits before the signed cast is what makes a stored 4294967295 read as -1,
    // even where long has 64 bits.
    int32_t used = static_cast<int32_t>(static_cast<uint32_t>(row->tvxSasPhyDrvSSDPercntEndrnceUsed));
    int32_t hours = static_cast<int32_t>(static_cast<uint32_t>(row->tvxSasPhyDrvPowerOnHours));
    if (used > 32767 || hours == 65535) {
        // Values past what the pages can hold: none of them is believed.
        row->tvxSasPhyDrvPowerOnHours = kUnknown;
        row->tvxSasPhyDrvSSDPercntEndrnceUsed = kUnknown;
        return kUnknown;
    }
    // Zero use would divide by zero, and -1 marks a reading that failed; neither allows an
    // estimate.
    if (hours == 0 || hours == -1 || used == 0 || used == -1)
        return kUnknown;
    double remaining = trunc(hours / (used / 10000.0) - hours);
    // More than all of the endurance used leaves no hours.
    if (remaining < 0)
        return 0;
    // The largest estimate is 4294967294, which keeps it distinct from the value for unknown.
    return remaining >= 4294967295.0 ? kUnknown - 1 : static_cast<unsigned long>(remaining);  // the most a column shows
}

void SendSasTrap(int trap, tvxSasPhyDrvTable_entry *row)
{
    // The location comes from the drive's own row, where it was copied when the row was made, so
    // no controller row is needed here.
    sas_send_drive_trap(trap, row->tvxSasHbaHwLocation, row->tvxSasHbaHwLocation_len, row);
}

int check_sasdrv_status(void)
{
    if (now() < trapRefreshSas)
        return 0;
    // The next check is scheduled before the load, so a load that fails is not repeated at once.
    trapRefreshSas = now() + SAS_REFRESH_SECONDS;
    // Gets past the interval in getSasData, so that the loader compares fresh states. If the
    // loader returns before its refresh, the flag stays set for the next one.
    forceRefreshSas = 1;
    // Only with a registered cache is the table in use. The traps are sent by the loader itself,
    // and its result is not needed here.
    if (netsnmp_cache_find_by_oid(tvxSasPhyDrvTable_oid, tvxSasPhyDrvTable_oid_len) != nullptr)
        netsnmp_arch_sasphydrv_container_load(tvxSasPhyDrvTable.container);
    return 0;
}
