// The host's PCI list ("localcli hardware pci list") as the agent reads it:
// its blocks one by one, the inventory built from it (named from small
// pci.ids lists of the scratch directory, slots from an SMBIOS image) with
// its queries, and the supported-server scan of both Mavo generations.
// The input is a record with the SMBIOS image, then the list. Stored
// functions are neither bridges nor of class 0, every text ends within its
// field and the queries agree with the records.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "common/pci.h"
#include "common/pcilist.h"
#include "common/smbios.h"
#include "common/tlx_ids.h"
#include "common/util.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Runs one list through the block reader, the scan for each generation and the inventory, each
// from its own stream. Start-up writes the name lists once and fills the sources that every
// inventory is built with. The block count of the first pass then bounds the inventory's size. A
// usable SMBIOS image is loaded before the inventory is built, and both are released at the end of
// a run, so that the next input starts from nothing.
std::string agent_dir, oem_dir, default_dir, driver_dir, vmware_ids;
PCI_SOURCES sources;

void put_text(const char *name, const std::string &text)
{
    // Built from the text's range, so the file gets no trailing zero byte.
    const fuzz::Bytes b(text.begin(), text.end());
    fuzz::put_scratch_file(name, &b);
}

// Name lists of each kind, with the maker's devices among them.
void make_name_lists()
{
    // The directories have to exist before put_text writes into them; one left by an earlier
    // process does no harm, as mkdir's result is not used.
    for (const char *d : {"agent", "oem", "default", "driver", "vmware"})
        mkdir(fuzz::scratch_path(d).c_str(), 0755);
    char maker[512];
    // No tab starts a vendor, one tab a device of it, two tabs a subsystem of that device.
    snprintf(maker, sizeof(maker),
             "%04x  Maker\n\t%04x  Mavo\n\t\t%04x %04x  Mavo 4\n\t\t%04x %04x  Mavo 5\n\t%04x  SW RAID\n",
             TLX_PCI_VENDOR_MAKER, TLX_PCI_DEVICE_MAVO, TLX_PCI_VENDOR_MAKER, TLX_PCI_SUBDEVICE_MAVO4,
             TLX_PCI_VENDOR_MAKER_NEW, TLX_PCI_SUBDEVICE_MAVO5_A, TLX_PCI_DEVICE_SWRAID);
    put_text("agent/pci.ids", maker);
    put_text("oem/maker.ids", std::string("# the maker's boards\n") + maker);
    put_text("default/a.ids", "8086  Intel Corporation\n\t1521  I350 Gigabit\n\t\t8086 0001  I350 T4\n");
    // Vendor 8086 stands in both default lists under different names: device 1521 is only in
    // a.ids, 10fb only in b.ids.
    put_text("default/b.ids", "8086  Intel\n\t10fb  82599ES\n15b3  Mellanox\n\t1015  ConnectX-4 Lx\n");
    put_text("driver/lpfc.ids", "10df  Emulex\n\tf100  LPe12000\n\t\t10df f100  LPe12002\n");
    put_text("vmware/pci.ids", "1000  LSI Logic\n\t0097  SAS3008\n\t005d  MegaRAID SAS-3 3108\n"
                               "8086  Intel\n\ta282  SATA controller\n");
    agent_dir = fuzz::scratch_path("agent");
    oem_dir = fuzz::scratch_path("oem");
    default_dir = fuzz::scratch_path("default");
    driver_dir = fuzz::scratch_path("driver");
    vmware_ids = fuzz::scratch_path("vmware/pci.ids");
    // The pointers come from strings at file scope, so they stay valid for every run as long as no
    // string is changed after this.
    sources = {agent_dir.c_str(), {oem_dir.c_str(), default_dir.c_str(), driver_dir.c_str()}, vmware_ids.c_str()};
}

void check_block(const tlx_pci_block &b)
{
    fuzz::check_terminated(b.address, "address");
    fuzz::check_terminated(b.vmk_name, "VMkernel name");
    fuzz::check_terminated(b.device_name, "device name");
    fuzz::check_terminated(b.module_name, "module name");
    fuzz::check_terminated(b.slot_descr, "slot description");
    // A PCI device number has five bits and a function number three, hence 0x1f and 7.
    FUZZ_CHECK(b.segment <= 0xffff && b.bus <= 0xff && b.device <= 0x1f && b.function <= 7, "address out of range");
    FUZZ_CHECK(b.vendor <= 0xffff && b.device_id <= 0xffff && b.subvendor <= 0xffff && b.subdevice <= 0xffff,
               "identity out of range");
    // The unknown IRQ marker is the largest value allowed, so a block without a known IRQ passes.
    FUZZ_CHECK(b.dev_class <= 0xffff && b.prog_if <= 0xff && b.revision <= 0xff && b.irq <= TLX_PCI_IRQ_UNKNOWN,
               "class, revision or IRQ out of range");
    FUZZ_CHECK(b.phys_slot >= 0 && b.phys_slot <= 254, "physical slot %d", b.phys_slot);
}

void check_record(const PCIDevice &d)
{
    fuzz::check_terminated(d.vendorName, "vendor name");
    fuzz::check_terminated(d.productName, "product name");
    fuzz::check_terminated(d.revisionStr, "revision");
    fuzz::check_terminated(d.devName, "device name");
    fuzz::check_terminated(d.busdevfuncStr, "address");
    fuzz::check_terminated(d.driverName, "driver");
    fuzz::check_terminated(d.slotDescr, "slot description");
    FUZZ_CHECK(d.classCode != 0 && d.classCode != 6, "class %d stored", d.classCode);
    FUZZ_CHECK(d.deviceNum >= 0 && d.deviceNum < 32 && d.functionNum >= 0 && d.functionNum < 8, "device %d.%d",
               d.deviceNum, d.functionNum);
    FUZZ_CHECK(d.busdevfuncStr[0] == '0', "address %s", d.busdevfuncStr);
    // The text must be the number in at least two hex digits: revision 10 reads "0a".
    char rev[32];
    snprintf(rev, sizeof(rev), "%02x", d.revisionID);
    FUZZ_CHECK(strcmp(rev, d.revisionStr) == 0, "revision %s of %d", d.revisionStr, d.revisionID);
    FUZZ_CHECK(d.slot >= 0 && d.status == 0x0010, "slot %d, status %d", d.slot, d.status);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet_stdout();
    make_name_lists();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Quiet quiet;
    if (size > 1 << 18)
        return 0;
    fuzz::Input in(data, size);
    const fuzz::Bytes image = in.record();
    const fuzz::Bytes list = in.rest();

    fuzz::Stream f(list);
    struct tlx_pci_reader r;
    tlx_pci_reader_init(&r, f, "pci list");
    struct tlx_pci_block b;
    int blocks = 0;
    while (tlx_pci_next_block(&r, &b)) {
        // Only the first block may come without an address.
        FUZZ_CHECK(b.has_address || blocks == 0, "block %d without its address", blocks);
        check_block(b);
        ++blocks;
    }
    tlx_pci_reader_done(&r);

    fuzz::Stream scan(list);
    for (int gen : {MAVO_GEN_4, MAVO_GEN_5}) {
        // The scan for the first generation moves the stream, and the second has to see the list
        // from its start.
        rewind(scan);
        const int shows = tlx_pcilist_shows_mavo(scan, gen);
        FUZZ_CHECK(shows == 0 || shows == 1, "scan %d", shows);
    }

    // Remembers whether the tables were loaded: the slot check below and the release at the end
    // both depend on it.
    const bool slots = !image.empty() && smbios_init_from_buffer(image.data(), image.size()) == 0;
    // The stream is a temporary that ends with this statement, so the inventory has to be read
    // completely within the call.
    pci_init_from_stream(&sources, fuzz::Stream(list));
    // Class 0 asks for all functions, which is unambiguous because no stored record has class 0.
    // Blocks may be left out of the inventory, so the count can be below that of the blocks.
    const int n = getPciDeviceCount(0);
    FUZZ_CHECK(n >= 0 && n <= blocks, "%d functions of %d blocks", n, blocks);
    if (n > 0) {
        PCIDevice *all = static_cast<PCIDevice *>(calloc(static_cast<size_t>(n), sizeof(PCIDevice)));
        FUZZ_CHECK(getPciDeviceInfo(all, n, 0) == 0, "copy of the inventory");
        int counted = 0;
        for (int i = 0; i < n; ++i) {
            check_record(all[i]);
            uint32_t slot = 0xdead;
            FUZZ_CHECK(getPCIDeviceSlotNum(all[i].busNum, all[i].deviceNum, all[i].functionNum, &slot) == 0,
                       "record %d not found", i);
            PCIDevice one;
            // The two lookups are compared with each other, not with record i: their key of bus,
            // device and function leaves out a block's segment.
            FUZZ_CHECK(getPCIDevice(all[i].busNum, all[i].deviceNum, all[i].functionNum, &one) == 0 &&
                           one.slot == static_cast<int>(slot),
                       "record %d", i);
            // Starts at -1, so the query must store a slot even when it finds none; without SMBIOS
            // tables that has to be 0.
            int smbios_slot = -1;
            getPCISlotNum(all[i].busNum, all[i].deviceNum, all[i].functionNum, &smbios_slot);
            FUZZ_CHECK(smbios_slot >= 0 && (slots || smbios_slot == 0), "SMBIOS slot %d", smbios_slot);
            // Each base class once: its count is that of its records.
            bool first = true;
            // With classes 1, 2, 1 the first record adds 2, the second adds 1 and the third is
            // skipped, which gives the 3 records.
            for (int j = 0; j < i; ++j)
                first = first && all[j].classCode != all[i].classCode;
            if (first)
                counted += getPciDeviceCount(all[i].classCode);
        }
        FUZZ_CHECK(counted == n, "classes count %d of %d", counted, n);
        free(all);
    }
    // Done for an empty inventory too; the count of 0 after it shows that no record is carried
    // into the next input.
    PCI_deInit();
    FUZZ_CHECK(getPciDeviceCount(0) == 0, "the inventory outlives its end");
    if (slots)
        SmBiosDeinit();
    return 0;
}
