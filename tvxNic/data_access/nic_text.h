// Pieces shared by the network readers: whitespace fields of the host's
// listings, numbers with their range, PCI, IPv4 and MAC address texts, and
// an index of records by name, so that a lookup per line or per adapter
// costs log n rather than a walk of every record.
#ifndef TLX_TVXNIC_NIC_TEXT_H
#define TLX_TVXNIC_NIC_TEXT_H

#include <stddef.h>
#include <stdint.h>

// Field n (from 1) of a line split at whitespace into out, cut to fit;
// false (out empty) when the line has fewer fields.
bool nic_field(const char *line, int n, char *out, size_t size);

// A whole text that is one unsigned number within [0, max]: base 10, 16
// (an "0x" prefix allowed), or 0 to read it as C does (0x hexadecimal, a
// leading 0 octal, else decimal). Blanks may surround it. false, *value
// untouched, for anything else: the caller says what an unknown value is.
bool nic_parse_number(const char *text, int base, uint32_t max, uint32_t *value);

// "domain:bus:device.function" in hexadecimal, or "bus:device.function"
// when the domain may be left out; bus up to 0xff, device up to 0x1f,
// function up to 7. false, outputs untouched, when the text is not such an
// address.
typedef struct _NicPciAddress {
    uint32_t domain, bus, device, function;
} NicPciAddress;
bool nic_parse_pci_address(const char *text, bool domainOptional, NicPciAddress *out);

// Four dot-separated decimal numbers up to 255 into 4 bytes, the first in
// the lowest-addressed byte; *out untouched when the text is not one.
bool nic_parse_dotted_quad(const char *text, uint32_t *out);

// Six colon-separated hexadecimal bytes; *out untouched when the text is
// not a MAC address.
bool nic_parse_mac(const char *text, uint8_t out[6]);

// Record positions sorted by name, then position: the first record of a
// name is found first. The names stay the records' own (not copied).
typedef struct _NicNameEntry {
    const char *name;
    int pos;
} NicNameEntry;
typedef struct _NicNameIndex {
    NicNameEntry *entries;
    int count;
    int room;
} NicNameIndex;
#define NIC_NAME_INDEX_INIT {nullptr, 0, 0}
// Room for room entries (the index emptied first); false when memory ran
// out.
bool nic_index_reserve(NicNameIndex *ix, int room);
// Within the reserved room; then nic_index_sort before any lookup.
void nic_index_add(NicNameIndex *ix, const char *name, int pos);
void nic_index_sort(NicNameIndex *ix);
// The entries of name: [*first, *end) of ix->entries; false when none.
bool nic_index_find(const NicNameIndex *ix, const char *name, int *first, int *end);
void nic_index_free(NicNameIndex *ix);

#endif
