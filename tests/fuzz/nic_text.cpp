// The network readers' text pieces on each line of the input: fields by
// position, labelled lines, numbers with their range in each base, PCI,
// IPv4 and MAC address texts. A value read is within its range and reads
// the same again from its own printed form; a field or a label's parts lie
// within the line.
#include <stdio.h>
#include <string.h>

#include "common/textlabel.h"
#include "tests/fuzz/fuzz_support.h"
#include "tvxNic/data_access/nic_text.h"

namespace {

// Puts each input line through three groups of checks, for numbers, addresses and fields, which
// share no state. The first two work by round trip: a text that parses is printed in one fixed
// form, parsed again and compared. The third compares pointers and lengths with the line itself.
void numbers(const char *text)
{
    for (int base : {0, 10, 16}) {
        for (uint32_t max : {0u, 9u, 255u, 0xffffu, 0xffffffffu}) {
            uint32_t v = 0xdeadbeef;
            if (!nic_parse_number(text, base, max, &v)) {
                FUZZ_CHECK(v == 0xdeadbeef, "a refused number changed the value");
                continue;
            }
            FUZZ_CHECK(v <= max, "%u above %u", v, max);
            char again[16];
            snprintf(again, sizeof(again), base == 16 ? "%x" : "%u", v);
            uint32_t w = 0;
            // A base 0 value was printed in decimal, so base 10 reads it back; a base 16 value of
            // 255 goes through "ff".
            FUZZ_CHECK(nic_parse_number(again, base == 0 ? 10 : base, max, &w) && w == v, "%s reads %u, not %u",
                       again, w, v);
        }
    }
}

void addresses(const char *text)
{
    for (bool optional : {false, true}) {
        NicPciAddress a = {0, 0, 0, 0};
        if (!nic_parse_pci_address(text, optional, &a))
            continue;
        FUZZ_CHECK(a.bus <= 0xff && a.device <= 0x1f && a.function <= 7, "PCI address");
        char again[32];
        snprintf(again, sizeof(again), "%04x:%02x:%02x.%x", a.domain, a.bus, a.device, a.function);
        // The printed form has its domain, so it is read with the flag off; the nines make a field
        // left unset stand out.
        NicPciAddress b = {9, 9, 9, 9};
        FUZZ_CHECK(nic_parse_pci_address(again, false, &b) && memcmp(&a, &b, sizeof(a)) == 0, "%s", again);
    }
    uint32_t ip = 0;
    if (nic_parse_dotted_quad(text, &ip)) {
        const uint8_t *b = reinterpret_cast<const uint8_t *>(&ip);
        char again[20];
        snprintf(again, sizeof(again), "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
        uint32_t ip2 = 1;
        FUZZ_CHECK(nic_parse_dotted_quad(again, &ip2) && ip2 == ip, "%s", again);
    }
    uint8_t mac[6];
    if (nic_parse_mac(text, mac)) {
        char again[20];
        snprintf(again, sizeof(again), "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4],
                 mac[5]);
        uint8_t mac2[6];
        FUZZ_CHECK(nic_parse_mac(again, mac2) && memcmp(mac, mac2, 6) == 0, "%s", again);
    }
}

void fields(const char *line, size_t len)
{
    for (int n = 1; n <= 10; ++n) {
        char out[20];
        memset(out, 'x', sizeof(out));
        const bool got = nic_field(line, n, out, sizeof(out));
        // Checked for a missing field too, since the buffer was filled with 'x' and the checks
        // below read it as a string.
        fuzz::check_terminated(out, "field");
        FUZZ_CHECK(got || out[0] == '\0', "a field %d that is not there", n);
        FUZZ_CHECK(!got || (out[0] != '\0' && strpbrk(out, " \t\n") == nullptr), "field %d: %s", n, out);
    }
    struct tlx_labelled l;
    if (tlx_label_split(line, &l)) {
        FUZZ_CHECK(l.label >= line && l.label + l.label_len <= line + len && l.value >= line &&
                       l.value + l.value_len <= line + len,
                   "labelled parts outside the line");
        // A character of the line has to follow the label, so a label that runs to the line's end
        // fails here.
        FUZZ_CHECK(l.label_len > 0 && l.label[l.label_len] != '\0', "label");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Quiet quiet;
    if (size > 1 << 16)
        return 0;
    for (const std::string &line : fuzz::lines_of(fuzz::bytes_of(data, size), 64)) {
        const char *text = line.c_str();
        // Taken from the C string, not line.size(): the parsers see the text only up to a zero
        // byte, and the bounds in fields must end there too.
        const size_t len = strlen(text);
        numbers(text);
        addresses(text);
        fields(text, len);
    }
    return 0;
}
