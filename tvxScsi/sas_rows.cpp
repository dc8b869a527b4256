/*
 * Turns the host's adapter and path lists into values the SAS loads can match, and serves the rows
 * of both SAS tables: lookup by index, text columns and the drive trap. An adapter line yields a
 * PCI address and a uid, and a path line yields the adapter name to compare with a controller's
 * identifier, then its target and device. The parsers keep no state between calls. The lock
 * functions wrap the one shared object, sasMutex, and leave it to the caller to check the result
 * and pair the calls.
 */
#include "tvxScsi/sas_rows.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "common/collector.h"
#include "common/textin.h"
#include "common/textlabel.h"
#include "common/util.h"
#include "tlxd/trap.h"

int SASdone_wait(void)
{
    struct stat st;
    // Any failure of stat gives 1, not just a missing file.
    return stat(SASdone, &st) == 0 ? 0 : 1;
}

int lock_sas_mutex(void)
{
    return pthread_mutex_lock(&sasMutex);
}

void unlock_sas_mutex(void)
{
    pthread_mutex_unlock(&sasMutex);
}

long sas_placement(const char *location)
{
    const char *port = strstr(location, "Port");
    // Five characters must be present, the word and one separator of any kind, so that port + 5
    // stays within the string.
    if (port == nullptr || strnlen(port, 5) < 5)
        return 1;
    int number = 0;
    const char *end = nullptr;
    if (!tlx_parse_i32(port + 5, INT_MIN, INT_MAX, &number, &end) || *end == '\0')
        return 1;
    // The letter right after the number decides: "Port 1I" parses 1, stops at 'I' and gives 2,
    // while "Port 2E:1" stops at 'E' and gives 3.
    return *end == 'I' ? 2 : *end == 'E' ? 3 : 1;
}

namespace {

const size_t kLineSize = 1024;

// A number of the address within max; in hexadecimal at most width digits.
bool address_part(const char *text, bool hex, int width, unsigned max, unsigned *value, const char **end)
{
    const char *digits = text + strspn(text, " \t");
    unsigned long long v = 0;
    if (!tlx_parse_uint(digits, hex ? 16 : 10, max, &v, end))
        return false;
    // The width counts leading zeros too, so "003" is refused as a two-digit bus although its
    // value fits. Blanks before the number are not counted.
    if (hex && *end - digits > width)
        return false;
    *value = static_cast<unsigned>(v);
    return true;
}

bool read_address(const char *text, bool hex, sas_adapter *a)
{
    const char *end = nullptr;
    // Each part starts one past the separator where the last one ended: "03:00.1" in hexadecimal
    // gives bus 3, device 0, function 1. Text after the function is not looked at. A failure
    // midway leaves the earlier fields written, so the caller must drop the adapter.
    return address_part(text, hex, 2, 0xFF, &a->bus, &end) && *end == ':' &&
           address_part(end + 1, hex, 2, 0x1F, &a->device, &end) && *end == '.' &&
           address_part(end + 1, hex, 1, 0x7, &a->function, &end);
}

}  // namespace

std::vector<sas_adapter> sas_read_adapters(FILE *f, int release_class)
{
    std::vector<sas_adapter> out;
    for (const std::string &line : tlx_text_lines(f, "SAS adapter list", kLineSize)) {
        const char *colon = strchr(line.c_str(), ':');
        const char *uid = strstr(line.c_str(), "sas.");
        // The numbers start unset. The adapter is kept only after read_address has filled all
        // three.
        sas_adapter a;
        // Release 6.x writes the address in hexadecimal.
        if (strchr(line.c_str(), '(') == nullptr || colon == nullptr || uid == nullptr ||
            !read_address(colon + 1, release_class == 4, &a))
            continue;
        a.uid.assign(uid, strcspn(uid, " \t"));
        out.push_back(a);
    }
    return out;
}

std::vector<std::string> sas_read_path_list(FILE *f)
{
    return tlx_text_lines(f, "SAS path list", kLineSize);
}

std::string sas_path_adapter(const char *line)
{
    const char *sas = strstr(line, "sas.");
    // "sas.51-sas.52-naa.6" gives "sas.51".
    return sas != nullptr ? std::string(sas, strcspn(sas, "- \t")) : std::string();
}

bool sas_path_names(const char *line, std::string *target, std::string *device)
{
    const char *d1 = strchr(line, '-');
    const char *d2 = d1 != nullptr ? strchr(d1 + 1, '-') : nullptr;
    if (d2 == nullptr)
        return false;
    char text[256] = "";
    // A middle part of four characters or fewer leaves the target empty. Without this test the
    // length would wrap round to a huge size_t.
    if (d2 > d1 + 5)
        tlx_copy_text(text, 128, d1 + 5, static_cast<size_t>(d2 - d1 - 5));
    *target = text;
    // In "sas.51-sas.52-naa.6:x" the target is "52" and the device "naa.6". The buffer is reused
    // here, which works because the target has already been copied out.
    const char *start = d2 + 1;
    const char *colon = strchr(start, ':');
    size_t len = colon != nullptr ? static_cast<size_t>(colon - start) : strcspn(start, " \t\r\n");
    tlx_copy_text(text, sizeof(text), start, len);
    *device = text;
    return true;
}

tvxSasHbaTable_entry *sas_hba_row(netsnmp_container *container, oid index)
{
    // The key borrows the address of the parameter, so it serves for this lookup alone. The row
    // found still belongs to the container; null means there is none.
    netsnmp_index key;
    key.len = 1;
    key.oids = &index;
    return static_cast<tvxSasHbaTable_entry *>(CONTAINER_FIND(container, &key));
}

tvxSasPhyDrvTable_entry *sas_drive_row(netsnmp_container *container, oid hba, oid drive)
{
    // Controller first, then drive, the order in which tvxSasPhyDrvTable_createEntry stores them.
    oid ids[2] = {hba, drive};
    netsnmp_index key;
    key.len = 2;
    key.oids = ids;
    return static_cast<tvxSasPhyDrvTable_entry *>(CONTAINER_FIND(container, &key));
}

void sas_set_text(char *dst, size_t dstsize, size_t *len, const char *src, size_t srcsize)
{
    // The length is measured on the copy, so it stays right when the source was cut to fit.
    tlx_copy_text(dst, dstsize, src, srcsize);
    *len = strlen(dst);
}

void sas_send_drive_trap(int trap, const char *hba_location, size_t hba_location_len,
                         const tvxSasPhyDrvTable_entry *row)
{
    // Both names are a table's root, the entry number 1, a column and the row's index. The
    // location is column 2 of the controller table.
    oid location[] = {TLX_TOLVEX_OID, 5, 5, 1, 1, 1, 2, row->index_oids[0]};
    oid column[] = {TLX_TOLVEX_OID, 5, 5, 2, 1, 1, 0, row->index_oids[0], row->index_oids[1]};
    // Counted from the end: the drive is last, the controller before it, and the column third from
    // last, whatever the length of the root.
    const size_t col = OID_LENGTH(column) - 3;
    // The index parts are of type oid, so they are copied into longs, the size an ASN_INTEGER
    // value is given here.
    long hba = static_cast<long>(row->index_oids[0]);
    long drive = static_cast<long>(row->index_oids[1]);

    netsnmp_variable_list *vars = nullptr;
    snmp_varlist_add_variable(&vars, location, OID_LENGTH(location), ASN_OCTET_STR, hba_location, hba_location_len);
    struct Binding {
        oid column;
        u_char type;
        const void *value;
        size_t len;
    } bindings[] = {
        {3, ASN_OCTET_STR, row->tvxSasPhyDrvLocationString, row->tvxSasPhyDrvLocationString_len},
        {1, ASN_INTEGER, &hba, sizeof(hba)},
        {2, ASN_INTEGER, &drive, sizeof(drive)},
        {5, ASN_INTEGER, &row->tvxSasPhyDrvStatus, sizeof(long)},
        {16, ASN_INTEGER, &row->tvxSasPhyDrvType, sizeof(long)},
        {4, ASN_OCTET_STR, row->tvxSasPhyDrvModel, row->tvxSasPhyDrvModel_len},
        {7, ASN_OCTET_STR, row->tvxSasPhyDrvFWRev, row->tvxSasPhyDrvFWRev_len},
        {10, ASN_OCTET_STR, row->tvxSasPhyDrvSerialNumber, row->tvxSasPhyDrvSerialNumber_len},
        {17, ASN_OCTET_STR, row->tvxSasPhyDrvSasAddress, row->tvxSasPhyDrvSasAddress_len},
    };
    // The library copies name and value on each call, so one column array can serve all nine
    // bindings and the locals may go out of scope. The variables keep the order of the list, after
    // the location.
    for (const Binding &b : bindings) {
        column[col] = b.column;
        snmp_varlist_add_variable(&vars, column, OID_LENGTH(column), b.type, b.value, b.len);
    }
    tlx_send_trap(trap, static_cast<int>(row->tvxSasPhyDrvCondition), vars);
}
