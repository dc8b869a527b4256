/*
 * Turns the text listing of PCI functions into one tlx_pci_block per call. tlx_pci_next_block
 * pulls lines from the reader and offers each to address_of first, because an "Address" line ends
 * the current block and belongs to the following one; other lines go to take_line, which looks the
 * label up in kFields and converts the value. Between calls the reader keeps the address already
 * read but not yet delivered (held, holding) and whether the lead-in lines are over (started).
 * Callers run init, then next_block until it returns false, then done.
 */
#include "common/pcilist.h"

#include <string.h>

#include "common/textlabel.h"

namespace {

// Each value also picks, through TLX_LABEL_BIT, the field's bit in the seen mask of take_line, so
// no two fields may share a value.
enum Field {
    kSegment,
    kBus,
    kDevice,
    kFunction,
    kVmkName,
    kDeviceName,
    kVendor,
    kDeviceId,
    kSubVendor,
    kSubDevice,
    kClass,
    kProgIf,
    kRevision,
    kIrq,
    kModuleName,
    kPhysSlot,
    kSlotDescr,
    kFieldCount
};

struct FieldSpec {
    Field field;
    const char *label;
    unsigned max;  // hexadecimal fields: the largest value
};

// A max of 0 is not a limit: those entries are texts, or decimals whose bounds sit in irq_field
// and slot_field.
const FieldSpec kFields[] = {
    {kSegment, "Segment", 0xffff},
    {kBus, "Bus", 0xff},
    {kDevice, "Slot", 0x1f},
    {kFunction, "Function", 0x7},
    {kVmkName, "VMkernel Name", 0},
    {kDeviceName, "Device Name", 0},
    {kVendor, "Vendor ID", 0xffff},
    {kDeviceId, "Device ID", 0xffff},
    {kSubVendor, "SubVendor ID", 0xffff},
    {kSubDevice, "SubDevice ID", 0xffff},
    {kClass, "Device Class", 0xffff},
    {kProgIf, "Programming Interface", 0xff},
    {kRevision, "Revision ID", 0xff},
    {kIrq, "IRQ", 0},
    {kModuleName, "Module Name", 0},
    {kPhysSlot, "Physical Slot", 0},
    {kSlotDescr, "Slot Description", 0},
};

const int kLargestSlot = 254;

// The list's text of a name line: from one character after the first ':'
// to the line end; with angle, a text "<...> name" gives the name.
void list_text(const char *line, bool angle, char *out, size_t size)
{
    out[0] = '\0';
    const char *t = strchr(line, ':');
    if (t == nullptr)
        return;
    ++t;
    // Exactly one character is dropped, whatever it is, so further leading blanks stay in the
    // text.
    if (*t != '\0' && *t != '\n')
        ++t;
    // With angle, "Device Name: <x> NIC 1" gives "NIC 1"; without a closing '>' the text is kept
    // whole.
    if (angle && *t == '<') {
        const char *gt = strchr(t, '>');
        if (gt != nullptr) {
            t = gt + 1;
            if (*t != '\0' && *t != '\n')
                ++t;
        }
    }
    size_t n = strcspn(t, "\r\n");
    if (n > size - 1)
        n = size - 1;
    memcpy(out, t, n);
    out[n] = '\0';
}

// A hexadecimal field ("0x" optional, text after the digits ignored) that
// lies within max, else 0.
unsigned hex_field(const tlx_labelled &l, unsigned max)
{
    char text[64];
    tlx_label_word(&l, text, sizeof(text));
    unsigned long long v = 0;
    const char *end = nullptr;
    return tlx_parse_uint(text, 16, max, &v, &end) ? static_cast<unsigned>(v) : 0;
}

unsigned irq_field(const tlx_labelled &l)
{
    char text[64];
    tlx_label_word(&l, text, sizeof(text));
    uint32_t v = 0;
    if (!tlx_parse_u32(text, UINT32_MAX, &v, nullptr))
        return 0;
    // A number above 255 is clamped, so 4294967295 gives 255, while text that does not parse has
    // already returned 0.
    return v > TLX_PCI_IRQ_UNKNOWN ? TLX_PCI_IRQ_UNKNOWN : v;
}

int slot_field(const tlx_labelled &l)
{
    char text[64];
    tlx_label_word(&l, text, sizeof(text));
    int v = 0;
    // Releases print an unknown slot as 255, -1 or 4294967295.
    return tlx_parse_i32(text, 0, kLargestSlot, &v, nullptr) ? v : 0;
}

// An "Address" line's address (its first word, cut to size) into out.
bool address_of(const char *line, char *out, size_t size)
{
    tlx_labelled l;
    if (!tlx_label_split(line, &l) || !tlx_label_is(&l, "Address"))
        return false;
    tlx_label_word(&l, out, size);
    return true;
}

// One labelled line of a block into b, unless its field was set before.
void take_line(const char *line, tlx_pci_block *b, unsigned long long *seen)
{
    tlx_labelled l;
    if (!tlx_label_split(line, &l))
        return;
    for (const FieldSpec &f : kFields) {
        if (!tlx_label_is(&l, f.label))
            continue;
        // The bit is set before the value is converted, so a bad first line still counts: "Bus:
        // zz" followed by "Bus: 3" leaves bus at 0.
        if ((*seen & TLX_LABEL_BIT(f.field)) != 0)
            return;
        *seen |= TLX_LABEL_BIT(f.field);
        switch (f.field) {
        case kSegment: b->segment = hex_field(l, f.max); break;
        case kBus: b->bus = hex_field(l, f.max); break;
        case kDevice: b->device = hex_field(l, f.max); break;
        case kFunction: b->function = hex_field(l, f.max); break;
        case kVmkName: tlx_label_word(&l, b->vmk_name, sizeof(b->vmk_name)); break;
        case kDeviceName: list_text(line, true, b->device_name, sizeof(b->device_name)); break;
        case kVendor: b->vendor = hex_field(l, f.max); break;
        case kDeviceId: b->device_id = hex_field(l, f.max); break;
        case kSubVendor: b->subvendor = hex_field(l, f.max); break;
        case kSubDevice: b->subdevice = hex_field(l, f.max); break;
        case kClass: b->dev_class = hex_field(l, f.max); break;
        case kProgIf: b->prog_if = hex_field(l, f.max); break;
        case kRevision: b->revision = hex_field(l, f.max); break;
        case kIrq: b->irq = irq_field(l); break;
        case kModuleName: tlx_label_word(&l, b->module_name, sizeof(b->module_name)); break;
        case kPhysSlot: b->phys_slot = slot_field(l); break;
        case kSlotDescr: list_text(line, false, b->slot_descr, sizeof(b->slot_descr)); break;
        case kFieldCount: break;
        }
        return;
    }
}

}  // namespace

void tlx_pci_reader_init(struct tlx_pci_reader *r, FILE *fp, const char *name)
{
    memset(r, 0, sizeof(*r));
    tlx_lines_init(&r->lines, fp, name);
}

bool tlx_pci_next_block(struct tlx_pci_reader *r, struct tlx_pci_block *b)
{
    memset(b, 0, sizeof(*b));
    unsigned long long seen = 0;
    char line[TLX_PCI_LIST_LINE];
    if (r->holding) {
        r->holding = 0;
        b->has_address = 1;
        // The copy is unbounded by size because held and address are both TLX_PCI_ADDRESS long.
        memcpy(b->address, r->held, strlen(r->held) + 1);
    } else if (r->started) {
        return false;
    }
    // A block with an address is delivered even when no field line follows it.
    bool any = b->has_address != 0;
    while (tlx_lines_next(&r->lines, line, sizeof(line))) {
        // Overwriting held is fine here, since its former address was copied into b before the
        // loop.
        if (address_of(line, r->held, sizeof(r->held))) {
            r->holding = 1;
            // Lines before the first function count only when they hold a field.
            if (r->started || seen != 0)
                break;
            r->started = 1;
            // Nothing is lost by clearing b again, as seen is 0 here. The recursion goes one level
            // deep: started is now set, so the inner call leaves its loop by the break.
            return tlx_pci_next_block(r, b);
        }
        take_line(line, b, &seen);
    }
    // After the last block holding stays 0, so with started set the next call returns false
    // without reading.
    r->started = 1;
    return any || seen != 0;
}

void tlx_pci_reader_done(struct tlx_pci_reader *r)
{
    tlx_lines_done(&r->lines);
}
