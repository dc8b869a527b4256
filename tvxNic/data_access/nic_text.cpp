/*
 * Turns short texts into values: fields of a line, bounded numbers, PCI, IPv4 and MAC addresses;
 * it also keeps a sorted index from names to positions. The address parsers are built on hex_part
 * and number_at, which enforce the range of each part, and they collect into locals, so a refused
 * text leaves the output untouched. The index has a fixed order of use: reserve, add, sort, find,
 * free. There is no shared state; each index belongs to its caller.
 */
#include "tvxNic/data_access/nic_text.h"

#include <ctype.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "common/textin.h"

namespace {

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// An unsigned number at text within [0, max], ending where *end says.
bool number_at(const char *text, int base, uint32_t max, uint32_t *value, const char **end)
{
    // The parser's wide result is bounded by max, itself 32 bits, so the cast below loses nothing.
    unsigned long long v;
    if (!tlx_parse_uint(text, base, max, &v, end))
        return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

// "0755" gives 493. Trailing white space is accepted, but any other leftover is not, so "08" fails
// at the 8.
bool octal(const char *text, uint32_t max, uint32_t *value)
{
    const char *p = text;
    while (is_blank(*p))
        ++p;
    uint64_t v = 0;
    const char *start = p;
    for (; *p >= '0' && *p <= '7'; ++p) {
        v = v * 8 + static_cast<uint64_t>(*p - '0');
        // Checking after each digit keeps v at or below a 32-bit max before the next
        // multiplication, so the 64-bit value cannot overflow however long the text is.
        if (v > max)
            return false;
    }
    while (is_space(*p))
        ++p;
    if (p == start || *p != '\0')
        return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

// A hexadecimal part followed by the byte sep ('\0': the end of the text).
bool hex_part(const char **p, uint32_t max, char sep, uint32_t *out)
{
    const char *end;
    // Testing the first character here refuses an empty part, a sign or a leading blank before the
    // number parser sees it.
    if (!isxdigit(static_cast<unsigned char>(**p)) || !number_at(*p, 16, max, out, sep == '\0' ? nullptr : &end))
        return false;
    if (sep != '\0') {
        if (*end != sep)
            return false;
        *p = end + 1;
    }
    return true;
}

int compare_entries(const void *a, const void *b)
{
    const NicNameEntry *x = static_cast<const NicNameEntry *>(a);
    const NicNameEntry *y = static_cast<const NicNameEntry *>(b);
    int c = strcmp(x->name, y->name);
    if (c != 0)
        return c;
    // qsort does not keep the order of equal elements, so equal names are ordered by position.
    return x->pos < y->pos ? -1 : x->pos > y->pos ? 1 : 0;
}

// The first entry whose name sorts after name (past: true) or not before it.
int bound(const NicNameIndex *ix, const char *name, bool past)
{
    // Binary search over the half-open range [lo, hi). For the names a, b, b, c and the name b it
    // returns 1 with past false and 3 with past true. An empty index returns 0.
    int lo = 0, hi = ix->count;
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        int c = strcmp(ix->entries[mid].name, name);
        if (c < 0 || (past && c == 0))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

}  // namespace

// Fields count from 1 and are split at runs of white space: field 2 of "eth0  up 1500" is "up". A
// missing field returns false with out empty, while one too long for out is cut and still returns
// true.
bool nic_field(const char *line, int n, char *out, size_t size)
{
    if (size == 0)
        return false;
    out[0] = '\0';
    const char *p = line;
    for (int k = 1;; ++k) {
        while (*p != '\0' && is_space(*p))
            ++p;
        if (*p == '\0')
            return false;
        const char *start = p;
        while (*p != '\0' && !is_space(*p))
            ++p;
        if (k == n) {
            size_t len = static_cast<size_t>(p - start);
            if (len > size - 1)
                len = size - 1;
            memcpy(out, start, len);
            out[len] = '\0';
            return true;
        }
    }
}

bool nic_parse_number(const char *text, int base, uint32_t max, uint32_t *value)
{
    if (text == nullptr)
        return false;
    const char *p = text;
    while (is_blank(*p))
        ++p;
    // Base 0 follows the C prefixes: "0x1F" is 31, "017" is 15 and "17" is 17. A lone "0" takes
    // the decimal path, and "09" goes to octal, which refuses it.
    if (base == 0) {
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
            base = 16;
        else if (p[0] == '0' && p[1] >= '0' && p[1] <= '9')
            return octal(p, max, value);
        else
            base = 10;
    }
    return number_at(p, base, max, value, nullptr);
}

bool nic_parse_pci_address(const char *text, bool domainOptional, NicPciAddress *out)
{
    if (text == nullptr)
        return false;
    // The number of colons tells whether a domain leads the text, two with it and one without,
    // before any part is parsed.
    int colons = 0;
    for (const char *c = text; *c != '\0'; ++c)
        colons += *c == ':';
    if (colons != 2 && !(colons == 1 && domainOptional))
        return false;
    NicPciAddress a = {0, 0, 0, 0};
    const char *p = text;
    if (colons == 2 && !hex_part(&p, UINT32_MAX, ':', &a.domain))
        return false;
    // The limits are the widths PCI gives each part: 8 bits of bus, 5 of device, 3 of function.
    if (!hex_part(&p, 0xFF, ':', &a.bus) || !hex_part(&p, 0x1F, '.', &a.device) || !hex_part(&p, 7, '\0', &a.function))
        return false;
    *out = a;
    return true;
}

bool nic_parse_dotted_quad(const char *text, uint32_t *out)
{
    if (text == nullptr)
        return false;
    unsigned char bytes[4];
    const char *p = text;
    for (int k = 0; k < 4; ++k) {
        uint32_t v;
        const char *end;
        if (*p < '0' || *p > '9' || !number_at(p, 10, 255, &v, &end))
            return false;
        if (k < 3 ? *end != '.' : *end != '\0')
            return false;
        bytes[k] = static_cast<unsigned char>(v);
        p = end + 1;
    }
    memcpy(out, bytes, sizeof(bytes));
    return true;
}

bool nic_parse_mac(const char *text, uint8_t out[6])
{
    if (text == nullptr)
        return false;
    uint8_t bytes[6];
    const char *p = text;
    for (int k = 0; k < 6; ++k) {
        uint32_t v;
        // One-digit parts are accepted, and the sixth must end the text, so a seventh part is
        // refused.
        if (!hex_part(&p, 0xFF, k < 5 ? ':' : '\0', &v))
            return false;
        bytes[k] = static_cast<uint8_t>(v);
    }
    memcpy(out, bytes, sizeof(bytes));
    return true;
}

// Frees what the index held, so it must have been initialised before the first call. A room below
// 1 succeeds with an empty index, in which nothing is found.
bool nic_index_reserve(NicNameIndex *ix, int room)
{
    nic_index_free(ix);
    if (room < 1)
        return true;
    ix->entries = static_cast<NicNameEntry *>(calloc(static_cast<size_t>(room), sizeof(NicNameEntry)));
    if (ix->entries == nullptr)
        return false;
    ix->room = room;
    return true;
}

// Stores the pointer, not the text: the name must stay in place and unchanged while the index is
// used. An entry beyond the reserved room is dropped without notice.
void nic_index_add(NicNameIndex *ix, const char *name, int pos)
{
    if (ix->count < ix->room)
        ix->entries[ix->count++] = {name, pos};
}

// Must run after the last add and before the first find, whose binary search needs the order.
void nic_index_sort(NicNameIndex *ix)
{
    if (ix->count > 1)
        qsort(ix->entries, static_cast<size_t>(ix->count), sizeof(NicNameEntry), compare_entries);
}

// Matches are the entries from *first up to but not including *end, so duplicates come as one run
// in position order. Without a match both hold the place where the name would go.
bool nic_index_find(const NicNameIndex *ix, const char *name, int *first, int *end)
{
    *first = bound(ix, name, false);
    *end = bound(ix, name, true);
    return *end > *first;
}

void nic_index_free(NicNameIndex *ix)
{
    free(ix->entries);
    *ix = NIC_NAME_INDEX_INIT;
}
