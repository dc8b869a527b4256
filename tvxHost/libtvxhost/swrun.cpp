/*
 * Turns one process listing into rows of either the running-software table or hrSWRunTable. A
 * PsSet ties a data file and its done file to a row maker, so both tables share the same path:
 * load_ps_set checks the done file and opens the data, parse_ps_set reads the heading and then
 * passes line after line to the row maker, which splits it with get_process_info. The heading has
 * to come first, because the position of "Command" in it tells where the path begins in the lines
 * below. A set is used up by its load: once parsed, well or badly, both of its files are removed.
 */
#include "tvxHost/libtvxhost/swrun.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "common/collector.h"
#include "common/datafile.h"
#include "common/textin.h"
#include "tvxHost/hrSWRunTable.h"
#include "tvxHost/libtvxhost/hostfile.h"
#include "tvxHost/tvxHoSWRunningTable.h"

namespace {

// Longest text that still leaves room for the terminator in a TVXHO_PS_TEXT buffer: 127
// characters.
const size_t kTextMax = TVXHO_PS_TEXT - 1;

// An identifier of the listing: 0 to INT_MAX; anything else makes the
// line no process line.
bool word_int(const char *word, int *value)
{
    // The range is tested on the wide value, so the cast below cannot cut it. On failure *value
    // keeps what it had.
    long long v;
    if (!tvxho_word_ll(word, 0, INT_MAX, &v))
        return false;
    *value = static_cast<int>(v);
    return true;
}

// What a row maker reports for one line.
enum class Row { made, skipped, no_memory };

// One of the two process-list sets and how its lines become rows.
struct PsSet {
    const char *data;
    const char *done;
    const char *loader;        // named in the foreign-header message
    // NULL makes a failed allocation silent in load_ps_set; the return value still tells of it.
    const char *no_memory;     // written to standard error, or NULL
    Row (*make_row)(netsnmp_container *container, const char *line, int column, int *counter);
};

// Makes a row numbered by its place among the lines kept. The path and parameters are not asked
// for, since this table has no use for them. Unlike make_hr_row, it keeps a line whose name is
// empty.
Row make_tvxho_row(netsnmp_container *container, const char *line, int column, int *counter)
{
    int pid = 0, cartel = 0;
    char name[TVXHO_PS_TEXT];
    if (get_process_info(line, column, &pid, &cartel, name, nullptr, nullptr) != 0 || cartel == 0)
        return Row::skipped;
    // Counted only after the line is accepted, so skipped lines leave no gap: if the second of
    // three lines has cartel 0, the others become rows 1 and 2.
    ++*counter;
    tvxHoSWRunningTable_entry *row = tvxHoSWRunningTable_createEntry(container, static_cast<oid>(*counter));
    if (row == nullptr)
        return Row::no_memory;
    // The identifier is answered as text, so the number is printed here. The return value serves
    // as the length; an int from 0 to INT_MAX takes at most 10 digits.
    row->tvxHoSWRunningIdentifier_len = static_cast<size_t>(
        snprintf(row->tvxHoSWRunningIdentifier, sizeof(row->tvxHoSWRunningIdentifier), "%d", pid));
#ifdef TLX_HELPER
    // This build's rows hold names of up to 64 characters.
    row->tvxHoSWRunningName_len = strnlen(name, 64);
#else
    row->tvxHoSWRunningName_len = strlen(name);
#endif
    memcpy(row->tvxHoSWRunningName, name, row->tvxHoSWRunningName_len);
    // The listing tells nothing about these columns, so each row gets the same fixed values.
    row->tvxHoSWRunningMonitor = 1;
    row->tvxHoSWRunningState = 2;
    row->tvxHoSWRunningCount = 1;
    row->tvxHoSWRunningCountMin = 1;
    row->tvxHoSWRunningCountMax = 1;
    row->tvxHoSWRunningStatus = 2;
    row->tvxHoSWRunningConfigStatus = 1;
    row->tvxHoSWRunningRedundancyMode = 1;
    tlxmib_insert_row(container, row, tvxHoSWRunningTable_freeEntry_cb);
    return Row::made;
}

// Makes a row indexed by the world identifier itself, so the counter stays unused. Lines with
// cartel 0 or without a name give no row.
Row make_hr_row(netsnmp_container *container, const char *line, int column, int *counter)
{
    int pid = 0, cartel = 0;
    char name[TVXHO_PS_TEXT], path[TVXHO_PS_TEXT], prm[TVXHO_PS_TEXT];
    if (get_process_info(line, column, &pid, &cartel, name, path, prm) != 0 || cartel == 0 ||
        name[0] == '\0')
        return Row::skipped;
    hrSWRunTable_entry *row = hrSWRunTable_createEntry(container, static_cast<oid>(pid));
    if (row == nullptr)
        return Row::no_memory;
    // The name is cut to the size of its field. It may fill the field without a terminator, so
    // readers must go by the stored length.
    size_t n = strnlen(name, sizeof(row->hrSWRunName));
    memcpy(row->hrSWRunName, name, n);
    row->hrSWRunName_len = static_cast<int>(n);
    n = strlen(path);
    memcpy(row->hrSWRunPath, path, n);
    row->hrSWRunPath_len = static_cast<int>(n);
    n = strlen(prm);
    memcpy(row->hrSWRunParameters, prm, n);
    row->hrSWRunParameters_len = static_cast<int>(n);
    // 0.0 is the null object identifier, the usual value where no product identifier is known.
    row->hrSWRunID[0] = 0;
    row->hrSWRunID[1] = 0;
    row->hrSWRunID_len = 2;
    // A world identifier listed twice keeps its first row.
    tlxmib_insert_row(container, row, hrSWRunTable_freeEntry_cb);
    return Row::made;
}

const char kNoRunRow[] = "Unable to allocate entry for hrSWRun container";
#ifdef TLX_HELPER
const PsSet kTvxhoSet = {hostSwrunFile, HCSWdone, "netsnmp_arch_swrun_container_load", kNoRunRow,
                         make_tvxho_row};
#else
const PsSet kTvxhoSet = {hostSwrunFile, HCSWdone, "netsnmp_arch_swrun_container_load", nullptr,
                         make_tvxho_row};
#endif
const PsSet kHrSet = {hrSwrunFile, HHSWdone, "netsnmp_arch_hrSWRun_container_load", kNoRunRow, make_hr_row};

// The order matters: with the done file removed first, a set written anew between the two calls
// could lose its data file.
void remove_set(const PsSet &set)
{
    unlink(set.data);
    unlink(set.done);
}

// Reads the heading, then the rows, and returns a TVXHO_PS_ code. It neither closes fp nor removes
// files, so it can run on any open listing. An empty listing has no heading to refuse and counts
// as parsed, with no rows.
int parse_ps_set(const PsSet &set, FILE *fp, netsnmp_container *container)
{
    struct tlx_lines r;
    tlx_lines_init(&r, fp, set.data);
    char line[1024];
    int column = 0;
    int rc = TVXHO_PS_PARSED;
    if (tlx_lines_next(&r, line, sizeof(line))) {
        // "WID" is the mark of a process listing. Without it no further line is read, so foreign
        // text cannot end up as rows.
        if (strstr(line, "WID") == nullptr)
            rc = TVXHO_PS_FOREIGN;
        else
            column = get_command_name_column_num(line);
    }
    int counter = 0;
    while (rc == TVXHO_PS_PARSED && tlx_lines_next(&r, line, sizeof(line))) {
        // Only a failed allocation ends the loop; a skipped line is passed over and reading goes
        // on.
        if (set.make_row(container, line, column, &counter) == Row::no_memory)
            rc = TVXHO_PS_NO_MEMORY;
    }
    tlx_lines_done(&r);
    return rc;
}

// Returns -1 with the container untouched when the done file is absent. After a failed allocation
// it also returns -1, but the container then holds the rows made so far.
int load_ps_set(const PsSet &set, netsnmp_container *container)
{
    if (!tvxho_file_exists(set.done))
        return -1;
    FILE *fp = tlx_datafile_open(set.data);
    if (fp == nullptr) {
        snmp_log(LOG_ERR, "Unable to open %s\n", set.data);
        // Without its done file the set is not tried again, and the error not logged again, until
        // a new done file appears.
        unlink(set.done);
        return -1;
    }
    int rc = parse_ps_set(set, fp, container);
    fclose(fp);
    if (rc == TVXHO_PS_FOREIGN)
        snmp_log(LOG_ERR, "Unexpected contents in %s file.  %s() Failed.\n", set.data, set.loader);
    else if (rc == TVXHO_PS_NO_MEMORY && set.no_memory != nullptr)
        fputs(set.no_memory, stderr);
    // Done after failures too, so that a listing that could not be used is not read a second time.
    remove_set(set);
    return rc == TVXHO_PS_PARSED ? 0 : -1;
}

}  // namespace

int get_command_name_column_num(const char *buffer)
{
    const char *p = strstr(buffer, "Command");
    return p != nullptr ? static_cast<int>(p - buffer) : 0;
}

// Works on local copies and fills the outputs at the end. When it returns -1, the texts asked for
// are therefore empty, while *pid and *cartelid keep their old values.
int get_process_info(const char *buffer, int column, int *pid, int *cartelid, char *pname,
                     char *ppath, char *pprm)
{
    if (ppath != nullptr)
        memset(ppath, 0, TVXHO_PS_TEXT);
    if (pprm != nullptr)
        memset(pprm, 0, TVXHO_PS_TEXT);
    if (pname != nullptr)
        pname[0] = '\0';
    if (buffer == nullptr)
        return -1;

    char wid[32], cid[32], name[TVXHO_PS_TEXT];
    int w = 0, c = 0;
    const char *p = buffer;
    if (!tvxho_next_word(&p, wid, sizeof(wid)) || !tvxho_next_word(&p, cid, sizeof(cid)) ||
        !word_int(wid, &w) || !word_int(cid, &c))
        return -1;
    tvxho_next_word(&p, name, sizeof(name));

    char path[TVXHO_PS_TEXT] = "", prm[TVXHO_PS_TEXT] = "";
    size_t len = strlen(buffer);
    // A line that ends before the path column has neither path nor
    // parameters.
    if (column >= 0 && static_cast<size_t>(column) < len) {
        const char *s = buffer + column;
        size_t n = 0;
        // The path ends at the first space. With "/bin/app -a 1  x" at the column, the path is
        // "/bin/app" and the parameters are "-a 1".
        while (n < kTextMax && s[n] != '\0' && s[n] != ' ' && s[n] != '\n')
            ++n;
        memcpy(path, s, n);
        path[n] = '\0';
        const char *t = s + n;  // where copying stopped
        // One space leads to the parameters; two mean there are none. A newline here is followed
        // by the terminator, which leaves the parameters empty.
        if (*t != '\0' && t[1] != ' ') {
            const char *q = t + 1;
            size_t m = 0;
            // Single spaces belong to the parameters and a double space ends them. q[m + 1] is
            // read only when q[m] is a space, so the test never looks beyond the terminator.
            while (m < kTextMax && q[m] != '\0' && q[m] != '\n' && !(q[m] == ' ' && q[m + 1] == ' '))
                ++m;
            memcpy(prm, q, m);
            prm[m] = '\0';
        }
    }

    if (pid != nullptr)
        *pid = w;
    if (cartelid != nullptr)
        *cartelid = c;
    if (pname != nullptr)
        snprintf(pname, TVXHO_PS_TEXT, "%s", name);
    if (ppath != nullptr)
        memcpy(ppath, path, sizeof(path));
    if (pprm != nullptr)
        memcpy(pprm, prm, sizeof(prm));
    return 0;
}

// Looks once and returns at once; a caller that wants to wait has to repeat the call.
int HCSWdone_wait(void)
{
    return tvxho_file_exists(HCSWdone) ? 0 : 1;
}

int HHSWdone_wait(void)
{
    return tvxho_file_exists(HHSWdone) ? 0 : 1;
}

// Parses a listing the caller has opened, and must close, without touching the data and done
// files.
int tvxho_swrun_parse(FILE *fp, netsnmp_container *container)
{
    return parse_ps_set(kTvxhoSet, fp, container);
}

int tvxho_hrswrun_parse(FILE *fp, netsnmp_container *container)
{
    return parse_ps_set(kHrSet, fp, container);
}

int netsnmp_arch_tvxhoswrun_table_container_load(netsnmp_container *container)
{
    return load_ps_set(kTvxhoSet, container);
}

int netsnmp_arch_hrSWRun_container_load(netsnmp_container *container)
{
    return load_ps_set(kHrSet, container);
}
