// Drives and tapes as the topology walk finds them: their records and
// lists, identification from INQUIRY and the unit serial number page, what
// happens to a drive that is gone, and the drive status rules.
#include "tvxScsi/libSasHba/sashba.h"
#include "tvxScsi/libSasHba/saslist_util.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

namespace {

const char gszVendorTolvex[] = "TOLVEX";
const char gszVendorKx[] = "KX";

// Both lengths are also sent in the one-byte length field of a 6-byte CDB, so neither may exceed
// 255.
const uint32_t kInquiryLength = 116;
const uint32_t kSerialPageLength = 255;

}  // namespace

// One SSP data-in request; on success copies what came back (at most size
// bytes) into out and its count into *got. Result as CsmiSasSspPassThru.
int SasSspRead(SAS_LL_HBA *hba, uint8_t phy, uint8_t port, const uint8_t *address, const uint8_t *cdb,
             uint8_t cdb_len, uint32_t data_len, uint8_t *out, uint32_t size, uint32_t *got)
{
    // Cleared before anything can fail, so a caller that looks at the count after an error finds 0
    // and not an old value.
    if (got)
        *got = 0;
    CSMI_SAS_SSP_PASSTHRU_BUFFER *p = SasNewSspRequest(phy, port, address, cdb, cdb_len, data_len);
    if (!p)
        return -1;
    int rc = CsmiSasSspPassThru(hba->hHBA, p);
    if (rc == 0) {
        uint32_t n = SasSspDataBytes(p);
        // The smaller of what arrived and what fits is copied. Bytes of out past that count keep
        // their old contents, so callers that read fixed offsets clear the buffer first.
        if (n > size)
            n = size;
        memcpy(out, SasSspData(p), n);
        if (got)
            *got = n;
    }
    // Reached on success and on failure alike; the data pointer lies in the request, so the copy
    // has to come before this.
    SasFreeMemory(p);
    return rc;
}

int SasEntityRead(SAS_LL_HBA *hba, const CSMI_SAS_PHY_ENTITY *e, const uint8_t *cdb,
                  uint8_t cdb_len, uint32_t data_len, uint8_t *out, uint32_t size, uint32_t *got)
{
    // The phy is the near end's own identifier, while the address is that of the device attached
    // to it.
    return SasSspRead(hba, e->Identify.bPhyIdentifier, e->bPortIdentifier, e->Attached.bSASAddress,
                      cdb, cdb_len, data_len, out, size, got);
}

namespace {

// Fixed-width text (NULs shown as blanks) into a terminated buffer.
void copy_field(char *dst, const uint8_t *src, size_t width)
{
    for (size_t i = 0; i < width; i++)
        dst[i] = src[i] ? (char)src[i] : ' ';
    // The terminator goes at index width, so dst needs width + 1 bytes.
    dst[width] = '\0';
}

bool all_zero(const uint8_t *p, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (p[i])
            return false;
    return true;
}

// Unlinks record from the list whose first-field link starts at *list.
SAS_LL_PHYDRV *unlink_drive(SAS_LL_PHYDRV **list, SAS_LL_PHYDRV *record)
{
    // Matches the record itself, not its address or index, so another drive with equal data stays
    // linked.
    return sas_unlink_first(list, [record](SAS_LL_PHYDRV *d) { return d == record; });
}

}  // namespace

void RemoveTrailingBlanks(char *text)
{
    size_t n = strlen(text);
    while (n > 0 && text[n - 1] == ' ')
        text[--n] = '\0';
}

// Drops every blank, inner and trailing ones too: " A1 B2" becomes "A1B2". The source needs no
// terminator because count bounds it, and the result is cut at size - 1 characters.
void RemoveLeadingBlanks(char *result, uint32_t size, const char *chars, uint32_t count)
{
    if (!result || size == 0)
        return;
    uint32_t n = 0;
    for (uint32_t i = 0; i < count && n + 1 < size; i++)
        if (chars[i] != ' ')
            result[n++] = chars[i];
    result[n] = '\0';
}

// The buffer must hold 2 * count + 1 bytes, so an 8-byte SAS address takes 17. Each step's
// terminator is overwritten by the next pair of digits.
void HexArrayToString(char *text, const uint8_t *bytes, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++)
        snprintf(text + 2 * i, 3, "%02X", bytes[i]);
    if (count == 0)
        text[0] = '\0';
}

// 0 and the 116 bytes of standard INQUIRY data, or the request's result.
int CsmiGetIdentifyInfo(SAS_LL_HBA *hba, const CSMI_SAS_PHY_ENTITY *entity, uint8_t *inquiry116)
{
    const uint8_t cdb[6] = {0x12, 0, 0, 0, (uint8_t)kInquiryLength, 0};
    // A short reply leaves zeros behind it, so later reads at fixed offsets do not pick up stale
    // bytes.
    memset(inquiry116, 0, kInquiryLength);
    return SasEntityRead(hba, entity, cdb, 6, kInquiryLength, inquiry116, kInquiryLength, NULL);
}

// The unit serial number without blanks, at most size - 1 characters; the
// page's own length and what came back bound what is read.
int CsmiGetSerialNumber(SAS_LL_HBA *hba, const CSMI_SAS_PHY_ENTITY *entity, char *buffer,
                        uint32_t size)
{
    if (!buffer || size == 0)
        return -1;
    memset(buffer, 0, size);
    // The 1 in the second byte asks for a vital product data page, and 0x80 is the unit serial
    // number page.
    const uint8_t cdb[6] = {0x12, 0x01, 0x80, 0, (uint8_t)kSerialPageLength, 0};
    uint8_t page[kSerialPageLength];
    uint32_t got = 0;
    int rc = SasEntityRead(hba, entity, cdb, 6, kSerialPageLength, page, sizeof(page), &got);
    if (rc != 0)
        return rc;
    // The page buffer is not cleared beforehand, so the received count must cover the 4-byte
    // header before any of it is read.
    if (got < 4 || page[1] != 0x80)
        return -1;
    uint32_t count = page[3];
    // With 12 bytes received and a stated length of 20, only 8 characters are taken.
    if (count > got - 4)
        count = got - 4;
    RemoveLeadingBlanks(buffer, size, (const char *)page + 4, count);
    return 0;
}

SAS_LL_PHYDRV *FindPhyDrvBySasAddress(SAS_LL_PHYDRV *list, const uint8_t *address)
{
    return sas_find_first(
        list, [address](SAS_LL_PHYDRV *d) { return memcmp(d->bSASAddress, address, 8) == 0; });
}

SAS_LL_PHYDRV *FindPhyDrvByPosition(SAS_LL_PHYDRV *list, const POSITION *position)
{
    return sas_find_first(
        list, [position](SAS_LL_PHYDRV *d) { return SasSamePosition(&d->Position, position); });
}

// A drive that moved: the same SAS address and serial number.
SAS_LL_PHYDRV *FindPhyDrvByName(SAS_LL_PHYDRV *list, const uint8_t *address, const char *serial,
                                uint32_t serial_size)
{
    // Both parts must match. Two empty serial numbers compare equal, in which case the address
    // alone decides.
    return sas_find_first(list, [=](SAS_LL_PHYDRV *d) {
        return memcmp(d->bSASAddress, address, 8) == 0 &&
               strncmp(d->Data.SerialNumber, serial, serial_size) == 0;
    });
}

SAS_LL_PHYDRV *FindPhyDrv(SAS_LL_PHYDRV *list, uint32_t index)
{
    return sas_find_first(list, [index](SAS_LL_PHYDRV *d) { return d->Data.Index == index; });
}

SAS_LL_PHYDRV *InsertPhyDrv(SAS_LL_PHYDRV *list, SAS_LL_PHYDRV *record)
{
    // The result is the new head and must be stored back by the caller; on an empty list it is the
    // record itself.
    return sas_insert_by_index(list, record);
}

SAS_LL_TAPE_DRV *FindTapeDrvByIndex(SAS_LL_TAPE_DRV *list, uint32_t index)
{
    return sas_find_first(list, [index](SAS_LL_TAPE_DRV *t) { return t->Data.Index == index; });
}

SAS_LL_TAPE_DRV *InsertTapeDrv(SAS_LL_TAPE_DRV *list, SAS_LL_TAPE_DRV *record)
{
    return sas_insert_by_index(list, record);
}

void SetPhyDrvCondition(SAS_LL_PHYDRV *drive)
{
    // Indexed by Data.Status, 0 to 13; anything higher gives condition 1. Status 2 gives 2, and
    // the 6 that TestAndRemoveDrive turns it into gives 4.
    static const uint8_t condition[] = {1, 1, 2, 3, 4, 4, 4, 4, 4, 4, 3, 4, 3, 4};
    uint8_t s = drive->Data.Status;
    drive->Data.Condition = s < sizeof(condition) ? condition[s] : 1;
}

// Finds or creates the drive at the position and refreshes it. Result:
// the serial number request's, or 0.
int ProcessDiskDriveInfo(SAS_LL_PHYDRV *drive, SAS_LL_HBA *hba, const CSMI_SAS_PHY_ENTITY *entity,
                         const POSITION *position, const uint8_t *inquiry, int behind_expander)
{
    int rc = 0;
    // A null drive means the caller has no record for it. The search by address and serial runs
    // only if the serial was read; when that read fails, a new record is still made and the
    // failing result is returned at the end.
    if (!drive) {
        char serial[41];
        rc = CsmiGetSerialNumber(hba, entity, serial, sizeof(serial));
        if (rc == 0)
            drive = FindPhyDrvByName(hba->pPhyDrvHead, entity->Attached.bSASAddress, serial,
                                     sizeof(serial));
        if (!drive) {
            void *memory = NULL;
            if (SasGetMemory(sizeof(SAS_LL_PHYDRV), &memory) != 0)
                return -1;
            drive = (SAS_LL_PHYDRV *)memory;
            drive->Data.HbaIndex = hba->Data.Index;
            drive->Position = *position;
            // The index is set before the insertion because the list is placed by it. The counter
            // only goes up here, so a removed drive's index is not handed out again.
            drive->Data.Index = ++hba->NextIndex;
            drive->Data.phyDrvBehindExpander = behind_expander == 1;
            hba->pPhyDrvHead = InsertPhyDrv(hba->pPhyDrvHead, drive);
        }
    }
    TVX_SAS_PHYSICAL *d = &drive->Data;
    d->Model[0] = '\0';
    // An all-zero vendor field leaves the model empty instead of 24 blanks. Otherwise the second
    // copy starts on the first one's terminator, giving 8 + 16 characters and a final NUL.
    if (!all_zero(inquiry + 8, 8)) {
        copy_field(d->Model, inquiry + 8, 8);
        copy_field(d->Model + 8, inquiry + 16, 16);
    }
    copy_field(d->FWRev, inquiry + 32, 4);
    UpdatePhyDrvData(hba, drive, entity);
    drive->bGhost = 0;
    // This is the record's own flag, separate from Data.Status, which the condition table uses.
    drive->Status = 1;
    return rc;
}

// Missing for one refresh, then removed unless a RAID set still lists it.
void TestAndRemoveDrive(SAS_LL_HBA *hba, SAS_LL_PHYDRV *drive)
{
    if (!hba || !drive)
        return;
    TVX_SAS_PHYSICAL *d = &drive->Data;
    // The first miss moves 2 to 5 up to 6 to 9, 10 to 11 and 12 to 13, all of which map to
    // condition 4. A second miss finds one of those values and takes the default branch. Status 0
    // and 1 stay as they are, so such a drive is not removed here.
    switch (d->Status) {
    case 2: case 3: case 4: case 5:
        d->Status = (uint8_t)(d->Status + 4);
        break;
    case 10: case 12:
        d->Status = (uint8_t)(d->Status + 1);
        break;
    case 0: case 1:
        break;
    default:
        // The record is freed only once it has left the list. The caller's pointer is then dead,
        // so a loop over the list must fetch the next link before calling.
        if (d->MemberLogDrv == 4 && unlink_drive(&hba->pPhyDrvHead, drive))
            SasFreeMemory(drive);
        return;
    }
    SetPhyDrvCondition(drive);
    drive->Status = 1;
}

// Result: that of the maker's inquiry page request, or 0.
int ProcessTapeDriveInfo(SAS_LL_HBA *hba, const CSMI_SAS_PHY_ENTITY *entity,
                         const POSITION *position, const uint8_t *inquiry)
{
    // Tapes are keyed by phy, counted from 1: phy 0 is index 1, and a later pass over the same phy
    // reuses that record.
    uint32_t index = position->PhyId + 1;
    SAS_LL_TAPE_DRV *tape = FindTapeDrvByIndex(hba->pTapeDrvHead, index);
    bool fresh = false;
    if (!tape) {
        void *memory = NULL;
        if (SasGetMemory(sizeof(SAS_LL_TAPE_DRV), &memory) != 0)
            return -1;
        tape = (SAS_LL_TAPE_DRV *)memory;
        tape->Data.HbaIndex = hba->Data.Index;
        tape->Data.Index = index;
        snprintf(tape->Data.HWLocation, sizeof(tape->Data.HWLocation), "%s", hba->Data.HWLocation);
        snprintf(tape->Data.LocationString, sizeof(tape->Data.LocationString), "Device %u", index);
        HexArrayToString(tape->Data.szSASAddress, entity->Attached.bSASAddress, 8);
        fresh = true;
    }
    int rc = 0;
    const uint8_t *ident = inquiry;
    uint8_t maker[kInquiryLength];
    // Only the low four bits of byte 41 count, so 0x1C asks for the maker's page and 0x1D does
    // not.
    if ((inquiry[41] & 0x0F) == 0x0C) {
        const uint8_t cdb[6] = {0x12, 0x01, 0xCC, 0, (uint8_t)kInquiryLength, 0};
        memset(maker, 0, sizeof(maker));
        rc = SasEntityRead(hba, entity, cdb, 6, kInquiryLength, maker, sizeof(maker), NULL);
        if (rc == 0) {
            char vendor[9];
            copy_field(vendor, maker + 8, 8);
            RemoveTrailingBlanks(vendor);
            // The page replaces the standard data only if its vendor is one of the two names, in
            // any letter case. The field is padded to 8 characters, so the comparison needs the
            // trimmed text. Otherwise the name and firmware come from the standard inquiry.
            if (strcasecmp(vendor, gszVendorTolvex) == 0 || strcasecmp(vendor, gszVendorKx) == 0)
                ident = maker;
        }
    }
    char vendor[9], product[17];
    copy_field(vendor, ident + 8, 8);
    RemoveTrailingBlanks(vendor);
    copy_field(product, ident + 16, 16);
    snprintf(tape->Data.Name, sizeof(tape->Data.Name), "%s %s", vendor, product);
    RemoveTrailingBlanks(tape->Data.Name);
    copy_field(tape->Data.FWRev, ident + 32, 4);
    // Asked for only while the serial is empty. A failed read leaves it empty, so the next pass
    // tries again, and its result does not change the one returned.
    if (tape->Data.SerialNumber[0] == '\0')
        CsmiGetSerialNumber(hba, entity, tape->Data.SerialNumber, sizeof(tape->Data.SerialNumber));
    // A new record is linked after its fields are filled; no return lies between its allocation
    // and this point, so it cannot be lost.
    if (fresh)
        hba->pTapeDrvHead = InsertTapeDrv(hba->pTapeDrvHead, tape);
    tape->Data.Status = 2;
    tape->Data.Condition = 2;
    tape->DataStatus = 1;
    return rc;
}

// The carrier firmware through the enclosure's SES device, for the
// drive's bay; both bytes 0 unless the carrier is authenticated.
int CsmiGetExpndrAttchdKeelbayData(SAS_LL_HBA *hba, SAS_LL_PHYDRV *drive,
                                   const CSMI_SAS_PHY_ENTITY *enclosure)
{
    TVX_SAS_PHYSICAL *d = &drive->Data;
    // The bay number selects the carrier, and the 16 near the end matches the size of the reply
    // buffer.
    const uint8_t cdb[10] = {0x26, 0, drive->BayId, 0, 0, 0, 0x23, 0, 16, 0};
    uint8_t data[16] = {0};
    uint32_t got = 0;
    int rc = SasSspRead(hba, enclosure->Identify.bPhyIdentifier, 0xFF, enclosure->Attached.bSASAddress,
                      cdb, 10, sizeof(data), data, sizeof(data), &got);
    // Byte 12 is read below, so at least 13 bytes must have come back; a 12-byte reply counts as
    // no data.
    if (rc == 0 && got >= 13 && d->phyDrvAuthenticationStatus == 4) {
        d->phyDrvKeelbayAppFWVersion = data[2];
        d->phyDrvKeelbayBootldrFwVersion = data[12];
    } else {
        // Versions from an earlier pass are cleared too, so a failed read does not leave old
        // numbers showing.
        d->phyDrvKeelbayAppFWVersion = 0;
        d->phyDrvKeelbayBootldrFwVersion = 0;
    }
    return rc;
}
