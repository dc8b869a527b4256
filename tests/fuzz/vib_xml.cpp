// One package descriptor (VIB XML) as the installed-software table reads
// it, and what the software tables make of the record: the install date as
// DateAndTime, the software version table's vendor filter and the maker's
// install locations. Every field ends within its size, holds text of the
// descriptor (no line end) and the tag is one of the two words or empty.
#include <string.h>

#include "common/swtable.h"
#include "tests/fuzz/fuzz_support.h"
#include "tvxHost/libtvxhost/swinst.h"

namespace {

template <size_t N> void check_field(const char (&field)[N], const char *what, const uint8_t *data, size_t size)
{
    fuzz::check_terminated(field, what);
    const size_t n = strlen(field);
    FUZZ_CHECK(memchr(field, '\n', n) == nullptr, "%s holds a line end", what);
    FUZZ_CHECK(n == 0 || memmem(data, size, field, n) != nullptr, "%s is not the descriptor's text", what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Quiet quiet;
    if (size > 1 << 18)
        return 0;
    fuzz::Stream f(data, size);
    if (!f)
        return 0;
    sw_table rec;
    memset(&rec, 0, sizeof(rec));
    tlx_parse_vib(f, &rec);
    check_field(rec.name, "name", data, size);
    check_field(rec.version, "version", data, size);
    check_field(rec.installdate, "installdate", data, size);
    check_field(rec.releasedate, "release-date", data, size);
    check_field(rec.vendor, "vendor", data, size);
    check_field(rec.acceptancelevel, "acceptance-level", data, size);
    check_field(rec.summary, "summary", data, size);
    check_field(rec.description, "description", data, size);
    FUZZ_CHECK(rec.swtag[0] == '\0' || strcmp(rec.swtag, "module") == 0 || strcmp(rec.swtag, "driver") == 0,
               "tag %.64s", rec.swtag);

    char text[TVXHO_DATE_TEXT + 8];
    memset(text, 'x', sizeof(text));
    process_rel_date("Software", rec.installdate, text);
    fuzz::check_terminated(text, TVXHO_DATE_TEXT, "date text");
    unsigned char octets[TVXHO_DATE_OCTETS + 8];
    memset(octets, 0xA5, sizeof(octets));
    tvxho_install_date(rec.installdate, octets);
    for (size_t k = TVXHO_DATE_OCTETS; k < sizeof(octets); ++k)
        FUZZ_CHECK(octets[k] == 0xA5, "date written past its 8 octets");
    FUZZ_CHECK(octets[7] == 0, "deci-seconds %u", octets[7]);

    const int inbox = tvxho_swver_inbox(&rec);
    FUZZ_CHECK(inbox >= -1 && inbox <= 1, "inbox %d", inbox);
    tvxHoSwVerTable_entry row;
    memset(&row, 0, sizeof(row));
    get_swpath(&rec, &row);
    fuzz::check_terminated(row.tvxHoSwVerLocation, "location");
    return 0;
}
