// The USB boot-device monitor's three inputs, each a record of the input:
// the storage device list (the device's boot and log units), the usbfs
// descriptor text (its strings), and up to three passes over log copies
// (the rest, one record each), the first with the time stamp file that a
// record of the input gives (or none). The time stamp file lies in the
// scratch directory and the traps are held, never sent. The device's
// record keeps its texts within their columns and its states among their
// values; a pass raises at most one trap per record taken.
#include <stdio.h>
#include <string.h>

#include <string>

#include "common/tlx_ids.h"
#include "tests/fuzz/fuzz_support.h"
#include "tlxd/trap_hold.h"
#include "tvxSe/data_access/usb_vmware.h"

namespace {

const size_t kLog = 65536;
const int kPasses = 3;

std::string stamp_file;

// The traps stay held: the session never opens, so nothing is sent.
void never_sent(netsnmp_variable_list *)
{
    abort();
}

void check_unit(const usb_unit &u)
{
    fuzz::check_terminated(u.path, "unit path");
    fuzz::check_terminated(u.vendor, "unit vendor");
    fuzz::check_terminated(u.model, "unit model");
    FUZZ_CHECK(u.capacity >= 0, "capacity %d", u.capacity);
}

template <size_t N> void check_column(const char (&text)[N], size_t len, const char *what)
{
    FUZZ_CHECK(len < N && text[len] == '\0' && strlen(text) == len, "%s of %zu bytes", what, len);
}

void check_record()
{
    const tvxSeUSBPortTable_entry &d = usb_dev;
    check_column(d.tvxSeUSBPortDeviceFWVersion, d.tvxSeUSBPortDeviceFWVersion_len, "firmware version");
    check_column(d.tvxSeUSBPortDevicePartNumber, d.tvxSeUSBPortDevicePartNumber_len, "part number");
    FUZZ_CHECK(d.tvxSeUSBPortDeviceStatus == 0 || d.tvxSeUSBPortDeviceStatus == 2 || d.tvxSeUSBPortDeviceStatus == 3,
               "device status %ld", d.tvxSeUSBPortDeviceStatus);
    FUZZ_CHECK(d.tvxSeUSBPortDeviceFailedSlot >= -1 && d.tvxSeUSBPortDeviceFailedSlot <= 2, "failed slot %ld",
               d.tvxSeUSBPortDeviceFailedSlot);
    FUZZ_CHECK(d.tvxSeUSBPortDeviceLastSlotWithError >= -1 && d.tvxSeUSBPortDeviceLastSlotWithError <= 2,
               "last slot with error %ld", d.tvxSeUSBPortDeviceLastSlotWithError);
    FUZZ_CHECK(d.tvxSeUSBPortDeviceCount >= 0 && d.tvxSeUSBPortDeviceCount <= 2, "cards %ld",
               d.tvxSeUSBPortDeviceCount);
    FUZZ_CHECK(d.tvxSeUSBPortDeviceFaultTolerance == 0 || d.tvxSeUSBPortDeviceFaultTolerance == 2 ||
                   d.tvxSeUSBPortDeviceFaultTolerance == 3,
               "fault tolerance %ld", d.tvxSeUSBPortDeviceFaultTolerance);
}

// The stamp a pass left: at most the 20 characters of a record's head.
void check_stamp()
{
    FILE *f = fopen(stamp_file.c_str(), "re");
    FUZZ_CHECK(f != nullptr, "no time stamp file");
    char text[64];
    size_t n = fread(text, 1, sizeof(text), f);
    fclose(f);
    FUZZ_CHECK(n <= 20 && memchr(text, '\0', n) == nullptr, "time stamp of %zu bytes", n);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    stamp_file = fuzz::scratch_path("tlxusb-tstamp.txt");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Quiet quiet;
    if (size > 1 << 19)
        return 0;
    fuzz::Input in(data, size);
    const uint8_t flags = in.u8();
    const fuzz::Bytes list = in.record();
    const fuzz::Bytes descriptors = in.record();
    const fuzz::Bytes stamp = in.record();

    usb_device_list units;
    memset(&units, 'x', sizeof(units));
    const bool found = usb_parse_device_list(fuzz::Stream(list), &units);
    FUZZ_CHECK(found == units.boot_found, "found %d, boot unit %d", found, units.boot_found);
    if (units.boot_found) {
        check_unit(units.boot);
        FUZZ_CHECK(strstr(units.boot.vendor, "KX") != nullptr, "a boot unit of vendor %s", units.boot.vendor);
    }
    if (units.log_found) {
        FUZZ_CHECK(units.boot_found, "a log unit without the boot unit");
        check_unit(units.log);
    }

    char vendor_id[8], product_id[8];
    snprintf(vendor_id, sizeof(vendor_id), "%04x", TLX_USB_VENDOR_MAKER);
    snprintf(product_id, sizeof(product_id), "%04x", TLX_USB_PRODUCT_KESTRUN);
    usb_descriptor desc;
    memset(&desc, 'x', sizeof(desc));
    if (usb_parse_descriptors(fuzz::Stream(descriptors), vendor_id, product_id, &desc)) {
        fuzz::check_terminated(desc.manufacturer, "manufacturer");
        fuzz::check_terminated(desc.product, "product");
        fuzz::check_terminated(desc.serial, "serial");
    }

    usb_monitor_reset(stamp_file.c_str());
    fuzz::put_scratch_file("tlxusb-tstamp.txt", flags & 1 ? &stamp : nullptr);
    // Held traps of the input before are dropped.
    tlx_trap_hold_start(never_sent);
    for (int pass = 0; pass < kPasses && !in.empty(); ++pass) {
        const fuzz::Bytes log = in.record();
        const int before = tlx_trap_held();
        usb_read_log(reinterpret_cast<const char *>(log.data()), log.size() < kLog ? log.size() : kLog);
        check_record();
        check_stamp();
        // Each record of a pass raises at most its two error traps.
        const int raised = tlx_trap_held() - before;
        FUZZ_CHECK(raised >= 0 && static_cast<size_t>(raised) <= 2 * (log.size() / 2 + 1), "%d traps", raised);
    }
    return 0;
}
