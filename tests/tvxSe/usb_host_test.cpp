// The USB boot-device monitor over the host's fixed paths: detection in
// device lists and the USB descriptors, the passes over log copies (start-up
// information, events and their traps, the remembered time stamp); and the
// USB port table through the SNMP library's request handling. Skipped
// outside the simulated host.
#include "tvxSe/data_access/usb_vmware.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/collector.h"
#include "common/tlx_ids.h"
#include "tests/tlxd/mib_agent.h"
#include "tests/tlxd/mib_cases.h"
#include "tvxSe/tvxSeUSBPortTable.h"

using tlxtest::query;
using tlxtest::tolvex;

namespace {

// The stamp file outlives a pass: the tests read it back to see which record was remembered, and
// plant their own content in it to act out a restart.
const char kTstamp[] = "/opt/tlxd/tlxusb-tstamp.txt";
const char kProfileList[] = "/sim/profile/commands/localcli/storage-core-device-list.txt";
// This unit and the next differ in the last number alone, L0 against L1. The first is expected as
// the device's name in the table, the second as the content of the usbdevname file.
const char kBootUnit[] = "/vmfs/devices/disks/mpx.vmhba32:C0:T0:L0";
const char kLogUnit[] = "/vmfs/devices/disks/mpx.vmhba32:C0:T0:L1";

// The tests delete and write files at fixed absolute paths, so the presence of this one file
// decides whether they may run at all.
bool in_host()
{
    struct stat st;
    return stat("/sim/syslog.log", &st) == 0;
}

// This has to be a macro, because GTEST_SKIP returns from the function it is expanded in. Put it
// first in each test body: the fixtures' SetUp merely returns early outside the host and does not
// stop the body from running.
#define NEED_HOST()                                                                                       \
    if (!in_host())                                                                                       \
    GTEST_SKIP() << "not in the simulated host"

// A missing file and an empty one both give "", so a test that must tell them apart also calls
// exists().
std::string slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void put(const char *path, const std::string &text)
{
    // Removing the old file first gives the path a new file owned by the test's user. Writing over
    // it would keep the old owner, which matters because one test hands the log copy to another
    // user and the monitor looks at the owner.
    unlink(path);
    // The temporary stream is destroyed at the end of this statement, so the text is flushed and
    // the file closed before the mode is set.
    std::ofstream(path, std::ios::binary) << text;
    chmod(path, 0644);
}

bool exists(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

// Octet columns carry a length and may hold zero bytes, such as the two of an empty card-present
// column, so the string is built from pointer and length rather than up to the first NUL.
std::string bytes(const char *b, size_t n)
{
    return std::string(b, n);
}

// One unit of a 6.x storage device list.
struct Unit {
    const char *name;
    // Chooses both the display name and the "Is USB" line.
    bool usb;
    const char *vendor;
    const char *model;
    // Sets the "Is Boot USB Device" line; the "Is Boot Device" line stays false for every unit.
    bool boot;
};

// Joins one block per unit, each ended by an empty line. The unit's name is also put after
// /vmfs/devices/disks/ in the "Devfs Path" line, so "mpx.vmhba32:C0:T0:L0" gives the path in
// kBootUnit.
std::string device_list(const std::vector<Unit> &units)
{
    std::string out;
    for (const Unit &u : units) {
        std::string n = u.name;
        out += n + "\n   Display Name: Local " + (u.usb ? "USB Direct-Access" : "ATA Disk") + " (" + n + ")\n" +
               "   Has Settable Display Name: true\n   Size: 7629\n   Device Type: Direct-Access\n"
               "   Multipath Plugin: NMP\n   Devfs Path: /vmfs/devices/disks/" + n + "\n" +
               "   Vendor: " + u.vendor + "\n   Model: " + u.model + "\n   Revision: 1.00\n   SCSI Level: 2\n";
        // These lines are the same for every unit and stand between the model and the USB lines,
        // so a reader of the list has to get past them as in a full listing.
        for (const char *f : {"Is Pseudo: false", "Status: on", "Is RDM Capable: false", "Is Local: true",
                              "Is Removable: false", "Is SSD: false", "Is VVOL PE: false", "Is Offline: false",
                              "Is Perennially Reserved: false", "Queue Full Sample Size: 0",
                              "Queue Full Threshold: 0", "Thin Provisioning Status: unknown", "Attached Filters:",
                              "VAAI Status: unsupported", "Other UIDs: vml.0000000000766d68626133323a303a30",
                              "Is Shared Clusterwide: false", "Is Local SAS Device: false", "Is SAS: false"})
            out += std::string("   ") + f + "\n";
        out += std::string("   Is USB: ") + (u.usb ? "true" : "false") + "\n   Is Boot USB Device: " +
               (u.boot ? "true" : "false") + "\n   Is Boot Device: false\n   Device Max Queue Depth: 1\n\n";
    }
    return out;
}

// A record of the device's log: "2018:05:14:10:20:SS:SESSION:TEXT".
std::string rec(int second, int session, const std::string &text)
{
    char stamp[64];
    // The second is padded to two digits, which keeps the time part, up to and including its last
    // colon, at 20 characters. The tests cut expected stamps with substr(0, 20); the session
    // number comes after that and is not part of the stamp.
    snprintf(stamp, sizeof(stamp), "2018:05:14:10:20:%02d:%d:", second, session);
    return stamp + text;
}

// A 64 KB log copy with the records in 64-byte NUL-padded slots.
std::string log_image(const std::vector<std::string> &records)
{
    std::string image(65536, '\0');
    size_t at = 0;
    for (const std::string &r : records) {
        // Replacing as many characters as are put in keeps the image at 65536 bytes.
        image.replace(at, r.size(), r);
        // Rounds up to the next slot and leaves at least one NUL after every record. A transfer
        // error record of 75 characters takes 75 / 64 + 1 = 2 slots, or 128 bytes; one of exactly
        // 64 would also take two.
        at += (r.size() / 64 + 1) * 64;
    }
    return image;
}

// Start-up records of a healthy device, the newest at second 4. The limits
// are below 0x20, so the trap bindings print them in hex.
std::vector<std::string> healthy(int session = 7)
{
    // The four numbers of an error status are, in order, write threshold, read threshold, write
    // errors and read errors. For SD0 that is 20 (0x14), 16 (0x10), 1 and 2, and the later tests
    // expect these as the first byte of each two-byte column, with SD1's as the second.
    return {rec(2, session, "Kestrun part number: KX-TW8G-0012"), rec(2, session, "Active Fw Version: 2.14.0"),
            rec(3, session, "System State: Redundant Active"),
            rec(3, session, "SD0 Error Status = (20, 16, 1, 2)"),
            rec(3, session, "SD1 Error Status = (21, 17, 3, 4)"), rec(4, session, "SD0 State: Active"),
            rec(4, session, "SD1 State: Active")};
}

// The first list is taken by value, so the caller's log stays as it was. Order counts, since the
// added records become the last ones in the image.
std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Runs one complete log pass. The done file is written after the copy, as the monitor leaves a
// copy alone until that file exists.
void pass(const std::vector<std::string> &records)
{
    put(usbfile3, log_image(records));
    put(USBdone, "");
    read_Kestrun_error_log();
}

// The specific number and the bindings after snmpTrapOID.0 of each
// notification sent since the last call.
struct Trap {
    // Kept as text: the part of the snmpTrapOID.0 binding after its last dot, for example "1012".
    std::string specific;
    std::vector<std::string> bindings;
};

// Taking the notifications also removes them, so a test calls this before a step to drop what came
// earlier and after it to see what the step sent.
std::vector<Trap> traps()
{
    std::vector<Trap> out;
    for (const std::vector<std::string> &n : tlxtest::take_notifications()) {
        Trap t;
        if (n.size() > 1)
            t.specific = n[1].substr(n[1].rfind('.') + 1);
        // A notification of two bindings or fewer gets an empty range here instead of an iterator
        // past the end.
        t.bindings.assign(n.size() > 2 ? n.begin() + 2 : n.end(), n.end());
        out.push_back(t);
    }
    return out;
}

// Keeps the order of sending, so comparing the result checks the order of the traps as well as
// their numbers.
std::vector<std::string> specifics(const std::vector<Trap> &sent)
{
    std::vector<std::string> out;
    for (const Trap &t : sent)
        out.push_back(t.specific);
    return out;
}

// Gives each test a device freshly detected from the profile's list, with no log pass made yet.
// The monitor keeps its state in the global usb_dev and in files, both of which outlive a test, so
// SetUp has to clear what the test before it left.
class UsbMonitor : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!in_host())
            return;
        tlxtest::agent_start();
        // A stamp file left behind would make a test's first pass look like a restart, and a
        // leftover copy with its done file would be taken by the next pass.
        for (const char *p : {usbfile1, usbfile3, USBdone, usbdevname, kTstamp})
            unlink(p);
        put(usbfile1, slurp(kProfileList));
        // Detection reads the device list, so the list must be in place before this call.
        netsnmp_arch_usb_init();
        // Called for its side effect: notifications sent so far are dropped, and the next line
        // does the same for the agent's log.
        traps();
        tlxtest::take_log();
    }
};

TEST_F(UsbMonitor, DetectsTheProfileDeviceAndNamesItsLogUnit)
{
    NEED_HOST();
    EXPECT_EQ(usb_dev_count, 1);
    EXPECT_EQ(usb_dev.tvxSeUSBPortIndex, 1u);
    EXPECT_EQ(bytes(usb_dev.tvxSeUSBPortDeviceName, usb_dev.tvxSeUSBPortDeviceName_len), kBootUnit);
    EXPECT_EQ(usb_dev.tvxSeUSBPortDeviceCapacity, 7629);
    EXPECT_EQ(bytes(usb_dev.tvxSeUSBPortDeviceManufacturer, usb_dev.tvxSeUSBPortDeviceManufacturer_len), "KX");
    // From the USB descriptors: manufacturer and product, the serial number.
    EXPECT_EQ(bytes(usb_dev.tvxSeUSBPortDeviceModel, usb_dev.tvxSeUSBPortDeviceModel_len), "KX Twin 8GB CardKit");
    EXPECT_EQ(bytes(usb_dev.tvxSeUSBPortDeviceSerialNumber, usb_dev.tvxSeUSBPortDeviceSerialNumber_len),
              "KX0015A7C3D9");
    EXPECT_EQ(usb_dev.tvxSeUSBPortHwLocation_len, 0u);
    // These are the values after detection alone, before any log has been read: two cards, status
    // 2, fault tolerance 3, and -1 for both slots, meaning none. The card-present bytes below are
    // still zero at this point.
    const long want[] = {2, 3, 2, 2, 1, -1, -1, 3};
    const long got[] = {usb_dev.tvxSeUSBPortType,
                        usb_dev.tvxSeUSBPortStatus,
                        usb_dev.tvxSeUSBPortDeviceCount,
                        usb_dev.tvxSeUSBPortDeviceStatus,
                        usb_dev.tvxSeUSBPortDeviceFeature,
                        usb_dev.tvxSeUSBPortDeviceFailedSlot,
                        usb_dev.tvxSeUSBPortDeviceLastSlotWithError,
                        usb_dev.tvxSeUSBPortDeviceFaultTolerance};
    // Compared as vectors so that a failure prints all eight values together.
    EXPECT_EQ(std::vector<long>(got, got + 8), std::vector<long>(want, want + 8));
    EXPECT_EQ(bytes(usb_dev.tvxSeUSBPortDevicePresent, usb_dev.tvxSeUSBPortDevicePresent_len),
              std::string(2, '\0'));
    // The whole file is compared, so the name must be written without a line end.
    EXPECT_EQ(slurp(usbdevname), kLogUnit);
}

TEST_F(UsbMonitor, DeviceListsWithAndWithoutTheDevice)
{
    NEED_HOST();
    // In the rejected case the first unit has the right model but is not USB, and the boot unit is
    // of another make. Unit L0 on vmhba33 is then taken although its boot line says false, and its
    // neighbour L1 becomes the log unit. The last case shows that a USB unit of another make is
    // not taken as the log unit.
    struct {
        const char *what;
        std::string list;
        const char *boot;  // "" when not found
        const char *log;   // "" when no name is written
    } cases[] = {
        {"6.x capture without USB units", slurp(TLX_SAMPLES_DIR "/05-storage-core-device-list-3.txt"), "", ""},
        {"5.5 capture", slurp(TLX_SAMPLES_DIR "/05-storage-core-device-list-4.txt"), "", ""},
        // The boot unit that is not the device makes the next USB unit
        // examined whatever its boot line says.
        {"rejected boot unit",
         device_list({{"t10.ATA_disk", false, "ATA", "KX Twin 8GB CardKit", false},
                      {"mpx.vmhba32:C0:T0:L0", true, "SanDisk", "Cruzer Fit", true},
                      {"mpx.vmhba33:C0:T0:L0", true, "KX", "32GB CardMirrorX", false},
                      {"mpx.vmhba33:C0:T0:L1", true, "KX", "32GB CardMirrorX", false}}),
         "/vmfs/devices/disks/mpx.vmhba33:C0:T0:L0", "/vmfs/devices/disks/mpx.vmhba33:C0:T0:L1"},
        {"no unit boots", device_list({{"mpx.vmhba32:C0:T0:L0", true, "KX", "Twin 8GB CardKit", false},
                                       {"mpx.vmhba32:C0:T0:L1", true, "KX", "Twin 8GB CardKit", false}}),
         "", ""},
        {"maker's model of another vendor",
         device_list({{"mpx.vmhba32:C0:T0:L0", true, "ACME", "Twin 8GB CardKit", true}}), "", ""},
        {"no log unit", device_list({{"mpx.vmhba32:C0:T0:L0", true, "KX", "Twin 8GB CardKit", true},
                                     {"mpx.vmhba34:C0:T0:L0", true, "SanDisk", "Cruzer Fit", false}}),
         "/vmfs/devices/disks/mpx.vmhba32:C0:T0:L0", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the name written by SetUp or by the case before would still be there, and
        // the check that no name is written would fail.
        unlink(usbdevname);
        put(usbfile1, c.list);
        netsnmp_arch_usb_init();
        EXPECT_EQ(bytes(usb_dev.tvxSeUSBPortDeviceName, usb_dev.tvxSeUSBPortDeviceName_len), c.boot);
        // Index 1 marks a device found and 0 none. Cases with and without a device alternate, so
        // this also checks that a new detection clears the result of the last one.
        EXPECT_EQ(usb_dev.tvxSeUSBPortIndex, c.boot[0] != '\0' ? 1u : 0u);
        EXPECT_EQ(exists(usbdevname), c.log[0] != '\0');
        if (c.log[0] != '\0') {
            EXPECT_EQ(slurp(usbdevname), c.log);
        }
    }
    // Without the list nothing is found.
    unlink(usbfile1);
    netsnmp_arch_usb_init();
    EXPECT_EQ(usb_dev.tvxSeUSBPortIndex, 0u);
}

TEST_F(UsbMonitor, DescriptorsWithoutTheDeviceLeaveModelAndSerialEmpty)
{
    NEED_HOST();
    // The descriptor file is shared by the whole simulated host, so its content is kept here and
    // put back at the end.
    const std::string saved = slurp(USB_DESCRIPTOR_FILE);
    char product[32];
    // The descriptors give the product number as four hex digits, so the constant is formatted the
    // same way before the search.
    snprintf(product, sizeof(product), "ProdID=%04x", TLX_USB_PRODUCT_KESTRUN);
    std::string other = saved;
    // Each round removes one match, and the text put in does not match again, so the loop ends
    // when no entry with the device's product number is left.
    for (size_t at; (at = other.find(product)) != std::string::npos;)
        other.replace(at, strlen(product), "ProdID=ffff");
    // The empty string stands for a missing file, not for an empty one.
    for (const std::string &text : {other, std::string()}) {
        if (text.empty())
            unlink(USB_DESCRIPTOR_FILE);
        else
            put(USB_DESCRIPTOR_FILE, text);
        netsnmp_arch_usb_init();
        EXPECT_EQ(usb_dev.tvxSeUSBPortDeviceModel_len, 0u);
        EXPECT_EQ(usb_dev.tvxSeUSBPortDeviceSerialNumber_len, 0u);
        // The device is still found, because detection rests on the device list; the descriptors
        // add just the model and serial number.
        EXPECT_EQ(usb_dev.tvxSeUSBPortIndex, 1u);
    }
    // Reached even when a check above fails, since EXPECT macros do not end the test. With ASSERT
    // the altered file could be left for later tests.
    put(USB_DESCRIPTOR_FILE, saved);
}

TEST_F(UsbMonitor, FirstPassTakesTheStartUpInformationOfTheNewestSession)
{
    NEED_HOST();
    // An older session's loss of redundancy is not this session's state.
    pass(plus({rec(1, 6, "Redundancy lost running on SD0")}, healthy()));
    // Start-up records raise no trap, and the older session's loss of redundancy, which would
    // otherwise give 1012, is passed over.
    EXPECT_TRUE(traps().empty());
    EXPECT_EQ(bytes(usb_dev.tvxSeUSBPortDevicePartNumber, usb_dev.tvxSeUSBPortDevicePartNumber_len),
              "KX-TW8G-0012");
    EXPECT_EQ(bytes(usb_dev.tvxSeUSBPortDeviceFWVersion, usb_dev.tvxSeUSBPortDeviceFWVersion_len), "2.14.0");
    EXPECT_EQ(usb_dev.tvxSeUSBPortDeviceFaultTolerance, 3);
    EXPECT_EQ(usb_dev.tvxSeUSBPortDeviceStatus, 2);
    EXPECT_EQ(usb_dev.tvxSeUSBPortDeviceCount, 2);
    EXPECT_EQ(usb_dev.tvxSeUSBPortDeviceFailedSlot, -1);
    EXPECT_EQ(bytes(usb_dev.tvxSeUSBPortDevicePresent, 2), std::string("\x01\x01", 2));
    // The limits 20 and 21 from the two error status records, 0x14 and 0x15, one byte per card
    // with SD0 first.
    EXPECT_EQ(bytes(usb_dev.tvxSeUSBPortDeviceWriteThreshold, 2), std::string("\x14\x15", 2));
    EXPECT_EQ(bytes(usb_dev.tvxSeUSBPortDeviceReadThreshold, 2), std::string("\x10\x11", 2));
    EXPECT_EQ(bytes(usb_dev.tvxSeUSBPortDeviceWriteErrorCount, 2), std::string("\x01\x03", 2));
    EXPECT_EQ(bytes(usb_dev.tvxSeUSBPortDeviceReadErrorCount, 2), std::string("\x02\x04", 2));
    // The copy is consumed, the newest stamp kept, the unit named again.
    EXPECT_FALSE(exists(usbfile3));
    EXPECT_FALSE(exists(USBdone));
    // The newest record is from second 4. The stamp ends at the colon after the seconds, without
    // session number or line end.
    EXPECT_EQ(slurp(kTstamp), "2018:05:14:10:20:04:");
    EXPECT_EQ(slurp(usbdevname), kLogUnit);
}

TEST_F(UsbMonitor, FirstPassStatesOfTheCards)
{
    NEED_HOST();
    struct {
        const char *what;
        std::vector<std::string> records;
        // The count is that of cards with a readable error status. The failed slot is counted from
        // 1: SD1 missing gives 2, SD0 missing gives 1, both present gives -1, and neither present
        // gives 2. Tolerance is 2 for the non-redundant state and 3 in the other cases.
        long status, tolerance, count, failed;
        // Two bytes, SD0 first. They follow the error status records and not the state records: in
        // the first case SD1 is reported active but has no error status, so its byte is 0.
        const char *present;
    } cases[] = {
        {"only SD0 reports its errors",
         {rec(3, 7, "System State: Redundant Active"), rec(3, 7, "SD0 Error Status = (20, 16, 0, 0)"),
          rec(4, 7, "SD0 State: Active"), rec(4, 7, "SD1 State: Active")},
         2, 3, 1, 2, "\x01\x00"},
        {"non-redundant", {rec(3, 7, "System State: Non-redundant Active"),
                           rec(3, 7, "SD1 Error Status = (20, 16, 0, 0)")},
         2, 2, 1, 1, "\x00\x01"},
        {"no system state, a card failed",
         {rec(3, 7, "SD0 Error Status = (20, 16, 0, 0)"), rec(3, 7, "SD1 Error Status = (20, 16, 0, 0)"),
          rec(4, 7, "SD0 State: Active"), rec(4, 7, "SD1 State: Failed")},
         3, 3, 2, -1, "\x01\x01"},
        {"no system state, both active",
         {rec(3, 7, "SD0 Error Status = (20, 16, 0, 0)"), rec(3, 7, "SD1 Error Status = (20, 16, 0, 0)"),
          rec(4, 7, "SD0 State: Active"), rec(4, 7, "SD1 State: Active")},
         2, 3, 2, -1, "\x01\x01"},
        {"error status of a third card and one without numbers",
         {rec(3, 7, "SD2 Error Status = (20, 16, 0, 0)"), rec(3, 7, "SD0 Error Status unknown")},
         3, 3, 0, 2, "\x00\x00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Detects the device again, so that each case starts from fresh values and not from those
        // its predecessor's log left in usb_dev.
        netsnmp_arch_usb_init();
        pass(c.records);
        EXPECT_EQ(usb_dev.tvxSeUSBPortDeviceStatus, c.status);
        EXPECT_EQ(usb_dev.tvxSeUSBPortDeviceFaultTolerance, c.tolerance);
        EXPECT_EQ(usb_dev.tvxSeUSBPortDeviceCount, c.count);
        EXPECT_EQ(usb_dev.tvxSeUSBPortDeviceFailedSlot, c.failed);
        // The expected bytes may contain zeros, so the length is given; built from the pointer
        // alone, "\x01\x00" would shrink to one character.
        EXPECT_EQ(bytes(usb_dev.tvxSeUSBPortDevicePresent, 2), std::string(c.present, 2));
    }
    // A card found failed at start-up changes the status but is not reported as an event.
    EXPECT_TRUE(traps().empty());
}

TEST_F(UsbMonitor, EmptyLogLeavesTheNextPassAFirstPass)
{
    NEED_HOST();
    // Content that is no time stamp at all, which the pass over an empty log must replace.
    put(kTstamp, "stale");
    pass({});
    EXPECT_EQ(usb_dev.tvxSeUSBPortDeviceStatus, 3);
    EXPECT_EQ(usb_dev.tvxSeUSBPortDeviceCount, 0);
    // With no card reporting, the result is the same as for unreadable error records: status 3,
    // count 0 and failed slot 2.
    EXPECT_EQ(usb_dev.tvxSeUSBPortDeviceFailedSlot, 2);
    EXPECT_EQ(bytes(usb_dev.tvxSeUSBPortDevicePresent, 2), std::string(2, '\0'));
    EXPECT_EQ(slurp(kTstamp), "");
    // Still a first pass: start-up information taken, every record reported.
    pass(plus(healthy(), {rec(5, 7, "Card Sync Failed")}));
    EXPECT_EQ(usb_dev.tvxSeUSBPortDeviceStatus, 2);
    EXPECT_EQ(specifics(traps()), std::vector<std::string>{"1014"});
}

TEST_F(UsbMonitor, EventsOfALaterPassRaiseTheirTraps)
{
    NEED_HOST();
    // The log grows by one record per case and is handed over whole each time, as the device's log
    // would be. The remembered stamp is what keeps the older records from being reported again.
    std::vector<std::string> log = healthy();
    pass(log);
    ASSERT_TRUE(traps().empty());
    const std::string col = tolvex("1.2.15.1.1.");
    // The bindings common to these traps, in the order they are sent: system name, a slot for the
    // flags, then columns 1, 5, 8, 9, 10 and 11 of row 1. The second entry is filled in by the
    // lambda below.
    const std::vector<std::string> frame = {
        "1.3.6.1.2.1.1.5.0 = STRING: \"esx-sim01\"", "",
        col + "1.1 = INTEGER: 1",
        col + "5.1 = STRING: \"" + std::string(kBootUnit) + "\"",
        col + "8.1 = STRING: \"KX Twin 8GB CardKit\"",
        col + "9.1 = STRING: \"2.14.0\"",
        col + "10.1 = STRING: \"KX0015A7C3D9\"",
        col + "11.1 = STRING: \"KX-TW8G-0012\""};
    // Builds a full expected list: the frame with its flags set, the bindings special to the trap,
    // and last the enterprise OID, which is the prefix with its final character cut off.
    auto with = [&](const char *flags, std::vector<std::string> more) {
        std::vector<std::string> b = frame;
        b[1] = tolvex("11.2.11.1.0 = INTEGER: ") + flags;
        b.insert(b.end(), more.begin(), more.end());
        b.push_back("1.3.6.1.6.3.1.1.4.3.0 = OID: ." + tolvex("").substr(0, tolvex("").size() - 1));
        return b;
    };
    // Every case builds on the state left by those before it, so their order matters. SD1 starts
    // with 3 write and 4 read errors; a record of 3 and 5 raises just 1010, and the same counts
    // again raise nothing. When SD0 goes from 1 and 2 to 6 and 7, both 1010 and 1011 follow, in
    // that order.
    struct {
        const char *what;
        std::string record;
        std::vector<std::vector<std::string>> traps;  // specific, then the bindings after the frame
        // Slots count from 1, and -1 means none. "Running on SD1" means SD0 was lost, hence failed
        // slot 1. Regained redundancy sets the failed slot back to -1 but leaves the last slot
        // with an error at 1.
        long status, failed, last, count;
        const char *reads;
        const char *writes;
    } cases[] = {
        {"SD0 pulled", rec(5, 7, "Redundancy lost running on SD1"),
         {{"1012", "12", col + "19.1 = INTEGER: 1"}}, 3, 1, -1, 2, "\x02\x04", "\x01\x03"},
        {"SD1 read errors rise", rec(6, 7, "Transfer Error card #1 WriteErrors = 3 ReadErrors = 5"),
         {{"1010", "12", col + "13.1 = Hex-STRING: 02 05 ", col + "15.1 = Hex-STRING: 10 11 ",
           col + "20.1 = INTEGER: 2"}},
         3, 1, 2, 2, "\x02\x05", "\x01\x03"},
        {"the same counts again", rec(7, 7, "Transfer Error card #1 WriteErrors = 3 ReadErrors = 5"), {}, 3, 1, 2,
         2, "\x02\x05", "\x01\x03"},
        {"SD0 both rise", rec(8, 7, "Transfer Error card #0 WriteErrors = 6 ReadErrors = 7"),
         {{"1010", "12", col + "13.1 = Hex-STRING: 07 05 ", col + "15.1 = Hex-STRING: 10 11 ",
           col + "20.1 = INTEGER: 1"},
          {"1011", "12", col + "14.1 = Hex-STRING: 06 03 ", col + "16.1 = Hex-STRING: 14 15 ",
           col + "20.1 = INTEGER: 1"}},
         3, 1, 1, 2, "\x07\x05", "\x06\x03"},
        {"a third card", rec(9, 7, "Transfer Error card #2 WriteErrors = 9 ReadErrors = 9"), {}, 3, 1, 1, 2,
         "\x07\x05", "\x06\x03"},
        {"both in service", rec(10, 7, "Redundancy regained SD0 back in service"), {{"1013", "8"}}, 2, -1, 1, 2,
         "\x07\x05", "\x06\x03"},
        {"synchronisation failed", rec(11, 7, "Card Sync Failed"), {{"1014", "8"}}, 2, -1, 1, 2, "\x07\x05",
         "\x06\x03"},
        {"SD1 pulled", rec(12, 7, "Redundancy lost running on SD0"), {{"1012", "12", col + "19.1 = INTEGER: 2"}},
         3, 2, 1, 2, "\x07\x05", "\x06\x03"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        log.push_back(c.record);
        pass(log);
        std::vector<Trap> sent = traps();
        // An ASSERT because the loop below indexes both lists by the same number; unequal sizes
        // would read past the end of one.
        ASSERT_EQ(sent.size(), c.traps.size());
        for (size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].specific, c.traps[i][0]);
            EXPECT_EQ(sent[i].bindings,
                      with(c.traps[i][1].c_str(), std::vector<std::string>(c.traps[i].begin() + 2, c.traps[i].end())));
        }
        EXPECT_EQ(usb_dev.tvxSeUSBPortDeviceStatus, c.status);
        EXPECT_EQ(usb_dev.tvxSeUSBPortDeviceFailedSlot, c.failed);
        EXPECT_EQ(usb_dev.tvxSeUSBPortDeviceLastSlotWithError, c.last);
        EXPECT_EQ(usb_dev.tvxSeUSBPortDeviceCount, c.count);
        EXPECT_EQ(bytes(usb_dev.tvxSeUSBPortDeviceReadErrorCount, 2), std::string(c.reads, 2));
        EXPECT_EQ(bytes(usb_dev.tvxSeUSBPortDeviceWriteErrorCount, 2), std::string(c.writes, 2));
        // The stamp moves on for every record handled, also for those that raise no trap, such as
        // repeated counts or a third card.
        EXPECT_EQ(slurp(kTstamp), c.record.substr(0, 20));
    }
    // Nothing newer: nothing handled, the same stamp written again.
    unlink(kTstamp);
    pass(log);
    EXPECT_TRUE(traps().empty());
    EXPECT_EQ(slurp(kTstamp), log.back().substr(0, 20));
    // A copy whose newest record is of another session: not reported, its
    // stamp remembered.
    pass(plus(log, {rec(1, 8, "Redundancy lost running on SD1")}));
    EXPECT_TRUE(traps().empty());
    // The stamp goes from second 12 back to second 1, so what is remembered is not simply the
    // latest time in the copy.
    EXPECT_EQ(slurp(kTstamp), "2018:05:14:10:20:01:");
}

TEST_F(UsbMonitor, RestartReportsOnlyWhatIsNewerThanTheStampFile)
{
    NEED_HOST();
    std::vector<std::string> log = plus(healthy(), {rec(5, 7, "Redundancy lost running on SD1"),
                                                    rec(6, 7, "Redundancy regained SD0 back in service"),
                                                    rec(7, 7, "Card Sync Failed"),
                                                    rec(8, 7, "Redundancy lost running on SD0")});
    // The planted stamp equals that of the record at second 6, and that record is not reported: a
    // record must be strictly newer. This leaves seconds 7 and 8, traps 1014 and 1012. The line
    // end shows that a stamp file with one is accepted.
    put(kTstamp, rec(6, 7, "").substr(0, 20) + "\n");
    pass(log);
    EXPECT_EQ(specifics(traps()), (std::vector<std::string>{"1014", "1012"}));
    // The state comes from the last event: running on SD0 means the card in slot 2 was lost.
    EXPECT_EQ(usb_dev.tvxSeUSBPortDeviceStatus, 3);
    EXPECT_EQ(usb_dev.tvxSeUSBPortDeviceFailedSlot, 2);
    EXPECT_EQ(slurp(kTstamp), "2018:05:14:10:20:08:");
}

TEST_F(UsbMonitor, PassWaitsForTheDoneFile)
{
    NEED_HOST();
    put(usbfile3, log_image(healthy()));
    read_Kestrun_error_log();
    EXPECT_TRUE(exists(usbfile3));
    // No stamp file either, so the call did not get as far as remembering anything.
    EXPECT_FALSE(exists(kTstamp));
    EXPECT_EQ(usb_dev.tvxSeUSBPortDevicePartNumber_len, 0u);
    // A copy root did not write is not read, and stays with its done file.
    chown(usbfile3, 65534, 0);
    put(USBdone, "");
    read_Kestrun_error_log();
    EXPECT_TRUE(exists(USBdone));
    EXPECT_EQ(usb_dev.tvxSeUSBPortDevicePartNumber_len, 0u);
}

// Adds the registered SNMP table to the monitor's set-up, so that its tests see the same device
// through GET and GETNEXT requests.
class UsbPortTable : public UsbMonitor {
protected:
    void SetUp() override
    {
        UsbMonitor::SetUp();
        // The base SetUp returning early does not end this one, so the check is repeated before
        // the table is touched.
        if (!in_host())
            return;
        // SetUp runs for each test but the agent lives as long as the process, so the table is
        // registered by the first test alone.
        static bool registered = false;
        if (!registered)
            init_tvxSeUSBPortTable();
        registered = true;
        // A row cached during an earlier test would otherwise still be served to this one.
        expire();
    }
    // Only marks the cache as expired; the load, and the log pass that goes with it, happens on
    // the next request.
    static void expire() { tvxSeUSBPortTable.cache->expired = 1; }
    // The full instance OID of a column for row index 1, so column(5) is tolvex("1.2.15.1.1.5.1").
    static std::string column(int n) { return tolvex("1.2.15.1.1." + std::to_string(n) + ".1"); }
};

TEST_F(UsbPortTable, EmptyUntilTheDeviceIsFound)
{
    NEED_HOST();
    // SetUp has detected the device, so the count is cleared by hand. The other fields of usb_dev
    // stay filled, which shows that the count decides whether there is a row.
    usb_dev_count = 0;
    put(usbfile3, log_image(healthy()));
    put(USBdone, "");
    for (int n : {1, 5, 22})
        EXPECT_EQ(query(SNMP_MSG_GET, column(n)).value, tlxtest::kNoSuchInstance) << n;
    // GETNEXT on an empty table must move on to something outside it. rfind with start position 0
    // gives 0 just when the answer's OID begins with the table's prefix.
    EXPECT_NE(query(SNMP_MSG_GETNEXT, tolvex("1.2.15.1")).oid.rfind(tolvex("1.2.15.1."), 0), 0u);
    // No log pass ran from the table.
    EXPECT_TRUE(exists(USBdone));
    // The count is global and would stay 0 after this test.
    usb_dev_count = 1;
}

TEST_F(UsbPortTable, ColumnsOfTheDeviceAndTheLoadsLogPass)
{
    NEED_HOST();
    put(usbfile3, log_image(healthy()));
    put(USBdone, "");
    const std::string name = std::string("STRING: \"") + kBootUnit + "\"";
    // The first request loads the row, and the requests after it are answered from that row.
    // Column 23 lies past the last column and gives noSuchObject, unlike the missing row 2 checked
    // below, which gives noSuchInstance.
    const std::vector<std::pair<int, std::string>> first = {
        {1, "INTEGER: 1"}, {2, "INTEGER: 2"}, {3, "\"\""}, {4, "INTEGER: 3"}, {5, name},
        {6, "INTEGER: 7629"}, {7, "STRING: \"KX\""}, {8, "STRING: \"KX Twin 8GB CardKit\""},
        {9, "STRING: \"2.14.0\""}, {10, "STRING: \"KX0015A7C3D9\""},
        // Taken before the load's own log pass.
        {11, "\"\""}, {12, "INTEGER: 2"}, {13, "Hex-STRING: 02 04 "}, {14, "Hex-STRING: 01 03 "},
        {15, "Hex-STRING: 10 11 "}, {16, "Hex-STRING: 14 15 "}, {17, "INTEGER: 2"}, {18, "INTEGER: 1"},
        {19, "INTEGER: -1"}, {20, "INTEGER: -1"}, {21, "INTEGER: 3"}, {22, "Hex-STRING: 01 01 "},
        {23, tlxtest::kNoSuchObject},
    };
    for (const auto &c : first)
        EXPECT_EQ(query(SNMP_MSG_GET, column(c.first)).value, c.second) << c.first;
    EXPECT_EQ(query(SNMP_MSG_GET, tolvex("1.2.15.1.1.5.2")).value, tlxtest::kNoSuchInstance);
    tlxtest::Answer next = query(SNMP_MSG_GETNEXT, column(21));
    EXPECT_EQ(next.oid, column(22));
    // The raw octets are checked as well, since the other checks see the value just in printed
    // form.
    EXPECT_EQ(next.octets, std::string("\x01\x01", 2));
    // One row of 22 columns.
    EXPECT_EQ(tlxtest::walk(tolvex("1.2.15.1")).size(), 22u);
    EXPECT_FALSE(exists(USBdone));
    EXPECT_TRUE(traps().empty());

    // Answered from the same row until the cache expires; the next load's
    // pass raises the event's trap and shows the new state.
    put(usbfile3, log_image(plus(healthy(), {rec(5, 7, "Redundancy lost running on SD0")})));
    put(USBdone, "");
    EXPECT_EQ(query(SNMP_MSG_GET, column(11)).value, "\"\"");
    // The done file still being there proves that the request was answered without a load.
    EXPECT_TRUE(exists(USBdone));
    expire();
    // The part number from the first pass shows up now, one load later, because this column is
    // filled before the load's own pass.
    EXPECT_EQ(query(SNMP_MSG_GET, column(11)).value, "STRING: \"KX-TW8G-0012\"");
    EXPECT_EQ(specifics(traps()), std::vector<std::string>{"1012"});
    // Unlike the part number, status and failed slot already show the event read by this same
    // load.
    EXPECT_EQ(query(SNMP_MSG_GET, column(17)).value, "INTEGER: 3");
    EXPECT_EQ(query(SNMP_MSG_GET, column(19)).value, "INTEGER: 2");
    EXPECT_FALSE(exists(USBdone));
    EXPECT_EQ(tlxtest::take_log(), "");
}

}  // namespace
