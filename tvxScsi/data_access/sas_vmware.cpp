// tlxhelper's SAS data access: the CSMI library's lists, refreshed at most
// every 120 s, the hypervisor's device names of the drives from the
// collector's SAS set, the controller and drive table loaders, the drive
// temperatures and trap 5022 on a drive status change.
#include "tvxScsi/data_access/sas_vmware.h"

#include <ctype.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/collector.h"
#include "common/datafile.h"
#include "common/diskcmd.h"
#include "common/pci.h"
#include "common/textlabel.h"
#include "common/util.h"
#include "tlxd/tlxd.h"
#include "tlxd/trap.h"

// Keeps a linked list of SAS controllers and their drives and copies it into the two SNMP tables.
// getSasData refreshes the list when it is due, then adds the hypervisor's names from the
// collector's files: first each controller's identifier, then, through that, the device node of
// its drives. The controller loader numbers its rows by list position, and the drive loader walks
// those rows and the list in step, so the controller table has to be loaded first. Both loaders
// work under sasMutex, which initialize_SasList has to create before. The drive loader also
// compares old and new status, sends the trap and publishes the worst condition.
SAS_LL_HEAD saslist;
int NumSasHost = 0;
int sasInitialized = 0;
// Set to 1 at start and cleared when the drive loader first runs to its end; it decides which old
// status a newly seen drive gets.
int sas_first_run_from_boot = 0;
// Set by check_sasdrv_status and used up by the next getSasData, which then refreshes even when
// its time has not come.
int forceRefreshSas = 0;
pthread_mutex_t sasMutex;
pthread_mutexattr_t sasMutexAttr;

namespace {

// Zero makes the first getSasData refresh at once, whatever the clock says.
time_t timeToRefreshSas = 0;
time_t trapRefreshSas = 0;
// Worst drive condition of the current pass. Each pass of the drive loader starts again from 2, so
// a drive that has recovered no longer counts.
int DiskCondition = 2;
time_t (*clock_fn)(void) = nullptr;

const int kSasSlot = 10;  // of the health array
const int kSasEntry = 5;  // of the status array
const int kPciMassStorage = 1;
const int kPciScsi = 0;
const int kPciSas = 7;
// Lines of a path's record after its first line, and after its UID line.
const int kPathRecordRest = 16;
const int kPathRecordTail = 15;
const char kDisksDir[] = "/vmfs/devices/disks/";

time_t now()
{
    return clock_fn != nullptr ? clock_fn() : time(nullptr);
}

bool exists(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

// SCSI and SAS storage functions of any vendor in the PCI inventory.
int storage_functions()
{
    int n = getPciDeviceCount(kPciMassStorage);
    // A count of zero or below takes the same way out as a failed allocation: the message and 0
    // functions.
    PCIDevice *devices = n > 0 ? static_cast<PCIDevice *>(calloc(static_cast<size_t>(n), sizeof(PCIDevice))) : nullptr;
    if (devices == nullptr) {
        fprintf(stderr, "ERROR! Unable to get PCI Devices Table and Count from PCI func!\n");
        return 0;
    }
    int count = 0;
    // When the inventory cannot be read, count stays 0. Otherwise only two subclasses count:
    // devices with subclasses 0, 7 and 1 give 2.
    if (getPciDeviceInfo(devices, n, kPciMassStorage) == 0) {
        for (int k = 0; k < n; ++k)
            if (devices[k].subClassCode == kPciScsi || devices[k].subClassCode == kPciSas)
                ++count;
    }
    free(devices);
    return count;
}

// Text from start, len characters at most, into dst of size bytes.
void take(char *dst, size_t size, const char *start, size_t len)
{
    tlx_copy_text(dst, size, start, len);
}

// One path of a controller that the drive search looks at: its target
// address (upper-case digits), device node and, once asked, the node's
// unit serial number.
struct PathCandidate {
    std::string target, path;
    // False when the device name cannot be used as a node; name_drive then tries neither address
    // nor serial number on this path.
    bool usable;
    bool serial_read = false;
    bool serial_ok = false;
    std::string serial;
};

// The controller's paths as the search meets them, from one read of the
// path list: a path line of another controller passes over the 16 lines
// after it, a path of this one the 15 after it (as a record's rest does).
std::vector<PathCandidate> controller_paths(const std::vector<std::string> &lines, const SAS_LL_HBA *h)
{
    std::vector<PathCandidate> out;
    for (size_t i = 0; i < lines.size();) {
        const char *line = lines[i++].c_str();
        std::string adapter = sas_path_adapter(line);
        if (adapter.empty())
            continue;
        // OS_HBA_UID has to be filled by now, which is why getSasData calls sas_read_hba_uids
        // before sas_name_drives.
        if (!tlx_whole_name(adapter.data(), adapter.size(), h->Data.OS_HBA_UID)) {
            // i already stands on the line after the path line: for a path line at 20 it is 21
            // here, and the search goes on at 37.
            i += kPathRecordRest;
            continue;
        }
        // For a path line at 20 the search goes on at 36. The step is made before the names are
        // read, so a path without them is passed over whole as well.
        i += kPathRecordTail;
        PathCandidate c;
        std::string device;
        if (!sas_path_names(line, &c.target, &device))
            continue;
        // name_drive compares the address exactly, so the hex letters have to be in one case:
        // 5000c50a becomes 5000C50A.
        for (char &ch : c.target)
            if (ch >= 'a' && ch <= 'f')
                ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
        char path[sizeof(TVX_SAS_PHYSICAL::OsName) + 256];
        int n = snprintf(path, sizeof(path), "%s%s", kDisksDir, device.c_str());
        // The name becomes a path under a fixed directory, whole.
        c.usable = tlx_is_plain_name(device.c_str()) != 0 && n > 0 &&
                   static_cast<size_t>(n) < sizeof(TVX_SAS_PHYSICAL::OsName);
        c.path = path;
        out.push_back(c);
    }
    return out;
}

// Names the drive from its controller's paths: by its address, else by
// its serial number; 1 when it is named.
int name_drive(std::vector<PathCandidate> *paths, TVX_SAS_PHYSICAL *d)
{
    // Both tests are made on one path before the next is looked at, so the first path that matches
    // by either wins. A drive that matches none keeps the OsName it had.
    for (PathCandidate &c : *paths) {
        if (c.usable && c.target == d->szSASAddress) {
            snprintf(d->OsName, sizeof(d->OsName), "%s", c.path.c_str());
            return 1;
        }
        DEBUGMSGTL(("sas-ata", " getSasData(): sasaddr didnt match. could be sata. try serial numb match\n"));
        if (!c.usable)
            continue;
        if (!c.serial_read) {
            // One query of a node per refresh, whatever the number of drives.
            char serial[1024];
            // Set before the query, so that a node that fails to answer is not asked again for the
            // controller's other drives.
            c.serial_read = true;
            c.serial_ok = get_unit_sn(c.path.c_str(), serial, sizeof(serial)) == 0;
            if (c.serial_ok) {
                // The comparison below is exact, so padding at the end of the unit's serial number
                // would prevent a match.
                RemoveTrailingBlanks(serial);
                c.serial = serial;
            }
        }
        if (!c.serial_ok)
            continue;
        DEBUGMSGTL(("sas-sn:", "unit serial [%s], drive serial [%s]\n", c.serial.c_str(), d->SerialNumber));
        // Without the test for empty text, a unit and a drive that both lack a serial number would
        // match, and the drive would get a foreign node.
        if (!c.serial.empty() && c.serial == d->SerialNumber) {
            snprintf(d->OsName, sizeof(d->OsName), "%s", c.path.c_str());
            return 1;
        }
    }
    return 0;
}

void fill_hba_row(tvxSasHbaTable_entry *row, const TVX_SAS_HBA *h)
{
    SAS_SET_TEXT(row, tvxSasHbaHwLocation, h->HWLocation);
    row->tvxSasHbaModel = h->Model;
    row->tvxSasHbaStatus = h->Status;
    row->tvxSasHbaCondition = h->Condition;
    row->tvxSasHbaOverallCondition = h->OverallCondition;
    SAS_SET_TEXT(row, tvxSasHbaSerialNumber, h->SerialNumber);
    SAS_SET_TEXT(row, tvxSasHbaFwVersion, h->FirmwareVersion);
    SAS_SET_TEXT(row, tvxSasHbaBiosVersion, h->BIOSVersion);
    char pci[128];
    // Bus, device and function are written in hex behind a fixed domain of 0000: bus 26, device 0,
    // function 1 gives 0000:1a:00.1.
    snprintf(pci, sizeof(pci), "0000:%02x:%02x.%1x", h->bus, h->dev, h->func);
    SAS_SET_TEXT(row, tvxSasHbaPciLocation, pci);
}

unsigned long temperature(int value)
{
    // Negative results have to be caught before the cast, which would make a huge number of them:
    // 38 stays 38, -1 becomes 0.
    return value > 0 ? static_cast<unsigned long>(value) : 0;
}

// Writes only the values it obtains, so the caller has to clear both fields first; they stay 0
// when the node cannot be opened.
void read_temperatures(tvxSasPhyDrvTable_entry *row, const char *node)
{
    // O_NONBLOCK keeps the open from waiting for the device, and O_CLOEXEC keeps the descriptor
    // out of programs the process starts.
    int fd = open(node, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    if (row->tvxSasPhyDrvType == 3) {
        unsigned char *page = get_sata_temp(fd);
        if (page != nullptr) {
            row->tvxSasPhyDrvCurrTemperature = temperature(sata_parse_current(page));
            row->tvxSasPhyDrvTemperatureThreshold = temperature(sata_parse_mcot(page));
            // The page belongs to this function once the helper has returned it, and has to be
            // freed here after both values are parsed.
            free(page);
        }
    } else {
        unsigned char *page = get_sas_temp(fd);
        if (page != nullptr) {
            row->tvxSasPhyDrvCurrTemperature = temperature(sas_parse_current(page));
            row->tvxSasPhyDrvTemperatureThreshold = temperature(sas_parse_mcot(page));
            free(page);
        } else {
            // Without a page only the current temperature can still be had this way; the threshold
            // stays 0.
            row->tvxSasPhyDrvCurrTemperature = temperature(get_unit_temp(fd));
        }
    }
    close(fd);
}

// Codes 3 to 13: the maker's boards, older vendor identifier first.
struct ModelName {
    int code;
    const char *name;
};
const ModelName kModelNames[] = {
    {2, "SAS Controller"},
    {3, "KX SC44Ge"},
    {4, "KX SC40Ge"},
    {5, "KX SC08Ge"},
    {6, "KX SC08e"},
    {7, "KX SC11Xe"},
    {8, "KX H220"},
    {9, "KX H221"},
    {10, "KX H222"},
    {11, "KX H210i"},
    {12, "KX H220i"},
    {13, "KX H241"},
};

}  // namespace

void sas_set_clock(time_t (*fn)(void))
{
    // A null pointer brings back time().
    clock_fn = fn;
}

void sas_read_hba_uids(FILE *f, SAS_LL_HEAD *list, int release_class)
{
    // The file is read from its start wherever an earlier reader left it, and the adapters are
    // parsed once for all controllers.
    rewind(f);
    std::vector<sas_adapter> adapters = sas_read_adapters(f, release_class);
    for (SAS_LL_HBA *h = list->pHead; h != nullptr; h = h->pNext) {
        for (const sas_adapter &a : adapters) {
            // Bus, device and function together identify the controller. The first adapter line
            // that fits is taken; a controller without one keeps the identifier it had.
            if (a.bus != h->Data.bus || a.device != h->Data.dev || a.function != h->Data.func)
                continue;
            take(h->Data.OS_HBA_UID, sizeof(h->Data.OS_HBA_UID), a.uid.c_str(), a.uid.size());
            DEBUGMSGTL(("sas-ata", "SAS HBA UID is [%s].\n", h->Data.OS_HBA_UID));
            break;
        }
    }
}

void sas_name_drives(FILE *f, SAS_LL_HEAD *list)
{
    rewind(f);
    std::vector<std::string> lines = sas_read_path_list(f);
    for (SAS_LL_HBA *h = list->pHead; h != nullptr; h = h->pNext) {
        // Built once per controller and shared by its drives, so that a serial number read for one
        // drive serves the following ones.
        std::vector<PathCandidate> paths = controller_paths(lines, h);
        for (SAS_LL_PHYDRV *d = h->pPhyDrvHead; d != nullptr; d = d->pNext)
            name_drive(&paths, &d->Data);
    }
}

void getSasData(void)
{
    // After a refresh at 1000 the next is due at 1120: a call at 1119 returns with the list as it
    // is, a call at 1120 refreshes.
    if (!forceRefreshSas && now() < timeToRefreshSas)
        return;
    forceRefreshSas = 0;
    // The next time is set before the work, so a refresh that ends early below is not tried again
    // at every call.
    timeToRefreshSas = now() + SAS_REFRESH_SECONDS;
    UpdateSasData(&saslist);

    // The controllers and drives are already up to date here; only the names from the collector
    // are left out of this refresh.
    if (SASdone_wait() != 0)
        return;
    // Both files are needed: the path list is of use only once the adapter list has given the
    // controllers their identifiers.
    if (exists(sas2File) && exists(sasFile)) {
        FILE *adapters = tlx_datafile_open(sas2File);
        if (adapters == nullptr) {
            unlink(SASdone);
            return;
        }
        sas_read_hba_uids(adapters, &saslist, isVMwareESXi_5);
        fclose(adapters);
        FILE *paths = tlx_datafile_open(sasFile);
        if (paths == nullptr) {
            unlink(SASdone);
            return;
        }
        sas_name_drives(paths, &saslist);
        fclose(paths);
    }
    // The set is used up, so that a later refresh cannot take these files for new ones. Once the
    // wait has succeeded, SASdone is removed on every way out.
    unlink(sas2File);
    unlink(sasFile);
    unlink(SASdone);
}

void initialize_SasList(void)
{
    if (!sasInitialized) {
        pthread_mutexattr_init(&sasMutexAttr);
        // With this type a second lock by the thread that already holds the mutex returns an error
        // instead of blocking forever.
        pthread_mutexattr_settype(&sasMutexAttr, PTHREAD_MUTEX_ERRORCHECK);
        pthread_mutex_init(&sasMutex, &sasMutexAttr);
        // The count sizes the controller list, so it has to be known before the list is created
        // and before the first getSasData.
        NumSasHost = storage_functions();
        CreateSasLists(&saslist, NumSasHost);
        sasInitialized = 1;
        sas_first_run_from_boot = 1;
    }
    getSasData();
    trapRefreshSas = now() + SAS_REFRESH_SECONDS;
}

int uninitialize_Sas(void)
{
    if (sasInitialized) {
        // No thread may hold the mutex at this point: destroying a locked mutex is undefined in
        // POSIX.
        pthread_mutex_destroy(&sasMutex);
        pthread_mutexattr_destroy(&sasMutexAttr);
    }
    return 0;
}

int netsnmp_arch_sashba_container_load(netsnmp_container *container)
{
    if (lock_sas_mutex() != 0) {
        DEBUGMSGTL(("sashba:container:load", "lock_sas_mutex() returned ERROR.\n"));
        return -1;
    }
    getSasData();
    if (NumSasHost <= 0 || container == nullptr) {
        unlock_sas_mutex();
        return -1;
    }
    int rc = 0;
    oid index = 0;
    for (SAS_LL_HBA *h = saslist.pHead; h != nullptr; h = h->pNext) {
        // Rows are numbered from 1 by list position. The step comes before any skip, so a
        // controller whose row cannot be created does not shift the numbers of those after it.
        ++index;
        bool fresh = false;
        tvxSasHbaTable_entry *row = sas_hba_row(container, index);
        if (row == nullptr) {
            row = tvxSasHbaTable_createEntry(container, index);
            fresh = true;
        }
        if (row == nullptr)
            continue;
        fill_hba_row(row, &h->Data);
        if (fresh)
            rc = tlxmib_insert_row(container, row, tvxSasHbaTable_freeEntry_cb);
        // A new row whose insert failed is not touched again, as the insert was given the callback
        // that frees rows.
        if (!fresh || rc == 0)
            printHbaData(row);
    }
    unlock_sas_mutex();
    return rc;
}

// Adds and updates drive rows but removes none. Returns -1 when the lock cannot be had, 0 when the
// controller table is not there, and 1 once it has reached its end.
int netsnmp_arch_sasphydrv_container_load(netsnmp_container *container)
{
    if (lock_sas_mutex() != 0) {
        DEBUGMSGTL(("sasphydrv:container:load", "lock_sas_mutex() returned ERROR.\n"));
        return -1;
    }
    DiskCondition = 2;
    netsnmp_container *hbas = tvxSasHbaTable.container;
    // Leaving here changes neither the published condition nor the first-run flag, so the first
    // pass that gets further still counts as the first.
    if (netsnmp_cache_find_by_oid(tvxSasHbaTable_oid, tvxSasHbaTable_oid_len) == nullptr || hbas == nullptr) {
        unlock_sas_mutex();
        return 0;
    }
    netsnmp_iterator *it = CONTAINER_ITERATOR(hbas);
    tvxSasHbaTable_entry *hrow = it != nullptr ? static_cast<tvxSasHbaTable_entry *>(ITERATOR_FIRST(it)) : nullptr;
    if (hrow != nullptr && container != nullptr) {
        getSasData();
        // Taken after getSasData, so that the walk starts from the refreshed list.
        SAS_LL_HBA *h = saslist.pHead;
        // One step of each per controller, also past one without drives.
        for (; hrow != nullptr; hrow = static_cast<tvxSasHbaTable_entry *>(ITERATOR_NEXT(it)), h = h->pNext) {
            // More rows than controllers ends the walk, since the remaining rows have no drives to
            // be matched with.
            if (h == nullptr) {
                DEBUGMSGTL(("sasphydrv:container:load", "ERROR! Matching pHbaList is NULL!\n"));
                break;
            }
            for (SAS_LL_PHYDRV *d = h->pPhyDrvHead; d != nullptr; d = d->pNext) {
                tvxSasPhyDrvTable_entry *row = sas_drive_row(container, hrow->tvxSasHbaIndex, d->Data.Index);
                if (row != nullptr) {
                    // Has to come before load_Disk_Data, which overwrites the status that is
                    // compared below.
                    row->OldStatus = row->tvxSasPhyDrvStatus;
                    load_Disk_Data(row, d->Data);
                } else {
                    row = tvxSasPhyDrvTable_createEntry(container, hrow->tvxSasHbaIndex, d->Data.Index);
                    if (row == nullptr)
                        continue;
                    DEBUGMSGTL(("sasphydrv:container:load", "New drive entry detected.  Initialize oldstatus to OK.\n"));
                    // Status 2 is OK. On the first pass a healthy new drive compares 2 with 2 and
                    // stays silent; a drive that appears later compares 1 with 2 and sends the
                    // trap.
                    row->OldStatus = sas_first_run_from_boot ? 2 : 1;
                    load_Disk_Data(row, d->Data);
                    if (tlxmib_insert_row(container, row, tvxSasPhyDrvTable_freeEntry_cb) != 0)
                        continue;
                }
                printDData(row);
                // A drive at 2 in the last load and at 4 now sends one trap: the next load saves 4
                // as the old status, and 4 against 4 is no change.
                if (row->OldStatus != row->tvxSasPhyDrvStatus) {
                    DEBUGMSGTL(("sasphydrv:container:load", "SENDING SAS PHYS DRV STATUS CHG TRAP...\n"));
                    SendSasTrap(SAS_DRIVE_TRAP, hrow, row);
                }
                // Keeps the highest value: conditions 2, 3 and 2 leave 3.
                if (row->tvxSasPhyDrvCondition > DiskCondition)
                    DiskCondition = static_cast<int>(row->tvxSasPhyDrvCondition);
            }
        }
    }
    if (it != nullptr)
        ITERATOR_RELEASE(it);
    // Both arrays get the same value, in the same pass and still under the mutex.
    tvxHostMibHealthStatusArray[kSasSlot] = static_cast<unsigned char>(DiskCondition);
    tvxHostMibStatusArray[kSasEntry].cond = static_cast<unsigned char>(DiskCondition);
    sas_first_run_from_boot = 0;
    unlock_sas_mutex();
    return 1;
}

// The old status has to be saved by the caller beforehand. The new one goes into the row here, for
// new and existing rows alike.
void load_Disk_Data(tvxSasPhyDrvTable_entry *row, TVX_SAS_PHYSICAL d)
{
    SAS_SET_TEXT(row, tvxSasPhyDrvFWRev, d.FWRev);
    SAS_SET_TEXT(row, tvxSasPhyDrvModel, d.Model);
    row->tvxSasPhyDrvOsName[0] = '\0';
    SAS_SET_TEXT(row, tvxSasPhyDrvOsName, d.OsName);
    SAS_SET_TEXT(row, tvxSasPhyDrvSerialNumber, d.SerialNumber);
    SAS_SET_TEXT(row, tvxSasPhyDrvLocationString, d.LocationString);
    SAS_SET_TEXT(row, tvxSasPhyDrvSasAddress, d.szSASAddress);
    row->tvxSasPhyDrvSize = d.Capacity;
    row->tvxSasPhyDrvUsedReallocs = d.UsedReallocs;
    row->tvxSasPhyDrvMemberLogDrv = d.MemberLogDrv;
    row->tvxSasPhyDrvRotationalSpeed = d.RotationalSpeed;
    row->tvxSasPhyDrvHotPlug = d.HotPlug;
    row->tvxSasPhyDrvType = d.bDrvType;
    row->tvxSasPhyDrvMediaType = d.phyDrvMediaType;
    row->tvxSasPhyDrvSSDWearStatus = d.phyDrvSSDWearStatus;
    row->tvxSasPhyDrvPowerOnHours = d.phyDrvPowerOnHours;
    row->tvxSasPhyDrvSSDPercntEndrnceUsed = d.phyDrvSSDPercentEnduranceUsed;
    row->tvxSasPhyDrvSSDEstTimeRemainingHours = d.phyDrvSSDEstHoursRemaining;
    row->tvxSasPhyDrvAuthenticationStatus = d.phyDrvAuthenticationStatus;
    row->tvxSasPhyDrvKeelbayAppFWRev = d.phyDrvKeelbayAppFWVersion;
    row->tvxSasPhyDrvKeelbayBootldrFWRev = d.phyDrvKeelbayBootldrFwVersion;
    // Derived from the location text in the row, so it has to follow the copy of that text above.
    row->tvxSasPhyDrvPlacement = sas_placement(row->tvxSasPhyDrvLocationString);
    // Cleared on each load, as a reading that fails would otherwise leave the values of the load
    // before. A drive without a device name has no node to ask and stays at 0.
    row->tvxSasPhyDrvCurrTemperature = 0;
    row->tvxSasPhyDrvTemperatureThreshold = 0;
    if (d.OsName[0] != '\0')
        read_temperatures(row, d.OsName);
    row->tvxSasPhyDrvStatus = d.Status;
    row->tvxSasPhyDrvCondition = d.Condition;
    SAS_SET_TEXT(row, tvxSasPhyDrvSsBoxModel, d.tvxSSboxModel);
    SAS_SET_TEXT(row, tvxSasPhyDrvSsBoxFwRev, d.tvxSSboxFWRev);
    SAS_SET_TEXT(row, tvxSasPhyDrvSsBoxVendor, d.tvxSSboxVendor);
    SAS_SET_TEXT(row, tvxSasPhyDrvSsBoxSerialNumber, d.tvxSSboxSerialNumber);
}

void SendSasTrap(int trap, const tvxSasHbaTable_entry *hba, const tvxSasPhyDrvTable_entry *row)
{
    sas_send_drive_trap(trap, hba->tvxSasHbaHwLocation, hba->tvxSasHbaHwLocation_len, row);
}

int check_sasdrv_status(void)
{
    if (now() < trapRefreshSas)
        return 0;
    // Set before the load, so a check that cannot load waits for the next interval like any other.
    trapRefreshSas = now() + SAS_REFRESH_SECONDS;
    // Without this the check could compare against a list that is not yet due for refresh. If the
    // load returns before it reaches getSasData, the flag stays set for the next caller.
    forceRefreshSas = 1;
    if (netsnmp_cache_find_by_oid(tvxSasPhyDrvTable_oid, tvxSasPhyDrvTable_oid_len) != nullptr)
        netsnmp_arch_sasphydrv_container_load(tvxSasPhyDrvTable.container);
    return 0;
}

// name has to hold SAS_MODEL_NAME_MAX bytes. A code that is not in the table, such as 0 or 1,
// gives a single blank.
void getSasHbaModel(int code, char *name)
{
    for (const ModelName &m : kModelNames) {
        // Only the low byte counts: 0x108 is looked up as 8 and gives KX H220.
        if (m.code == (code & 0xff)) {
            snprintf(name, SAS_MODEL_NAME_MAX, "%s", m.name);
            return;
        }
    }
    snprintf(name, SAS_MODEL_NAME_MAX, " ");
}

void printHbaData(const tvxSasHbaTable_entry *row)
{
    DEBUGMSGTL(("sashba:container:print", "HBA[%lu] location [%s] model %ld status %ld condition %ld overall %ld "
                "serial [%s] firmware [%s] bios [%s] pci [%s]\n", static_cast<unsigned long>(row->tvxSasHbaIndex),
                row->tvxSasHbaHwLocation, row->tvxSasHbaModel, row->tvxSasHbaStatus, row->tvxSasHbaCondition,
                row->tvxSasHbaOverallCondition, row->tvxSasHbaSerialNumber, row->tvxSasHbaFwVersion,
                row->tvxSasHbaBiosVersion, row->tvxSasHbaPciLocation));
}

void printDData(const tvxSasPhyDrvTable_entry *row)
{
    DEBUGMSGTL(("sasphydrv:container:print", "Drive[%lu.%lu] old status %ld status %ld condition %ld\n",
                static_cast<unsigned long>(row->index_oids[0]), static_cast<unsigned long>(row->index_oids[1]),
                row->OldStatus, row->tvxSasPhyDrvStatus, row->tvxSasPhyDrvCondition));
}

void printDiskData(const tvxSasPhyDrvTable_entry *row)
{
    DEBUGMSGTL(("sasphydrv:container:print", "Drive[%lu.%lu] location [%s] model [%s] firmware [%s] serial [%s] "
                "os name [%s] address [%s] size %ld type %ld media %ld temperature %lu threshold %lu\n",
                static_cast<unsigned long>(row->index_oids[0]), static_cast<unsigned long>(row->index_oids[1]),
                row->tvxSasPhyDrvLocationString, row->tvxSasPhyDrvModel, row->tvxSasPhyDrvFWRev,
                row->tvxSasPhyDrvSerialNumber, row->tvxSasPhyDrvOsName, row->tvxSasPhyDrvSasAddress,
                row->tvxSasPhyDrvSize, row->tvxSasPhyDrvType, row->tvxSasPhyDrvMediaType,
                row->tvxSasPhyDrvCurrTemperature, row->tvxSasPhyDrvTemperatureThreshold));
}

// Prints the drives from the list itself and not from the table rows, so it also shows drives that
// have no row. It does not take the mutex.
void print_all_PhyDrv_data(void)
{
    for (SAS_LL_HBA *h = saslist.pHead; h != nullptr; h = h->pNext) {
        // Counts from 1 again for each controller, so the number in the output is a position in
        // that controller's list, not the drive's Index.
        int n = 0;
        for (SAS_LL_PHYDRV *p = h->pPhyDrvHead; p != nullptr; p = p->pNext) {
            const TVX_SAS_PHYSICAL *d = &p->Data;
            ++n;
            DEBUGMSGTL(("sasphydrv:container:load", "*** Disk[%d] data ****\n", n));
            // All numbers are widened to unsigned long so that one format serves them all. They
            // are printed in hex: a capacity of 256 appears as 100.
            const struct {
                const char *name;
                unsigned long value;
            } numbers[] = {
                {"Index", d->Index}, {"Capacity", d->Capacity}, {"UsedReallocs", d->UsedReallocs},
                {"Status", d->Status}, {"Condition", d->Condition}, {"MemberLogDrv", d->MemberLogDrv},
                {"RotationalSpeed", d->RotationalSpeed}, {"HotPlug", d->HotPlug},
                {"PhyIdentifier", d->bPhyIdentifier}, {"DrvType", d->bDrvType},
                {"MediaType", d->phyDrvMediaType}, {"SSDWearStatus", d->phyDrvSSDWearStatus},
                {"PowerOnHours", d->phyDrvPowerOnHours}, {"SSDPercentEnduranceUsed", d->phyDrvSSDPercentEnduranceUsed},
                {"SSDEstHoursRemaining", d->phyDrvSSDEstHoursRemaining},
                {"KeelbayAppFWVersion", d->phyDrvKeelbayAppFWVersion},
                {"KeelbayBootldrFwVersion", d->phyDrvKeelbayBootldrFwVersion},
                {"AuthenticationStatus", d->phyDrvAuthenticationStatus},
            };
            for (const auto &f : numbers)
                DEBUGMSGTL(("sasphydrv:container:print", "Disk%d - %s = [%lx]\n", n, f.name, f.value));
            const struct {
                const char *name;
                const char *text;
            } texts[] = {
                {"LocationString", d->LocationString}, {"Model", d->Model}, {"FWRev", d->FWRev},
                {"SerialNumber", d->SerialNumber}, {"OsName", d->OsName}, {"SASAddress", d->szSASAddress},
                {"SSboxModel", d->tvxSSboxModel}, {"SSboxFWRev", d->tvxSSboxFWRev},
                {"SSboxVendor", d->tvxSSboxVendor}, {"SSboxSerialNumber", d->tvxSSboxSerialNumber},
            };
            for (const auto &f : texts)
                DEBUGMSGTL(("sasphydrv:container:print", "Disk%d - %s = [%s]\n", n, f.name, f.text));
            DEBUGMSGTL(("sasphydrv:container:load", "*** Disk[%d] - PhyDrv info Complete ***\n", n));
        }
    }
}
