// The SAS topology of one controller: its phys, the expanders walked with
// SMP, the enclosures recognised among the SES devices and read through
// their diagnostic pages, and every drive's location text.
#include "tvxScsi/libSasHba/sashba.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

namespace {

const uint8_t SMP_FRAME_REQUEST = 0x40;
const uint8_t SMP_REPORT_GENERAL = 0x00;
const uint8_t SMP_REPORT_MANUFACTURER = 0x01;
const uint8_t SMP_DISCOVER = 0x10;
// A reported response length above this cannot have fitted the buffer and is refused.
const uint32_t kSmpResponseRoom = sizeof(((CSMI_SAS_SMP_PASSTHRU_BUFFER *)0)->bResponse);
// Response bytes a request's answer must hold to be read.
const uint32_t kReportGeneralBytes = 10;
// Reaches byte 43, the last one CsmiSmpDiscover looks at.
const uint32_t kDiscoverBytes = 44;
// The 4-byte header and 36 bytes more, up to the end of the revision text that ProcessBox takes.
const uint32_t kManufacturerBytes = 40;
const uint32_t kManufacturerCopy = 77;

const uint32_t kSesPageSize = 2048;
const uint8_t SES_POWER_SUPPLY = 0x02, SES_COOLING = 0x03, SES_TEMPERATURE = 0x04;
const uint8_t SES_ARRAY_DEVICE_SLOT = 0x17;
const uint8_t PERIPHERAL_DISK = 0x00, PERIPHERAL_TAPE = 0x01, PERIPHERAL_SES = 0x0D;

// The maker's storage arrays managed through their own target: three
// compared on 9 characters, two on 12.
const struct {
    const char *product;
    size_t length;
} tbm_products[] = {
    {"KXMSA2012", 9}, {"KXMSA2024", 9}, {"KXMSA2040", 9},
    {"KXP2000G3SAS", 12}, {"KXP2000G4SAS", 12},
};

// Controllers whose connector names come from the fixed table in GetPortId. For the models of
// is_model_new the driver is asked instead.
bool is_model_old(uint8_t m)
{
    return m >= 3 && m <= 8;
}

bool is_model_new(uint8_t m)
{
    return m >= 9 && m <= 13;
}

// One SMP request; the response's count checked against what it must
// hold. 0 and the buffer (the caller frees it), or the result.
int smp_request(SAS_LL_HBA *hba, uint8_t phy, uint8_t port, const uint8_t *address,
                uint8_t function, uint32_t length, int phy_number, uint32_t need,
                CSMI_SAS_SMP_PASSTHRU_BUFFER **out)
{
    *out = NULL;
    // The caller's pointer is NULL on every failing path, so a buffer has to be freed only after a
    // result of 0.
    void *memory = NULL;
    if (SasGetMemory(sizeof(CSMI_SAS_SMP_PASSTHRU_BUFFER), &memory) != 0)
        return -1;
    CSMI_SAS_SMP_PASSTHRU_BUFFER *p = (CSMI_SAS_SMP_PASSTHRU_BUFFER *)memory;
    p->bPhyIdentifier = phy;
    p->bPortIdentifier = port;
    p->bConnectionRate = CSMI_SAS_LINK_RATE_NEGOTIATED;
    memcpy(p->bDestinationSASAddress, address, 8);
    p->uRequestLength = length;
    p->bRequest[0] = SMP_FRAME_REQUEST;
    p->bRequest[1] = function;
    // A negative number means that the function addresses no phy, and byte 9 is then not written.
    if (phy_number >= 0)
        p->bRequest[9] = (uint8_t)phy_number;
    int rc = CsmiSasSmpPassThru(hba->hHBA, p);
    // Once this passes, callers may index the response up to the length they asked for without
    // further tests.
    if (rc == 0 && (p->uResponseBytes < need || p->uResponseBytes > kSmpResponseRoom))
        rc = -1;
    if (rc != 0) {
        SasFreeMemory(p);
        return rc;
    }
    *out = p;
    return 0;
}

SAS_LL_EXPANDER *new_expander(SAS_LL_HBA *hba)
{
    void *memory = NULL;
    if (SasGetMemory(sizeof(SAS_LL_EXPANDER), &memory) != 0)
        return NULL;
    SAS_LL_EXPANDER *e = (SAS_LL_EXPANDER *)memory;
    // Incremented before use, which leaves index 0 to the controller's own phys if the counter
    // starts at 0. ProcessPhyInfo builds its positions on that.
    e->Index = ++hba->NextIndex;
    return e;
}

// Fixed-width text without its trailing blanks (NULs end it).
void take_text(char *dst, size_t size, const uint8_t *src, size_t width)
{
    // The source may fill its whole width without a NUL, so the search is bounded by the width.
    // The copy is then cut to leave room for the terminator.
    size_t n = strnlen((const char *)src, width);
    if (n >= size)
        n = size - 1;
    memcpy(dst, src, n);
    dst[n] = '\0';
    RemoveTrailingBlanks(dst);
}

// Bytes 8 to 15 of an INQUIRY answer are the vendor. ProcessPhyDevice ignores a device where they
// hold nothing but blanks or NULs.
bool empty_vendor(const uint8_t *inquiry)
{
    for (int i = 8; i < 16; i++)
        if (inquiry[i] != ' ' && inquiry[i] != 0)
            return false;
    return true;
}

// Conditions grow with severity, so the larger number is the worse one.
uint8_t worst_of(uint8_t a, uint8_t b)
{
    return a > b ? a : b;
}

// Enclosure element scores by status code 1 to 7 (0: no score).
const uint8_t power_score[8] = {0, 2, 5, 4, 5, 3, 1, 1};
// Higher is worse, but the scales differ: a good element (code 1) scores 3 here and 2 for power.
// The table in part_result has a column per part to match, so scores and columns must be changed
// together.
const uint8_t cooling_score[8] = {0, 3, 5, 4, 5, 5, 2, 2};
const uint8_t temperature_score[8] = {0, 3, 5, 4, 5, 2, 2, 2};

// Starts with best and worst at opposite ends, so the first score moves either one inward. If
// nothing is added the pair 5 and 1 remains, which part_result gives a row of its own.
struct score {
    uint8_t best = 5, worst = 1;
    void add(uint8_t s)
    {
        if (!s)
            return;
        if (s < best)
            best = s;
        if (s > worst)
            worst = s;
    }
};

// The values are the column numbers of the table below, so the order matters.
enum part { POWER, TEMPERATURE, COOLING };

// (status, condition) of a part from its worst and best scores.
void part_result(const score &sc, part which, uint8_t *status, uint8_t *condition)
{
    static const uint8_t table[7][3][2] = {
        {{4, 4}, {4, 4}, {3, 4}},  // worst 5, best 5
        {{3, 3}, {3, 3}, {5, 3}},  // worst 5, best below 5
        {{3, 3}, {3, 3}, {5, 3}},  // worst 4
        {{5, 2}, {2, 2}, {2, 2}},  // worst 3
        {{2, 2}, {1, 1}, {1, 1}},  // worst 2
        {{5, 2}, {5, 2}, {4, 2}},  // worst 1, best 5
        {{1, 1}, {5, 2}, {4, 2}},  // worst 1, best below 5
    };
    // Two power supplies, one good (2) and one not installed (3), have worst 3 and thus row 3,
    // whose power column gives status 5 and condition 2. With both good, worst is 2 and row 4
    // gives 2 and 2.
    int row;
    switch (sc.worst) {
    case 5: row = sc.best == 5 ? 0 : 1; break;
    case 4: row = 2; break;
    case 3: row = 3; break;
    case 2: row = 4; break;
    default: row = sc.best == 5 ? 5 : 6; break;
    }
    *status = table[row][which][0];
    *condition = table[row][which][1];
}

uint16_t be16(const uint8_t *p)
{
    return (uint16_t)((p[0] << 8) | p[1]);
}

// The element statuses of pages 1 and 2 into the enclosure.
void read_elements(TVX_STORAGE_SYSTEM *s, const uint8_t *config, uint32_t config_len,
                   const uint8_t *status, uint32_t status_len, bool have_status)
{
    score power, cooling, temperature;
    // Byte 10 counts the type descriptor headers and byte 11 gives the length of the enclosure
    // descriptor that stands before them.
    uint32_t types = config_len > 10 ? config[10] : 0;
    if (have_status && types > 0 && config_len > 11) {
        // The enclosure descriptor has 4 bytes after the 8 of the page header, plus the length in
        // byte 11. A length of 36 puts the first type header at 48.
        uint32_t header = 12u + config[11];
        // The status page has no types of its own. Its 4-byte elements follow the order of the
        // type headers, so both offsets must advance in step.
        uint32_t element = 8;
        for (uint32_t t = 0; t < types && header + 2 <= config_len; t++, header += 4) {
            uint8_t type = config[header], count = config[header + 1];
            // Each type has one overall element before its individual ones, hence <=: a count of 2
            // takes three elements, or 12 bytes. Index 0 in the slot array is therefore the
            // overall one and the bays start at 1.
            for (uint32_t k = 0; k <= count && element + 4 <= status_len; k++, element += 4) {
                uint8_t code = status[element] & 0x0F;
                // Codes from 8 up have no score in the tables. The loop still steps to the next
                // element, so the offsets stay aligned.
                if (code >= 8)
                    continue;
                if (type == SES_POWER_SUPPLY)
                    power.add(power_score[code]);
                else if (type == SES_COOLING)
                    cooling.add(cooling_score[code]);
                else if (type == SES_TEMPERATURE)
                    temperature.add(temperature_score[code]);
                else if (type == SES_ARRAY_DEVICE_SLOT)
                    s->tvxSSboxArrayDeviceElementStatus[k] = code;
            }
            if (type == SES_ARRAY_DEVICE_SLOT)
                s->tvxSSboxTotalBays = count;
        }
    }
    // Runs without a status page as well. The untouched scores then give status 5 for power and
    // temperature and 4 for fans, the same as in DefaultBox, but with condition 2.
    part_result(power, POWER, &s->tvxSSboxFtpsStatus, &s->tvxSSboxFtpsCondition);
    part_result(temperature, TEMPERATURE, &s->tvxSSboxTempStatus, &s->tvxSSboxTempCondition);
    part_result(cooling, COOLING, &s->tvxSSboxFanStatus, &s->tvxSSboxFanCondition);
}

}  // namespace

// Compares only the listed number of leading characters, so text after them does not matter:
// "KXMSA2040 SAS" matches on its first 9.
int CheckTBMSupported(const char *product)
{
    for (const auto &t : tbm_products)
        if (strncmp(product, t.product, t.length) == 0)
            return 1;
    return 0;
}

// Models 5 and 13 have both kinds, with phys 0 to 3 inside. The remaining listed models are wholly
// internal, and any model not listed counts as external.
int IsInternalPort(uint8_t model, uint32_t phy)
{
    switch (model) {
    case 3: case 4: case 6: case 9: case 11: case 12:
        return 1;
    case 5: case 13:
        return phy <= 3;
    default:
        return 0;
    }
}

void GetPortId(uint8_t model, uint32_t phy, char *buffer)
{
    const char *low = "??", *high = "??";
    switch (model) {
    case 3: low = "2I"; high = "1I"; break;
    case 4: case 6: low = "1I"; break;
    case 5: low = "2I"; high = "1E"; break;
    case 7: low = "1E"; high = "2E"; break;
    case 8: low = "2E"; high = "1E"; break;
    default: break;
    }
    snprintf(buffer, 5, "%s", phy <= 3 ? low : high);
}

// The first four characters of the phy's connector name; 0, or the
// request's result (-1 for a phy beyond the table).
int CsmiGetPortId(SAS_LL_HBA *hba, uint32_t phy, char *buffer)
{
    // Emptied first, so a failure leaves an empty name and no old text. The buffer must hold 5
    // characters.
    buffer[0] = '\0';
    if (phy >= CSMI_SAS_MAX_CONNECTORS)
        return -1;
    void *memory = NULL;
    if (SasGetMemory(sizeof(CSMI_SAS_CONNECTOR_INFO_BUFFER), &memory) != 0)
        return -1;
    CSMI_SAS_CONNECTOR_INFO_BUFFER *p = (CSMI_SAS_CONNECTOR_INFO_BUFFER *)memory;
    int rc = CsmiSasGetConnectorInfo(hba->hHBA, p);
    if (rc == 0)
        take_text(buffer, 5, p->Reference[phy].bConnector, 4);
    SasFreeMemory(p);
    return rc;
}

int CsmiSmpReportGeneral(SAS_LL_HBA *hba, SAS_LL_EXPANDER *expander)
{
    CSMI_SAS_SMP_PASSTHRU_BUFFER *p;
    int rc = smp_request(hba, expander->bPhyIdentifier, expander->bPortIdentifier,
                         expander->bSASAddress, SMP_REPORT_GENERAL, 4, -1, kReportGeneralBytes, &p);
    if (rc != 0)
        return rc;
    // Byte 9 of the answer is the number of phys, which sets how many DISCOVER requests
    // ProcessExpanders sends.
    expander->NumberOfPhys = p->bResponse[9];
    SasFreeMemory(p);
    return 0;
}

int CsmiSmpReportManufacturerInformation(SAS_LL_HBA *hba, const CSMI_SAS_PHY_ENTITY *entity,
                                         uint8_t *answer)
{
    CSMI_SAS_SMP_PASSTHRU_BUFFER *p;
    // The answer may be shorter than the 77 bytes copied at most, and the rest then reads as NULs.
    // The caller's buffer must have that full size.
    memset(answer, 0, kManufacturerCopy);
    int rc = smp_request(hba, entity->Identify.bPhyIdentifier, entity->bPortIdentifier,
                         entity->Attached.bSASAddress, SMP_REPORT_MANUFACTURER, 4, -1,
                         kManufacturerBytes, &p);
    if (rc != 0)
        return rc;
    // Cannot wrap, since smp_request refused anything below 40 bytes. Dropping the 4-byte header
    // moves the vendor text to offset 8 of the answer.
    uint32_t n = p->uResponseBytes - 4;
    memcpy(answer, p->bResponse + 4, n < kManufacturerCopy ? n : kManufacturerCopy);
    SasFreeMemory(p);
    return 0;
}

// Asks what is attached to one phy of an expander and sorts it: another expander goes on the list
// for ProcessExpanders, an enclosure's own device to ProcessBox, a drive to ProcessPhyDevice.
// Requests for whatever is found still leave through the controller phy that leads to this
// expander.
int CsmiSmpDiscover(SAS_LL_HBA *hba, SAS_LL_EXPANDER *expander, uint8_t phy)
{
    CSMI_SAS_SMP_PASSTHRU_BUFFER *p;
    int rc = smp_request(hba, expander->bPhyIdentifier, expander->bPortIdentifier,
                         expander->bSASAddress, SMP_DISCOVER, 12, phy, kDiscoverBytes, &p);
    if (rc != 0)
        return rc;
    // In the DISCOVER answer byte 12 holds the attached device type, byte 15 its target protocols,
    // bytes 16 to 23 this phy's own address and 24 to 31 the attached one.
    const uint8_t *r = p->bResponse;
    const uint8_t *attached = r + 24;
    POSITION position = {expander->Index, phy};
    uint8_t type = (uint8_t)((r[12] >> 4) & 0x07);
    uint8_t target = r[15] & 0x0F;
    if (memcmp(attached, expander->bSASAddress, 8) == 0) {
        // its own address: nothing new behind this phy
    } else if (type == 2 || type == 3) {
        // Expanders point back at each other, so a known address must be passed over or the walk
        // would not end.
        if (!FindExpanderBySasAddress(hba->pExpanderHead, attached)) {
            SAS_LL_EXPANDER *e = new_expander(hba);
            if (e) {
                e->Position = position;
                // Taken from the parent, since this is the controller's phy on the way there and
                // not the expander's own. The latter is kept in the position.
                e->bPhyIdentifier = expander->bPhyIdentifier;
                e->bPortIdentifier = expander->bPortIdentifier;
                e->bTargetPortProtocol = target;
                memcpy(e->bSASAddress, attached, 8);
                e->BoxIndex = expander->BoxIndex;
                InsertExpander(&hba->pExpanderHead, e);
            }
        }
    } else if (type == 1) {
        CSMI_SAS_PHY_ENTITY entity;
        memset(&entity, 0, sizeof(entity));
        entity.Identify.bPhyIdentifier = expander->bPhyIdentifier;
        entity.bPortIdentifier = expander->bPortIdentifier;
        memcpy(entity.Identify.bSASAddress, r + 16, 8);
        entity.Attached.bDeviceType = r[12] & 0x70;
        entity.Attached.bTargetPortProtocol = target;
        memcpy(entity.Attached.bSASAddress, attached, 8);
        // This bit marks a virtual phy, a device inside the expander itself. It is handled as the
        // enclosure and not as a drive.
        if (r[43] & 0x80) {
            rc = ProcessBox(hba, &entity, &position);
        } else {
            SAS_LL_PHYDRV *known = FindPhyDrvBySasAddress(hba->pPhyDrvHead, attached);
            // A listed drive whose Status is no longer 0 has been dealt with, so one reached over
            // a second path is not processed again.
            if ((!known || known->Status == 0) &&
                (target & (CSMI_SAS_PROTOCOL_SATA | CSMI_SAS_PROTOCOL_SSP))) {
                // ProcessPhyDevice looks the drive up by position, so the new one must be stored
                // before the call.
                if (known)
                    known->Position = position;
                rc = ProcessPhyDevice(hba, &entity, &position, 1);
            }
        }
    }
    SasFreeMemory(p);
    return rc;
}

int ProcessPhyDevice(SAS_LL_HBA *hba, CSMI_SAS_PHY_ENTITY *entity, const POSITION *position,
                     int behind_expander)
{
    // May find nothing, which means that no listed drive holds this position yet.
    SAS_LL_PHYDRV *drive = FindPhyDrvByPosition(hba->pPhyDrvHead, position);
    uint8_t type = entity->Attached.bDeviceType;
    if (type == CSMI_SAS_END_DEVICE) {
        uint8_t inquiry[116];
        int rc = CsmiGetIdentifyInfo(hba, entity, inquiry);
        // A device that does not answer the inquiry counts as gone, and a drive known at this
        // position is handed over for removal.
        if (rc != 0) {
            TestAndRemoveDrive(hba, drive);
            return rc;
        }
        // No vendor text means nothing usable to file. Unlike a failed inquiry, this leaves a
        // known drive alone.
        if (empty_vendor(inquiry))
            return 0;
        if (inquiry[0] == PERIPHERAL_DISK)
            return ProcessDiskDriveInfo(drive, hba, entity, position, inquiry, behind_expander);
        if (inquiry[0] == PERIPHERAL_TAPE) {
            if (hba->ulHbaDisableFlags & SAS_DISABLE_TAPES)
                return 0;
            return ProcessTapeDriveInfo(hba, entity, position, inquiry);
        }
        // Only SES devices whose vendor starts with KX, in either case, are taken as enclosures.
        if (inquiry[0] == PERIPHERAL_SES && strncasecmp((const char *)inquiry + 8, "KX", 2) == 0)
            return ProcessBox(hba, entity, position);
        return 0;
    }
    // An expander is just listed here. Its phys are walked later, once ProcessPhyInfo has been
    // through the controller's own.
    if (type == CSMI_SAS_EDGE_EXPANDER_DEVICE || type == CSMI_SAS_FANOUT_EXPANDER_DEVICE) {
        if (!FindExpanderBySasAddress(hba->pExpanderHead, entity->Attached.bSASAddress)) {
            SAS_LL_EXPANDER *e = new_expander(hba);
            if (!e)
                return -1;
            e->Position = *position;
            e->bPhyIdentifier = entity->Identify.bPhyIdentifier;
            // The newer controllers accept any port, while the older ones are addressed with port
            // 0. CsmiSmpDiscover hands the value on to the expanders found behind this one.
            e->bPortIdentifier = is_model_new(hba->Data.Model) ? 0xFF : 0;
            e->bNegotiatedLinkRate = entity->bNegotiatedLinkRate;
            e->bTargetPortProtocol = entity->Attached.bTargetPortProtocol;
            memcpy(e->bSASAddress, entity->Attached.bSASAddress, 8);
            InsertExpander(&hba->pExpanderHead, e);
        }
        return 0;
    }
    TestAndRemoveDrive(hba, drive);
    return 0;
}

int ProcessExpanders(SAS_LL_HBA *hba)
{
    // Searches from the head again after each expander, because the walk may have inserted others
    // anywhere in the list.
    for (;;) {
        SAS_LL_EXPANDER *e = hba->pExpanderHead;
        while (e && e->Status != 0)
            e = e->pNext;
        if (!e)
            return 0;
        // Marked before its phys are asked, and also if the requests fail, so each expander is
        // tried once and the loop ends.
        e->Status = 1;
        // The conditions are evaluated in order: an expander without an SMP target gets no
        // request, and the phy count is looked at only once it has been read.
        if ((e->bTargetPortProtocol & CSMI_SAS_PROTOCOL_SMP) && CsmiSmpReportGeneral(hba, e) == 0 &&
            e->NumberOfPhys > 0)
            for (unsigned phy = 0; phy < e->NumberOfPhys; phy++)
                CsmiSmpDiscover(hba, e, (uint8_t)phy);
    }
}

int ProcessPhyInfo(SAS_LL_HBA *hba)
{
    void *memory = NULL;
    if (SasGetMemory(sizeof(CSMI_SAS_PHY_INFO_BUFFER), &memory) != 0)
        return -1;
    CSMI_SAS_PHY_INFO_BUFFER *info = (CSMI_SAS_PHY_INFO_BUFFER *)memory;
    int rc = CsmiSasGetPhyInfo(hba->hHBA, info);
    if (rc != 0) {
        SasFreeMemory(info);
        return rc;
    }
    unsigned wanted = info->bNumberOfPhys, handled = 0;
    // The table can have empty entries between used ones. Those do not count as handled, so the
    // search goes on until the reported number is found or the table ends.
    for (unsigned i = 0; i < CSMI_SAS_MAX_PHYS && handled < wanted; i++) {
        CSMI_SAS_PHY_ENTITY *e = &info->Phy[i];
        if (e->Identify.bDeviceType == CSMI_SAS_NO_DEVICE_ATTACHED)
            continue;
        handled++;
        e->bPortIdentifier = 0xFF;
        // Index 0 stands for the controller itself; phys of an expander carry that expander's
        // index.
        POSITION position = {0, e->Identify.bPhyIdentifier};
        ProcessPhyDevice(hba, e, &position, 0);
    }
    // The lists hold copies of what they need from the entries, so the table can go before the
    // expanders are walked.
    SasFreeMemory(info);
    return ProcessExpanders(hba);
}

// Sets what a box shows before anything has been read from it. ProcessBox and ProcessSes overwrite
// what they learn, so a value they cannot obtain stays as set here.
void DefaultBox(SAS_LL_HBA *hba, SAS_LL_BOX *box)
{
    TVX_STORAGE_SYSTEM *s = &box->SsBox.RegStorSys;
    s->tvxSSboxType = 1;
    s->tvxSSboxFanStatus = 4;
    s->tvxSSboxCondition = 1;
    s->tvxSSboxTempStatus = 5;
    s->tvxSSboxSidePanelStatus = 1;
    s->tvxSSboxFtpsStatus = 5;
    s->tvxSSboxBackPlaneVersion = 1;
    s->tvxSSboxTotalBays = 1;
    s->tvxSSboxPlacement = 1;
    s->tvxSSboxDuplexOption = 1;
    s->tvxSSboxBoardRevision = 0;
    s->tvxSSboxFanTrapStatus = 2;
    s->tvxSSboxFanCondition = 1;
    s->tvxSSboxTempTrapStatus = 2;
    s->tvxSSboxTempCondition = 1;
    s->tvxSSboxFtpsTrapStatus = 2;
    s->tvxSSboxFtpsCondition = 1;
    s->tvxSSboxBackplaneSpeed = 1;
    s->tvxSSboxConnectionType = 3;
    s->tvxSSboxConnectionStatus = 2;
    s->tvxSSboxTargetBasedManagement = 2;
    if (hba)
        snprintf(s->tvxSSboxHardwareLocation, sizeof(s->tvxSSboxHardwareLocation), "%s",
                 hba->Data.HWLocation);
}

void UpdateBoxModelRev(SAS_LL_BOX *box, const uint8_t *vendor, const uint8_t *product,
                       const uint8_t *revision)
{
    // Without a vendor the earlier texts are kept. The pointers for product and revision are not
    // tested, so they must be valid whenever the vendor is.
    if (!vendor || vendor[0] == '\0')
        return;
    TVX_STORAGE_SYSTEM *s = &box->SsBox.RegStorSys;
    take_text(s->tvxSSboxVendor, sizeof(s->tvxSSboxVendor), vendor, 8);
    take_text(s->tvxSSboxModel, sizeof(s->tvxSSboxModel), product, 16);
    take_text(s->tvxSSboxFWRev, sizeof(s->tvxSSboxFWRev), revision, 4);
}

SAS_LL_BOX *NewBox(SAS_LL_HBA *hba, const CSMI_SAS_PHY_ENTITY *entity, const POSITION *position)
{
    void *memory = NULL;
    if (SasGetMemory(sizeof(SAS_LL_BOX), &memory) != 0)
        return NULL;
    SAS_LL_BOX *box = (SAS_LL_BOX *)memory;
    DefaultBox(hba, box);
    TVX_STORAGE_SYSTEM *s = &box->SsBox.RegStorSys;
    s->tvxSSboxNewCntlrIndex = hba->Data.Index;
    // Drives in this box carry this number in the low byte of their position, and
    // UpdatePhyDrvLocationInfo finds the box by it.
    s->tvxSSboxBusIndex = (uint8_t)++hba->NextBoxIndex;
    box->Position = *position;
    memcpy(box->bSASAddress, entity->Attached.bSASAddress, 8);
    HexArrayToString(box->szSASAddress, box->bSASAddress, 8);

    char port[81];
    uint8_t model = hba->Data.Model;
    uint8_t phy = entity->Identify.bPhyIdentifier;
    // The connector name comes from the fixed table, from the driver, or, if neither knows it, is
    // left empty. The text then falls back to the box number, such as "Index 3".
    if (is_model_old(model)) {
        GetPortId(model, phy, s->tvxSSboxHostConnector);
        snprintf(port, sizeof(port), "Port %s", s->tvxSSboxHostConnector);
    } else if (is_model_new(model) && CsmiGetPortId(hba, phy, s->tvxSSboxHostConnector) == 0) {
        snprintf(port, sizeof(port), "Port %s", s->tvxSSboxHostConnector);
    } else {
        s->tvxSSboxHostConnector[0] = '\0';
        snprintf(port, sizeof(port), "Index %d", s->tvxSSboxBusIndex);
    }
    // Counted while the new box is not yet in the list, so it does not count itself. The first box
    // on connector 1E is to read "Port 1E Box 1" if numbering starts at 1.
    s->tvxSSboxBoxOnConnector = FindNextBoxNumber(hba->pBoxHead, s->tvxSSboxHostConnector);
    snprintf(s->tvxSSboxLocationString, sizeof(s->tvxSSboxLocationString), "%.50s Box %u", port,
             s->tvxSSboxBoxOnConnector);
    CsmiGetSerialNumber(hba, entity, s->tvxSSboxSerialNumber, sizeof(s->tvxSSboxSerialNumber));
    hba->pBoxHead = InsertBox(hba->pBoxHead, box);
    return box;
}

int SspReceiveDiagnosticResults(SAS_LL_HBA *hba, const CSMI_SAS_PHY_ENTITY *entity, uint8_t page,
                                uint8_t *buffer, uint32_t size, uint32_t *returned)
{
    // RECEIVE DIAGNOSTIC RESULTS with the bit that makes the page code valid. The length of 2048
    // goes into two bytes as 8 and 0.
    const uint8_t cdb[6] = {0x1C, 0x01, page, (uint8_t)(kSesPageSize >> 8),
                            (uint8_t)(kSesPageSize & 0xff), 0};
    memset(buffer, 0, size);
    return SasEntityRead(hba, entity, cdb, 6, kSesPageSize + 6, buffer, size, returned);
}

int CsmiGetTBMInquiry(SAS_LL_HBA *hba, const CSMI_SAS_PHY_ENTITY *entity, uint8_t *page60)
{
    // INQUIRY for the vital product data page 0x85, the management network addresses. Its 60 bytes
    // take in both address fields that ProcessBox copies.
    const uint8_t cdb[6] = {0x12, 0x01, 0x85, 0, 60, 0};
    memset(page60, 0, 60);
    return SasEntityRead(hba, entity, cdb, 6, 60, page60, 60, NULL);
}

// Reads three pages of the enclosure. Configuration and status give the state of its parts and the
// code of each bay; the additional element page ties addresses to bays, so listed drives get their
// position and carrier data and unlisted ones are processed as new.
int ProcessSes(SAS_LL_HBA *hba, const CSMI_SAS_PHY_ENTITY *entity, SAS_LL_BOX *box)
{
    TVX_STORAGE_SYSTEM *s = &box->SsBox.RegStorSys;
    void *memory = NULL;
    if (SasGetMemory(3 * kSesPageSize, &memory) != 0)
        return -1;
    // The three pages lie in one allocation, so a single free on each way out releases them all.
    uint8_t *config = (uint8_t *)memory, *status = config + kSesPageSize,
            *additional = status + kSesPageSize;
    uint32_t config_len = 0, status_len = 0, additional_len = 0;
    int rc = SspReceiveDiagnosticResults(hba, entity, 0x01, config, kSesPageSize, &config_len);
    if (rc != 0) {
        SasFreeMemory(memory);
        return rc;
    }
    // This page may be missing: read_elements then works without statuses, and the drives are
    // still looked up.
    bool have_status =
        SspReceiveDiagnosticResults(hba, entity, 0x02, status, kSesPageSize, &status_len) == 0;
    // Comes before the next page is requested, so the state of the parts is stored even if that
    // request fails. It also fills the bay codes used further down.
    read_elements(s, config, config_len, status, status_len, have_status);

    rc = SspReceiveDiagnosticResults(hba, entity, 0x0A, additional, kSesPageSize, &additional_len);
    if (rc != 0) {
        SasFreeMemory(memory);
        return rc;
    }
    uint32_t length = additional_len >= 4 ? be16(additional + 2) : 0;
    if (length > kSesPageSize)
        length = kSesPageSize;
    int result = 0;
    uint32_t slot = 0;
    // The descriptors start after the 4-byte header and the 4-byte generation code.
    for (uint32_t at = 8; length > 8 && at < length && at + 2 <= additional_len;) {
        const uint8_t *d = additional + at;
        // The length byte does not count itself or the byte before it. A value of 34 means 36
        // bytes in all.
        uint32_t size = 2u + d[1];
        if (at + size > additional_len)
            break;  // a descriptor cut short by the page
        // Moved on before any continue, so a skipped descriptor cannot hold the loop in place.
        at += size;
        // This bit says that an element index is present, which shifts the SAS part from byte 2 to
        // byte 4.
        bool eip = d[0] & 0x10;
        uint32_t ps = eip ? 4 : 2;
        // Drops descriptors too short for the fields below, and those whose two top bits name
        // another type than a device slot.
        if (size < ps + 4 || (d[ps + 1] & 0xC0) != 0)
            continue;
        // Only accepted descriptors count. The number starts at 1, which fits the bay codes since
        // their index 0 is the overall element, and it serves as the bay number where the
        // descriptor gives 0.
        slot++;
        uint8_t bay = d[ps + 3] ? d[ps + 3] : (uint8_t)slot;
        uint32_t phys = d[ps];
        uint32_t first = ps + (eip ? 4 : 2);
        // Each phy takes 28 bytes. With the element index present they start at 8, so 36 bytes
        // hold exactly one phy, and a higher count in the descriptor is cut to what fits.
        for (uint32_t k = 0; k < phys && first + 28 * (k + 1) <= size; k++) {
            const uint8_t *pd = d + first + 28 * k;
            static const uint8_t zero[8] = {0};
            // Bytes 4 to 11 are the address the phy is attached to. All zero means that nothing is
            // connected.
            if (memcmp(pd + 4, zero, 8) == 0)
                continue;
            CSMI_SAS_PHY_ENTITY device;
            memset(&device, 0, sizeof(device));
            // The drive is reached the same way as the enclosure, so the controller phy and port
            // are taken from it.
            device.Identify.bPhyIdentifier = entity->Identify.bPhyIdentifier;
            device.bPortIdentifier = entity->bPortIdentifier;
            device.Attached.bDeviceType = pd[0] & 0x70;
            device.Attached.bTargetPortProtocol = pd[3];
            memcpy(device.Attached.bSASAddress, pd + 12, 8);
            // The base value marks a position as a bay in a box, and the box number is added in
            // its low byte.
            POSITION position = {SAS_BOX_POSITION + s->tvxSSboxBusIndex, bay};
            SAS_LL_PHYDRV *drive = FindPhyDrvBySasAddress(hba->pPhyDrvHead, pd + 12);
            // An unlisted drive is processed as new. Its carrier is left out here and can be read
            // on a later pass, when the drive is found in the list.
            if (!drive) {
                ProcessPhyDevice(hba, &device, &position, 1);
                continue;
            }
            drive->Position = position;
            TVX_SAS_PHYSICAL *dd = &drive->Data;
            bool carrier = true;
            if (!s->tvxSSboxSupportsDriveAuthentication) {
                dd->phyDrvAuthenticationStatus = 2;
            } else {
                uint8_t code = slot < 256 ? s->tvxSSboxArrayDeviceElementStatus[slot] : 0;
                // Code 1 gives 4, code 3 gives 3 and any other gives 1. Only the first two lead to
                // a read of the carrier.
                dd->phyDrvAuthenticationStatus = code == 1 ? 4 : code == 3 ? 3 : 1;
                carrier = code == 1 || code == 3;
            }
            if (carrier) {
                drive->BayId = bay;
                // Each carrier read replaces the result, so the function returns that of the last
                // one.
                result = CsmiGetExpndrAttchdKeelbayData(hba, drive, entity);
            }
            if (drive->Status == 0)
                ProcessPhyDevice(hba, &device, &position, 1);
        }
    }
    SasFreeMemory(memory);
    return result;
}

// Finds or creates the box of an address and refreshes it. An SES device is asked by INQUIRY and
// then, depending on the product, for its network addresses or its diagnostic pages. Anything else
// is asked for its SMP manufacturer data.
int ProcessBox(SAS_LL_HBA *hba, const CSMI_SAS_PHY_ENTITY *entity, const POSITION *position)
{
    SAS_LL_BOX *box = FindBoxBySasAddress(hba->pBoxHead, entity->Attached.bSASAddress);
    uint8_t inquiry[116];
    int rc = 0;
    if (!box) {
        rc = CsmiGetIdentifyInfo(hba, entity, inquiry);
        char product[17];
        take_text(product, sizeof(product), inquiry + 16, 16);
        bool tbm = rc == 0 && inquiry[0] == PERIPHERAL_SES && CheckTBMSupported(product);
        box = NewBox(hba, entity, position);
        if (!box)
            return rc;
        // Such an array reports on itself, so the fields for bays and parts get fixed values in
        // place of readings, and the serial number that NewBox read is blanked.
        if (tbm) {
            TVX_STORAGE_SYSTEM *s = &box->SsBox.RegStorSys;
            box->isTrapPending = hba->bAgentStart == 1;
            s->tvxSSboxConnectionStatus = 3;
            s->tvxSSboxTargetBasedManagement = 3;
            s->tvxSSboxTotalBays = 255;
            s->tvxSSboxFanStatus = 1;
            s->tvxSSboxTempStatus = 1;
            s->tvxSSboxFtpsStatus = 1;
            s->tvxSSboxCondition = 2;
            memset(s->tvxSSboxSerialNumber, 0, sizeof(s->tvxSSboxSerialNumber));
        }
    }
    TVX_STORAGE_SYSTEM *s = &box->SsBox.RegStorSys;
    // Asked for a box just created too, so that new and known boxes take the same way from here.
    rc = CsmiGetIdentifyInfo(hba, entity, inquiry);
    if (rc != 0 || inquiry[0] != PERIPHERAL_SES) {
        uint8_t answer[kManufacturerCopy];
        rc = CsmiSmpReportManufacturerInformation(hba, entity, answer);
        // The offsets are the same as for the INQUIRY texts below: vendor at 8, product at 16,
        // revision at 32.
        if (rc == 0)
            UpdateBoxModelRev(box, answer + 8, answer + 16, answer + 32);
        s->tvxSSboxTotalBays = (uint8_t)(position->PhyId - 2);
    } else {
        UpdateBoxModelRev(box, inquiry + 8, inquiry + 16, inquiry + 32);
        // Tests the model stored by the line above, so the order of the two matters.
        if (CheckTBMSupported(s->tvxSSboxModel)) {
            uint8_t page[60];
            rc = CsmiGetTBMInquiry(hba, entity, page);
            if (rc == 0) {
                // The address fields are 24 bytes wide and may lack a NUL, so 25 leaves room for
                // one.
                take_text(s->tvxSSboxLocalManageIpAddress, 25, page + 8, 24);
                take_text(s->tvxSSboxPartnerManageIpAddress, 25, page + 36, 24);
                HexArrayToString(s->tvxSSboxInitiatorSasAddress, entity->Identify.bSASAddress, 8);
                HexArrayToString(s->tvxSSboxTargetSasAddress, entity->Attached.bSASAddress, 8);
                s->tvxSSboxCondition = 2;
            }
        } else {
            // Must be set before ProcessSes, which decides by it how to judge the carrier of each
            // drive.
            s->tvxSSboxSupportsDriveAuthentication = (inquiry[54] & 0x04) ? 1 : 0;
            rc = ProcessSes(hba, entity, box);
        }
    }
    if (!CheckTBMSupported(s->tvxSSboxModel)) {
        // The worst of the three parts counts: fans 2, temperature 3 and power 2 give 3. An array
        // managed through its own target keeps the condition set for it above.
        uint8_t parts = worst_of(s->tvxSSboxFanCondition, s->tvxSSboxTempCondition);
        s->tvxSSboxCondition = worst_of(s->tvxSSboxFtpsCondition, parts ? parts : 1);
    }
    // Set even if the requests failed. The box was present in the topology, and this keeps
    // SweepSasBoxes from removing it.
    box->Status = 1;
    return rc;
}

void SweepSasBoxes(SAS_LL_HBA *hba)
{
    SAS_LL_BOX *box = hba->pBoxHead;
    while (box) {
        // Taken beforehand, because the box may be freed below.
        SAS_LL_BOX *next = box->pNext;
        TVX_STORAGE_SYSTEM *s = &box->SsBox.RegStorSys;
        if (!box->Status) {
            // A connected array that disappears is first kept and shown as lost, with a trap
            // pending. Its connection status is then 4, so if it is still absent at a later sweep
            // it is removed like any other box.
            if (s->tvxSSboxTargetBasedManagement == 3 && s->tvxSSboxConnectionStatus == 3) {
                s->tvxSSboxConnectionStatus = 4;
                s->tvxSSboxCondition = 4;
                box->isTrapPending = 1;
            } else {
                // Taken out of the list and deregistered before its memory goes, since both steps
                // still use it.
                RemoveBox(&hba->pBoxHead, box);
                BoxRemoveInstance(&box->SsBox);
                SasFreeMemory(box);
            }
        }
        box = next;
    }
}

void UpdatePhyDrvLocationInfo(SAS_LL_HBA *hba)
{
    char port[81] = "";
    uint8_t model = hba->Data.Model;
    for (SAS_LL_PHYDRV *drive = hba->pPhyDrvHead; drive; drive = drive->pNext) {
        TVX_SAS_PHYSICAL *d = &drive->Data;
        const POSITION &pos = drive->Position;
        if (drive->bGhost) {
            snprintf(d->LocationString, sizeof(d->LocationString), "Unknown (%u)", d->Index);
            continue;
        }
        // The upper 24 bits tell a bay in a box from a phy, and the low byte is the box number. If
        // that box is no longer listed, the drive is described by its port instead.
        if ((pos.Index & 0xFFFFFF00u) == SAS_BOX_POSITION) {
            SAS_LL_BOX *box = FindBoxByIndex(hba->pBoxHead, pos.Index & 0xFF);
            if (box) {
                uint8_t bay = (uint8_t)(pos.PhyId & 0xFF);
                const TVX_STORAGE_SYSTEM &s = box->SsBox.RegStorSys;
                // Without a bay number the previous text and box details are left as they are.
                if (bay) {
                    snprintf(port, sizeof(port), "%s", s.tvxSSboxLocationString);
                    // Extends the text of the box, so a drive there reads like "Port 1E Box 1 Bay
                    // 3". The box's names are copied as well, so the drive can be reported without
                    // looking up its box.
                    snprintf(d->LocationString, sizeof(d->LocationString), "%.64s Bay %d", port,
                             bay);
                    memcpy(d->tvxSSboxModel, s.tvxSSboxModel, sizeof(d->tvxSSboxModel));
                    memcpy(d->tvxSSboxFWRev, s.tvxSSboxFWRev, sizeof(d->tvxSSboxFWRev));
                    memcpy(d->tvxSSboxVendor, s.tvxSSboxVendor, sizeof(d->tvxSSboxVendor));
                    memcpy(d->tvxSSboxSerialNumber, s.tvxSSboxSerialNumber,
                           sizeof(d->tvxSSboxSerialNumber));
                }
                continue;
            }
        }
        char name[5];
        if (is_model_old(model)) {
            GetPortId(model, pos.PhyId, name);
            snprintf(port, sizeof(port), "Port %s", name);
        } else if (is_model_new(model)) {
            if (CsmiGetPortId(hba, pos.PhyId, name) == 0)
                snprintf(port, sizeof(port), "Port %s", name);
            else
                snprintf(port, sizeof(port), "Port ??");
        }
        // The bay comes from the driver's location data. Without one the phy number is used, but
        // only if there is no text yet, so an earlier and better description is not replaced.
        if (drive->BayId)
            snprintf(d->LocationString, sizeof(d->LocationString), "%.64s Bay %d", port,
                     drive->BayId);
        else if (d->LocationString[0] == '\0')
            snprintf(d->LocationString, sizeof(d->LocationString), "%.64s Device %u", port,
                     pos.PhyId);
    }
}
