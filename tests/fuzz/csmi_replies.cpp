// The CSMI SAS library's walk of its controllers against a driver of the
// fuzzer's making: the controller enumeration, two refreshes of each
// controller (its data, the phys, expanders, enclosures, drives, tapes
// and logical drives) and the freeing of the lists. Each request takes one
// reply from the input: its results and the bytes the driver writes into
// the request's answer fields (what a driver echoes of the request's own
// fields stays as the library wrote it). Every text the lists hold must end
// within its field, and freeing them must leave no enclosure registered.
#include <errno.h>
#include <scsi/sg.h>
#include <string.h>

#include <string>

#include "tests/fuzz/fuzz_support.h"
#include "tvxScsi/libSasHba/sashba.h"

namespace {

// The input of the run in progress, held globally because the calls in SAS_OS_OPS take no context
// argument. It is valid only between its assignment and its reset in LLVMFuzzerTestOneInput.
fuzz::Input *in = nullptr;
// Number of iocN names fake_list_dir returns, 0 to 2, or -1 to make the listing itself fail.
int ioc_entries = 0;
// The nodes /dev/sg0 up to one below this number can be opened; the range is 0 to 7.
int sg_nodes = 0;
// Nothing is opened behind this number: fake_ioctl and fake_close ignore the descriptor they get.
const int kFirstFd = 1000;

// Where the driver's answer begins in each request's buffer: past the
// header and the fields the request carries to the driver.
size_t answer_offset(unsigned long code)
{
    switch (code) {
    case CC_CSMI_SAS_GET_RAID_CONFIG:
        return offsetof(CSMI_SAS_RAID_CONFIG_BUFFER, uCapacity);
    case CC_CSMI_SAS_SMP_PASSTHRU:
        return offsetof(CSMI_SAS_SMP_PASSTHRU_BUFFER, bConnectionStatus);
    case CC_CSMI_SAS_SSP_PASSTHRU:
        return offsetof(CSMI_SAS_SSP_PASSTHRU_BUFFER, bConnectionStatus);
    case CC_CSMI_SAS_STP_PASSTHRU:
        return offsetof(CSMI_SAS_STP_PASSTHRU_BUFFER, bConnectionStatus);
    case CC_CSMI_SAS_GET_SATA_SIGNATURE:
        return offsetof(CSMI_SAS_SATA_SIGNATURE_BUFFER, bSignatureFIS);
    case CC_CSMI_SAS_GET_SCSI_ADDRESS:
        return offsetof(CSMI_SAS_GET_SCSI_ADDRESS_BUFFER, bHostIndex);
    case CC_CSMI_SAS_GET_DEVICE_ADDRESS:
        return offsetof(CSMI_SAS_GET_DEVICE_ADDRESS_BUFFER, bSASAddress);
    case CC_CSMI_SAS_GET_LOCATION:
        return offsetof(CSMI_SAS_GET_LOCATION_BUFFER, bNumberOfLocationIdentifiers);
    case CC_CSMI_SAS_GET_KEELBAY_INFO:
        return offsetof(CSMI_SAS_KEELBAY_INFO_BUFFER, bDevicePresent);
    case CC_CSMI_SAS_READ_I2C:
        return offsetof(CSMI_SAS_I2C_TRANSFER_BUFFER, bDataBuffer);
    // Requests not named above are answered from right after the header. A request that carries
    // fields to the driver needs its own case, or the input would overwrite those fields.
    default:
        return sizeof(IOCTL_HEADER);
    }
}

int fake_open(const char *path, int)
{
    std::string p(path);
    if (p == mpt_devname[0] || p == mpt_devname[1])
        return kFirstFd;
    // With sg_nodes at 3, /dev/sg2 opens and /dev/sg3 fails with ENOENT.
    if (p.compare(0, 7, "/dev/sg") == 0 && atoi(path + 7) < sg_nodes)
        return kFirstFd + 1;
    errno = ENOENT;
    return -1;
}

int fake_close(int)
{
    return 0;
}

int fake_ioctl(int, unsigned long code, void *buffer)
{
    // Once the input is used up every further request fails, so a walk cannot go on being answered
    // without input.
    if (in->empty())
        return -1;
    const uint8_t flags = in->u8();
    // A refused request uses up the flag byte alone: 0xC0 returns -1 and 0x80 returns the positive
    // result 1. No record is read, so the next request starts at the following byte.
    if (flags & 0x80)
        return flags & 0x40 ? -1 : 1;
    fuzz::Bytes answer = in->record();
    uint8_t *b = static_cast<uint8_t *>(buffer);
    size_t at, end;
    // This request has no header, so the whole structure is the driver's answer.
    if (code == SG_GET_SCSI_ID) {
        at = 0;
        end = sizeof(struct sg_scsi_id);
    } else if (code == KX_MPT_HOST_INFO) {
        at = sizeof(kx_header_t);
        end = sizeof(kx_host_info_t);
    } else {
        IOCTL_HEADER *h = static_cast<IOCTL_HEADER *>(buffer);
        // The return code, 0 to 3, is set even when the record is empty.
        h->ReturnCode = flags & 0x03;
        at = answer_offset(code);
        // Length is read before the copy below, so the limit is the one the library asked for and
        // not one taken from the answer.
        end = sizeof(IOCTL_HEADER) + h->Length;
    }
    // A short Length can put the end before the answer's start; the test keeps the unsigned
    // difference from wrapping. With at 40 and end 36 nothing is written; with end 100 and 25
    // answer bytes, 25 are written and the rest of the buffer stays as it was.
    size_t n = at < end ? end - at : 0;
    if (answer.size() < n)
        n = answer.size();
    if (n > 0)
        memcpy(b + at, answer.data(), n);
    return 0;
}

int fake_list_dir(const char *, char ***names)
{
    *names = nullptr;
    if (ioc_entries < 0)
        return -1;
    // The extra zeroed slot ends the list with a null pointer, also when there are no entries. The
    // list and its names are separate heap blocks, left to the caller.
    char **list = static_cast<char **>(calloc(static_cast<size_t>(ioc_entries) + 1, sizeof(char *)));
    for (int i = 0; i < ioc_entries; ++i) {
        char name[16];
        snprintf(name, sizeof(name), "ioc%d", i);
        list[i] = strdup(name);
    }
    *names = list;
    // The count leaves out the null slot: 2 for ioc0 and ioc1.
    return ioc_entries;
}

// The initialisers are positional, so their order must follow the members of SAS_OS_OPS.
const SAS_OS_OPS kOps = {fake_open, fake_close, fake_ioctl, fake_list_dir};

// Walks the controller's drive, logical drive, tape and box lists, reading only. It runs after
// each refresh, so a text left unterminated by the first is found before the second can overwrite
// it.
void check_hba(const SAS_LL_HBA *hba)
{
    const TVX_SAS_HBA &d = hba->Data;
    fuzz::check_terminated(d.HWLocation, "controller location");
    fuzz::check_terminated(d.FirmwareVersion, "firmware");
    fuzz::check_terminated(d.BIOSVersion, "BIOS");
    fuzz::check_terminated(d.SerialNumber, "controller serial");
    fuzz::check_terminated(d.driverName, "driver");
    fuzz::check_terminated(d.driverDesc, "driver description");
    fuzz::check_terminated(d.driverVersion, "driver version");
    fuzz::check_terminated(d.driverDate, "driver date");
    for (const SAS_LL_PHYDRV *p = hba->pPhyDrvHead; p; p = p->pNext) {
        const TVX_SAS_PHYSICAL &x = p->Data;
        fuzz::check_terminated(x.HWLocation, "drive location");
        fuzz::check_terminated(x.LocationString, "drive location text");
        fuzz::check_terminated(x.Model, "model");
        fuzz::check_terminated(x.FWRev, "drive firmware");
        fuzz::check_terminated(x.SerialNumber, "drive serial");
        fuzz::check_terminated(x.OsName, "drive OS name");
        fuzz::check_terminated(x.szSASAddress, "drive address");
        fuzz::check_terminated(x.tvxSSboxModel, "drive's box model");
        fuzz::check_terminated(x.tvxSSboxFWRev, "drive's box firmware");
        fuzz::check_terminated(x.tvxSSboxVendor, "drive's box vendor");
        fuzz::check_terminated(x.tvxSSboxSerialNumber, "drive's box serial");
    }
    for (const SAS_LL_LOGDRV *l = hba->pLogDrvHead; l; l = l->pNext) {
        fuzz::check_terminated(l->Data.HWLocation, "logical drive location");
        fuzz::check_terminated(l->Data.OsName, "logical drive OS name");
        // Full lists pass: a count equal to SAS_MAX_DRV_LIST is allowed.
        FUZZ_CHECK(l->Data.DiskIds.NumEntries <= SAS_MAX_DRV_LIST && l->Data.SpareIds.NumEntries <= SAS_MAX_DRV_LIST,
                   "drive lists");
    }
    for (const SAS_LL_TAPE_DRV *t = hba->pTapeDrvHead; t; t = t->pNext) {
        fuzz::check_terminated(t->Data.HWLocation, "tape location");
        fuzz::check_terminated(t->Data.LocationString, "tape location text");
        fuzz::check_terminated(t->Data.Name, "tape name");
        fuzz::check_terminated(t->Data.FWRev, "tape firmware");
        fuzz::check_terminated(t->Data.SerialNumber, "tape serial");
        fuzz::check_terminated(t->Data.szSASAddress, "tape address");
    }
    for (const SAS_LL_BOX *b = hba->pBoxHead; b; b = b->pNext) {
        const TVX_STORAGE_SYSTEM &s = b->SsBox.RegStorSys;
        fuzz::check_terminated(b->szSASAddress, "box address");
        fuzz::check_terminated(s.tvxSSboxModel, "box model");
        fuzz::check_terminated(s.tvxSSboxFWRev, "box firmware");
        fuzz::check_terminated(s.tvxSSboxVendor, "box vendor");
        fuzz::check_terminated(s.tvxSSboxSerialNumber, "box serial");
        fuzz::check_terminated(s.tvxSSboxHardwareLocation, "box location");
        fuzz::check_terminated(s.tvxSSboxHostConnector, "box connector");
        fuzz::check_terminated(s.tvxSSboxLocationString, "box location text");
        fuzz::check_terminated(s.tvxSSboxInitiatorSasAddress, "box initiator");
        fuzz::check_terminated(s.tvxSSboxTargetSasAddress, "box target");
        fuzz::check_terminated(s.tvxSSboxLocalManageIpAddress, "box local address");
        fuzz::check_terminated(s.tvxSSboxPartnerManageIpAddress, "box partner address");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Quiet quiet;
    if (size > 1 << 18)
        return 0;
    fuzz::Input input(data, size);
    in = &input;
    const uint8_t config = input.u8();
    // The first byte sets up the whole run. For 0x96 the listing has 2 entries, 2 controllers are
    // expected, one sg node exists and tapes are disabled. An empty input reads as 0: no entries,
    // one expected controller, no sg node, tapes enabled.
    ioc_entries = (config & 0x03) == 3 ? -1 : config & 0x03;
    const int expected = 1 + (config >> 2 & 0x03);
    sg_nodes = config >> 4 & 0x07;

    // The library keeps state between calls, so it is reset before and after the run to make a
    // result depend on its input alone.
    SasResetLowLevelState();
    const SAS_OS_OPS *previous = SasSetOsOps(&kOps);
    SAS_LL_HEAD head;
    memset(&head, 0, sizeof(head));
    head.ulDisableFlags = config & 0x80 ? SAS_DISABLE_TAPES : 0;
    CreateSasLists(&head, expected);
    // The second refresh works on lists the first has already filled, with replies from further on
    // in the input.
    for (int refresh = 0; refresh < 2; ++refresh) {
        UpdateSasData(&head);
        for (const SAS_LL_HBA *hba = head.pHead; hba; hba = hba->pNext)
            check_hba(hba);
    }
    // The lists are freed while the fake calls are still installed, so any call made on the way
    // out cannot reach the real system.
    FreeSasList(&head);
    FUZZ_CHECK(head.pHead == nullptr && SasStorageList()->bNumInstance == 0, "%d enclosures left registered",
               SasStorageList()->bNumInstance);
    SasSetOsOps(previous);
    SasResetLowLevelState();
    in = nullptr;
    return 0;
}
