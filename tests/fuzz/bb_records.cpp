// The health log's readers of host command output, each listing a record
// of the input: a module's details and the module list, the process list
// as services (and its lines one by one), the load averages, the two
// memory listings, the processor count, an esxtop sample, the file-system
// listing into the logical-disk list with the df percentages applied and
// the disks' records built, a line-count command's number and the decimal
// texts in hundredths. Time stamps come from a stand-in that runs nothing.
// Texts end within their fields, counts stay within what was asked and
// what the listing holds, and a record built fits the log request.
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "bb/bb_client.h"
#include "bb/bb_records.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

enum { kModuleGet, kModuleList, kServices, kLoad, kMem, kMemStats, kCpus, kEsxtop, kVolInfo, kDf, kCount, kFiles };

void stamp(const char *command, char *text)
{
    snprintf(text, 80, "stamp of %.40s", command);
}

void check_volumes(int nodes)
{
    int counted = 0;
    const vol_entry *prev = nullptr;
    for (const vol_entry *v = volumes; v != nullptr; prev = v, v = v->next) {
        FUZZ_CHECK(v->prev == prev, "list links");
        FUZZ_CHECK(v->Index == static_cast<uint16_t>(counted), "volume %d index %u", counted, v->Index);
        fuzz::check_terminated(v->VolumeIdentifier, "volume identifier");
        fuzz::check_terminated(v->VolumeName, "volume name");
        FUZZ_CHECK(strcmp(v->CapacityUnit, "MB") == 0 || strcmp(v->CapacityUnit, "Bytes") == 0, "unit");
        FUZZ_CHECK(v->usage <= 100, "usage %u", v->usage);
        uint8_t rec[BB_MAX_LOG_DATA];
        const int size = bb_volume_record(v, rec, sizeof(rec));
        FUZZ_CHECK(size > 0 && size <= BB_MAX_LOG_DATA, "volume record of %d bytes", size);
        const int usage = bb_volume_usage_record(v, rec, sizeof(rec));
        FUZZ_CHECK(usage > 0 && usage <= BB_MAX_LOG_DATA, "usage record of %d bytes", usage);
        ++counted;
    }
    FUZZ_CHECK(counted == nodes, "%d nodes, %d in the list", nodes, counted);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Quiet quiet;
    if (size > 1 << 18)
        return 0;
    fuzz::Input in(data, size);
    const int count = in.u8();
    const int cpus = 1 + in.u16() % BB_MAX_CPUS;
    fuzz::Bytes file[kFiles];
    in.files(file, kFiles);

    drv_entry drv;
    memset(&drv, 0, sizeof(drv));
    bb_parse_module_get(fuzz::Stream(file[kModuleGet]), &drv);
    fuzz::check_terminated(drv.filename, "module file");
    fuzz::check_terminated(drv.version, "module version");

    drvnames_st *names = nullptr;
    const int nnames = bb_parse_module_names(fuzz::Stream(file[kModuleList]), count, &names);
    FUZZ_CHECK(nnames >= -1 && nnames <= count, "%d module names of %d", nnames, count);
    for (int k = 0; k < nnames; ++k) {
        fuzz::check_terminated(names[k].module, "module name");
        FUZZ_CHECK(names[k].module[0] != '\0', "an empty module name");
    }
    free(names);

    svc_entry *list = nullptr;
    const int nsvc = bb_parse_services(fuzz::Stream(file[kServices]), count, &list, stamp);
    FUZZ_CHECK(nsvc >= 0 && nsvc <= count && (nsvc == 0 || list != nullptr), "%d services of %d", nsvc, count);
    for (int k = 0; k < nsvc; ++k) {
        const svc_entry &e = list[k];
        fuzz::check_terminated(e.name, "service name");
        fuzz::check_terminated(e.filename, "service file");
        fuzz::check_terminated(e.timestamp, "service time stamp");
        FUZZ_CHECK(strcmp(e.version, "N/A") == 0, "version %s", e.version);
        FUZZ_CHECK(strcmp(e.vendor, "VMware") == 0 || strcmp(e.vendor, "Vantrel") == 0, "vendor %s", e.vendor);
        FUZZ_CHECK(e.name[0] != '\0', "a service without a name");
    }
    free(list);
    for (const std::string &line : fuzz::lines_of(file[kServices], 16)) {
        char name[80], command[80];
        int cut = -1;
        if (bb_parse_ps_line(line.c_str(), name, command, sizeof(name), &cut)) {
            fuzz::check_terminated(name, "process name");
            fuzz::check_terminated(command, "process command");
            FUZZ_CHECK(cut == 0 || cut == 1, "cut %d", cut);
        }
    }

    unsigned avg[3] = {1, 2, 3};
    bb_parse_load(fuzz::Stream(file[kLoad]), &avg[0], &avg[1], &avg[2]);
    uint64_t mem[4] = {0, 0, 0, 0};
    bb_parse_mem_comprehensive(fuzz::Stream(file[kMem]), &mem[0], &mem[1]);
    bb_parse_mem_stats(fuzz::Stream(file[kMemStats]), &mem[2], &mem[3]);

    int ncpu = -1;
    const int rc = bb_parse_cpu_count(fuzz::Stream(file[kCpus]), &ncpu);
    FUZZ_CHECK(rc == 0 || rc == -1, "processor count result %d", rc);
    FUZZ_CHECK(rc != 0 || (ncpu >= 0 && ncpu <= BB_MAX_CPUS), "%d processors", ncpu);

    static uint32_t used[BB_MAX_CPUS], util[BB_MAX_CPUS];
    memset(used, 0, sizeof(used));
    memset(util, 0, sizeof(util));
    bb_parse_esxtop(fuzz::Stream(file[kEsxtop]), cpus, used, util);

    freeVolumes();
    const int nodes = bb_parse_volinfo(fuzz::Stream(file[kVolInfo]));
    FUZZ_CHECK(nodes >= 0, "%d nodes", nodes);
    check_volumes(nodes);
    bb_parse_df(fuzz::Stream(file[kDf]));
    check_volumes(nodes);
    freeVolumes();
    FUZZ_CHECK(volumes == nullptr && volumeCount == 0, "the list outlives its release");

    for (long long max : {0LL, 2LL, static_cast<long long>(INT_MAX), LLONG_MAX}) {
        long long value = -1;
        const int got = bb_first_count(fuzz::Stream(file[kCount]), "count", max, &value);
        FUZZ_CHECK(got == 0 || (got == 1 && value >= 0 && value <= max), "count %lld of at most %lld", value, max);
    }
    for (const std::string &line : fuzz::lines_of(file[kCount], 8)) {
        uint32_t value = 0;
        const char *end = nullptr;
        if (bb_parse_hundredths(line.c_str(), &value, &end))
            FUZZ_CHECK(end > line.c_str() && end <= line.c_str() + line.size(), "end of the number");
    }
    return 0;
}
