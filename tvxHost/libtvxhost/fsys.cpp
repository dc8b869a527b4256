#include "tvxHost/libtvxhost/fsys.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "common/collector.h"
#include "common/datafile.h"
#include "common/textin.h"
#include "tvxHost/libtvxhost/hostfile.h"
#include "tvxHost/tvxHoFileSysTable.h"

namespace {

const long long kBytesPerMB = 1048576;
const long long kKiBPerMB = 1024;
const size_t kDescMax = 254;

#ifdef TLX_HELPER
const size_t kWordMax = 1025;
const size_t kLineMax = 3072;
#else
const size_t kWordMax = 256;
const size_t kLineMax = 1024;
#endif

struct FsysLine {
    char name[kWordMax];
    char mount[kWordMax];
    long long bytes;
    long long used;
    long percent;
    long long per_mb;  // units of the counts in a MiB
};

// The use word, "N%": its number, 0 to 100. Any other word (an empty one
// among them) reads as 0.
long use_percent(const char *word)
{
    long long v = 0;
    const char *end = nullptr;
    if (!tlx_parse_int(word, 10, 0, 100, &v, &end) || end == word || strcmp(end, "%") != 0)
        return 0;
    return static_cast<long>(v);
}

// The six columns of a data line: name, bytes, used, available, use%,
// mount point (the rest of the line). false for a line with fewer words or counts that are not
// numbers of bytes (0 to 2^63 - 1).
bool parse_line(const char *line, FsysLine *f)
{
    char bytes[64], used[64], avail[64], percent[16];
    const char *p = line;
    if (!tvxho_next_word(&p, f->name, sizeof(f->name)) || !tvxho_next_word(&p, bytes, sizeof(bytes)) ||
        !tvxho_next_word(&p, used, sizeof(used)) || !tvxho_next_word(&p, avail, sizeof(avail)) ||
        !tvxho_next_word(&p, percent, sizeof(percent)))
        return false;
    // The mount point is the rest of the line: a datastore's name may hold
    // blanks ("/vmfs/volumes/datastore 1").
    p += strspn(p, " \t");
    size_t len = strcspn(p, "\r\n");
    while (len > 0 && (p[len - 1] == ' ' || p[len - 1] == '\t'))
        --len;
    if (len == 0)
        return false;
    snprintf(f->mount, sizeof(f->mount), "%.*s", static_cast<int>(len < sizeof(f->mount) ? len : sizeof(f->mount) - 1), p);
    // A word cut to its buffer has more digits than 63 bits hold.
    if (!tvxho_word_ll(bytes, 0, LLONG_MAX, &f->bytes) || !tvxho_word_ll(used, 0, LLONG_MAX, &f->used))
        return false;
    f->per_mb = kBytesPerMB;
#ifdef TLX_HELPER
    // An unknown release prints KiB, and its use word is not read.
    if (isVMwareESXi_5 == 0) {
        f->per_mb = kKiBPerMB;
        f->percent = 0;
        return true;
    }
#endif
    f->percent = use_percent(percent);
    return true;
}

}  // namespace

int HFSYSdone_wait(void)
{
    return tvxho_file_exists(HFSYSdone) ? 0 : 1;
}

int tvxhost_fsys_parse(FILE *fp, netsnmp_container *container)
{
    struct tlx_lines r;
    tlx_lines_init(&r, fp, hostFsysFile);
    char line[kLineMax];
    int index = -1;
    bool header = true;
    int rc = 0;
    while (tlx_lines_next(&r, line, sizeof(line))) {
        if (header) {
            header = false;
            continue;
        }
        ++index;
        FsysLine f;
        if (!parse_line(line, &f))
            continue;
        tvxHoFileSysTable_entry *row = tvxHoFileSysTable_createEntry(container, static_cast<oid>(index));
        if (row == nullptr) {
            rc = -1;
            break;
        }
        row->tvxHoFileSysStatus = 2;
        row->tvxHoFileSysAllocUnitsTotal = -1;
        row->tvxHoFileSysAllocUnitsUsed = -1;
        char desc[sizeof(f.name) + sizeof(f.mount) + 4];
        snprintf(desc, sizeof(desc), "%s on %s", f.name, f.mount);
        row->tvxHoFileSysDesc_len = strnlen(desc, kDescMax);
        memcpy(row->tvxHoFileSysDesc, desc, row->tvxHoFileSysDesc_len);
        row->tvxHoFileSysSpaceTotal = tlxmib_clamp32(f.bytes / f.per_mb);
        row->tvxHoFileSysSpaceUsed = tlxmib_clamp32(f.used / f.per_mb);
        row->tvxHoFileSysPercentSpaceUsed = f.percent;
        tlxmib_insert_row(container, row, tvxHoFileSysTable_freeEntry_cb);
    }
    tlx_lines_done(&r);
    return rc;
}

int tvxhost_arch_fsys_container_load(netsnmp_container *container)
{
    if (HFSYSdone_wait() != 0)
        return -1;
    FILE *fp = tlx_datafile_open(hostFsysFile);
    if (fp == nullptr) {
        fprintf(stderr, "Unable to open %s\n", hostFsysFile);
        unlink(HFSYSdone);
        return -1;
    }
    int rc = tvxhost_fsys_parse(fp, container);
    fclose(fp);
    if (rc != 0) {
        fprintf(stderr, "Unable to allocate an entry for filesys table !!\n");
        unlink(HFSYSdone);
        return -1;
    }
    unlink(hostFsysFile);
    unlink(HFSYSdone);
    return 0;
}
