// The USB boot-device monitor's readers on buffers: the usbfs descriptor
// text (a real capture), the device list's blocks by their labels, and the
// numbers of the device's log records with their range.
#include "tvxSe/data_access/usb_vmware.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "tests/common/temp_dir.h"
#include "tests/common/text_stream.h"
#include "tests/tlxd/mib_agent.h"

namespace {

using Text = TextStream;

std::string sample(const char *name)
{
    return read_text(std::string(TLX_SAMPLES_DIR) + "/" + name);
}

// Each device's strings as the capture shows them, whichever it has.
TEST(UsbDescriptors, StringsOfTheCapture)
{
    const struct {
        const char *vendor, *product;
        bool found;
        const char *manufacturer, *name, *serial;
    } cases[] = {
        {"0000", "0000", true, "", "USB UHCI Root Hub", "dce0"},
        {"0451", "1446", true, "", "", ""},
        {"0565", "0001", true, "Peracom Networks, Inc.", "Peracom USB to Serial Converter", ""},
        {"ffff", "0001", false, "", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.vendor) + ":" + c.product);
        Text text(sample("10-proc-bus-usb-devices-2.txt"));
        usb_descriptor d;
        EXPECT_EQ(usb_parse_descriptors(text, c.vendor, c.product, &d), c.found);
        EXPECT_STREQ(d.manufacturer, c.manufacturer);
        EXPECT_STREQ(d.product, c.name);
        EXPECT_STREQ(d.serial, c.serial);
    }
}

// A block of the device list: its fields in the order given.
std::string block(const char *name, const std::vector<std::string> &fields)
{
    std::string out = std::string(name) + "\n";
    for (const std::string &f : fields)
        out += "   " + f + "\n";
    return out + "\n";
}

TEST(UsbDeviceList, FieldsByTheirLabels)
{
    // Another release's order, fields the reader does not know in between,
    // a vendor of two words, sizes of every shape.
    const std::string boot = block("mpx.vmhba32:C0:T0:L0",
                                   {"Display Name: Local USB Direct-Access (mpx.vmhba32:C0:T0:L0)",
                                    "Vendor: KX Tech   ", "Model: Twin 8GB CardKit", "Queue Full Sample Size: 99",
                                    "Is Boot USB Device: true", "Size: 7629",
                                    "Devfs Path: /vmfs/devices/disks/mpx.vmhba32:C0:T0:L0"});
    const std::string log = block("mpx.vmhba32:C0:T0:L1",
                                  {"Devfs Path: /vmfs/devices/disks/mpx.vmhba32:C0:T0:L1", "Vendor: KX",
                                   "Model: Twin 8GB CardKit", "Display Name: Local USB Direct-Access (L1)",
                                   "Size: 99999999999"});
    const std::string disk = block("t10.ATA_disk", {"Display Name: Local ATA Disk (t10.ATA_disk)",
                                                    "Has Settable Display Name: true", "Vendor: KX",
                                                    "Model: Twin 8GB CardKit", "Is Boot USB Device: true"});
    Text text(disk + boot + log);
    usb_device_list units;
    ASSERT_TRUE(usb_parse_device_list(text, &units));
    EXPECT_STREQ(units.boot.path, "/vmfs/devices/disks/mpx.vmhba32:C0:T0:L0");
    EXPECT_STREQ(units.boot.vendor, "KX Tech");
    EXPECT_STREQ(units.boot.model, "Twin 8GB CardKit");
    EXPECT_EQ(units.boot.capacity, 7629);
    ASSERT_TRUE(units.log_found);
    EXPECT_STREQ(units.log.path, "/vmfs/devices/disks/mpx.vmhba32:C0:T0:L1");
    EXPECT_EQ(units.log.capacity, 0) << "a size beyond the column's range is unknown";

    // A block without its boot line does not boot; one after a rejected
    // unit is examined all the same.
    Text other(block("u1", {"Display Name: USB stick", "Vendor: ACME", "Model: Stick", "Is Boot USB Device: true"}) +
               block("u2", {"Display Name: USB twin", "Vendor: KX", "Model: 32GB CardMirrorX", "Size: 30000",
                            "Devfs Path: /d/u2"}));
    ASSERT_TRUE(usb_parse_device_list(other, &units));
    EXPECT_STREQ(units.boot.path, "/d/u2");
    EXPECT_FALSE(units.log_found);

    Text none(sample("05-storage-core-device-list-3.txt"));
    EXPECT_FALSE(usb_parse_device_list(none, &units));
}

// A record of the device's log: "2018:05:14:10:20:SS:SESSION:TEXT".
std::string rec(int second, const std::string &text)
{
    char stamp[64];
    snprintf(stamp, sizeof(stamp), "2018:05:14:10:20:%02d:7:", second);
    return stamp + text;
}

std::vector<std::string> specifics()
{
    std::vector<std::string> out;
    for (const std::vector<std::string> &n : tlxtest::take_notifications())
        out.push_back(n.size() > 1 ? n[1].substr(n[1].rfind('.') + 1) : "");
    return out;
}

// Counts are one byte of their card, compared as the unsigned bytes they
// are; a number beyond that range makes the record no record of its form.
TEST(UsbLog, CountsWithTheirRange)
{
    tlxtest::agent_start();
    // The time stamp in a scratch folder, not the agent directory's.
    TempDir dir;
    usb_monitor_reset(dir.file("tlxusb-tstamp.txt").c_str());
    std::string image(65536, '\0');
    size_t at = 0;
    auto add = [&](const std::string &r) {
        image.replace(at, r.size(), r);
        at += (r.size() / 64 + 1) * 64;
    };
    auto pass = [&](const std::string &r) {
        add(r);
        usb_read_log(image.data(), image.size());
    };
    // The first pass's start-up information.
    add(rec(1, "SD0 Error Status = (20, 16, 0, 0)"));
    pass(rec(1, "SD1 Error Status = (20, 16, 0, 300)"));
    specifics();
    EXPECT_EQ(usb_dev.tvxSeUSBPortDeviceCount, 1) << "the card whose limit is 300 reports no status";
    const struct {
        const char *record;
        std::vector<std::string> traps;
        unsigned char reads;
    } cases[] = {
        {"Transfer Error card #0 WriteErrors = 0 ReadErrors = 200", {"1010"}, 200},
        {"Transfer Error card #0 WriteErrors = 0 ReadErrors = 150", {}, 200},
        {"Transfer Error card #0 WriteErrors = 0 ReadErrors = 201", {"1010"}, 201},
        {"Transfer Error card #0 WriteErrors = 0 ReadErrors = 256", {}, 201},
        {"Transfer Error card #0 WriteErrors = 0 ReadErrors = -1", {}, 201},
        {"Transfer Error card #0 WriteErrors = 99999999999 ReadErrors = 255", {}, 201},
    };
    int second = 2;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.record);
        pass(rec(second++, c.record));
        EXPECT_EQ(specifics(), c.traps);
        EXPECT_EQ(static_cast<unsigned char>(usb_dev.tvxSeUSBPortDeviceReadErrorCount[0]), c.reads);
    }
}

}  // namespace
