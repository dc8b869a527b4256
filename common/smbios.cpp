/*
 * Loads an SMBIOS image into one static buffer, locates the structure table in it and answers
 * queries about its records. The init functions fill the buffer and take_image sets the table's
 * start and length, on which the record walkers and bounded field readers rely. Results come in
 * two forms: getSmbiosRecordsByType decodes all records of a type into a new array, while the
 * SmbGet functions mostly return pointers straight into the table. Those pointers die with
 * SmBiosDeinit, which releases the buffer and allows a new init.
 */
#include "common/smbios.h"

#include <fcntl.h>
#include <pthread.h>
#include <sanitizer/asan_interface.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "common/util.h"

namespace {

// When this is nonzero, the buffer, the table pointer, its length and the mutex below are all
// valid; take_image sets it last and SmBiosDeinit resets them together.
int smbiosInitialized = 0;
unsigned char *smbiosBuffer = nullptr;
unsigned char *psmbiosTable = nullptr;
int smbiosTableLength = 0;
pthread_mutex_t smbiosMutex;

const char kAnchor[] = "_SM_";
// A type-203 record shorter than this is the short form (no part number).
const unsigned kCorLongMin = 36;
// A type-242 record of this length or less ends the model lookup.
const unsigned kHdModelMinExcl = 41;
const char kUndefined[] = "Undefined";
char kEmpty[] = "";

// One past the last byte of the table, so valid offsets satisfy p < table_end().
const unsigned char *table_end()
{
    return psmbiosTable + smbiosTableLength;
}

// ------------------------------------------------------------ record bytes
//
// Every read of a record goes through these: a field beyond the record's
// formatted area reads as absent (0, or string number 0).

unsigned rec_len(const unsigned char *rec)
{
    return rec[1];
}

uint8_t rec_u8(const unsigned char *rec, size_t off)
{
    // A byte at offset 9 needs a record length of at least 10.
    return off < rec_len(rec) ? rec[off] : 0;
}

uint16_t rec_u16(const unsigned char *rec, size_t off)
{
    // Both bytes must fit: with a length of 13, a word at offset 11 is read but one at 12 gives 0.
    // Multi-byte fields are little-endian and are put together bytewise, so they need no
    // alignment.
    if (off + 2 > rec_len(rec))
        return 0;
    return static_cast<uint16_t>(rec[off] | rec[off + 1] << 8);
}

uint32_t rec_u32(const unsigned char *rec, size_t off)
{
    if (off + 4 > rec_len(rec))
        return 0;
    return static_cast<uint32_t>(rec[off]) | static_cast<uint32_t>(rec[off + 1]) << 8 |
           static_cast<uint32_t>(rec[off + 2]) << 16 | static_cast<uint32_t>(rec[off + 3]) << 24;
}

// Reads without a length check, because the walkers hand out only records whose whole header
// passed record_ok.
uint16_t rec_handle(const unsigned char *rec)
{
    return static_cast<uint16_t>(rec[2] | rec[3] << 8);
}

// A record is usable when its header and formatted area lie in the table.
bool record_ok(const unsigned char *p)
{
    const unsigned char *end = table_end();
    // The header must be known to fit before p[1] is read below.
    if (p == nullptr || p < psmbiosTable || p + sizeof(SMBIOS_HEADER) > end)
        return false;
    // Demanding at least a header's length also keeps the walk moving: a length of 0 would make
    // record_after search from the record's own start.
    return p[1] >= sizeof(SMBIOS_HEADER) && p + p[1] <= end;
}

// The record after rec: past its formatted area and the double NUL that
// ends its string set. NULL when the set runs to the end of the table.
unsigned char *record_after(unsigned char *rec)
{
    const unsigned char *end = table_end();
    // A record without strings has its two NULs right after the formatted area, so a length of 4
    // followed by 00 00 puts the next record at offset 6.
    unsigned char *q = rec + rec_len(rec);
    while (q + 1 < end) {
        if (q[0] == 0 && q[1] == 0)
            return q + 2;
        ++q;
    }
    return nullptr;
}

unsigned char *first_record()
{
    return record_ok(psmbiosTable) ? psmbiosTable : nullptr;
}

// The record passed in must itself be valid. Each step moves forward past the formatted area and
// two NULs, so a walk is finite; a damaged record ends it, since nothing after it can be located
// reliably.
unsigned char *next_record(unsigned char *rec)
{
    unsigned char *next = record_after(rec);
    return record_ok(next) ? next : nullptr;
}

// The next record of the type after rec (the first one for NULL), or NULL.
unsigned char *next_of_type(uint8_t type, unsigned char *rec)
{
    // Without an initialised table first_record gives NULL, so the lookups built on this find
    // nothing instead of reading a null table.
    while ((rec = rec == nullptr ? first_record() : next_record(rec)) != nullptr) {
        if (rec[0] == type)
            return rec;
    }
    return nullptr;
}

// The n-th string of rec, NUL-terminated inside the table, or NULL.
char *string_of(unsigned char *rec, unsigned n)
{
    if (n == 0)
        return nullptr;
    const unsigned char *end = table_end();
    // Strings lie back to back after the formatted area and are numbered from 1. For the bytes
    // "A\0B\0\0", n = 2 gives "B" and n = 3 meets the empty string that ends the set and gives
    // NULL.
    unsigned char *s = rec + rec_len(rec);
    for (unsigned k = 1;; ++k) {
        if (s >= end || *s == 0)
            return nullptr;  // end of the set
        // The search is bounded by the table end, so any string returned can be handed to the C
        // string functions.
        unsigned char *nul = static_cast<unsigned char *>(memchr(s, 0, static_cast<size_t>(end - s)));
        if (nul == nullptr)
            return nullptr;  // runs off the table
        if (k == n)
            return reinterpret_cast<char *>(s);
        s = nul + 1;
    }
}

// Text of a decoded field: "Undefined" for no, a missing or an empty
// string. Unprintable characters are replaced in the table itself, so later
// lookups see the same text.
const char *_toString(unsigned char *rec, unsigned n)
{
    char *s = string_of(rec, n);
    if (s == nullptr || *s == '\0')
        return kUndefined;
    for (char *c = s; *c; ++c) {
        // Goes through unsigned char because plain char may be signed, which would make bytes from
        // 0x80 up negative. Each byte of a multi-byte character becomes its own '.'.
        unsigned char u = static_cast<unsigned char>(*c);
        if (u < 0x20 || u > 0x7E)
            *c = '.';
    }
    return s;
}

// string_field is the offset of the byte that holds the string number, not the number itself. An
// offset beyond the record reads as number 0 and so gives "Undefined"; longer text is cut to size.
void copy_text(char *dst, size_t size, unsigned char *rec, size_t string_field)
{
    snprintf(dst, size, "%s", _toString(rec, rec_u8(rec, string_field)));
}

void copy_header(SMBIOS_HEADER *h, const unsigned char *rec)
{
    h->byType = rec[0];
    h->byLength = rec[1];
    h->wHandle = rec_handle(rec);
}

// -------------------------------------------------------------- decoders

void DmiBios_Decode(unsigned char *rec, SMBIOS_BIOS_INFORMATION *out)
{
    copy_header(&out->Header, rec);
    copy_text(out->vendor, sizeof(out->vendor), rec, 4);
    copy_text(out->version, sizeof(out->version), rec, 5);
    copy_text(out->releaseDate, sizeof(out->releaseDate), rec, 8);
    out->address = rec_u16(rec, 6);
    // The byte counts 64 KB units less one, so 0x0F gives (15 + 1) * 64 = 1024 KB. Fields skipped
    // in a decoder keep the zero that getSmbiosRecordsByType allocated them with.
    if (rec_len(rec) > 9)
        out->romSize = static_cast<uint16_t>((rec[9] + 1) * 64);
    for (size_t k = 0; k < sizeof(out->characteristics); ++k)
        out->characteristics[k] = rec_u8(rec, 10 + k);
    if (rec_len(rec) > 20) {
        out->extCharacteristics1 = rec[18];
        out->extCharacteristics2 = rec[19];
    }
}

uint32_t bswap32(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

uint16_t bswap16(uint16_t v)
{
    return static_cast<uint16_t>((v >> 8) | (v << 8));
}

// Bytes 16 to 23 are read directly, so the caller must have checked that the record is at least 24
// bytes long; DmiSystemInfo_Decode asks for more than 24.
void uuid_text(const unsigned char *rec, char *out, size_t size)
{
    uint32_t time_low = rec_u32(rec, 8);
    uint16_t time_mid = rec_u16(rec, 12);
    uint16_t time_hi = rec_u16(rec, 14);
    // A UUID stored in network order shows its version bits swapped.
    if (time_hi != 0 && (time_hi & 0x11D0) != 0x11D0 && (time_hi & 0xD011) == 0xD011) {
        // A time_hi read as 0xD111 passes the test and becomes 0x11D1. Only the three leading
        // groups are swapped; the remaining eight bytes are printed one by one and have no byte
        // order.
        time_low = bswap32(time_low);
        time_mid = bswap16(time_mid);
        time_hi = bswap16(time_hi);
    }
    snprintf(out, size, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", time_low, time_mid,
             time_hi, rec[16], rec[17], rec[18], rec[19], rec[20], rec[21], rec[22], rec[23]);
}

void DmiSystemInfo_Decode(unsigned char *rec, SMBIOS_SYSTEM_INFORMATION *out)
{
    copy_header(&out->Header, rec);
    unsigned len = rec_len(rec);
    // The record grew over time, so its length decides which groups exist: 8 bytes bring the four
    // strings, 25 the UUID and wake-up type, 27 the SKU number and family.
    if (len > 7) {
        copy_text(out->manufacturer, sizeof(out->manufacturer), rec, 4);
        copy_text(out->productName, sizeof(out->productName), rec, 5);
        copy_text(out->version, sizeof(out->version), rec, 6);
        copy_text(out->serialNumber, sizeof(out->serialNumber), rec, 7);
    }
    if (len > 24) {
        uuid_text(rec, out->systemUUID, sizeof(out->systemUUID));
        out->wakeupType = rec[24];
        // With a length of 25 or 26 the SKU number is set to "." and the family stays empty.
        if (len < 27) {
            snprintf(out->skuNumber, sizeof(out->skuNumber), ".");
        } else {
            copy_text(out->skuNumber, sizeof(out->skuNumber), rec, 25);
            copy_text(out->family, sizeof(out->family), rec, 26);
        }
    }
}

void DmiSystemSlot_Decode(unsigned char *rec, SMBIOS_SystemSlot *out)
{
    copy_header(&out->Header, rec);
    copy_text(out->slotDesignation, sizeof(out->slotDesignation), rec, 4);
    out->slotType = rec_u8(rec, 5);
    out->dataBusWidth = rec_u8(rec, 6);
    out->currentUsage = rec_u8(rec, 7);
    out->slotLength = rec_u8(rec, 8);
    out->slotID = rec_u16(rec, 9);
    out->characteristics1 = rec_u8(rec, 11);
    out->characteristics2 = rec_u8(rec, 12);
    // This test covers only the first byte of the group; each read checks its own extent. A length
    // of 14 gets here, but the segment word at offset 13 needs 15 and reads as 0.
    if (rec_len(rec) > 13) {
        out->segmentGroupNum = rec_u16(rec, 13);
        out->busNum = rec_u8(rec, offsetof(SMBIOS_SYSTEM_SLOTS, byBusNumber));
        out->devFuncNum = rec_u8(rec, offsetof(SMBIOS_SYSTEM_SLOTS, byDevFunc));
    }
}

void DmiKXQServerSystemId_Decode(unsigned char *rec, ZRSMBIOS_SERV_SYS_ID *out)
{
    copy_header(&out->Header, rec);
    // Exactly the header and one string number are expected; with another length only the header
    // is filled and the string stays empty.
    if (rec_len(rec) == 5)
        copy_text(reinterpret_cast<char *>(out->serverSystemIdStr), sizeof(out->serverSystemIdStr),
                  rec, 4);
}

void DmiKXQRackLocation_Decode(unsigned char *rec, ZRSMBIOS_TVX_RACK_INFO *out)
{
    copy_header(&out->Header, rec);
    // Offset 10 is the highest one used below, so from here on the direct reads of bytes 8 and 9
    // lie inside the record.
    if (rec_len(rec) <= 10)
        return;
    out->totalEnclosureBays = rec[8];
    out->usedEnclosureBays = rec[9];
    copy_text(out->rackName, sizeof(out->rackName), rec, 4);
    copy_text(out->enclosureName, sizeof(out->enclosureName), rec, 5);
    copy_text(out->enclosureModel, sizeof(out->enclosureModel), rec, 6);
    // The bay number is stored as a string: "12" gives 12, and text that starts with no number,
    // such as "Undefined", gives 0.
    char bay[128];
    copy_text(bay, sizeof(bay), rec, 7);
    out->enclosureBayNumber = static_cast<uint8_t>(strtol(bay, nullptr, 10));
    copy_text(out->enclosureSerialNumber, sizeof(out->enclosureSerialNumber), rec, 10);
}

void DmiKXQBladePortMap_Decode(unsigned char *rec, SMBIOS_NIC_PORT_MAP_INFO *out)
{
    copy_header(&out->Header, rec);
    unsigned len = rec_len(rec);
    // Keeps len - 6 below from wrapping round, as len is unsigned; a length of exactly 6 gives no
    // entries.
    if (len <= 5)
        return;
    out->byGbxTableVersion = rec[4];
    // Holds the number of entries the record has room for, which may exceed the four that are
    // copied. Readers of GbxConnectorEntry therefore need their own limit of 4, as
    // DmiKXQBladePortMap_Print has.
    out->byIOBays = static_cast<uint8_t>((len - 6) / sizeof(GBX_CONNECTOR_ENTRY));
    unsigned n = out->byIOBays < 4 ? out->byIOBays : 4;
    // n is bounded on both sides: by the entries that fit in the record and by the four slots of
    // the output.
    memcpy(out->GbxConnectorEntry, rec + 6, n * sizeof(GBX_CONNECTOR_ENTRY));
}

#ifdef TLX_HELPER
void DmiOnboardDevicesEx_Decode(unsigned char *rec, SMBIOS_ONBOARD_DEVICES_EX_INFORMATION *out)
{
    copy_header(&out->Header, rec);
    copy_text(out->byReference, sizeof(out->byReference), rec, 4);
    // One byte holds two values: 0x85 gives device type 5 with the enabled bit set.
    uint8_t type = rec_u8(rec, 5);
    out->byDeviceType = type & 0x7F;
    out->byDevEnabled = type >> 7;
    out->byDevTypeInstance = rec_u8(rec, 6);
    out->wSegment = rec_u16(rec, 7);
    out->byBusNumber = rec_u8(rec, 9);
    // The device number is in the upper five bits and the function in the lower three: 0xFA gives
    // device 31, function 2.
    uint8_t devfn = rec_u8(rec, 10);
    out->byFunctionNumber = devfn & 7;
    out->byDeviceNumber = devfn >> 3;
}

void DmiDeviceCorrelation_Decode(unsigned char *rec, ZRSMBIOS_DEVICE_COR *out)
{
    copy_header(&out->Header, rec);
    // Offsets are read without a test for the short or long form, because the rec_ readers return
    // 0 past the end; map2dev at 32, for one, needs a length of 34.
    out->devHandle = rec_u16(rec, 4);
    out->smbusHandle = rec_u16(rec, 6);
    out->pciVendor = rec_u16(rec, 8);
    out->pciDevice = rec_u16(rec, 10);
    out->pciSubVen = rec_u16(rec, 12);
    out->pciSubDev = rec_u16(rec, 14);
    out->pciClass = rec_u8(rec, 16);
    out->pciSubClass = rec_u8(rec, 17);
    out->parentHandle = rec_u16(rec, 18);
    out->flags = rec_u16(rec, 20);
    out->devType = rec_u8(rec, 22);
    out->devLoc = rec_u8(rec, 23);
    out->devInst = rec_u8(rec, 24);
    out->devSubInst = rec_u8(rec, 25);
    out->bay = rec_u8(rec, 26);
    out->enc = rec_u8(rec, 27);
    copy_text(out->uefiPath, sizeof(out->uefiPath), rec, 28);
    copy_text(out->uefiName, sizeof(out->uefiName), rec, 29);
    copy_text(out->Name, sizeof(out->Name), rec, 30);
    copy_text(out->uefiLoc, sizeof(out->uefiLoc), rec, 31);
    out->map2dev = rec_u16(rec, 32);
}

void DmiFWInventory_Decode(unsigned char *rec, ZRSMBIOS_FW_INV *out)
{
    copy_header(&out->Header, rec);
    // Refers to the handle of a type-203 record, which is how SmbGetFwVer ties firmware to a
    // device.
    out->devHandle = rec_u16(rec, 4);
    out->fwPackageVer = rec_u32(rec, 6);
    copy_text(out->fwPackageVerStr, sizeof(out->fwPackageVerStr), rec, 10);
}
#endif

// The decoded types: record size and decoder.
struct Decoder {
    // One row per decodable type. size is both the allocation unit and the step between elements
    // in getSmbiosRecordsByType, so it must be the size of the struct that decode fills.
    int type;
    size_t size;
    void (*decode)(unsigned char *rec, unsigned char *out);
};

// Gives each typed decoder the one signature the table needs. The cast is made on the data pointer
// inside, so no function is called through a pointer of the wrong type.
template <typename T, void (*F)(unsigned char *, T *)>
void decode_as(unsigned char *rec, unsigned char *out)
{
    F(rec, reinterpret_cast<T *>(out));
}

const Decoder kDecoders[] = {
    {0, sizeof(SMBIOS_BIOS_INFORMATION), decode_as<SMBIOS_BIOS_INFORMATION, DmiBios_Decode>},
    {1, sizeof(SMBIOS_SYSTEM_INFORMATION), decode_as<SMBIOS_SYSTEM_INFORMATION, DmiSystemInfo_Decode>},
    {9, sizeof(SMBIOS_SystemSlot), decode_as<SMBIOS_SystemSlot, DmiSystemSlot_Decode>},
    {195, sizeof(ZRSMBIOS_SERV_SYS_ID), decode_as<ZRSMBIOS_SERV_SYS_ID, DmiKXQServerSystemId_Decode>},
    {204, sizeof(ZRSMBIOS_TVX_RACK_INFO), decode_as<ZRSMBIOS_TVX_RACK_INFO, DmiKXQRackLocation_Decode>},
    {222, sizeof(SMBIOS_NIC_PORT_MAP_INFO), decode_as<SMBIOS_NIC_PORT_MAP_INFO, DmiKXQBladePortMap_Decode>},
#ifdef TLX_HELPER
    {41, sizeof(SMBIOS_ONBOARD_DEVICES_EX_INFORMATION),
     decode_as<SMBIOS_ONBOARD_DEVICES_EX_INFORMATION, DmiOnboardDevicesEx_Decode>},
    {203, sizeof(ZRSMBIOS_DEVICE_COR), decode_as<ZRSMBIOS_DEVICE_COR, DmiDeviceCorrelation_Decode>},
    {240, sizeof(ZRSMBIOS_FW_INV), decode_as<ZRSMBIOS_FW_INV, DmiFWInventory_Decode>},
#endif
};

// NULL for a type without a row, which getSmbiosRecordsByType reports as failure even when the
// table has such records.
const Decoder *decoder_of(int type)
{
    for (const Decoder &d : kDecoders) {
        if (d.type == type)
            return &d;
    }
    return nullptr;
}

// ------------------------------------------------------------ lookups

// Handle of the slot or onboard-device record of the PCI device, 0 when
// neither exists.
uint16_t device_handle(int bus, int device, int function)
{
    // The slot record is matched by bus alone, so it takes precedence for any device and function
    // on that bus; the onboard records are searched by the full address only when no slot has the
    // bus.
    unsigned char *rec = SmbGetPCIslot_rec(bus);
    if (rec == nullptr)
        rec = SmbGetPCIemb_rec(bus, device, function);
    return rec != nullptr ? rec_handle(rec) : 0;
}

uint16_t cor_dev_handle(const unsigned char *cor)
{
    return rec_u16(cor, offsetof(ZRSMBIOS_DEVICE_COR_FIELDS, devHandle));
}

// First type-203 record of the device, or NULL.
unsigned char *device_cor(int bus, int device, int function)
{
    // Goes in two steps: the PCI address leads to the handle of a slot or onboard record, and that
    // handle is then compared with the one stored in each type-203 record.
    uint16_t handle = device_handle(bus, device, function);
    if (handle == 0)
        return nullptr;
    for (unsigned char *rec = next_of_type(203, nullptr); rec != nullptr; rec = next_of_type(203, rec)) {
        if (cor_dev_handle(rec) == handle)
            return rec;
    }
    return nullptr;
}

}  // namespace

// ------------------------------------------------------------- interfaces

namespace {

// Takes the image of got bytes read into smbiosBuffer: the first "_SM_"
// entry point gives the structure table, cut to what was read.
int take_image(ssize_t got)
{
    // The entry point's fields must lie in what was read.
    const size_t need = offsetof(SMBIOSEntryPoint, wSTLength) + sizeof(uint16_t);
    // Looks for the anchor at every fourth byte and stops where the fields needed would no longer
    // fit. A failed or empty read skips the loop and ends in the cleanup below.
    for (ssize_t at = 0; got > 0 && static_cast<size_t>(at) + need <= static_cast<size_t>(got); at += 4) {
        unsigned char *ep = smbiosBuffer + at;
        if (memcmp(ep, kAnchor, 4) != 0)
            continue;
        // The table is taken to begin right after the entry point in the image; the address field
        // inside the entry point is not used.
        size_t start = static_cast<size_t>(at) + ep[offsetof(SMBIOSEntryPoint, byEPSLength)];
        // The table length as the entry point states it, little-endian.
        size_t length = static_cast<size_t>(ep[22] | ep[23] << 8);
        // With the entry point at 0, its length 31, a stated table length of 1000 and 500 bytes
        // read, 469 bytes remain and the table is cut to 469.
        size_t avail = start < static_cast<size_t>(got) ? static_cast<size_t>(got) - start : 0;
        // A start beyond the data is pulled back to its end, which gives an empty table rather
        // than a pointer outside the buffer.
        psmbiosTable = smbiosBuffer + (start < static_cast<size_t>(got) ? start : static_cast<size_t>(got));
        smbiosTableLength = static_cast<int>(length < avail ? length : avail);
        // In a sanitizer build every byte outside the table is off limits.
        ASAN_POISON_MEMORY_REGION(smbiosBuffer, static_cast<size_t>(psmbiosTable - smbiosBuffer));
        ASAN_POISON_MEMORY_REGION(psmbiosTable + smbiosTableLength,
                                  SMBIOS_BUFFER_SIZE - static_cast<size_t>(psmbiosTable - smbiosBuffer) -
                                      static_cast<size_t>(smbiosTableLength));
        pthread_mutex_init(&smbiosMutex, nullptr);
        smbiosInitialized = 1;
        return 0;
    }
    // Without an anchor the state goes back to what it was before init, so a later init can try
    // again.
    free(smbiosBuffer);
    smbiosBuffer = nullptr;
    psmbiosTable = nullptr;
    smbiosTableLength = 0;
    return -1;
}

}  // namespace

int smbios_init_from(const char *path)
{
    // Once a table is loaded, a further call succeeds without looking at path; SmBiosDeinit must
    // come first to load another one.
    if (smbiosInitialized)
        return 0;
    int fd = open(path, O_RDONLY | O_SYNC);
    if (fd < 0)
        return -1;
    smbiosBuffer = static_cast<unsigned char *>(malloc(SMBIOS_BUFFER_SIZE));
    if (smbiosBuffer == nullptr) {
        close(fd);
        return -1;
    }
    ssize_t got = read(fd, smbiosBuffer, SMBIOS_BUFFER_SIZE);
    close(fd);
    // A failed read passes -1 on, and take_image then frees the buffer; after a short read the
    // table is cut to what arrived.
    return take_image(got);
}

int smbios_init_from_buffer(const void *image, size_t size)
{
    if (smbiosInitialized)
        return 0;
    smbiosBuffer = static_cast<unsigned char *>(malloc(SMBIOS_BUFFER_SIZE));
    if (smbiosBuffer == nullptr)
        return -1;
    // The image is copied, so the caller keeps its own memory; anything past SMBIOS_BUFFER_SIZE is
    // dropped.
    size_t n = size < SMBIOS_BUFFER_SIZE ? size : SMBIOS_BUFFER_SIZE;
    // Allows a null image with size 0, for which memcpy must not be called.
    if (n > 0)
        memcpy(smbiosBuffer, image, n);
    return take_image(static_cast<ssize_t>(n));
}

#ifdef TLX_HELPER
int SmBiosInit(int smbiosOnly)
{
    if (smbiosInitialized)
        return 0;
    int rc = smbios_init_from(SMBIOS_DEVICE_PATH);
    // The firmware table is fetched only by the call that does the loading, and only when
    // smbiosOnly is 0.
    if (rc == 0 && smbiosOnly == 0)
        getFwTable();
    return rc;
}
#else
int SmBiosInit(void)
{
    return smbios_init_from(SMBIOS_DEVICE_PATH);
}
#endif

void SmBiosDeinit(void)
{
    if (!smbiosInitialized)
        return;
#ifdef TLX_HELPER
    freeFwTable();
#endif
    // The poisoning has to be lifted over the whole buffer before the memory goes back to the
    // allocator.
    ASAN_UNPOISON_MEMORY_REGION(smbiosBuffer, SMBIOS_BUFFER_SIZE);
    free(smbiosBuffer);
    // From here on, record and string pointers handed out earlier are dangling; decoded arrays and
    // the copies from SmbGetPciLocation stay valid.
    smbiosBuffer = nullptr;
    psmbiosTable = nullptr;
    smbiosTableLength = 0;
    smbiosInitialized = 0;
    pthread_mutex_destroy(&smbiosMutex);
}

// Returns 0 with a new array of *pRecCount decoded structs, which the caller releases with free().
// Without such records, a decoder or memory it returns -1, with *pRecord NULL and the count 0.
int getSmbiosRecordsByType(int recType, unsigned char **pRecord, int *pRecCount)
{
    if (pRecord == nullptr)
        return -1;
    *pRecord = nullptr;
    if (pRecCount != nullptr)
        *pRecCount = 0;
    if (!smbiosInitialized)
        return -1;

    // Held over both passes, and so also over the changes that _toString makes to the table while
    // decoding.
    pthread_mutex_lock(&smbiosMutex);
    int count = 0;
    // Counts first so that one allocation holds all records. The second pass must select by the
    // same test, or it would write past the array.
    for (unsigned char *rec = first_record(); rec != nullptr; rec = next_record(rec)) {
        if (rec[0] == recType)
            ++count;
    }
    const Decoder *decoder = decoder_of(recType);
    unsigned char *array = nullptr;
    // Zeroed memory is part of the contract with the decoders, which leave out fields that a short
    // record does not have.
    if (count > 0 && decoder != nullptr)
        array = static_cast<unsigned char *>(calloc(static_cast<size_t>(count), decoder->size));
    if (array == nullptr) {
        pthread_mutex_unlock(&smbiosMutex);
        return -1;
    }
    unsigned char *out = array;
    for (unsigned char *rec = first_record(); rec != nullptr; rec = next_record(rec)) {
        if (rec[0] != recType)
            continue;
        decoder->decode(rec, out);
        out += decoder->size;
    }
    pthread_mutex_unlock(&smbiosMutex);

    *pRecord = array;
    if (pRecCount != nullptr)
        *pRecCount = count;
    return 0;
}

// Steps a cursor through the table: start with *ppRecord NULL and call until 0 comes back. At the
// end the cursor keeps pointing to the last record.
int SmbGetRecord(unsigned char **ppRecord)
{
    if (!smbiosInitialized || ppRecord == nullptr)
        return 0;
    // A pointer that is not a valid record inside the table ends the walk instead of being
    // followed.
    unsigned char *rec = *ppRecord == nullptr ? first_record()
                         : record_ok(*ppRecord) ? next_record(*ppRecord)
                                                : nullptr;
    if (rec == nullptr)
        return 0;
    *ppRecord = rec;
    return 1;
}

// wCopy counts from 0, so 1 asks for the second record of the type. *ppRecord is written only on
// success.
int SmbGetRecordByType(uint8_t byType, uint16_t wCopy, unsigned char **ppRecord)
{
    unsigned char *rec = nullptr;
    unsigned seen = 0;
    while (SmbGetRecord(&rec)) {
        if (rec[0] != byType)
            continue;
        if (seen++ == wCopy) {
            *ppRecord = rec;
            return 1;
        }
    }
    return 0;
}

char *SmbGetStringByNumber(unsigned char *pRecord, uint8_t wString)
{
    // The record comes from the caller, so it is checked before its length byte is used to find
    // the strings.
    if (!smbiosInitialized || !record_ok(pRecord))
        return kEmpty;
    char *s = string_of(pRecord, wString);
    // Points into the table, or to a shared static when there is no such string; in neither case
    // may the caller free it.
    return s != nullptr ? s : kEmpty;
}

unsigned char *SmbGetPCIslot_rec(int bus)
{
    for (unsigned char *rec = next_of_type(9, nullptr); rec != nullptr; rec = next_of_type(9, rec)) {
        // Only a record long enough to hold the bus and device bytes counts.
        if (rec_len(rec) >= sizeof(SMBIOS_SYSTEM_SLOTS) &&
            rec[offsetof(SMBIOS_SYSTEM_SLOTS, byBusNumber)] == bus)
            return rec;
    }
    return nullptr;
}

// Compares the full address, unlike the slot lookup, and passes over records too short to contain
// one.
unsigned char *SmbGetPCIemb_rec(int bus, int dev, int func)
{
    for (unsigned char *rec = next_of_type(41, nullptr); rec != nullptr; rec = next_of_type(41, rec)) {
        if (rec_len(rec) < sizeof(SMBIOS_ONBOARD_DEVICES_EX_LAYOUT))
            continue;
        uint8_t devfn = rec[offsetof(SMBIOS_ONBOARD_DEVICES_EX_LAYOUT, byDevFunc)];
        if (rec[offsetof(SMBIOS_ONBOARD_DEVICES_EX_LAYOUT, byBusNumber)] == bus &&
            (devfn >> 3) == dev && (devfn & 7) == func)
            return rec;
    }
    return nullptr;
}

char *SmbGetPciLocation(int bus, int device, int function)
{
    unsigned char *cor = device_cor(bus, device, function);
    if (cor == nullptr)
        return nullptr;
    // This result is a heap copy that the caller must free, whereas the other SmbGet string
    // functions return pointers not to be freed.
    return strdup(SmbGetStringByNumber(cor, rec_u8(cor, offsetof(ZRSMBIOS_DEVICE_COR_FIELDS, uefiLocIdx))));
}

char *SmbGetPartNumber(int bus, int device, int function)
{
    uint16_t handle = device_handle(bus, device, function);
    if (handle == 0)
        return nullptr;
    for (unsigned char *rec = next_of_type(203, nullptr); rec != nullptr; rec = next_of_type(203, rec)) {
        // Only the long form carries a part number; a short one ends the walk.
        if (rec_len(rec) < kCorLongMin)
            return nullptr;
        if (cor_dev_handle(rec) == handle)
            return SmbGetStringByNumber(rec, rec_u8(rec, offsetof(ZRSMBIOS_DEVICE_COR2, partNumIdx)));
    }
    return nullptr;
}

char *SmbGetPciName(int bus, int device, int function)
{
    unsigned char *cor = device_cor(bus, device, function);
    if (cor == nullptr)
        return nullptr;
    // NULL means that no type-203 record belongs to the device; a record without a name string
    // gives an empty text instead.
    return SmbGetStringByNumber(cor, rec_u8(cor, offsetof(ZRSMBIOS_DEVICE_COR_FIELDS, NameIdx)));
}

char *SmbGetFwVer(int bus, int device, int function)
{
    uint16_t handle = device_handle(bus, device, function);
    if (handle == 0)
        return nullptr;
    // Follows two links: the device's handle finds a type-203 record, and that record's own handle
    // finds the type-240 record. It does not stop at the first type-203 record, since a later one
    // for the same device may be the one with firmware.
    for (unsigned char *cor = next_of_type(203, nullptr); cor != nullptr; cor = next_of_type(203, cor)) {
        if (cor_dev_handle(cor) != handle)
            continue;
        for (unsigned char *fw = next_of_type(240, nullptr); fw != nullptr; fw = next_of_type(240, fw)) {
            if (rec_u16(fw, offsetof(ZRSMBIOS_FW_INV_LAYOUT, devHandle)) == rec_handle(cor))
                return SmbGetStringByNumber(fw, rec_u8(fw, offsetof(ZRSMBIOS_FW_INV_LAYOUT, fwVerIdx)));
        }
    }
    return nullptr;
}

char *SmbGetHdModel(char *SerialNo)
{
    // An empty serial number has to be refused, because a comparison over zero characters would
    // match the first disk.
    if (SerialNo == nullptr || SerialNo[0] == '\0')
        return nullptr;
    // The comparison covers the caller's length, so SerialNo may be just the beginning of the
    // recorded serial: "AB12" finds a disk recorded as "AB1234".
    size_t want = strlen(SerialNo);
    for (unsigned char *rec = next_of_type(242, nullptr); rec != nullptr; rec = next_of_type(242, rec)) {
        if (rec_len(rec) <= kHdModelMinExcl)
            return nullptr;
        char serial[64];
        snprintf(serial, sizeof(serial), "%s",
                 SmbGetStringByNumber(rec, rec[offsetof(ZRSMBIOS_HD2_INV, hdd_serial_str)]));
        // Works on the local copy, so the serial in the table keeps its text.
        cleanStr1(serial, sizeof(serial));
        if (serial[0] != '\0' && strncmp(serial, SerialNo, want) == 0)
            return SmbGetStringByNumber(rec, rec[offsetof(ZRSMBIOS_HD2_INV, hdd_model_str)]);
    }
    return nullptr;
}

char *SmbGetHdLoc(char *SerialNo)
{
    if (SerialNo == nullptr || SerialNo[0] == '\0')
        return nullptr;
    for (unsigned char *rec = next_of_type(242, nullptr); rec != nullptr; rec = next_of_type(242, rec)) {
        if (rec_len(rec) != sizeof(ZRSMBIOS_HD2_INV))
            return nullptr;
        const char *serial = SmbGetStringByNumber(rec, rec[offsetof(ZRSMBIOS_HD2_INV, hdd_serial_str)]);
        size_t n = strlen(serial);
        // The prefix runs the other way than in SmbGetHdModel: the recorded serial must begin
        // SerialNo, so a recorded "AB12" matches "AB1234". n > 0 keeps a disk without a serial
        // from matching everything.
        if (n > 0 && strncmp(SerialNo, serial, n) == 0)
            return SmbGetStringByNumber(rec, rec[offsetof(ZRSMBIOS_HD2_INV, hdd_location_str)]);
    }
    return nullptr;
}

// ------------------------------------------------------------ debug dumps

void DmiBios_Print(PSMBIOS_BIOS_INFORMATION pRec, int count)
{
    // The dump functions take an array and count as getSmbiosRecordsByType returns them, and print
    // nothing for a null array.
    for (int i = 0; pRec != nullptr && i < count; ++i) {
        const SMBIOS_BIOS_INFORMATION &r = pRec[i];
        printf("BIOS Information (handle 0x%04x)\n", r.Header.wHandle);
        printf("  Vendor: %s\n  Version: %s\n  Release Date: %s\n", r.vendor, r.version,
               r.releaseDate);
        printf("  Address: 0x%04x\n  ROM Size: %u KB\n", r.address, r.romSize);
        printf("  Characteristics:");
        for (unsigned char c : r.characteristics)
            printf(" %02x", c);
        printf("\n  Extension: %02x %02x\n", r.extCharacteristics1, r.extCharacteristics2);
    }
}

void DmiSystemInfo_print(PSMBIOS_SYSTEM_INFORMATION pRec, int count)
{
    for (int i = 0; pRec != nullptr && i < count; ++i) {
        const SMBIOS_SYSTEM_INFORMATION &r = pRec[i];
        printf("System Information (handle 0x%04x)\n", r.Header.wHandle);
        printf("  Manufacturer: %s\n  Product Name: %s\n  Version: %s\n  Serial Number: %s\n",
               r.manufacturer, r.productName, r.version, r.serialNumber);
        printf("  UUID: %s\n  Wake-up Type: %u\n  SKU Number: %s\n  Family: %s\n", r.systemUUID,
               r.wakeupType, r.skuNumber, r.family);
    }
}

void DmiSystemSlot_Print(PSMBIOS_SystemSlot pRec, int count)
{
    for (int i = 0; pRec != nullptr && i < count; ++i) {
        const SMBIOS_SystemSlot &r = pRec[i];
        printf("System Slot (handle 0x%04x)\n", r.Header.wHandle);
        printf("  Designation: %s\n  Type: %u\n  Data Bus Width: %u\n  Current Usage: %u\n",
               r.slotDesignation, r.slotType, r.dataBusWidth, r.currentUsage);
        printf("  Length: %u\n  ID: %u\n  Characteristics: %02x %02x\n", r.slotLength, r.slotID,
               r.characteristics1, r.characteristics2);
        // Prints the usual segment:bus:device.function form: bus 5 with a devFuncNum of 0x1A comes
        // out as 0000:05:03.2.
        printf("  Bus Address: %04x:%02x:%02x.%x\n", r.segmentGroupNum, r.busNum, r.devFuncNum >> 3,
               r.devFuncNum & 7);
    }
}

void DmiKXQServerSystemId_Print(PZRSMBIOS_SERV_SYS_ID pRec, int count)
{
    for (int i = 0; pRec != nullptr && i < count; ++i)
        printf("Server System ID (handle 0x%04x): %s\n", pRec[i].Header.wHandle,
               reinterpret_cast<const char *>(pRec[i].serverSystemIdStr));
}

void DmiKXQRackLocation_Print(PZRSMBIOS_TVX_RACK_INFO pRec, int count)
{
    for (int i = 0; pRec != nullptr && i < count; ++i) {
        const ZRSMBIOS_TVX_RACK_INFO &r = pRec[i];
        printf("Rack Location (handle 0x%04x)\n", r.Header.wHandle);
        printf("  Rack: %s\n  Enclosure: %s\n  Model: %s\n  Serial Number: %s\n", r.rackName,
               r.enclosureName, r.enclosureModel, r.enclosureSerialNumber);
        printf("  Bay: %u of %u (%u used)\n", r.enclosureBayNumber, r.totalEnclosureBays,
               r.usedEnclosureBays);
    }
}

void DmiKXQBladePortMap_Print(PSMBIOS_NIC_PORT_MAP_INFO pRec, int count)
{
    for (int i = 0; pRec != nullptr && i < count; ++i) {
        const SMBIOS_NIC_PORT_MAP_INFO &r = pRec[i];
        printf("Blade Port Map (handle 0x%04x): version %u, %u I/O bays\n", r.Header.wHandle,
               r.byGbxTableVersion, r.byIOBays);
        // byIOBays may be larger than the four entries stored, hence the second limit.
        for (int b = 0; b < r.byIOBays && b < 4; ++b) {
            for (int p = 0; p < 8; ++p) {
                const NIC_PORT_MAP &m = r.GbxConnectorEntry[b].PortMap[p];
                // Bays and ports are numbered from 1 in the output but from 0 in the arrays.
                printf("  Bay %d Port %d: connection %u, mezz port %u, offset %u, %s\n", b + 1,
                       p + 1, m.connection, m.mezzPortNumber, m.portOffsetFromSVBBay,
                       m.bayWidth ? "double wide" : "single wide");
            }
        }
    }
}
