#include "tvxHost/libtvxhost/mem.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "common/collector.h"
#include "common/datafile.h"
#include "common/textin.h"
#include "tlxd/mibutil.h"
#include "tvxHost/libtvxhost/hostfile.h"

int TotalPhysMemSz = 0;
int FreePhysMemSz = 0;
int TotalPagingMemSz = 0;
int FreePagingMemSz = 0;

namespace {

// One file of the set: the two labels it is read for and where their
// values go.
struct MemFile {
    const char *path;
    const char *total_label;
    const char *free_label;
    int *total;
    int *free;
};

// Kilobytes of a "   Label:N KB" line (blanks, the label, a number of 0
// to 2^63 - 1; any other number is no value: the label counts as absent).
bool scan_kb(const char *line, const char *label, long long *kb)
{
    const char *p = line + strspn(line, " \t\r\n");
    size_t n = strlen(label);
    if (strncmp(p, label, n) != 0)
        return false;
    p += n;
    const char *end = nullptr;
    return tlx_parse_int(p, 10, 0, LLONG_MAX, kb, &end);
}

void store_mb(int *value, bool found, long long kb)
{
    // A label the file lacks keeps the value the last set gave.
    if (found)
        *value = static_cast<int>(tlxmib_clamp32(kb / 1024));
}

}  // namespace

void tvxho_mem_parse(FILE *fp, const char *name, const char *total_label, const char *free_label, int *total_mb,
                     int *free_mb)
{
    struct tlx_lines r;
    tlx_lines_init(&r, fp, name);
    char line[1024];
    long long total_kb = 0, free_kb = 0, kb;
    bool have_total = false, have_free = false;
    while (tlx_lines_next(&r, line, sizeof(line))) {
        if (scan_kb(line, total_label, &kb)) {
            total_kb = kb;
            have_total = true;
        }
        if (scan_kb(line, free_label, &kb)) {
            free_kb = kb;
            have_free = true;
        }
    }
    tlx_lines_done(&r);
    store_mb(total_mb, have_total, total_kb);
    store_mb(free_mb, have_free, free_kb);
}

namespace {

// false when the file was there but could not be opened: the set is then
// left for the next request.
bool read_mem_file(const MemFile &m)
{
    FILE *fp = tlx_datafile_open(m.path);
    if (fp == nullptr) {
        // Missing, or not written by root alone: skipped, left in place.
        if (errno == ENOENT || errno == EPERM || errno == ELOOP)
            return true;
        snmp_log(LOG_ERR, "tvxHostMem: Unable to open file %s\n", m.path);
        return false;
    }
    tvxho_mem_parse(fp, m.path, m.total_label, m.free_label, m.total, m.free);
    fclose(fp);
    unlink(m.path);
    return true;
}

const MemFile kMemFiles[] = {
    {hostMemFile, "Physical memory estimate:", "Free:", &TotalPhysMemSz, &FreePhysMemSz},
    {hostMemFile2, "reserved-memory:", "available-memory:", &TotalPagingMemSz, &FreePagingMemSz},
};

}  // namespace

void update_mem_info(void)
{
    if (!tvxho_file_exists(MEMdone))
        return;
    for (const MemFile &m : kMemFiles)
        if (!read_mem_file(m))
            return;
    unlink(MEMdone);
}
