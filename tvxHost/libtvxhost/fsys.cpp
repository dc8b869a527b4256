#include "tvxHost/libtvxhost/fsys.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "common/collector.h"
#include "common/datafile.h"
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

// The six words of a data line: name, bytes, used, available, use%,
// mount point. false for a line with fewer words or counts that are not
// numbers.
bool parse_line(const char *line, FsysLine *f)
{
    char bytes[64], used[64], avail[64], percent[5];
    const char *p = line;
    if (!tvxho_next_word(&p, f->name, sizeof(f->name)) || !tvxho_next_word(&p, bytes, sizeof(bytes)) ||
        !tvxho_next_word(&p, used, sizeof(used)) || !tvxho_next_word(&p, avail, sizeof(avail)) ||
        !tvxho_next_word(&p, percent, sizeof(percent)) ||
        !tvxho_next_word(&p, f->mount, sizeof(f->mount)))
        return false;
    if (!tvxho_word_ll(bytes, &f->bytes) || !tvxho_word_ll(used, &f->used))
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
    // The use word without its last character, the '%'.
    percent[strlen(percent) - 1] = '\0';
    f->percent = strtol(percent, nullptr, 10);
    return true;
}

}  // namespace

int HFSYSdone_wait(void)
{
    return tvxho_file_exists(HFSYSdone) ? 0 : 1;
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
    char line[kLineMax];
    int index = -1;
    bool header = true;
    while (tvxho_read_line(fp, line, sizeof(line))) {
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
            fprintf(stderr, "Unable to allocate an entry for filesys table !!\n");
            unlink(HFSYSdone);
            fclose(fp);
            return -1;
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
    fclose(fp);
    unlink(hostFsysFile);
    unlink(HFSYSdone);
    return 0;
}
