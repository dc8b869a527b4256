// The host OS module's readers, each file a record of the input: the df
// listing into file-system rows, the two memory listings, the process list
// into both running-software tables (and its lines one by one), the OS
// version listing and the kernel-module list with lookups of names from
// it. Built for both agents (host_files, and host_files_h on the direct
// agent's build, which adds its 6.0 update test and its module rules).
// Rows keep their texts within their columns and their numbers within
// their ranges.
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include "tests/fuzz/fuzz_support.h"
#include "tlxd/tlxd.h"
#include "tvxHost/hrSWRunTable.h"
#include "tvxHost/libtvxhost/distro.h"
#include "tvxHost/libtvxhost/fsys.h"
#include "tvxHost/libtvxhost/mem.h"
#include "tvxHost/libtvxhost/swinst.h"
#include "tvxHost/libtvxhost/swrun.h"
#include "tvxHost/tvxHoFileSysTable.h"
#include "tvxHost/tvxHoSWRunningTable.h"
#ifdef TLX_HELPER
#include "common/esxi60wa.h"
#endif

namespace {

// The first input byte picks the ESXi variant, and the rest is cut into six records in the order
// of this enumeration, so reordering the names changes what a saved input means. Each table parser
// fills a container of its own, a row check walks it, and the container is dropped before the next
// parser runs. The process list is read three times, once for each table and once line by line.
// The module list comes last and takes what remains, without a length in front.
enum { kDf, kMem, kMemStats, kPs, kVersion, kModules, kFiles };

// The lookup builds a new container through the factory of that name, so it works only after
// netsnmp_container_init_list() has run. The caller owns the result and gives it to drop().
netsnmp_container *table()
{
    return netsnmp_container_find("table_container");
}

// Rows go first, through the free function of their own table, because freeing the container does
// not free the rows it points to.
void drop(netsnmp_container *c, netsnmp_container_obj_func *free_row)
{
    CONTAINER_CLEAR(c, free_row, nullptr);
    CONTAINER_FREE(c);
}

void check_fsys_row(void *p, void *)
{
    const tvxHoFileSysTable_entry *r = static_cast<const tvxHoFileSysTable_entry *>(p);
    FUZZ_CHECK(r->tvxHoFileSysDesc_len <= 254, "description of %zu bytes", r->tvxHoFileSysDesc_len);
    fuzz::check_terminated(r->tvxHoFileSysDesc, "description");
    FUZZ_CHECK(r->tvxHoFileSysPercentSpaceUsed >= 0 && r->tvxHoFileSysPercentSpaceUsed <= 100, "percent %ld",
               r->tvxHoFileSysPercentSpaceUsed);
    // The columns are long, which can hold more than 32 bits, so 2147483647 passes and 2147483648
    // fails.
    FUZZ_CHECK(r->tvxHoFileSysSpaceTotal >= 0 && r->tvxHoFileSysSpaceTotal <= INT32_MAX &&
                   r->tvxHoFileSysSpaceUsed >= 0 && r->tvxHoFileSysSpaceUsed <= INT32_MAX,
               "sizes %ld %ld", r->tvxHoFileSysSpaceTotal, r->tvxHoFileSysSpaceUsed);
    // The container sorts by oid_index, so a row whose index column differed would be found under
    // one number and report another.
    FUZZ_CHECK(r->oid_index.len == 1 && r->oid_index.oids[0] == r->tvxHoFileSysIndex, "index");
}

void check_swrun_row(void *p, void *)
{
    const tvxHoSWRunningTable_entry *r = static_cast<const tvxHoSWRunningTable_entry *>(p);
    // A strict bound leaves a byte for the terminator, unlike the name in check_hrswrun_row(),
    // which may fill its column whole.
    FUZZ_CHECK(r->tvxHoSWRunningName_len < sizeof(r->tvxHoSWRunningName), "name length");
    FUZZ_CHECK(r->tvxHoSWRunningIdentifier_len > 0 && r->tvxHoSWRunningIdentifier_len < 12, "identifier length");
}

void check_hrswrun_row(void *p, void *)
{
    const hrSWRunTable_entry *r = static_cast<const hrSWRunTable_entry *>(p);
    FUZZ_CHECK(r->hrSWRunName_len > 0 && r->hrSWRunName_len <= static_cast<int>(sizeof(r->hrSWRunName)), "name");
    FUZZ_CHECK(r->hrSWRunPath_len >= 0 && r->hrSWRunPath_len < static_cast<int>(sizeof(r->hrSWRunPath)), "path");
    FUZZ_CHECK(r->hrSWRunParameters_len >= 0 && r->hrSWRunParameters_len < static_cast<int>(sizeof(r->hrSWRunParameters)),
               "parameters");
    FUZZ_CHECK(r->hrSWRunType == 4 && r->hrSWRunStatus == 1 && r->hrSWRunID_len == 2, "fixed columns");
}

// Each line of the listing through the line parser on its own.
void process_lines(const fuzz::Bytes &text)
{
    // The heading line gives the column that is passed to the parser with each later line, so a
    // listing of one line tests only the heading.
    int column = 0;
    bool heading = true;
    // The limit counts the heading, so at most 63 process lines are parsed.
    for (const std::string &line : fuzz::lines_of(text, 64)) {
        if (heading) {
            heading = false;
            column = get_command_name_column_num(line.c_str());
            // A column equal to the length points at the terminator and is accepted: for a heading
            // of 40 characters, 40 passes and 41 fails.
            FUZZ_CHECK(column >= 0 && static_cast<size_t>(column) <= line.size(), "column %d", column);
            continue;
        }
        int pid = -1, cartel = -1;
        char name[TVXHO_PS_TEXT], path[TVXHO_PS_TEXT], prm[TVXHO_PS_TEXT];
        // The fill holds no zero byte, so a parser that returns without writing a name fails the
        // check below, even with result -1.
        memset(name, 'x', sizeof(name));
        int rc = get_process_info(line.c_str(), column, &pid, &cartel, name, path, prm);
        FUZZ_CHECK(rc == 0 || rc == -1, "result %d", rc);
        fuzz::check_terminated(name, "process name");
        fuzz::check_terminated(path, "process path");
        fuzz::check_terminated(prm, "process parameters");
        // Both start at -1, so a success that left either unset is caught here.
        FUZZ_CHECK(rc != 0 || (pid >= 0 && cartel >= 0), "identifiers %d %d", pid, cartel);
    }
}

void module_lookups(const fuzz::Bytes &text)
{
    TvxhoModules m;
    tvxho_modules_read(fuzz::Stream(text), &m);
    // Equal lengths rule out a zero byte inside the text. A list of "vmkusb\n" has len 7 and ends
    // in its newline.
    FUZZ_CHECK(m.text == nullptr || (strlen(m.text) == m.len && (m.len == 0 || m.text[m.len - 1] == '\n')),
               "module list text");
    // Names from the list itself, and one that is not on it.
    const char *names[] = {"vmkusb", "", "nvme\nigbn"};
    // This stays empty when there is no text or only white space; the width of 127 leaves room for
    // the terminator.
    char first[128] = "";
    if (m.text != nullptr)
        sscanf(m.text, "%127s", first);
    for (const char *name : {static_cast<const char *>(first), names[0], names[1], names[2]}) {
        for (int compare : {0, 1}) {
            const int listed = tvxho_module_listed(&m, name, compare);
            FUZZ_CHECK(listed == 0 || listed == 1, "listed %d", listed);
            // A plain text search finds an empty name anywhere, so this case is checked apart. The
            // name with a newline in it spans two lines, and either answer is accepted for it.
            FUZZ_CHECK(!listed || name[0] != '\0', "the empty name listed");
        }
    }
#ifdef TLX_HELPER
    SwverLoadFlags flags = {0, 0, 0};
    sw_table sw;
    memset(&sw, 0, sizeof(sw));
    // The same flags and record go through all the calls and only the name changes, so what one
    // package sets is still there for the next.
    for (const char *package : {static_cast<const char *>(first), "net-bnxtnet", "net-bnxtroce", "qedentv", "qedf", "qfle3", "qfle3f"}) {
        snprintf(sw.name, sizeof(sw.name), "%s", package);
        tvxho_swver_keep(&sw, &flags, &m);
    }
#endif
    tvxho_modules_free(&m);
}

}  // namespace

// libFuzzer calls this once before the first input, which registers the container factories
// table() needs.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    netsnmp_container_init_list();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Quiet quiet;
    if (size > 1 << 18)
        return 0;
    fuzz::Input in(data, size);
    // Set again for each input, since the global outlives a run: a byte of 7 gives 2, and an empty
    // input gives 0.
    isVMwareESXi_5 = in.u8() % 5;
    fuzz::Bytes file[kFiles];
    in.files(file, kFiles);

    netsnmp_container *c = table();
    FUZZ_CHECK(tvxhost_fsys_parse(fuzz::Stream(file[kDf]), c) == 0, "file-system rows");
    CONTAINER_FOR_EACH(c, check_fsys_row, nullptr);
    drop(c, tvxHoFileSysTable_freeEntry_cb);

    // -7 marks a value the parser did not touch, so a missing label can be told from a negative
    // result, which fails.
    int total = -7, free_mb = -7;
    tvxho_mem_parse(fuzz::Stream(file[kMem]), "memory", "Physical memory estimate:", "Free:", &total, &free_mb);
    FUZZ_CHECK((total == -7 || total >= 0) && (free_mb == -7 || free_mb >= 0), "memory %d %d", total, free_mb);
    // The two values are not reset, so this reading starts from what the first one left.
    tvxho_mem_parse(fuzz::Stream(file[kMemStats]), "memory statistics", "reserved-memory:", "available-memory:", &total, &free_mb);

    c = table();
    int rc = tvxho_swrun_parse(fuzz::Stream(file[kPs]), c);
    FUZZ_CHECK(rc == TVXHO_PS_PARSED || rc == TVXHO_PS_FOREIGN, "running-software rows: %d", rc);
    CONTAINER_FOR_EACH(c, check_swrun_row, nullptr);
    drop(c, tvxHoSWRunningTable_freeEntry_cb);
    // The same record is read again from its start, into a new container because the rows are of
    // another type with another free function.
    c = table();
    rc = tvxho_hrswrun_parse(fuzz::Stream(file[kPs]), c);
    FUZZ_CHECK(rc == TVXHO_PS_PARSED || rc == TVXHO_PS_FOREIGN, "hrSWRun rows: %d", rc);
    CONTAINER_FOR_EACH(c, check_hrswrun_row, nullptr);
    drop(c, hrSWRunTable_freeEntry_cb);
    process_lines(file[kPs]);

    distro_id_t d;
    // Fields the parser leaves alone are then empty texts and pass the checks, which run after a
    // result of -1 too.
    memset(&d, 0, sizeof(d));
    rc = tvxho_distro_parse(fuzz::Stream(file[kVersion]), &d);
    FUZZ_CHECK(rc == 0 || rc == -1, "version listing: %d", rc);
    fuzz::check_terminated(d.Vendor, "vendor");
    fuzz::check_terminated(d.LongDistro, "long identity");
    fuzz::check_terminated(d.Description, "description");
    fuzz::check_terminated(d.Role, "role");
    fuzz::check_terminated(d.VersionString, "version");
    fuzz::check_terminated(d.SysDescr, "uname");
#ifdef TLX_HELPER
    {
        // The update test reads the first line that names the update.
        for (const std::string &line : fuzz::lines_of(file[kVersion])) {
            const int update0 = tlx_esxi60_update_is_0(line.c_str());
            FUZZ_CHECK(update0 == 0 || update0 == 1, "update test %d", update0);
        }
    }
#endif
    module_lookups(file[kModules]);
    return 0;
}
