// The SMBIOS reader on an image of the device: the entry point, the
// structure table, every record kind it decodes and every lookup the
// modules make of it (slots, onboard devices, correlation and firmware
// records, drive records by serial number). Decoded texts must end within
// their fields; reads outside the table are poisoned in this build.
#include <stdio.h>
#include <string.h>

#include <set>
#include <string>

#include "common/smbios.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/smbios_records.h"

namespace {

void decoded_records()
{
    fuzz::smbios_each<SMBIOS_BIOS_INFORMATION>(0, DmiBios_Print, [](const SMBIOS_BIOS_INFORMATION &r) {
        fuzz::check_terminated(r.vendor, "vendor");
        fuzz::check_terminated(r.version, "version");
        fuzz::check_terminated(r.releaseDate, "date");
    });
    fuzz::smbios_each<SMBIOS_SYSTEM_INFORMATION>(1, DmiSystemInfo_print, [](const SMBIOS_SYSTEM_INFORMATION &r) {
        fuzz::check_terminated(r.manufacturer, "manufacturer");
        fuzz::check_terminated(r.productName, "product");
        fuzz::check_terminated(r.version, "version");
        fuzz::check_terminated(r.serialNumber, "serial");
        fuzz::check_terminated(r.systemUUID, "UUID");
        fuzz::check_terminated(r.skuNumber, "SKU");
        fuzz::check_terminated(r.family, "family");
    });
    fuzz::smbios_each<SMBIOS_SystemSlot>(9, DmiSystemSlot_Print, [](const SMBIOS_SystemSlot &r) {
        fuzz::check_terminated(r.slotDesignation, "designation");
    });
    fuzz::smbios_each<ZRSMBIOS_SERV_SYS_ID>(195, DmiKXQServerSystemId_Print, [](const ZRSMBIOS_SERV_SYS_ID &r) {
        fuzz::check_terminated(r.serverSystemIdStr, "system id");
    });
    fuzz::smbios_each<ZRSMBIOS_TVX_RACK_INFO>(204, DmiKXQRackLocation_Print, [](const ZRSMBIOS_TVX_RACK_INFO &r) {
        fuzz::check_terminated(r.rackName, "rack");
        fuzz::check_terminated(r.enclosureName, "enclosure");
        fuzz::check_terminated(r.enclosureModel, "model");
        fuzz::check_terminated(r.enclosureSerialNumber, "serial");
    });
    fuzz::smbios_each<SMBIOS_NIC_PORT_MAP_INFO>(222, DmiKXQBladePortMap_Print, [](const SMBIOS_NIC_PORT_MAP_INFO &) {});
}

std::string text_of(const char *s)
{
    return s ? std::string(s) : std::string();
}

// Every lookup by a PCI address that the table's slots and devices name.
void lookups()
{
    std::set<int> addresses;  // bus << 8 | devfn
    std::set<std::string> serials;
    unsigned char *rec = nullptr;
    while (SmbGetRecord(&rec)) {
        const uint8_t type = rec[0], len = rec[1];
        // A few of each are enough: every lookup walks the whole table.
        if (type == 9 && len >= 17 && addresses.size() < 8)
            addresses.insert(rec[15] << 8 | rec[16]);
        if (type == 41 && len >= 11 && addresses.size() < 8)
            addresses.insert(rec[9] << 8 | rec[10]);
        for (uint8_t s = 0; s < 8; ++s) {
            std::string text = SmbGetStringByNumber(rec, s);
            if (type == 242 && !text.empty() && serials.size() < 4)
                serials.insert(text);
        }
    }
    addresses.insert(0);
    for (int a : addresses) {
        const int bus = a >> 8, dev = (a >> 3) & 0x1F, fn = a & 7;
        SmbGetPCIslot_rec(bus);
        SmbGetPCIemb_rec(bus, dev, fn);
        char *location = SmbGetPciLocation(bus, dev, fn);
        text_of(location);
        free(location);
        text_of(SmbGetPartNumber(bus, dev, fn));
        text_of(SmbGetPciName(bus, dev, fn));
        text_of(SmbGetFwVer(bus, dev, fn));
    }
    serials.insert("X");
    for (const std::string &s : serials) {
        std::string serial = s;
        text_of(SmbGetHdModel(&serial[0]));
        text_of(SmbGetHdLoc(&serial[0]));
    }
    for (int type : {0, 1, 9, 41, 203, 240, 242})
        for (uint16_t copy = 0; copy < 3; ++copy) {
            unsigned char *found = nullptr;
            if (SmbGetRecordByType(static_cast<uint8_t>(type), copy, &found))
                FUZZ_CHECK(found && found[0] == type, "record of type %d", type);
        }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet_stdout();  // the dumps go nowhere
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Quiet quiet;
    if (smbios_init_from_buffer(data, size) != 0)
        return 0;
    decoded_records();
    lookups();
    SmBiosDeinit();
    return 0;
}
