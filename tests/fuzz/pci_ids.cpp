// One pci.ids name list as the name search reads it: the identity the
// input's head names, then the identities of the list's own first vendor,
// device and subsystem lines, each in both forms (vendor then product; the
// older Mavo's "device (subsystem)"). Names end within their buffers, and a
// search over the same list gives the same answer twice.
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "common/pci.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

struct Identity {
    int ven, dev, subven, subdev;
};

const size_t kName = 128;

int hex4(const char *p)
{
    int v = 0;
    for (int k = 0; k < 4; ++k) {
        if (!isxdigit(static_cast<unsigned char>(p[k])))
            return -1;
        v = v * 16 + (isdigit(static_cast<unsigned char>(p[k])) ? p[k] - '0' : tolower(p[k]) - 'a' + 10);
    }
    return v;
}

// The identities the list's first lines name: each vendor line, with the
// device and subsystem lines after it.
std::vector<Identity> identities_of(const fuzz::Bytes &text)
{
    std::vector<Identity> out;
    Identity id = {-1, -1, -1, -1};
    for (const std::string &line : fuzz::lines_of(text)) {
        if (out.size() >= 6)
            break;
        const char *l = line.c_str();
        if (line.size() >= 6 && l[0] != '\t' && l[0] != ' ' && hex4(l) >= 0) {
            id = {hex4(l), -1, -1, -1};
        } else if (id.ven >= 0 && line.size() >= 7 && l[0] == '\t' && l[1] != '\t' && hex4(l + 1) >= 0) {
            id.dev = hex4(l + 1);
            id.subven = id.subdev = -1;
            out.push_back(id);
        } else if (id.dev >= 0 && line.size() >= 12 && l[0] == '\t' && l[1] == '\t' && hex4(l + 2) >= 0 &&
                   hex4(l + 7) >= 0) {
            id.subven = hex4(l + 2);
            id.subdev = hex4(l + 7);
            out.push_back(id);
        }
    }
    return out;
}

void lookup(FILE *f, int mavo4, const Identity &id)
{
    char vendor[2][kName], product[2][kName];
    int rc[2];
    for (int pass = 0; pass < 2; ++pass) {
        memset(vendor[pass], 'v', kName);
        vendor[pass][kName - 1] = '\0';
        memset(product[pass], 'p', kName);
        product[pass][kName - 1] = '\0';
        rewind(f);
        rc[pass] = pci_ids_lookup(f, mavo4, id.ven, id.dev, id.subven, id.subdev, vendor[pass], product[pass], kName);
        FUZZ_CHECK(rc[pass] == 0 || rc[pass] == -1, "result %d", rc[pass]);
        fuzz::check_terminated(vendor[pass], "vendor");
        fuzz::check_terminated(product[pass], "product");
    }
    FUZZ_CHECK(rc[0] == rc[1] && strcmp(vendor[0], vendor[1]) == 0 && strcmp(product[0], product[1]) == 0,
               "two searches of one list disagree");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Quiet quiet;
    if (size > 1 << 18)
        return 0;
    fuzz::Input in(data, size);
    const uint8_t flags = in.u8();
    Identity head;
    head.ven = in.u16();
    head.dev = in.u16();
    head.subven = flags & 2 ? in.u16() : -1;
    head.subdev = flags & 2 ? in.u16() : -1;
    const fuzz::Bytes text = in.rest();
    fuzz::Stream f(text);
    lookup(f, flags & 1, head);
    for (const Identity &id : identities_of(text)) {
        lookup(f, 0, id);
        if (id.subven >= 0)
            lookup(f, 1, id);
    }
    return 0;
}
