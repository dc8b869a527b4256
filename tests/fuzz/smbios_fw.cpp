// The direct agent's SMBIOS firmware table on an image of the device: the
// onboard-device, correlation and firmware records joined into rows, the
// lookup of a firmware version by PCI bus and device, and the server
// family check. Decoded texts must end within their fields.
#include <stdio.h>
#include <string.h>

#include "common/smbios.h"
#include "common/util.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/smbios_records.h"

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
    using Onboard = SMBIOS_ONBOARD_DEVICES_EX_INFORMATION;
    fuzz::smbios_each<Onboard>(41, DmiOnboardDevicesEx_Print,
                               [](const Onboard &r) { fuzz::check_terminated(r.byReference, "reference"); });
    fuzz::smbios_each<ZRSMBIOS_DEVICE_COR>(203, DmiDeviceCorrelation_Print, [](const ZRSMBIOS_DEVICE_COR &r) {
        fuzz::check_terminated(r.uefiPath, "UEFI path");
        fuzz::check_terminated(r.uefiName, "UEFI name");
        fuzz::check_terminated(r.Name, "name");
        fuzz::check_terminated(r.uefiLoc, "UEFI location");
    });
    fuzz::smbios_each<ZRSMBIOS_FW_INV>(240, DmiFWInventory_Print, [](const ZRSMBIOS_FW_INV &r) {
        fuzz::check_terminated(r.fwPackageVerStr, "version");
    });

    getFwTable();
    PTLX_FW_TBL table = nullptr;
    int rows = 0;
    getTlxFwTable(&table, &rows);
    FUZZ_CHECK(rows >= 0 && (rows == 0 || table != nullptr), "%d rows", rows);
    for (int i = 0; i < rows; ++i) {
        fuzz::check_terminated(table[i].fwPackageVerStr, "row version");
        fuzz::check_terminated(table[i].Name, "row name");
        fuzz::check_terminated(table[i].uefiLoc, "row location");
        FUZZ_CHECK(table[i].deviceNumber < 32 && table[i].functionNumber < 8, "row %d address", i);
        char text[128];
        memset(text, 'x', sizeof(text));
        getFwVersionfromBios(table[i].busNumber, table[i].deviceNumber, text);
        fuzz::check_terminated(text, "looked-up version");
    }
    TlxFwTable_Print(table, rows);
    char text[128] = "";
    getFwVersionfromBios(0, 0, text);
    fuzz::check_terminated(text, "version of 0:0");
    family_is_supported();
    SmBiosDeinit();
    getTlxFwTable(&table, &rows);
    FUZZ_CHECK(rows == 0 && table == nullptr, "the table outlives the image");
    return 0;
}
