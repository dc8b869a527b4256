/*
 * Stands in for the operating system beneath the SAS low-level code, answering its open, close,
 * control and directory calls from controllers a test describes in a FakeCsmi. The constructor
 * makes the object current and installs the table of fake calls; the destructor puts the previous
 * table back, so two such objects must not overlap. An open yields a made-up descriptor, and a
 * request finds its controller through that descriptor's path and the controller number in the
 * request header. Passthrough requests go on to a target looked up by SAS address. The functions
 * at the end build reply data for tests.
 */
#include "tests/tvxScsi/fake_csmi.h"

#include <stdlib.h>
#include <string.h>

// The fake calls have no context argument and reach the test's object through this pointer, which
// they use without a null check.
FakeCsmi *FakeCsmi::current;

namespace {

const int kFirstFd = 1000;
// Entries stay after a close, so a descriptor keeps its meaning until the next FakeCsmi clears the
// list. The third open gives 1002.
std::vector<std::string> fds;  // device of fake descriptor kFirstFd + i

// Controllers can share a device path and differ just in number, so both must match. An unknown
// descriptor or number gives null.
FakeController *controller_of(int fd, uint32_t number)
{
    FakeCsmi *f = FakeCsmi::current;
    if (fd < kFirstFd || fd >= kFirstFd + (int)fds.size())
        return nullptr;
    for (FakeController &c : f->controllers)
        if (c.device == fds[(size_t)(fd - kFirstFd)] && c.number == (int)number)
            return &c;
    return nullptr;
}

// The path is logged even when the open fails. One controller on the path without open_fails is
// enough for success.
int fake_open(const char *path, int flags)
{
    FakeCsmi *f = FakeCsmi::current;
    f->opened.push_back(path);
    bool any = false;
    for (FakeController &c : f->controllers)
        if (c.device == path && !c.open_fails)
            any = true;
    if (!any)
        return -1;
    fds.push_back(path);
    return kFirstFd + (int)fds.size() - 1;
}

int fake_close(int fd)
{
    return 0;
}

// As with scandir, the caller owns the array and each string in it. Any path but SAS_PROC_MPT
// fails with *names null.
int fake_list_dir(const char *path, char ***names)
{
    FakeCsmi *f = FakeCsmi::current;
    f->list_dir_calls++;
    *names = nullptr;
    if (strcmp(path, SAS_PROC_MPT) != 0 || !f->have_proc_mpt)
        return -1;
    std::vector<std::string> all = f->proc_mpt;
    // A real directory listing holds these two as well, so an empty proc_mpt still returns 2.
    all.insert(all.begin(), {".", ".."});
    *names = (char **)calloc(all.size(), sizeof(char *));
    for (size_t i = 0; i < all.size(); i++)
        (*names)[i] = strdup(all[i].c_str());
    return (int)all.size();
}

// Copies what follows the header and leaves the caller's header as it was. T must begin with an
// IOCTL_HEADER, and buffer must have room for a whole T.
template <typename T> void body_from(void *buffer, const T &src)
{
    memcpy((uint8_t *)buffer + sizeof(IOCTL_HEADER), (const uint8_t *)&src + sizeof(IOCTL_HEADER),
           sizeof(T) - sizeof(IOCTL_HEADER));
}

SasAddress address_of(const uint8_t *bytes)
{
    SasAddress a;
    memcpy(a.data(), bytes, 8);
    return a;
}

// Picks the reply by SCSI command. The order of the tests matters: standard INQUIRY goes first,
// then the serial number page built from t.serial, so an entry for page 0x80 in t.vpd is not
// reached.
int answer_ssp(FakeController &c, CSMI_SAS_SSP_PASSTHRU_BUFFER *p)
{
    auto it = c.targets.find(address_of(p->bDestinationSASAddress));
    std::vector<uint8_t> data;
    bool ok = false;
    if (it != c.targets.end()) {
        FakeTarget &t = it->second;
        const uint8_t *cdb = p->bCDB;
        if (cdb[0] == 0x12 && !(cdb[1] & 1)) {
            ok = !t.inquiry.empty();
            data = t.inquiry;
        } else if (cdb[0] == 0x12 && cdb[2] == 0x80) {
            ok = !t.serial.empty();
            data = {0x00, 0x80, 0x00, (uint8_t)t.serial.size()};
            data.insert(data.end(), t.serial.begin(), t.serial.end());
        } else if (cdb[0] == 0x12 && t.vpd.count(cdb[2])) {
            ok = true;
            data = t.vpd[cdb[2]];
        } else if (cdb[0] == 0x1C && t.pages.count(cdb[2])) {
            ok = true;
            data = t.pages[cdb[2]];
        } else {
            // Other commands are keyed by opcode in the high byte. MODE SENSE and LOG SENSE add
            // the page without its control bits, so LOG SENSE with cdb[2] = 0x6F looks up 0x4D2F.
            // For 0x9E the service action is added.
            uint16_t key = (uint16_t)(cdb[0] << 8);
            if (cdb[0] == 0x1A || cdb[0] == 0x4D)
                key |= cdb[2] & 0x3F;
            if (cdb[0] == 0x9E)
                key |= cdb[1] & 0x1F;
            if (t.replies.count(key)) {
                ok = true;
                data = t.replies[key];
            }
        }
    }
    // A missing target and a command without a reply end alike: the control call succeeds and the
    // SCSI status carries the failure.
    if (!ok) {
        p->bStatus = 0x02;  // CHECK CONDITION
        return 0;
    }
    // A reply is cut to the caller's buffer: 116 bytes of inquiry data for a request of 36 copies
    // and reports 36.
    size_t n = data.size() < p->uDataLength ? data.size() : p->uDataLength;
    memcpy(SasSspData(p), data.data(), n);
    p->uDataBytes = (uint32_t)n;
    return 0;
}

int answer_stp(FakeController &c, CSMI_SAS_STP_PASSTHRU_BUFFER *p)
{
    auto it = c.targets.find(address_of(p->bDestinationSASAddress));
    // The key is the ATA command and the low LBA byte, which tells log pages apart: READ LOG EXT
    // (0x2F) for log 0x10 looks up 0x2F10.
    uint16_t key = (uint16_t)((p->bCommandFIS[2] << 8) | p->bCommandFIS[4]);
    if (it == c.targets.end() || !it->second.ata.count(key)) {
        p->IoctlHeader.ReturnCode = 1;
        return 0;
    }
    const std::vector<uint8_t> &data = it->second.ata[key];
    size_t n = data.size() < p->uDataLength ? data.size() : p->uDataLength;
    memcpy(SasStpData(p), data.data(), n);
    p->uDataBytes = (uint32_t)n;
    return 0;
}

// Serves REPORT GENERAL (0x00), DISCOVER (0x10) for the phy in request byte 9, and REPORT
// MANUFACTURER INFORMATION (0x01). Anything else leaves the response empty, which becomes a
// four-byte refusal.
int answer_smp(FakeController &c, CSMI_SAS_SMP_PASSTHRU_BUFFER *p)
{
    auto it = c.targets.find(address_of(p->bDestinationSASAddress));
    std::vector<uint8_t> response;
    if (it != c.targets.end()) {
        FakeTarget &t = it->second;
        uint8_t function = p->bRequest[1];
        if (function == 0x00 && t.expander) {
            response.assign(32, 0);
            response[9] = t.phy_count;
        } else if (function == 0x10 && t.discover.count(p->bRequest[9])) {
            response = t.discover[p->bRequest[9]];
        } else if (function == 0x01 && !t.manufacturer.empty()) {
            response = t.manufacturer;
        }
    }
    if (response.empty()) {
        p->bResponse[0] = 0x41;
        p->bResponse[2] = 0x10;  // phy does not exist / unknown function
        p->uResponseBytes = 4;
        return 0;
    }
    // The frame type and function are filled in here, so a test's canned response needs just room
    // for them. Its whole length is copied, so it must fit bResponse.
    response[0] = 0x41;
    response[1] = p->bRequest[1];
    memcpy(p->bResponse, response.data(), response.size());
    p->uResponseBytes = (uint32_t)response.size();
    return 0;
}

int fake_ioctl(int fd, unsigned long code, void *buffer)
{
    FakeCsmi *f = FakeCsmi::current;
    IOCTL_HEADER *h = (IOCTL_HEADER *)buffer;
    FakeController *c = controller_of(fd, h->IOControllerNumber);
    f->requests.push_back({c ? c->device : "?", h->IOControllerNumber, (uint32_t)code});
    // The hook runs before the controller check and can therefore answer for an unknown descriptor
    // too. INT32_MIN means it declined and the normal answer follows.
    if (f->hook) {
        int rc = f->hook((uint32_t)code, buffer);
        if (rc != INT32_MIN)
            return rc;
    }
    if (!c)
        return -1;
    switch (code) {
    case CC_CSMI_SAS_GET_CNTLR_CONFIG:
        body_from(buffer, c->config);
        // The body is filled in even when the return code reports a failure.
        h->ReturnCode = c->config_return_code;
        return 0;
    case CC_CSMI_SAS_GET_CNTLR_STATUS:
        if (c->status < 0)
            return -1;
        ((CSMI_SAS_CNTLR_STATUS_BUFFER *)buffer)->uStatus = (uint32_t)c->status;
        return 0;
    case CC_CSMI_SAS_GET_DRIVER_INFO:
        if (c->driver_fails) {
            h->ReturnCode = 1;
            return 0;
        }
        body_from(buffer, c->driver);
        return 0;
    case CC_CSMI_SAS_GET_PHY_INFO: {
        CSMI_SAS_PHY_INFO_BUFFER *p = (CSMI_SAS_PHY_INFO_BUFFER *)buffer;
        // A reported_phys of 0 or more overrides the true count, so a test can make the two
        // disagree.
        p->bNumberOfPhys = (uint8_t)(c->reported_phys >= 0 ? c->reported_phys : c->phys.size());
        for (size_t i = 0; i < c->phys.size(); i++) {
            // With phy_slots {0, 4} the second phy lands in Phy[4]; a third, having no entry, goes
            // to Phy[2].
            size_t slot = i < c->phy_slots.size() ? (size_t)c->phy_slots[i] : i;
            p->Phy[slot] = c->phys[i];
        }
        return 0;
    }
    case CC_CSMI_SAS_GET_CONNECTOR_INFO: {
        CSMI_SAS_CONNECTOR_INFO_BUFFER *p = (CSMI_SAS_CONNECTOR_INFO_BUFFER *)buffer;
        if (c->connectors.empty())
            return -1;
        for (auto &[phy, name] : c->connectors)
            memcpy(p->Reference[phy].bConnector, name.c_str(),
                   name.size() < 16 ? name.size() : 16);
        return 0;
    }
    case CC_CSMI_SAS_GET_RAID_INFO: {
        if (!c->raid) {
            h->ReturnCode = 3;
            return 0;
        }
        CSMI_SAS_RAID_INFO_BUFFER *p = (CSMI_SAS_RAID_INFO_BUFFER *)buffer;
        p->uNumRaidSets = (uint32_t)c->raid_sets.size();
        p->uMaxDrivesPerSet = c->max_drives;
        return 0;
    }
    case CC_CSMI_SAS_GET_RAID_CONFIG: {
        CSMI_SAS_RAID_CONFIG_BUFFER *p = (CSMI_SAS_RAID_CONFIG_BUFFER *)buffer;
        // Limits the drives written to what the caller's length allows: a Length of 308 gives (308
        // + 20 - 56) / 136 = 2. bDriveCount still reports the full number.
        uint32_t room = (h->Length + 20 - 56) / 136;
        for (const FakeRaidSet &set : c->raid_sets) {
            if (set.index != p->uRaidSetIndex)
                continue;
            p->uCapacity = set.capacity;
            p->uStripeSize = set.stripe;
            p->bRaidType = set.type;
            p->bStatus = set.status;
            p->bInformation = set.information;
            p->bDriveCount = (uint8_t)set.drives.size();
            // The drive entries start directly behind the fixed structure.
            CSMI_SAS_RAID_DRIVES *d = (CSMI_SAS_RAID_DRIVES *)(p + 1);
            for (size_t i = 0; i < set.drives.size() && i < room; i++)
                d[i] = set.drives[i];
            return 0;
        }
        h->ReturnCode = 1;
        return 0;
    }
    case CC_CSMI_SAS_SSP_PASSTHRU:
        return answer_ssp(*c, (CSMI_SAS_SSP_PASSTHRU_BUFFER *)buffer);
    case CC_CSMI_SAS_STP_PASSTHRU:
        return answer_stp(*c, (CSMI_SAS_STP_PASSTHRU_BUFFER *)buffer);
    case CC_CSMI_SAS_SMP_PASSTHRU:
        return answer_smp(*c, (CSMI_SAS_SMP_PASSTHRU_BUFFER *)buffer);
    default:
        h->ReturnCode = 3;  // not served
        return 0;
    }
}

const SAS_OS_OPS fake_ops = {fake_open, fake_close, fake_ioctl, fake_list_dir};

}  // namespace

SasAddress sas_address(uint64_t value)
{
    // The highest byte goes first, as in a SAS frame: 0x5000C500A1B2C3D4 starts with 0x50.
    SasAddress a;
    for (int i = 0; i < 8; i++)
        a[(size_t)i] = (uint8_t)(value >> (56 - 8 * i));
    return a;
}

FakeCsmi::FakeCsmi()
{
    current = this;
    fds.clear();
    SasResetLowLevelState();
    previous_ = SasSetOsOps(&fake_ops);
}

FakeCsmi::~FakeCsmi()
{
    // The fake calls are taken out before current is cleared, as they would dereference it.
    SasSetOsOps(previous_);
    SasResetLowLevelState();
    current = nullptr;
}

FakeController &FakeCsmi::add(const std::string &device, int number)
{
    FakeController c;
    c.device = device;
    c.number = number;
    c.config.bIoBusType = 1;
    controllers.push_back(c);
    return controllers.back();
}

CSMI_SAS_PHY_ENTITY phy_entity(uint8_t phy, uint8_t device_type, uint8_t target_protocol,
                               uint64_t attached, uint64_t own)
{
    CSMI_SAS_PHY_ENTITY e{};
    e.Identify.bDeviceType = CSMI_SAS_END_DEVICE;
    e.Identify.bPhyIdentifier = phy;
    SasAddress o = sas_address(own);
    memcpy(e.Identify.bSASAddress, o.data(), 8);
    e.Attached.bDeviceType = device_type;
    e.Attached.bTargetPortProtocol = target_protocol;
    e.Attached.bPhyIdentifier = phy;
    SasAddress a = sas_address(attached);
    memcpy(e.Attached.bSASAddress, a.data(), 8);
    e.bNegotiatedLinkRate = 0x0a;
    return e;
}

// Builds a READ CAPACITY(10) reply, big-endian. last is the address of the last block and not the
// count: 1000 blocks need 999.
std::vector<uint8_t> capacity10(uint32_t last, uint32_t block)
{
    return {(uint8_t)(last >> 24),  (uint8_t)(last >> 16),  (uint8_t)(last >> 8),  (uint8_t)last,
            (uint8_t)(block >> 24), (uint8_t)(block >> 16), (uint8_t)(block >> 8), (uint8_t)block};
}

CSMI_SAS_RAID_DRIVES raid_drive(uint64_t address, const char *serial, uint8_t status, uint8_t usage)
{
    CSMI_SAS_RAID_DRIVES d{};
    SasAddress a = sas_address(address);
    memcpy(d.bSASAddress, a.data(), 8);
    // A serial of 40 characters or more fills the field and leaves no terminator.
    memcpy(d.bSerialNumber, serial, strlen(serial) < 40 ? strlen(serial) : 40);
    memcpy(d.bModel, "SEAGATE ST1200MM0007", 20);
    memcpy(d.bFirmware, "N004", 4);
    d.bDriveStatus = status;
    d.bDriveUsage = usage;
    return d;
}

std::vector<uint8_t> inquiry_data(uint8_t peripheral, const char *vendor, const char *product,
                                  const char *revision)
{
    std::vector<uint8_t> d(116, 0);
    d[0] = peripheral;
    // The additional length counts the bytes after this one: 116 - 5 = 111.
    d[4] = 111;
    // INQUIRY text fields are padded with blanks and have no terminator; longer text is cut at
    // width.
    auto put = [&d](size_t at, size_t width, const char *text) {
        size_t n = strlen(text);
        for (size_t i = 0; i < width; i++)
            d[at + i] = i < n ? (uint8_t)text[i] : ' ';
    };
    put(8, 8, vendor);
    put(16, 16, product);
    put(32, 4, revision);
    return d;
}
