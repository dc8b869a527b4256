// The disk query commands' SG_IO replies: every ATA and SCSI query, each
// answered by a device of the fuzzer's making (its status bytes, residual
// count, sense data and data-in bytes, any of them out of range). Pages,
// texts and numbers are taken only from what the device returned.
#include <string.h>

#include "common/diskcmd.h"
#include "common/diskio.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

fuzz::Input *in = nullptr;

// The device: each request takes one reply from the input.
int device(int, sg_io_hdr_t *hdr)
{
    const uint8_t flags = in->u8();
    if (flags & 0x80)
        return -1;
    hdr->status = in->u8();
    hdr->host_status = flags & 0x40 ? in->u8() : 0;
    hdr->driver_status = flags & 0x20 ? in->u8() : 0;
    hdr->resid = flags & 0x10 ? static_cast<int>(in->u32()) : 0;
    fuzz::Bytes sense = in->bytes(flags & 0x08 ? in->u8() : 0);
    hdr->sb_len_wr = static_cast<unsigned char>(flags & 0x04 ? in->u8() : sense.size());
    if (!sense.empty())
        memcpy(hdr->sbp, sense.data(), sense.size() < hdr->mx_sb_len ? sense.size() : hdr->mx_sb_len);
    fuzz::Bytes data = in->record();
    if (hdr->dxfer_direction == SG_DXFER_FROM_DEV && hdr->dxferp && !data.empty())
        memcpy(hdr->dxferp, data.data(), data.size() < hdr->dxfer_len ? data.size() : hdr->dxfer_len);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    disk_io_set_transport(device);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Quiet quiet;
    if (size > 1 << 16)
        return 0;
    fuzz::Input input(data, size);
    in = &input;
    const int fd = -1;  // every request goes to the device above
    unsigned char *page = get_sata_log(fd, input.u8());
    free(page);
    page = get_sata_temp(fd);
    FUZZ_CHECK(sata_parse_current(page) >= 0 && sata_parse_mcot(page) >= 0, "temperatures");
    free(page);
    free(get_sata_statlog(fd));
    free(get_sata_ssdlog(fd));
    char *rev = get_sata_DiskRev(fd);
    FUZZ_CHECK(!rev || strlen(rev) <= 8, "revision");
    free(rev);
    free(get_sata_sct_stat(fd));
    free(get_sata_sct_data(fd));
    FUZZ_CHECK(setup_sata_sct_data(fd) >= -1, "SCT");
    const int health = get_sata_health(fd);
    FUZZ_CHECK(health >= -1 && health <= 1, "health %d", health);
    get_sata_pwron(fd);
    const int wear = get_sata_ssd_wear(fd);
    FUZZ_CHECK(wear >= 0 && wear <= 255, "wear %d", wear);

    char vendor[9], product[17], revision[5];
    memset(vendor, 0, sizeof(vendor));
    memset(product, 0, sizeof(product));
    memset(revision, 0, sizeof(revision));
    FUZZ_CHECK(get_productInfo("/dev/null", vendor, sizeof(vendor), product, sizeof(product), revision,
                               sizeof(revision)) == 1,
               "product");
    fuzz::check_terminated(vendor, "vendor");
    fuzz::check_terminated(product, "product");
    fuzz::check_terminated(revision, "revision");
    char serial[41];
    memset(serial, 'x', sizeof(serial));
    if (get_unit_sn("/dev/null", serial, input.u8() % sizeof(serial) + 1) == 0)
        fuzz::check_terminated(serial, "serial");
    page = get_sas_temp(fd);
    FUZZ_CHECK(sas_parse_current(page) >= 0 && sas_parse_mcot(page) >= 0, "SAS temperatures");
    free(page);
    const int sas_wear = get_sas_ssd_wear(fd);
    FUZZ_CHECK(sas_wear >= -1 && sas_wear <= 255, "SAS wear %d", sas_wear);
    get_sas_pwron(fd);
    const int temp = get_unit_temp(fd);
    FUZZ_CHECK(temp >= -1 && temp <= 255, "temperature %d", temp);
    in = nullptr;
    return 0;
}
