/*
 * Keeps a table of Fibre Channel ports, one record per port, filled through the FC-HBA calls and
 * corrected with link states read from a collector's file. tvxFca_init or, after a delayed start,
 * tvxFca_init_entries loads the libraries, counts the ports and allocates the table;
 * updateFcHbaTable then refills it in place. check_OS_FC_link and fca_boot_state adjust a record's
 * port state afterwards, and decodeFcHostStatus and updateFcaHostCondition turn that state into
 * status numbers. The functions here do not take fcaMutex themselves, so callers sharing the table
 * must hold it through lock_fca_mutex.
 */
#include "tvxFca/data_access/fca_vmware.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/stat.h>

#include "common/collector.h"
#include "common/datafile.h"
#include "common/pci.h"
#include "common/textlabel.h"
#ifdef TLX_HELPER
#include "common/smbios.h"
#endif
#include "tlxd/tlxd.h"
#include "tvxFca/data_access/FcHbaApi.h"

// One zeroed block of NumFcaEntries records, null until the entries are set up and again after
// tvxFca_deinit. The ports of one adapter stand next to each other, each record repeating the
// adapter's fields.
PFCHBA_ADAPTER pFChbaTable = nullptr;
int NumAdapters = 0;
// Counts ports, not adapters: an adapter has at least one entry, even when it cannot be opened.
int NumFcaEntries = 0;
// While this is 1, updateFcHbaTable marks each port's boot state as not yet known.
int tlx_fca_startup = 0;
int libDelay = 0;
time_t delayTime = 0;
pthread_mutex_t fcaMutex;

namespace {

const FcaFiles kHostFiles = {fcFile, FCdone, "/vmfs/devices/bnx2fc"};
const FcaFiles *files = &kHostFiles;

const int kCleanMax = 255;
// The collector's Fibre Channel file is read in lines of this size.
const size_t kLinkLineSize = 512;

// A bounded copy of a field that need not be terminated, cut to its target.
template <size_t N, size_t M> void copy_text(char (&dst)[N], const char (&src)[M])
{
    // The length limit leaves room for the terminator and never reads past the source: from 256
    // bytes into 64 at most 63 characters are copied, and from 64 into 256 at most 64.
    snprintf(dst, N, "%.*s", static_cast<int>(strnlen(src, M < N ? M : N - 1)), src);
}

template <size_t N> void terminate(char (&text)[N])
{
    text[N - 1] = '\0';
}

// Gives 16 lower-case hex digits without separators, so out needs 17 bytes.
void wwn_text(char *out, size_t size, const uint8_t *wwn)
{
    snprintf(out, size, "%02x%02x%02x%02x%02x%02x%02x%02x", wwn[0], wwn[1], wwn[2], wwn[3], wwn[4], wwn[5],
             wwn[6], wwn[7]);
}

// A counter the adapter does not keep (all ones) leaves the stored one.
void store_counter(uint64_t *stored, HBA_INT64 value)
{
    if (value != -1)
        *stored = static_cast<uint64_t>(value);
}

// The fields of one white-space separated line, each cut to its size;
// the number of fields found.
int split_fields(const char *line, char *const *fields, const size_t *sizes, int count)
{
    // Fields past count are ignored, and fields not found are left unwritten, so the caller must
    // look at the result before using them.
    int n = 0;
    const char *p = line;
    while (n < count) {
        p += strspn(p, " \t\r\n");
        if (*p == '\0')
            break;
        size_t len = strcspn(p, " \t\r\n");
        snprintf(fields[n], sizes[n], "%.*s", static_cast<int>(len), p);
        p += len;
        n++;
    }
    return n;
}

}  // namespace

// Keeps the pointer, not a copy, so the structure must outlive its use; NULL goes back to the
// host's own files.
void fca_use_files(const FcaFiles *use)
{
    files = use != nullptr ? use : &kHostFiles;
}

const FcaFiles *fca_files(void)
{
    return files;
}

int lock_fca_mutex(void)
{
    return pthread_mutex_lock(&fcaMutex);
}

int unlock_fca_mutex(void)
{
    return pthread_mutex_unlock(&fcaMutex);
}

// Sets delayTime only when the device path exists and belongs to root; otherwise no delay is
// wanted and the old value stays.
int check_bnx2fc(void)
{
    struct stat st;
    if (stat(files->bnx2fc, &st) != 0 || st.st_uid != 0)
        return 0;
    delayTime = time(nullptr) + FCA_LOAD_DELAY_SECONDS;
    return 1;
}

// Returns 1 when the load was put off: there is no table yet, and tvxFca_init_entries must be
// called later. The mutex is ready in both cases. The table pointer is reset without a free, so an
// earlier table must have been released by tvxFca_deinit.
int tvxFca_init(void)
{
    pFChbaTable = nullptr;
    NumAdapters = 0;
    NumFcaEntries = 0;
    tlx_fca_startup = 1;
    pthread_mutex_init(&fcaMutex, nullptr);
    // libDelay keeps a repeated init from waiting a second time.
    if (libDelay == 0 && check_bnx2fc()) {
        DEBUGMSGTL(("fcahc:init", "library load delayed until %ld\n", static_cast<long>(delayTime)));
        libDelay = 1;
        return 1;
    }
    tvxFca_init_entries();
    return 0;
}

void tvxFca_init_entries(void)
{
    // Linux threads inherit the name of the thread that creates them, so any thread a vendor
    // library starts during the load carries this name. The main name is put back at the end.
    prctl(PR_SET_NAME, "tlx-fca", 0, 0, 0);
    if (HBA_LoadLibrary() == HBA_STATUS_OK) {
        getNumFcHbaEntries();
        // With no entries the pointer stays null, and updateFcHbaTable then does nothing.
        if (NumFcaEntries > 0)
            pFChbaTable = static_cast<PFCHBA_ADAPTER>(calloc(static_cast<size_t>(NumFcaEntries), sizeof(FCHBA_ADAPTER)));
        DEBUGMSGTL(("fcahc:init", "%d adapters, %d ports\n", NumAdapters, NumFcaEntries));
    } else {
        DEBUGMSGTL(("fcahc:init", "no FC-HBA API library list\n"));
    }
    prctl(PR_SET_NAME, main_process_name, 0, 0, 0);
}

// Starts from one entry per adapter and adds the ports beyond the first: two adapters with one and
// three ports give 2 + 2 = 4. Each adapter is closed before the next is opened, since a library
// slot remembers only its latest vendor handle.
void getNumFcHbaEntries(void)
{
    NumAdapters = NumFcaEntries = static_cast<int>(HBA_GetNumberOfAdapters());
    for (int i = 0; i < NumAdapters; i++) {
        FCHBA_ADAPTER scratch;
        memset(&scratch, 0, sizeof(scratch));
        scratch.adapterNumber = i;
        if (openAdapter(&scratch) != 0)
            continue;
        // One port is already counted, hence the minus one; an adapter reporting 0 ports keeps its
        // single entry.
        if (getFcHbaData(&scratch) == 0 && scratch.numberOfPorts > 1)
            NumFcaEntries += (scratch.numberOfPorts < FCA_MAX_PORTS ? scratch.numberOfPorts : FCA_MAX_PORTS) - 1;
        closeAdapter(scratch.hba_handle);
    }
}

// Needs adapterNumber set in the record. After a failure hba_handle still holds its former value,
// so it must not be used or closed.
int openAdapter(PFCHBA_ADAPTER record)
{
    char name[HBA_NAME_SIZE] = "";
    if (HBA_GetAdapterName(static_cast<HBA_UINT32>(record->adapterNumber), name) != HBA_STATUS_OK)
        return 1;
    name[sizeof(name) - 1] = '\0';
    // The record may hold a cut name, so the open below uses the full one, which has to match the
    // adapter table exactly.
    copy_text(record->adapterName, name);
    HBA_HANDLE handle = HBA_OpenAdapter(name);
    if (handle == 0) {
        DEBUGMSGTL(("fcahc:", "cannot open adapter %s\n", name));
        return 1;
    }
    record->hba_handle = handle;
    return 0;
}

void closeAdapter(uint32_t handle)
{
    HBA_CloseAdapter(handle);
}

// Cuts the text after its last character from '!' to '}' and squeezes runs of spaces to one. "AB
// C  " is cut to "AB  C" and becomes "AB C". The first character is always kept, so a text of
// blanks ends as a single blank. The text must be terminated within its buffer, which
// cleanHbaAttribs sees to beforehand.
void cleanString(char *text)
{
    size_t len = strnlen(text, kCleanMax);
    text[len] = '\0';
    if (len == 0)
        return;
    size_t last = 0;
    for (size_t i = 0; i < len; i++) {
        if (text[i] >= '!' && text[i] <= '}')
            last = i;
    }
    text[last + 1] = '\0';
    size_t out = 1;
    for (size_t i = 1; text[i] != '\0'; i++) {
        if (text[i] == ' ' && text[out - 1] == ' ')
            continue;
        text[out++] = text[i];
    }
    text[out] = '\0';
}

void cleanHbaAttribs(HBA_ADAPTERATTRIBUTES *a)
{
    // A vendor's text need not be terminated within its field.
    terminate(a->Manufacturer);
    terminate(a->SerialNumber);
    terminate(a->Model);
    terminate(a->ModelDescription);
    terminate(a->NodeSymbolicName);
    terminate(a->HardwareVersion);
    terminate(a->DriverVersion);
    terminate(a->OptionROMVersion);
    terminate(a->FirmwareVersion);
    terminate(a->DriverName);
    cleanString(a->SerialNumber);
    cleanString(a->ModelDescription);
    cleanString(a->Manufacturer);
    cleanString(a->HardwareVersion);
    cleanString(a->OptionROMVersion);
    cleanString(a->FirmwareVersion);
}

int getFcHbaData(PFCHBA_ADAPTER record)
{
    HBA_ADAPTERATTRIBUTES a;
    // A library without this call answers OK and writes nothing; the zeros then give empty texts
    // and 0 ports instead of stack contents.
    memset(&a, 0, sizeof(a));
    HBA_STATUS r = HBA_GetAdapterAttributes(record->hba_handle, &a);
    if (r != HBA_STATUS_OK) {
        DEBUGMSGTL(("fcahc:update", "adapter %d attributes: status %u\n", record->adapterNumber, r));
        return 1;
    }
    // Must come before the copies, which take the texts as they stand.
    cleanHbaAttribs(&a);
    copy_text(record->manufacturer, a.Manufacturer);
    copy_text(record->serialNumber, a.SerialNumber);
    copy_text(record->model, a.Model);
    memcpy(record->nodeWWN, a.NodeWWN.wwn, sizeof(record->nodeWWN));
    wwn_text(record->nodeWWNstr, sizeof(record->nodeWWNstr), record->nodeWWN);
    copy_text(record->nodeSymbolicName, a.NodeSymbolicName);
    copy_text(record->hardwareVersion, a.HardwareVersion);
    copy_text(record->optionROMVersion, a.OptionROMVersion);
    copy_text(record->firmwareVersion, a.FirmwareVersion);
    record->numberOfPorts = static_cast<int>(a.NumberOfPorts);
    copy_text(record->driverName, a.DriverName);
    copy_text(record->driverVersion, a.DriverVersion);
    return 0;
}

// Expects port.portNumber and an open handle in the record. When the attributes cannot be read it
// returns 1 and the port keeps its previous data; failing statistics are no error, and only the
// counters stay old.
int getFcPortData(PFCHBA_ADAPTER record)
{
    FCHBAPORT *port = &record->port;
    HBA_PORTATTRIBUTES pa;
    memset(&pa, 0, sizeof(pa));
    HBA_STATUS r = HBA_GetAdapterPortAttributes(record->hba_handle, port->portNumber, &pa);
    if (r != HBA_STATUS_OK) {
        DEBUGMSGTL(("fcahc:update", "adapter %d port %u attributes: status %u\n", record->adapterNumber,
                    port->portNumber, r));
        return 1;
    }
    memcpy(port->portWWN, pa.PortWWN.wwn, sizeof(port->portWWN));
    wwn_text(port->portWWNstr, sizeof(port->portWWNstr), port->portWWN);
    memcpy(port->fabricName, pa.FabricName.wwn, sizeof(port->fabricName));
    port->portFcID = pa.PortFcId;
    port->portType = static_cast<int>(pa.PortType);
    port->portState = static_cast<int>(pa.PortState);
    copy_text(port->portSymbolicName, pa.PortSymbolicName);
    copy_text(port->OSDeviceName, pa.OSDeviceName);
    port->portSupportedSpeed = static_cast<int>(pa.PortSupportedSpeed);
    port->portSpeed = static_cast<int>(pa.PortSpeed);
    port->portMaxFrameSize = pa.PortMaxFrameSize;
    memcpy(port->activeFC4Types, pa.PortActiveFc4Types.bits, sizeof(port->activeFC4Types));
    memcpy(port->supportedFC4Types, pa.PortSupportedFc4Types.bits, sizeof(port->supportedFC4Types));

    // All ones: a library without the call leaves the counters as they are.
    HBA_PORTSTATISTICS s;
    memset(&s, 0xFF, sizeof(s));
    if (HBA_GetPortStatistics(record->hba_handle, port->portNumber, &s) != HBA_STATUS_OK)
        return 0;
    store_counter(&port->secondsSinceLastReset, s.SecondsSinceLastReset);
    store_counter(&port->txFrames, s.TxFrames);
    store_counter(&port->txWords, s.TxWords);
    store_counter(&port->rxFrames, s.RxFrames);
    store_counter(&port->rxWords, s.RxWords);
    store_counter(&port->LIPCount, s.LIPCount);
    store_counter(&port->NOSCount, s.NOSCount);
    store_counter(&port->errorFrames, s.ErrorFrames);
    store_counter(&port->dumpedFrames, s.DumpedFrames);
    store_counter(&port->linkFailureCount, s.LinkFailureCount);
    store_counter(&port->lossOfSyncCount, s.LossOfSyncCount);
    store_counter(&port->lossOfSignalCount, s.LossOfSignalCount);
    store_counter(&port->primitiveSeqProtocolErrCount, s.PrimitiveSeqProtocolErrCount);
    store_counter(&port->invalidTxWordCount, s.InvalidTxWordCount);
    store_counter(&port->invalidCRCCount, s.InvalidCRCCount);
    return 0;
}

// Looks up the PCI address once per record: torvikPass is set only on success, so a failed lookup
// is tried again at the next update.
void getFcHbaPciSlotNum(PFCHBA_ADAPTER record)
{
    if (record->torvikPass == 1)
        return;
    // HBA_GetLibraryPath copies its whole 256 byte field into this buffer.
    char path[256] = "";
    HBA_HANDLE vendor = 0;
    void *library = HBA_GetLibraryPath(static_cast<HBA_UINT32>(record->adapterNumber), path, &vendor);
    uint32_t subsystem = 0;
    uint8_t bus = 0, devfunc = 0, domain = 0;
    char status[512] = "";
    int r = getTorvikPCIInfo(library, vendor, &subsystem, &bus, &devfunc, &domain, status);
    DEBUGMSGTL(("fcahc:update", "adapter %d extension: %s\n", record->adapterNumber, status));
    if (r != 0)
        return;
    record->torvikPass = 1;
    record->subSystemID = subsystem;
    record->busID = bus;
    record->devFuncID = devfunc;
    // A domain of 255 is stored as 0.
    record->domainID = domain == 255 ? 0 : domain;
    // The device number is in the upper five bits of devfunc and the function in the lower three:
    // 0x0A is device 1, function 2.
    getPCIDeviceSlotNum(bus, devfunc >> 3, devfunc & 7, &record->slotnum);
}

#ifdef TLX_HELPER
void getFcHbaSmbiosFw(PFCHBA_ADAPTER record)
{
    // The table's text is longer than the record's field: looked up in a
    // full-size copy, then cut.
    char text[128] = "";
    snprintf(text, sizeof(text), "%s", record->firmwareVersion);
    // Uses the bus and device stored by getFcHbaPciSlotNum, so it has to run after it.
    getFwVersionfromBios(record->busID, record->devFuncID >> 3, text);
    memcpy(record->firmwareVersion, text, sizeof(record->firmwareVersion) - 1);
    record->firmwareVersion[sizeof(record->firmwareVersion) - 1] = '\0';
}
#endif

// Walks adapters and records side by side. With two ports on adapter 0 and one on adapter 1,
// records 0 and 1 go to the first and record 2 to the second. The adapter's data is read once into
// its first record and carried to the records of its other ports.
void updateFcHbaTable(void)
{
    if (pFChbaTable == nullptr || NumFcaEntries <= 0)
        return;
    int cursor = 0;
    for (int i = 0; i < NumAdapters && cursor < NumFcaEntries; i++) {
        PFCHBA_ADAPTER record = &pFChbaTable[cursor];
        record->adapterNumber = i;
        if (openAdapter(record) != 0) {
            // An adapter that cannot be read still uses up a record, which keeps what it held
            // before.
            cursor++;
            continue;
        }
        // Kept apart because record moves on with the ports, while the close after the loop
        // belongs to this adapter.
        uint32_t handle = record->hba_handle;
        if (getFcHbaData(record) != 0) {
            closeAdapter(handle);
            cursor++;
            continue;
        }
        getFcHbaPciSlotNum(record);
#ifdef TLX_HELPER
        getFcHbaSmbiosFw(record);
#endif
        int ports = record->numberOfPorts;
        for (int j = 0; j < ports; j++) {
            record = &pFChbaTable[cursor];
            record->port.portNumber = static_cast<uint32_t>(j);
            // -1 tells fca_boot_state that the next state it sees is the one at boot.
            if (tlx_fca_startup == 1)
                record->port.portState_at_boot = -1;
            getFcPortData(record);
            // Stops with cursor on the last record filled, and the step after the loop moves past
            // it. The second test keeps the copy below inside the table when an adapter reports
            // more ports than there are entries left.
            if (j == ports - 1 || cursor + 1 >= NumFcaEntries)
                break;
            // The next port's record takes this adapter's fields; its own
            // port keeps what it had (its boot state, and its last data
            // should its read fail).
            FCHBAPORT own = pFChbaTable[cursor + 1].port;
            pFChbaTable[cursor + 1] = *record;
            pFChbaTable[cursor + 1].port = own;
            cursor++;
        }
        closeAdapter(handle);
        cursor++;
    }
}

std::vector<fca_os_link> fca_read_os_links(FILE *f)
{
    std::vector<fca_os_link> out;
    for (const std::string &line : tlx_text_lines(f, files->data, kLinkLineSize)) {
        fca_os_link l;
        char *const fields[] = {l.name, l.driver, l.link, l.uid};
        const size_t sizes[] = {sizeof(l.name), sizeof(l.driver), sizeof(l.link), sizeof(l.uid)};
        // A line without all four fields says nothing of a port.
        if (split_fields(line.c_str(), fields, sizes, 4) == 4)
            out.push_back(l);
    }
    return out;
}

// The data file is read only once the done file exists. On 0 the caller's list is unchanged; 1 can
// still come with an empty list.
int fca_read_os_links_of_set(std::vector<fca_os_link> *links)
{
    struct stat st;
    if (stat(files->done, &st) != 0)
        return 0;
    FILE *f = tlx_datafile_open(files->data);
    if (f == nullptr) {
        snmp_log(LOG_ERR, "fcahc: Unable to open file %s.\n", files->data);
        return 0;
    }
    *links = fca_read_os_links(f);
    fclose(f);
    return 1;
}

// The first line that fits both driver and port decides, and the rest are ignored. Without such a
// line the state stays as the library gave it.
void fca_apply_os_link(PFCHBA_ADAPTER record, const char *portname, const std::vector<fca_os_link> &links)
{
    for (const fca_os_link &l : links) {
        // The port's name is what follows the first colon, so a uid of "node:2100" is compared as
        // "2100".
        const char *colon = strchr(l.uid, ':');
        char wanted[128];
        snprintf(wanted, sizeof(wanted), "%s", colon != nullptr ? colon + 1 : "");
        // The port by its whole world wide name (hex digits in either
        // case): a line without one, or with part of one, is no port's.
        if (strstr(l.driver, record->driverName) == nullptr || wanted[0] == '\0' || strcasecmp(portname, wanted) != 0)
            continue;
        bool up = strstr("link-up", l.link) != nullptr;
        int state = record->port.portState;
        // A state the library does know is trusted, except that online gives way to a link that is
        // down; a link that is up never improves it. Only a state outside this range is taken
        // wholly from the link.
        if (state >= HBA_PORTSTATE_UNKNOWN && state <= HBA_PORTSTATE_LOOPBACK) {
            if (state == HBA_PORTSTATE_ONLINE && !up)
                record->port.portState = HBA_PORTSTATE_LINKDOWN;
        } else {
            record->port.portState = up ? HBA_PORTSTATE_ONLINE : HBA_PORTSTATE_LINKDOWN;
        }
        DEBUGMSGTL(("fcahc:update", "port %s: link %s, state %d -> %d\n", portname, l.link, state,
                    record->port.portState));
        return;
    }
}

void check_OS_FC_link(PFCHBA_ADAPTER record, const char *portname)
{
    std::vector<fca_os_link> links;
    if (fca_read_os_links_of_set(&links))
        fca_apply_os_link(record, portname, links);
}

// Tells a port that has never been up from one that lost its link. A port down at the first call
// is shown as unknown, and stays so until it is online; that also changes its boot state to
// online, so a later loss shows as link down. It expects a freshly read portState, because it
// overwrites that field.
void fca_boot_state(PFCHBA_ADAPTER record)
{
    FCHBAPORT *port = &record->port;
    if (port->portState_at_boot == -1) {
        port->portState_at_boot = port->portState;
        if (port->portState == HBA_PORTSTATE_LINKDOWN)
            port->portState = HBA_PORTSTATE_UNKNOWN;
    } else if (port->portState == HBA_PORTSTATE_ONLINE) {
        port->portState_at_boot = HBA_PORTSTATE_ONLINE;
    } else if (port->portState_at_boot == HBA_PORTSTATE_LINKDOWN) {
        port->portState = HBA_PORTSTATE_UNKNOWN;
    }
}

// Several states share a number, and states not listed, loopback among them, give 0.
int decodeFcHostStatus(int portState)
{
    switch (portState) {
    case HBA_PORTSTATE_UNKNOWN:
        return 1;
    case HBA_PORTSTATE_ONLINE:
        return 2;
    case HBA_PORTSTATE_OFFLINE:
    case HBA_PORTSTATE_BYPASSED:
    case HBA_PORTSTATE_DIAGNOSTICS:
        return 5;
    case HBA_PORTSTATE_LINKDOWN:
        return 7;
    case HBA_PORTSTATE_ERROR:
        return 3;
    default:
        return 0;
    }
}

// Takes the result of decodeFcHostStatus, not a port state: online becomes 2 and then 2, link down
// 7 and then 3, and an error 3 and then 4. The 0 for unlisted states also ends as 4.
int updateFcaHostCondition(int status)
{
    switch (status) {
    case 1:
        return 1;
    case 2:
        return 2;
    case 5:
    case 7:
        return 3;
    default:
        return 4;
    }
}

void tvxFca_deinit(void)
{
    HBA_FreeLibrary();
    if (pFChbaTable != nullptr && NumFcaEntries != 0) {
        free(pFChbaTable);
        // With the pointer and the counts cleared, a late updateFcHbaTable returns at once and
        // getFcaTable gives null.
        pFChbaTable = nullptr;
        NumFcaEntries = 0;
        NumAdapters = 0;
        tlx_fca_startup = 0;
        pthread_mutex_destroy(&fcaMutex);
    }
}

// Hands out the live table, which updateFcHbaTable rewrites in place, and not a copy. When there
// is no table *count is not written, so the caller must test the pointer first.
PFCHBA_ADAPTER getFcaTable(int *count)
{
    if (pFChbaTable != nullptr)
        *count = NumFcaEntries;
    return pFChbaTable;
}

void printFcHbaData(PFCHBA_ADAPTER r)
{
    DEBUGMSGTL(("fcahc", "adapter %d %s: %s %s serial %s hw %s fw %s rom %s driver %s %s\n", r->adapterNumber,
                r->adapterName, r->manufacturer, r->model, r->serialNumber, r->hardwareVersion, r->firmwareVersion,
                r->optionROMVersion, r->driverName, r->driverVersion));
    DEBUGMSGTL(("fcahc", "  node %s port %u %s state %d (at boot %d) slot %u pci %04x:%02x:%02x.%x\n", r->nodeWWNstr,
                r->port.portNumber, r->port.portWWNstr, r->port.portState, r->port.portState_at_boot, r->slotnum,
                r->domainID, r->busID, r->devFuncID >> 3, r->devFuncID & 7));
}
