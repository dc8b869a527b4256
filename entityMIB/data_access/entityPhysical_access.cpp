/*
 * Fills the one physical row from two SMBIOS records. netsnmp_arch_entityPhysical_init copies the
 * records into file-level structures and has to run before the first load. Each load has
 * get_entphysdata format these copies into entmibphys and then copies that into a new row. SMBIOS
 * is not read again at load time, so the values hold until the next init, and a record that was
 * not found shows as empty texts.
 */
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/smbios.h"
#include "entityMIB/data_access/entity_access.h"

namespace {

SMBIOS_SYSTEM_INFORMATION systemInfo;
SMBIOS_BIOS_INFORMATION biosInfo;
entmibphys_t entmibphys;

// ENTITY-MIB's PhysicalClass backplane(4), as the host row has always been served.
const int kClassBackplane = 4;

// Both characters must already be known to be digits; "07" gives 7.
int two_digits(const char *p)
{
    return (p[0] - '0') * 10 + (p[1] - '0');
}

}  // namespace

void entity_set_text(char *dst, int *len, const char *src, size_t size)
{
    // The length is measured on the copy, not on src, so it stays right when the text is cut to
    // size - 1 characters.
    snprintf(dst, size, "%s", src);
    *len = static_cast<int>(strlen(dst));
}

void entity_mfg_date(const char *release, unsigned char out[ENTPHYS_DATE])
{
    // Zeroed first, so that each early return below leaves the unknown date.
    memset(out, 0, ENTPHYS_DATE);
    static const char kShape[] = "dd/dd/dddd";
    for (size_t i = 0; i < sizeof(kShape) - 1; ++i) {
        bool digit = isdigit(static_cast<unsigned char>(release[i])) != 0;
        // Stops at the first character that does not fit and so reads nothing behind the end of a
        // short text. "7/01/2020" fails at its second character, where a digit is due. Text after
        // the tenth character is not looked at.
        if (release[i] == '\0' || (kShape[i] == 'd') != digit || (!digit && release[i] != '/'))
            return;
    }
    int month = two_digits(release);
    int day = two_digits(release + 3);
    int year = two_digits(release + 6) * 100 + two_digits(release + 8);
    // DateAndTime knows months 1 to 12 and days 1 to 31: another is no date.
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return;
    // The year goes high byte first: 2020 is 0x07E4, stored as 7 and 228. The last four bytes stay
    // zero, which DateAndTime reads as midnight.
    out[0] = static_cast<unsigned char>(year >> 8);
    out[1] = static_cast<unsigned char>(year & 0xff);
    out[2] = static_cast<unsigned char>(month);
    out[3] = static_cast<unsigned char>(day);
}

void netsnmp_arch_entityPhysical_init(void)
{
    memset(&systemInfo, 0, sizeof(systemInfo));
    memset(&biosInfo, 0, sizeof(biosInfo));
    memset(&entmibphys, 0, sizeof(entmibphys));

    unsigned char *records = nullptr;
    int count = 0;
    // Without a type 1 record the type 0 record is not asked for, and both copies stay zero.
    if (getSmbiosRecordsByType(1, &records, &count) != 0 || count < 1)
        return;
    memcpy(&systemInfo, records, sizeof(systemInfo));
    free(records);
    // Reset so that the last free cannot release the first block twice if the second call leaves
    // the pointer alone.
    records = nullptr;
    if (getSmbiosRecordsByType(0, &records, &count) == 0 && count >= 1)
        memcpy(&biosInfo, records, sizeof(biosInfo));
    free(records);
}

void get_entphysdata(void)
{
    entmibphys_t *p = &entmibphys;
    snprintf(p->descr, sizeof(p->descr), "%s %s", systemInfo.manufacturer, systemInfo.productName);
    snprintf(p->modelName, sizeof(p->modelName), "%s", systemInfo.productName);
    snprintf(p->name, sizeof(p->name), "%s", "smbios");
    snprintf(p->fwRev, sizeof(p->fwRev), "%s", biosInfo.version);
    // A longer serial number keeps its first 31 characters.
    snprintf(p->serialNum, sizeof(p->serialNum), "%.*s", static_cast<int>(sizeof(p->serialNum) - 1),
             systemInfo.serialNumber);
    snprintf(p->mfgName, sizeof(p->mfgName), "%s", systemInfo.manufacturer);
    // The 10 covers the nine characters of "urn:uuid:" and the terminator.
    snprintf(p->uris, sizeof(p->uris), "urn:uuid:%.*s", static_cast<int>(sizeof(p->uris) - 10),
             systemInfo.systemUUID);
    p->hwRev[0] = p->swRev[0] = p->alias[0] = p->assetID[0] = '\0';
    // The identifier 0.0 is ENTITY-MIB's value for an unknown vendor type.
    p->vendorType[0] = 0;
    p->vendorType[1] = 0;
    // Zero means that no other physical entity contains this one, and the -1 below that its
    // position is unknown.
    p->containedIn = 0;
    p->physClass = kClassBackplane;
    p->parentRelPos = -1;
    p->isFRU = 1;
    entity_mfg_date(biosInfo.releaseDate, p->mfgDate);
}

const entmibphys_t *entity_physical_values(void)
{
    // Points at the shared values, which the next get_entphysdata call overwrites.
    return &entmibphys;
}

int netsnmp_arch_entityPhysical_container_load(netsnmp_container *container)
{
    entityPhysical_entry *row = entityPhysical_createEntry(container, 1);
    if (row == nullptr)
        return -1;
    get_entphysdata();
    const entmibphys_t *p = &entmibphys;
    entity_set_text(row->entPhysicalDescr, &row->entPhysicalDescr_len, p->descr, sizeof(row->entPhysicalDescr));
    memcpy(row->entPhysicalVendorType, p->vendorType, sizeof(row->entPhysicalVendorType));
    // Counted in sub-identifiers, not bytes; the answer function multiplies it by the size of one.
    row->entPhysicalVendorType_len = 2;
    row->entPhysicalContainedIn = p->containedIn;
    row->entPhysicalClass = p->physClass;
    row->entPhysicalParentRelPos = p->parentRelPos;
    entity_set_text(row->entPhysicalName, &row->entPhysicalName_len, p->name, sizeof(row->entPhysicalName));
    entity_set_text(row->entPhysicalHWRev, &row->entPhysicalHWRev_len, p->hwRev, sizeof(row->entPhysicalHWRev));
    entity_set_text(row->entPhysicalFWRev, &row->entPhysicalFWRev_len, p->fwRev, sizeof(row->entPhysicalFWRev));
    entity_set_text(row->entPhysicalSWRev, &row->entPhysicalSWRev_len, p->swRev, sizeof(row->entPhysicalSWRev));
    entity_set_text(row->entPhysicalSerialNum, &row->entPhysicalSerialNum_len, p->serialNum,
             sizeof(row->entPhysicalSerialNum));
    entity_set_text(row->entPhysicalMfgName, &row->entPhysicalMfgName_len, p->mfgName, sizeof(row->entPhysicalMfgName));
    entity_set_text(row->entPhysicalModelName, &row->entPhysicalModelName_len, p->modelName,
             sizeof(row->entPhysicalModelName));
    entity_set_text(row->entPhysicalAlias, &row->entPhysicalAlias_len, p->alias, sizeof(row->entPhysicalAlias));
    entity_set_text(row->entPhysicalAssetID, &row->entPhysicalAssetID_len, p->assetID, sizeof(row->entPhysicalAssetID));
    row->entPhysicalIsFRU = p->isFRU;
    // Copied as raw bytes with a fixed length: as a text, the date would end at its first zero
    // byte.
    memcpy(row->entPhysicalMfgDate, p->mfgDate, ENTPHYS_DATE);
    row->entPhysicalMfgDate_len = ENTPHYS_DATE;
    entity_set_text(row->entPhysicalUris, &row->entPhysicalUris_len, p->uris, sizeof(row->entPhysicalUris));
    row->valid = 1;
    return tlxmib_insert_row(container, row, entityPhysical_freeEntry_cb);
}
