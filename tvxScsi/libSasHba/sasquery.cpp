// What the library reads of a drive at each refresh: capacity, rotation
// speed, S.M.A.R.T. status, grown defects, solid-state wear from the
// workload log, the drive carrier and the bay from the location data, and
// the status rules that sum it up.
#include "tvxScsi/libSasHba/sashba.h"

#include <string.h>

namespace {

// All ones marks a wear counter without a value. A real figure must stay below it, and any range
// test on such a field has to exclude it first, since it compares greater than every limit.
const uint32_t kUnknown = 0xFFFFFFFFu;
const uint8_t kPortIgnore = 0xFF;

// Each byte is widened to unsigned before the shift, because a first byte of 0x80 or more would
// otherwise be shifted into the sign bit of an int.
uint32_t be32(const uint8_t *p)
{
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

uint16_t be16(const uint8_t *p)
{
    return (uint16_t)((p[0] << 8) | p[1]);
}

// A request to the drive itself: its phy, any port, its address.
int drive_read(SAS_LL_HBA *hba, SAS_LL_PHYDRV *drive, const uint8_t *cdb, uint8_t cdb_len,
               uint32_t data_len, uint8_t *out, uint32_t need)
{
    // Starts at 0, so a request that succeeds without reporting a count fails the length test
    // below.
    uint32_t got = 0;
    // data_len serves both as the transfer length and as the size of the buffer, so out must have
    // room for that many bytes even where the caller needs fewer.
    int rc = SasSspRead(hba, drive->Data.bPhyIdentifier, kPortIgnore, drive->bSASAddress, cdb,
                        cdb_len, data_len, out, data_len, &got);
    if (rc == 0 && got < need)
        rc = -1;  // too short for the fields read
    return rc;
}

// One ATA command through STP, PIO data-in of data_len bytes.
int stp_read(SAS_LL_HBA *hba, SAS_LL_PHYDRV *drive, uint8_t command, uint8_t log, uint8_t count,
             uint32_t data_len, uint8_t *out)
{
    void *memory = NULL;
    // The request header and the data share one allocation, so its size grows with data_len.
    if (SasGetMemory((uint32_t)sizeof(CSMI_SAS_STP_PASSTHRU_BUFFER) + data_len, &memory) != 0)
        return -1;
    CSMI_SAS_STP_PASSTHRU_BUFFER *p = (CSMI_SAS_STP_PASSTHRU_BUFFER *)memory;
    p->bPhyIdentifier = drive->Data.bPhyIdentifier;
    p->bPortIdentifier = kPortIgnore;
    p->bConnectionRate = CSMI_SAS_LINK_RATE_NEGOTIATED;
    memcpy(p->bDestinationSASAddress, drive->bSASAddress, 8);
    p->bCommandFIS[0] = 0x27;  // register host to device
    p->bCommandFIS[1] = 0x80;  // command
    p->bCommandFIS[2] = command;
    // For READ LOG EXT this byte of the FIS carries the log address and byte 12 the number of
    // pages. IDENTIFY DEVICE takes neither, and its caller passes 0 for both.
    p->bCommandFIS[4] = log;
    p->bCommandFIS[12] = count;
    p->uFlags = CSMI_SAS_STP_READ | CSMI_SAS_STP_PIO;
    p->uDataLength = data_len;
    int rc = CsmiSasStpPassThru(hba->hHBA, p);
    // The call can succeed although the connection to the drive failed or the data came up short,
    // so both are tested here. The result -2 tells this apart from the -1 of a failed allocation.
    if (rc == 0 && (p->bConnectionStatus != 0 || p->uDataBytes < data_len))
        rc = -2;
    // Copied only after a full transfer, so on any failure the caller's buffer is left as it was.
    if (rc == 0)
        memcpy(out, SasStpData(p), data_len);
    SasFreeMemory(p);
    return rc;
}

// Resets the wear status and its three counters together, so that no figure from an earlier log
// stays beside an unknown status. It leaves the flags taken from the log itself untouched.
void wear_unknown(TVX_SAS_PHYSICAL *d)
{
    d->phyDrvSSDWearStatus = 1;
    d->phyDrvPowerOnHours = kUnknown;
    d->phyDrvSSDPercentEnduranceUsed = kUnknown;
    d->phyDrvSSDEstHoursRemaining = kUnknown;
}

// Only for these controller models does CsmiUpdateSSDData go on to read the workload log.
bool model_new(uint8_t m)
{
    return m >= 9 && m <= 13;
}

}  // namespace

// Swaps the four bytes whatever the host's byte order: 0x11223344 gives 0x11, 0x2200, 0x330000 and
// 0x44000000, which join to 0x44332211.
uint32_t ReorderDword(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// Reads the value byte by byte in memory order, so the result is right on either kind of host. On
// a big-endian one it comes back unchanged, unlike with ReorderDword.
uint64_t ReorderUlongLong(uint64_t big_endian)
{
    const uint8_t *p = (const uint8_t *)&big_endian;
    uint64_t v = 0;
    for (int i = 0; i < 8; i++)
        v = (v << 8) | p[i];
    return v;
}

int CsmiGetCapacity(SAS_LL_HBA *hba, SAS_LL_PHYDRV *drive)
{
    TVX_SAS_PHYSICAL *d = &drive->Data;
    // Cleared first, so a failed read leaves a capacity of 0, which UpdatePhyDrvData turns into
    // status 5.
    d->Capacity = 0;
    d->BlockSize = 0;
    d->NumOfBlocks = 0;
    uint8_t data[32];
    const uint8_t rc10[10] = {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    int rc = drive_read(hba, drive, rc10, 10, 8, data, 8);
    if (rc != 0)
        return rc;
    // The drive reports the address of its last block, not a count, hence the + 1 in the sums
    // below.
    uint64_t last = be32(data);
    uint32_t block = be32(data + 4);
    // READ CAPACITY(10) answers all ones when the address does not fit 32 bits. The 16-byte
    // command then gives the address in 64 bits, with the block length after it at byte 8.
    bool wide = last == 0xFFFFFFFFu;
    if (wide) {
        const uint8_t rc16[16] = {0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0};
        rc = drive_read(hba, drive, rc16, 16, 32, data, 12);
        if (rc != 0)
            return rc;
        last = ((uint64_t)be32(data) << 32) | be32(data + 4);
        block = be32(data + 8);
    }
    // Block lengths above 1 MiB give no whole blocks per megabyte.
    uint64_t per_mb = block && block <= 1048576u ? 1048576u / block : 0;
    // With 512-byte blocks there are 2048 per megabyte, so a last address of 1953525167 gives
    // 1953525168 / 2048 = 953869. A block length of 0 gives 0 instead of a division by zero.
    uint64_t mb = per_mb ? (last + 1) / per_mb : 0;
    d->Capacity = mb > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)mb;
    d->BlockSize = block;
    // The field has 32 bits, so a drive that needed the long command reports 0 here. In the short
    // case the last address is at most 0xFFFFFFFE and the + 1 cannot wrap.
    d->NumOfBlocks = wide ? 0 : (uint32_t)(last + 1);
    return 0;
}

int CsmiGetDriveSpeed(SAS_LL_HBA *hba, SAS_LL_PHYDRV *drive)
{
    uint8_t data[255];
    // MODE SENSE(6) for page 4 with block descriptors disabled. The page therefore starts right
    // after the 4-byte header, which is what the fixed offsets below count on.
    const uint8_t cdb[6] = {0x1A, 0x08, 0x04, 0, 255, 0};
    int rc = drive_read(hba, drive, cdb, 6, sizeof(data), data, 26);
    uint8_t speed = 1;
    // Byte 5 is the page's own length. A shorter page does not reach the rotation rate, which lies
    // in page bytes 20 and 21, here 24 and 25.
    if (rc == 0 && data[5] >= 22) {
        uint16_t rpm = be16(data + 24);
        // Each class allows 99 rpm either side of its nominal speed: 10000 falls in 9901 to 10099
        // and gives 3, while 5400 fits no class and gives 1.
        speed = rpm >= 7101 && rpm <= 7299     ? 2
                : rpm >= 9901 && rpm <= 10099  ? 3
                : rpm >= 14901 && rpm <= 15099 ? 4
                                               : 1;
    }
    // Stored after a failed read too. As 1 is not 0, UpdatePhyDrvData does not ask again until it
    // clears the field for a changed or ghost drive.
    drive->Data.RotationalSpeed = speed;
    return rc;
}

int CsmiIsSmartSupported(SAS_LL_HBA *hba, SAS_LL_PHYDRV *drive)
{
    uint8_t data[255];
    const uint8_t cdb[6] = {0x1A, 0x08, 0x1C, 0, 255, 0};
    int rc = drive_read(hba, drive, cdb, 6, sizeof(data), data, 7);
    // Byte 6 is byte 2 of the informational exceptions page, whose 0x08 bit disables the
    // reporting. So 1 means the read failed, 2 disabled and 3 enabled.
    drive->Data.phyDrvSmartSupported = rc != 0 ? 1 : (data[6] & 0x08) ? 2 : 3;
    return rc;
}

int GetCsmiSmartStatus(SAS_LL_HBA *hba, SAS_LL_PHYDRV *drive)
{
    TVX_SAS_PHYSICAL *d = &drive->Data;
    // The support check runs only while the field is still 0. Its outcome is 1, 2 or 3, so later
    // refreshes reuse it.
    if (d->phyDrvSmartSupported == 0)
        CsmiIsSmartSupported(hba, drive);
    if (d->phyDrvSmartSupported != 3) {
        d->PredictiveFailure = 1;
        return 0;
    }
    uint8_t data[1204];
    // 0x6F asks for the current values of log page 0x2F. The allocation length of 1204 is split
    // over two bytes as 4 and 180.
    const uint8_t cdb[10] = {0x4D, 0, 0x6F, 0, 0, 0, 0, 1204 >> 8, 1204 & 0xFF, 0};
    int rc = drive_read(hba, drive, cdb, 10, sizeof(data), data, 10);
    // Bytes 8 and 9 are the sense code and qualifier of the first parameter, after two 4-byte
    // headers. Code 0x5D reports a predicted failure, and the qualifier's high digit is added to
    // 3, so 0x10 gives 4. FinishPhyDrvStatus treats anything above 2 as a prediction.
    if (rc != 0)
        d->PredictiveFailure = 1;
    else if (data[8] == 0x5D)
        d->PredictiveFailure = (uint8_t)(3 + (data[9] >> 4));
    else
        d->PredictiveFailure = 2;
    return rc;
}

int CsmiGetUsedReallocs(SAS_LL_HBA *hba, SAS_LL_PHYDRV *drive)
{
    uint8_t data[255];
    // Asks for the grown list with an allocation length of 4, thus for its header alone. The
    // length in that header still covers the whole list, which is enough to count the defects.
    const uint8_t cdb[10] = {0x37, 0, 0x0D, 0, 0, 0, 0, 0, 4, 0};
    int rc = drive_read(hba, drive, cdb, 10, sizeof(data), data, 4);
    if (rc != 0)
        return rc;
    uint32_t length = be16(data + 2);
    // The drive may answer in another format than the one requested, so the entry size follows the
    // format it reports. A length of 40 in format 5 is 40 / 8 = 5 defects.
    switch (data[1] & 0x07) {
    case 0: case 6: drive->Data.UsedReallocs = length / 4; break;
    case 4: case 5: drive->Data.UsedReallocs = length / 8; break;
    default: drive->Data.UsedReallocs = 0; break;
    }
    return 0;
}

// Counts the refreshes between the costlier reads, which run when the counter is 0. With a poll
// time of 300, a call at 0 sets 3600 / 300 - 1 = 11 and the next eleven calls bring it back to 0,
// so the reads come once in twelve. A poll time of 0, or of 3600 and more, keeps it at 0.
void UpdateHBAPollCycles(SAS_LL_HBA *hba, SAS_LL_PHYDRV *drive)
{
    TVX_SAS_PHYSICAL *d = &drive->Data;
    uint32_t t = hba->ulPollTime;
    if (t == 0)
        d->phyDrvPollsRemaining = 0;
    else if (d->phyDrvPollsRemaining > 0)
        d->phyDrvPollsRemaining--;
    else
        d->phyDrvPollsRemaining = t >= 3600 ? 0 : 3600 / t - 1;
}

void UpdateSSDWearStatus(SAS_LL_PHYDRV *drive)
{
    TVX_SAS_PHYSICAL *d = &drive->Data;
    uint32_t hours = d->phyDrvPowerOnHours, used = d->phyDrvSSDPercentEnduranceUsed;
    // The tests go from mild to severe and each later one overrides the earlier. An unknown
    // estimate is all ones, so it passes as long enough and gives 2.
    uint8_t wear = d->phyDrvSSDEstHoursRemaining < 1368 ? 3 : 2;
    if (hours == 0 || used == 0)
        wear = 2;
    // Use is counted in hundredths of a percent, so 9500 is 95 %. The test for unknown comes first
    // because all ones would otherwise pass as worn out.
    if (used != kUnknown && used >= 9500)
        wear = 4;
    if (used != kUnknown && used >= 9800)
        wear = 5;
    // Use of 100 % alone stops at 5. The last step also needs the flag from the log, and it is the
    // one place here that changes the drive's overall status.
    if (used != kUnknown && used >= 10000 && d->phyDrvWLLSmart == 1) {
        wear = 6;
        d->Status = 10;
    }
    if (d->phyDrvWorkLoadLogInvalid)
        wear = 1;
    d->phyDrvSSDWearStatus = wear;
}

// The workload log's values (bytes 14, 18-19, 26-27, 64-67); 1 when its
// revision is older than the maker's third.
static int workload_values(TVX_SAS_PHYSICAL *d, const uint8_t *log)
{
    // The revision is compared as raw bytes. The result 1 is not 0, so CsmiUpdateSSDData treats an
    // older log like a failed read and marks the wear unknown.
    if (memcmp(log + 64, "KX03", 4) < 0)
        return 1;
    uint32_t hours = be16(log + 18), used = be16(log + 26);
    if (log[14] & 0x08)
        d->phyDrvWLLSmart = 1;
    // Figures out of range make the log invalid, but it was read, so the result is 0 and
    // UpdateSSDWearStatus still runs and turns the flag into status 1.
    if (hours == 0xFFFF || used > 0x7FFF) {
        d->phyDrvPowerOnHours = kUnknown;
        d->phyDrvSSDPercentEnduranceUsed = kUnknown;
        d->phyDrvSSDEstHoursRemaining = kUnknown;
        d->phyDrvWorkLoadLogInvalid = 1;
        return 0;
    }
    d->phyDrvPowerOnHours = hours;
    d->phyDrvSSDPercentEnduranceUsed = used;
    if (hours == 0 || used == 0) {
        d->phyDrvSSDEstHoursRemaining = kUnknown;
    } else {
        // Projects the life from the use so far: 1000 hours at 2500 (25 %) give 1000 / 0.25 = 4000
        // in total, so 3000 remain. The cap stays one below the unknown mark so that the two
        // cannot be confused.
        long double left = (long double)hours / ((long double)used / 10000.0L) - hours;
        d->phyDrvSSDEstHoursRemaining = left >= 4294967295.0L ? kUnknown - 1 : (uint32_t)left;
    }
    return 0;
}

int CsmiGetSasPhyDrvWorkloadLoggingInfo(SAS_LL_HBA *hba, SAS_LL_PHYDRV *drive)
{
    uint8_t log[128];
    // 0x76 asks for the current values of page 0x36, the one CsmiCheckSasPhyDrvSSDSupport looks
    // for. The 68 bytes required below reach the end of the revision.
    const uint8_t cdb[10] = {0x4D, 0, 0x76, 0, 0, 0, 0, 0, 128, 0};
    int rc = drive_read(hba, drive, cdb, 10, sizeof(log), log, 68);
    return rc != 0 ? rc : workload_values(&drive->Data, log);
}

int CsmiGetSataPhyDrvWorkloadLoggingInfo(SAS_LL_HBA *hba, SAS_LL_PHYDRV *drive)
{
    uint8_t log[128];
    int rc = stp_read(hba, drive, 0x2F, 0xB6, 1, sizeof(log), log);
    return rc != 0 ? rc : workload_values(&drive->Data, log);
}

int CsmiCheckSasPhyDrvSSDSupport(SAS_LL_HBA *hba, SAS_LL_PHYDRV *drive)
{
    TVX_SAS_PHYSICAL *d = &drive->Data;
    uint8_t data[252];
    const uint8_t cdb[10] = {0x4D, 0, 0x40, 0, 0, 0, 0, 0, 252, 0};
    uint32_t got = 0;
    // Calls SasSspRead directly, because the number of bytes received is needed to bound the list
    // below.
    int rc = SasSspRead(hba, d->bPhyIdentifier, kPortIgnore, drive->bSASAddress, cdb, 10,
                        sizeof(data), data, sizeof(data), &got);
    if (rc != 0 || got < 4)
        return rc ? rc : -1;
    uint32_t count = be16(data + 2);
    if (count > got - 4)
        count = got - 4;  // at most the 248 codes that fit
    bool solid = false, workload = false;
    for (uint32_t i = 0; i < count; i++) {
        // Page 0x11 is the solid-state media page and stands here as proof of the medium; 0x36 is
        // the workload log.
        solid |= data[4 + i] == 0x11;
        workload |= data[4 + i] == 0x36;
    }
    if (solid) {
        d->phyDrvMediaType = 3;
        d->RotationalSpeed = 5;
    }
    d->phyDrvSupportsWorkLoadLogPage = workload;
    if (d->phyDrvMediaType != 3)
        d->phyDrvMediaType = 2;
    if (!solid || !workload)
        wear_unknown(d);
    return 0;
}

int CsmiCheckSataPhyDrvSSDSupport(SAS_LL_HBA *hba, SAS_LL_PHYDRV *drive)
{
    TVX_SAS_PHYSICAL *d = &drive->Data;
    uint8_t data[512];
    // IDENTIFY DEVICE returns 256 words of 2 bytes, low byte first, so word 217 starts at byte
    // 434. The value 1 means a medium that does not rotate.
    int rc = stp_read(hba, drive, 0xEC, 0, 0, sizeof(data), data);
    if (rc != 0)
        return rc;
    if (data[434] != 1) {  // word 217: nominal media rotation rate
        d->phyDrvMediaType = 2;
        d->RotationalSpeed = 1;
        wear_unknown(d);
        return 0;
    }
    d->phyDrvMediaType = 3;
    d->RotationalSpeed = 5;
    // Log 0 is the directory: word 0 holds its version and word n the number of pages in log n.
    // The workload log 0xB6 is number 182, hence byte 364.
    rc = stp_read(hba, drive, 0x2F, 0x00, 1, sizeof(data), data);
    if (rc != 0)
        return rc;
    d->phyDrvSupportsWorkLoadLogPage = data[0] != 0 && data[364] != 0;
    if (!d->phyDrvSupportsWorkLoadLogPage)
        wear_unknown(d);
    return 0;
}

int CsmiUpdateSSDData(SAS_LL_HBA *hba, SAS_LL_PHYDRV *drive)
{
    TVX_SAS_PHYSICAL *d = &drive->Data;
    // Stays -1 for a drive that is neither SAS (2) nor SATA (3), which then takes the same path as
    // a failed check.
    int rc = -1;
    if (d->bDrvType == 2)
        rc = CsmiCheckSasPhyDrvSSDSupport(hba, drive);
    else if (d->bDrvType == 3)
        rc = CsmiCheckSataPhyDrvSSDSupport(hba, drive);
    if (rc != 0) {
        d->phyDrvSupportsWorkLoadLogPage = 0;
        d->phyDrvMediaType = 1;
        wear_unknown(d);
        return rc;
    }
    if (!model_new(hba->Data.Model)) {
        wear_unknown(d);
        return 0;
    }
    // While polls remain, the wear values of the last reading stand. This is why
    // UpdateHBAPollCycles has to run before this function in a refresh.
    if (d->phyDrvMediaType != 3 || !d->phyDrvSupportsWorkLoadLogPage || d->phyDrvPollsRemaining)
        return 0;
    rc = d->bDrvType == 2 ? CsmiGetSasPhyDrvWorkloadLoggingInfo(hba, drive)
                          : CsmiGetSataPhyDrvWorkloadLoggingInfo(hba, drive);
    if (rc != 0) {
        wear_unknown(d);
        return rc;
    }
    UpdateSSDWearStatus(drive);
    return 0;
}

int CsmiGetDirectAttachedKeelbayData(SAS_LL_HBA *hba, SAS_LL_PHYDRV *drive)
{
    TVX_SAS_PHYSICAL *d = &drive->Data;
    CSMI_SAS_I2C_TRANSFER_BUFFER i2c;
    memset(&i2c, 0, sizeof(i2c));
    i2c.bI2cDeviceHandle = d->phyDrvKeelbayI2CHandle;
    i2c.uOffset = 0;
    // The two versions sit at bytes 2 and 12, so 13 bytes are the least that reaches both. If the
    // read fails both become 0 rather than keeping old values.
    i2c.uTransferLength = 13;
    int rc = CsmiSasReadI2C(hba->hHBA, &i2c);
    d->phyDrvKeelbayAppFWVersion = rc == 0 ? i2c.bDataBuffer[2] : 0;
    d->phyDrvKeelbayBootldrFwVersion = rc == 0 ? i2c.bDataBuffer[12] : 0;
    return rc;
}

// Translates the driver's answer: no device gives 1, 0 gives 2, 255 gives 3 and 1 gives 4, and
// only the last goes on to read the carrier's versions. Other answers leave the fields as they
// were. The handle comes from FindMatchingPhyDrvLocation, so GetDriveName must have run first.
int CsmiGetKeelbayAuthenticationStatus(SAS_LL_HBA *hba, SAS_LL_PHYDRV *drive)
{
    TVX_SAS_PHYSICAL *d = &drive->Data;
    CSMI_SAS_KEELBAY_INFO_BUFFER info;
    memset(&info, 0, sizeof(info));
    info.bI2cDeviceHandle = d->phyDrvKeelbayI2CHandle;
    int rc = CsmiSasGetKeelbayInfo(hba->hHBA, &info);
    if (rc != 0 || !info.bDevicePresent) {
        d->phyDrvAuthenticationStatus = 1;
        d->phyDrvKeelbayAppFWVersion = 0;
        d->phyDrvKeelbayBootldrFwVersion = 0;
        return rc;
    }
    switch (info.bAuthenticationStatus) {
    case 1:
        d->phyDrvAuthenticationStatus = 4;
        return CsmiGetDirectAttachedKeelbayData(hba, drive);
    case 255:
    case 0:
        d->phyDrvAuthenticationStatus = info.bAuthenticationStatus ? 3 : 2;
        d->phyDrvKeelbayAppFWVersion = 0;
        d->phyDrvKeelbayBootldrFwVersion = 0;
        return 0;
    default:
        return 0;
    }
}

// The one location identifier of the drive's SCSI address, when it names
// this drive with a bay: its bay and carrier handle.
int FindMatchingPhyDrvLocation(SAS_LL_HBA *hba, SAS_LL_PHYDRV *drive, uint8_t host, uint8_t path,
                               uint8_t target, uint8_t lun)
{
    uint32_t size = 0;
    CSMI_SAS_GET_LOCATION_BUFFER *buffer = CsmiGetLocationBuffer(&size);
    if (!buffer)
        return -1;
    int rc = CsmiGetLocation(hba, host, path, target, lun, buffer, size);
    const uint32_t both = CSMI_SAS_LOCATE_SAS_ADDRESS_VALID | CSMI_SAS_LOCATE_BAY_IDENTIFIER_VALID;
    // With more than one location it would be unclear which bay is meant, so nothing is taken. The
    // result is still 0, and the bay and handle keep their previous values.
    if (rc == 0 && CsmiLocationCount(buffer, size) == 1) {
        const CSMI_SAS_LOCATION_IDENTIFIER *l = &buffer->Location[0];
        if ((l->bLocationFlags & both) == both && memcmp(l->bSASAddress, drive->bSASAddress, 8) == 0) {
            drive->BayId = l->bBayIdentifier;
            drive->Data.phyDrvKeelbayI2CHandle = l->bI2cDeviceHandle;
        }
    }
    SasFreeMemory(buffer);
    return rc;
}

// Turns the SAS address into a SCSI address and looks up the drive's location by it. What the
// caller gains is the bay and the carrier handle; OsName is left empty.
int GetDriveName(SAS_LL_HBA *hba, SAS_LL_PHYDRV *drive)
{
    CSMI_SAS_GET_SCSI_ADDRESS_BUFFER address;
    memset(&address, 0, sizeof(address));
    memcpy(address.bSASAddress, drive->bSASAddress, 8);
    int rc = CsmiSasGetScsiAddress(hba->hHBA, &address);
    if (rc == 0)
        rc = FindMatchingPhyDrvLocation(hba, drive, address.bHostIndex, address.bPathId,
                                        address.bTargetId, address.bLun);
    drive->Data.OsName[0] = '\0';
    return rc;
}

// A predicted failure replaces only the statuses 1 and 2, and then ends the check. Status 5 is
// kept as it is. A carrier status of 3 overrides whatever else was set, including the 10 of a
// worn-out drive.
void FinishPhyDrvStatus(SAS_LL_PHYDRV *drive)
{
    TVX_SAS_PHYSICAL *d = &drive->Data;
    if ((d->Status == 1 || d->Status == 2) && d->PredictiveFailure > 2)
        d->Status = 3;
    else if (d->Status == 5)
        return;
    else if (d->phyDrvAuthenticationStatus == 3)
        d->Status = 12;
}

int UpdatePhyDrvData(SAS_LL_HBA *hba, SAS_LL_PHYDRV *drive, const CSMI_SAS_PHY_ENTITY *e)
{
    TVX_SAS_PHYSICAL *d = &drive->Data;
    d->Status = 2;
    // Another drive on this position, or a ghost, must not inherit cached values. Clearing them
    // makes the tests below read them anew. The comparison has to come before the new address is
    // copied.
    if (memcmp(drive->bSASAddress, e->Attached.bSASAddress, 8) != 0 || drive->bGhost) {
        d->SerialNumber[0] = '\0';
        d->Capacity = 0;
        d->RotationalSpeed = 0;
    }
    memcpy(drive->bSASAddress, e->Attached.bSASAddress, 8);
    HexArrayToString(d->szSASAddress, drive->bSASAddress, 8);
    d->MemberLogDrv = 4;
    // The requests below go through this phy, so it must be set before the first of them.
    d->bPhyIdentifier = e->Identify.bPhyIdentifier;
    d->Placement = 1;
    d->HotPlug = 3;
    memcpy(d->HWLocation, hba->Data.HWLocation, sizeof(d->HWLocation));
    uint8_t protocol = e->Attached.bTargetPortProtocol;
    // The protocol must match exactly; a value with several bits set gives 1, and such a drive
    // gets no solid-state check.
    d->bDrvType = protocol == CSMI_SAS_PROTOCOL_SATA ? 3 : protocol == CSMI_SAS_PROTOCOL_SSP ? 2 : 1;
    bool sata = d->bDrvType == 3;

    // A SAS drive keeps its serial number and capacity once read, while a SATA drive is asked
    // again at each refresh.
    if (d->SerialNumber[0] == '\0' || sata)
        CsmiGetSerialNumber(hba, e, d->SerialNumber, sizeof(d->SerialNumber));
    if (d->Capacity == 0 || sata)
        CsmiGetCapacity(hba, drive);
    if (d->RotationalSpeed == 0) {
        if (sata)
            d->RotationalSpeed = 1;
        else
            CsmiGetDriveSpeed(hba, drive);
    }
    if (!(hba->ulHbaDisableFlags & SAS_DISABLE_SMART))
        GetCsmiSmartStatus(hba, drive);
    // Must come before the defect count and the wear reading, as both look at the counter it
    // moves.
    UpdateHBAPollCycles(hba, drive);
    if (!sata && !(hba->ulHbaDisableFlags & SAS_DISABLE_GROWN_DEFECTS) && !d->phyDrvPollsRemaining)
        CsmiGetUsedReallocs(hba, drive);
    GetDriveName(hba, drive);
    if (hba->Data.Model >= 3 && hba->Data.Model <= 13) {
        d->HotPlug = 2;
        d->Placement = IsInternalPort(hba->Data.Model, d->bPhyIdentifier) ? 2 : 3;
    }
    // Comes after the speed was read because it replaces it with 5 for solid-state media, and
    // before the final status because wear may set that to 10.
    CsmiUpdateSSDData(hba, drive);
    CsmiGetKeelbayAuthenticationStatus(hba, drive);
    if (d->Model[0] == '\0')
        d->Status = 4;
    else if (d->Capacity == 0)
        d->Status = 5;
    FinishPhyDrvStatus(drive);
    SetPhyDrvCondition(drive);
    // The result is 0 even if single reads failed; those show in the fields and in the status
    // instead.
    return 0;
}
