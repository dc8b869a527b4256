// One wrapper per CSMI request: the header's Length for the request, the
// fixed time-out, and the extra result rules of the pass-throughs.
#include "tvxScsi/libSasHba/sashba.h"

#include <string.h>

namespace {

// Shared path of the wrappers: fills the header at the start of the buffer and passes the ioctl
// result back unchanged. A NULL buffer gives -1 with nothing issued. Only the header is written,
// so the request's own input fields must be set before the call.
int csmi_request(SAS_HANDLE h, uint32_t code, void *buffer, uint32_t length)
{
    if (!buffer)
        return -1;
    IOCTL_HEADER *header = (IOCTL_HEADER *)buffer;
    header->Timeout = CSMI_SAS_TIMEOUT;
    // Cleared on each call so that a code left by an earlier use of the same buffer cannot pass
    // for this request's result.
    header->ReturnCode = 0;
    header->Length = length;
    return SasDeviceIoControl(h, code, buffer);
}

// Length of a fixed-size request, counted from the end of the header. T must begin with an
// IOCTL_HEADER, because csmi_request casts the buffer to one.
template <typename T> uint32_t body_of()
{
    return (uint32_t)(sizeof(T) - sizeof(IOCTL_HEADER));
}

}  // namespace

int CsmiSasGetDriverInfo(SAS_HANDLE h, CSMI_SAS_DRIVER_INFO_BUFFER *p)
{
    return csmi_request(h, CC_CSMI_SAS_GET_DRIVER_INFO, p, body_of<CSMI_SAS_DRIVER_INFO_BUFFER>());
}

int CsmiSasGetControllerConfig(SAS_HANDLE h, CSMI_SAS_CNTLR_CONFIG_BUFFER *p)
{
    return csmi_request(h, CC_CSMI_SAS_GET_CNTLR_CONFIG, p,
                        body_of<CSMI_SAS_CNTLR_CONFIG_BUFFER>());
}

int CsmiSasGetControllerStatus(SAS_HANDLE h, CSMI_SAS_CNTLR_STATUS_BUFFER *p)
{
    return csmi_request(h, CC_CSMI_SAS_GET_CNTLR_STATUS, p,
                        body_of<CSMI_SAS_CNTLR_STATUS_BUFFER>());
}

int CsmiSasGetRaidInfo(SAS_HANDLE h, CSMI_SAS_RAID_INFO_BUFFER *p)
{
    return csmi_request(h, CC_CSMI_SAS_GET_RAID_INFO, p, body_of<CSMI_SAS_RAID_INFO_BUFFER>());
}

int CsmiSasGetRaidConfig(SAS_HANDLE h, uint32_t size, CSMI_SAS_RAID_CONFIG_BUFFER *p)
{
    // size is the whole allocation, header included. The check also keeps the subtraction below
    // from wrapping round.
    if (size < sizeof(CSMI_SAS_RAID_CONFIG_BUFFER))
        return -1;
    return csmi_request(h, CC_CSMI_SAS_GET_RAID_CONFIG, p, size - (uint32_t)sizeof(IOCTL_HEADER));
}

int CsmiSasGetPhyInfo(SAS_HANDLE h, CSMI_SAS_PHY_INFO_BUFFER *p)
{
    return csmi_request(h, CC_CSMI_SAS_GET_PHY_INFO, p, body_of<CSMI_SAS_PHY_INFO_BUFFER>());
}

// -2 when the request completed but the connection or the SMP function
// failed.
int CsmiSasSmpPassThru(SAS_HANDLE h, CSMI_SAS_SMP_PASSTHRU_BUFFER *p)
{
    int rc = csmi_request(h, CC_CSMI_SAS_SMP_PASSTHRU, p, body_of<CSMI_SAS_SMP_PASSTHRU_BUFFER>());
    // The response is read only after rc is 0. A NULL p has already produced -1 in csmi_request
    // and so is never dereferenced here.
    if (rc == 0 && (p->bConnectionStatus != 0 || p->bResponse[2] != 0))
        return -2;
    return rc;
}

// -2 when the request completed but the connection or the SCSI status
// failed. Data bytes past what the driver says it returned are cleared, so
// that no reader takes stale or unreturned bytes for data.
int CsmiSasSspPassThru(SAS_HANDLE h, CSMI_SAS_SSP_PASSTHRU_BUFFER *p)
{
    // Tested here as well as in csmi_request, because uDataLength is read while the arguments are
    // being built.
    if (!p)
        return -1;
    // uDataLength must be set and backed by memory behind the structure: the driver is told that
    // many bytes beyond the fixed size. SasNewSspRequest allocates exactly this layout.
    int rc = csmi_request(h, CC_CSMI_SAS_SSP_PASSTHRU, p,
                          p->uDataLength + body_of<CSMI_SAS_SSP_PASSTHRU_BUFFER>());
    if (rc != 0)
        return rc;
    uint32_t got = SasSspDataBytes(p);
    // With 96 bytes asked for and 36 returned, bytes 36 to 95 are zeroed. This runs before the
    // status test, so a -2 result also leaves a cleared tail.
    if (got < p->uDataLength)
        memset(SasSspData(p) + got, 0, p->uDataLength - got);
    if (p->bConnectionStatus != 0 || p->bStatus != 0)
        return -2;
    return 0;
}

int CsmiSasStpPassThru(SAS_HANDLE h, CSMI_SAS_STP_PASSTHRU_BUFFER *p)
{
    if (!p)
        return -1;
    int rc = csmi_request(h, CC_CSMI_SAS_STP_PASSTHRU, p,
                          p->uDataLength + body_of<CSMI_SAS_STP_PASSTHRU_BUFFER>());
    // Only the ioctl result is returned: 0 says the request completed, and the status fields in
    // the buffer are left for the caller to examine.
    if (rc == 0) {
        uint32_t got = p->uDataBytes < p->uDataLength ? p->uDataBytes : p->uDataLength;
        // got never exceeds uDataLength, so the length cannot wrap; a full answer clears 0 bytes.
        memset(SasStpData(p) + got, 0, p->uDataLength - got);
    }
    return rc;
}

int CsmiSasGetSataSignature(SAS_HANDLE h, CSMI_SAS_SATA_SIGNATURE_BUFFER *p)
{
    return csmi_request(h, CC_CSMI_SAS_GET_SATA_SIGNATURE, p,
                        body_of<CSMI_SAS_SATA_SIGNATURE_BUFFER>());
}

int CsmiSasGetScsiAddress(SAS_HANDLE h, CSMI_SAS_GET_SCSI_ADDRESS_BUFFER *p)
{
    return csmi_request(h, CC_CSMI_SAS_GET_SCSI_ADDRESS, p,
                        body_of<CSMI_SAS_GET_SCSI_ADDRESS_BUFFER>());
}

int CsmiSasGetDeviceAddress(SAS_HANDLE h, CSMI_SAS_GET_DEVICE_ADDRESS_BUFFER *p)
{
    return csmi_request(h, CC_CSMI_SAS_GET_DEVICE_ADDRESS, p,
                        body_of<CSMI_SAS_GET_DEVICE_ADDRESS_BUFFER>());
}

int CsmiSasGetConnectorInfo(SAS_HANDLE h, CSMI_SAS_CONNECTOR_INFO_BUFFER *p)
{
    return csmi_request(h, CC_CSMI_SAS_GET_CONNECTOR_INFO, p,
                        body_of<CSMI_SAS_CONNECTOR_INFO_BUFFER>());
}

int CsmiSasGetLocation(SAS_HANDLE h, uint32_t size, CSMI_SAS_GET_LOCATION_BUFFER *p)
{
    // The least accepted size ends where the identifier array starts, so a buffer without room for
    // any identifier still passes.
    if (size < offsetof(CSMI_SAS_GET_LOCATION_BUFFER, Location))
        return -1;
    return csmi_request(h, CC_CSMI_SAS_GET_LOCATION, p, size - (uint32_t)sizeof(IOCTL_HEADER));
}

int CsmiSasGetKeelbayInfo(SAS_HANDLE h, CSMI_SAS_KEELBAY_INFO_BUFFER *p)
{
    return csmi_request(h, CC_CSMI_SAS_GET_KEELBAY_INFO, p,
                        body_of<CSMI_SAS_KEELBAY_INFO_BUFFER>());
}

int CsmiSasReadI2C(SAS_HANDLE h, CSMI_SAS_I2C_TRANSFER_BUFFER *p)
{
    return csmi_request(h, CC_CSMI_SAS_READ_I2C, p, body_of<CSMI_SAS_I2C_TRANSFER_BUFFER>());
}

// The caller owns the buffer and releases it with SasFreeMemory. On failure *size is left
// untouched.
CSMI_SAS_GET_LOCATION_BUFFER *CsmiGetLocationBuffer(uint32_t *size)
{
    void *memory = NULL;
    if (SasGetMemory(sizeof(CSMI_SAS_GET_LOCATION_BUFFER), &memory) != 0)
        return NULL;
    if (size)
        *size = sizeof(CSMI_SAS_GET_LOCATION_BUFFER);
    return (CSMI_SAS_GET_LOCATION_BUFFER *)memory;
}

int CsmiGetLocation(SAS_LL_HBA *hba, uint8_t host, uint8_t path, uint8_t target, uint8_t lun,
                    CSMI_SAS_GET_LOCATION_BUFFER *buffer, uint32_t size)
{
    // Checked before hba, so a call lacking both returns 1, not -1.
    if (!buffer)
        return 1;
    if (!hba)
        return -1;
    buffer->bHostIndex = host;
    buffer->bPathId = path;
    buffer->bTargetId = target;
    buffer->bLun = lun;
    buffer->bIdentify = 0;
    // States the identifier length this code is built for; CsmiLocationCount compares the answer's
    // value with it.
    buffer->bLengthOfLocationIdentifier = sizeof(CSMI_SAS_LOCATION_IDENTIFIER);
    return CsmiSasGetLocation(hba->hHBA, size, buffer);
}

uint32_t CsmiLocationCount(const CSMI_SAS_GET_LOCATION_BUFFER *buffer, uint32_t size)
{
    const uint32_t first = offsetof(CSMI_SAS_GET_LOCATION_BUFFER, Location);
    // Another identifier length would put every entry after the first at the wrong offset, so such
    // an answer counts as empty.
    if (!buffer || size < first ||
        buffer->bLengthOfLocationIdentifier != sizeof(CSMI_SAS_LOCATION_IDENTIFIER))
        return 0;
    // Whole identifiers that fit behind the fixed part. With room for 3 and a driver count of 5,
    // the result is 3.
    uint32_t room = (size - first) / sizeof(CSMI_SAS_LOCATION_IDENTIFIER);
    if (room > CSMI_SAS_MAX_LOCATIONS)
        room = CSMI_SAS_MAX_LOCATIONS;
    return buffer->bNumberOfLocationIdentifiers < room ? buffer->bNumberOfLocationIdentifiers : room;
}

CSMI_SAS_SSP_PASSTHRU_BUFFER *SasNewSspRequest(uint8_t phy, uint8_t port, const uint8_t *sas_address,
                                               const uint8_t *cdb, uint8_t cdb_len,
                                               uint32_t data_len)
{
    // A longer CDB is refused before anything is allocated, so NULL can also mean a bad length.
    // cdb itself is not checked and must point to cdb_len readable bytes.
    if (cdb_len > 16)
        return NULL;
    void *memory = NULL;
    if (SasGetMemory((uint32_t)sizeof(CSMI_SAS_SSP_PASSTHRU_BUFFER) + data_len, &memory) != 0)
        return NULL;
    CSMI_SAS_SSP_PASSTHRU_BUFFER *p = (CSMI_SAS_SSP_PASSTHRU_BUFFER *)memory;
    p->bPhyIdentifier = phy;
    p->bPortIdentifier = port;
    p->bConnectionRate = CSMI_SAS_LINK_RATE_NEGOTIATED;
    // Without an address the destination stays zero, as the memory arrives cleared.
    if (sas_address)
        memcpy(p->bDestinationSASAddress, sas_address, 8);
    p->bCDBLength = cdb_len;
    memcpy(p->bCDB, cdb, cdb_len);
    p->uFlags = CSMI_SAS_SSP_READ;
    // CsmiSasSspPassThru derives both the request length and the range it clears from this field,
    // so it must not be raised above the data_len allocated here.
    p->uDataLength = data_len;
    return p;
}

// uDataBytes comes from the driver and may exceed the room: 600 reported for a 512-byte request
// gives 512. p must not be NULL.
uint32_t SasSspDataBytes(const CSMI_SAS_SSP_PASSTHRU_BUFFER *p)
{
    return p->uDataBytes < p->uDataLength ? p->uDataBytes : p->uDataLength;
}
