#include "common/collector.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <ctype.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/datafile.h"
#include "common/textin.h"
#include "common/util.h"
#include "tvxIde/data_access/sata_disk.h"
#include "tvxSe/data_access/usb_vmware.h"
#ifdef TLX_HELPER
#include "common/esxi60wa.h"
#endif

const char usbfile1[] = "/tmp/tlx-usb1.txt";
const char USBDdone[] = "/tmp/tlxusbd.done";
const char usbfile3[] = "/tmp/tlx-usb3.txt";
const char USBdone[] = "/tmp/tlxusb.done";
const char usbdevname[] = "/tmp/tlx-usbdevname.txt";
const char hostMemFile[] = "/tmp/tlx-mem.txt";
const char hostMemFile2[] = "/tmp/tlx-mem2.txt";
const char MEMdone[] = "/tmp/tlxmem.done";
const char vswFile[] = "/tmp/tlx-vsw.txt";
const char dvswFile[] = "/tmp/tlx-dvsw.txt";
const char ipFile[] = "/tmp/tlx-ip.txt";
const char ipv4File[] = "/tmp/tlx-ipv4.txt";
const char bixipv4File[] = "ipv4.txt";
const char ipv6File[] = "/tmp/tlx-ipv6.txt";
const char routeFile[] = "/tmp/tlx-route.txt";
const char niclist[] = "/tmp/tlx-nic-list.txt";
const char NICdone[] = "/tmp/tlxnic.done";
const char fcFile[] = "/tmp/tlx-fc.txt";
const char FCdone[] = "/tmp/tlxfc.done";
const char sasFile[] = "/tmp/tlx-sas.txt";
const char sas2File[] = "/tmp/tlx-sas2.txt";
const char SASdone[] = "/tmp/tlxsas.done";
const char iScsi1File[] = "/tmp/tlx-iscsi1.txt";
const char iScsiP1File[] = "/tmp/tlx-iscsiP1.txt";
const char iScsiS1File[] = "/tmp/tlx-iscsiS1.txt";
const char iScsiC1File[] = "/tmp/tlx-iscsiC1.txt";
const char iScsi3File[] = "/tmp/tlx-iscsi3.txt";
const char iSCSIdone[] = "/tmp/tlxiscsi.done";
const char IDEdone[] = "/tmp/tlxide.done";
const char entFile[] = "/tmp/tlx-ent.txt";
const char ENTdone[] = "/tmp/tlxent.done";
const char sysModFile[] = "/tmp/tlx-sysmod.txt";
const char SYSMDdone[] = "/tmp/tlxsysmd.done";
const char hostFsysFile[] = "/tmp/tlx-fsys.txt";
const char HFSYSdone[] = "/tmp/tlxfsys.done";
const char hostSwrunFile[] = "/tmp/tlx-swrun.txt";
const char HCSWdone[] = "/tmp/tlxtvxsw.done";
const char hrSwrunFile[] = "/tmp/tlx-hrswrun.txt";
const char HHSWdone[] = "/tmp/tlxhrsw.done";
const char hostDistroFile[] = "/tmp/tlx-distro.txt";
const char HDISTdone[] = "/tmp/tlxdist.done";

namespace {

const size_t kLineSize = 256;
const mode_t kPublicMode = 0644;
// The entity set carries the host's SNMP configuration.
const mode_t kPrivateMode = 0600;

const char kUsbDiskDir[] = "/vmfs/devices/disks/";
// Written beside "ipv4.txt" and renamed, so the channel proxy never reads
// a half-written list.
const char kBixIpv4Temp[] = "ipv4.txt.new";
const char kEntitySwitch[] = "/tmp/entity.text";
const char kIpv6TestFile[] = "/store/ipv6test.txt";

const int kUsbLogFirstDelay = 120;

// Next-due times of the schedule, seconds since the epoch.
time_t timeToRefreshUSBLog;
time_t timeToRefreshMem;
time_t timeToRefreshTvxnic;
time_t timeToRefreshFca;
time_t timeToRefreshSas;
time_t timeToRefreshiScsi;
time_t timeToRefreshIde;
time_t timeToRefreshEnt;
time_t timeToRefreshSYSMDrun;
time_t timeToRefreshHFsys;
time_t timeToRefreshHCSwrun;
time_t timeToRefreshHHSwrun;

#ifdef TLX_HELPER
// Due later: the IDE writer skips its listings on 6.0 update 0.
void get_ide_set(void)
{
    get_ide_data(ESXi60U0WA);
}
#endif

// The fixed order: an earlier set wins when several are due.
const CollectorSet kSets[] = {
    {USBdone, 60, 10, &timeToRefreshUSBLog, read_usb_log},
    {MEMdone, 300, 5, &timeToRefreshMem, get_mem_info},
    {NICdone, 60, 5, &timeToRefreshTvxnic, get_nic_info},
    {FCdone, 120, 5, &timeToRefreshFca, get_fc_data},
    {SASdone, 120, 5, &timeToRefreshSas, get_sas_data},
    {iSCSIdone, 120, 5, &timeToRefreshiScsi, get_iscsi_data},
#ifdef TLX_HELPER
    {IDEdone, 60, 10, &timeToRefreshIde, get_ide_set},
#else
    {IDEdone, 60, 10, &timeToRefreshIde, get_ide_data},
#endif
    {ENTdone, 120, 10, &timeToRefreshEnt, get_ent_data},
    {SYSMDdone, 120, 10, &timeToRefreshSYSMDrun, get_sysmod_data},
    {HFSYSdone, 120, 10, &timeToRefreshHFsys, get_hfsys_data},
    {HCSWdone, 120, 10, &timeToRefreshHCSwrun, get_hcswrun_data},
    {HHSWdone, 120, 10, &timeToRefreshHHSwrun, get_hhswrun_data},
};
const int kSetCount = static_cast<int>(sizeof(kSets) / sizeof(kSets[0]));

// Builds a command line; -1 when it would be cut.
__attribute__((format(printf, 3, 0))) int vbuild_line(char *line, size_t size, const char *format,
                                                      va_list ap)
{
    int n = vsnprintf(line, size, format, ap);
    return n < 0 || static_cast<size_t>(n) >= size ? -1 : 0;
}

__attribute__((format(printf, 3, 4))) int build_line(char *line, size_t size, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int rc = vbuild_line(line, size, format, ap);
    va_end(ap);
    return rc;
}

// Runs a line that adds to a data file already made afresh.
__attribute__((format(printf, 1, 2))) void run_line(const char *format, ...)
{
    char line[kLineSize];
    va_list ap;
    va_start(ap, format);
    int rc = vbuild_line(line, sizeof(line), format, ap);
    va_end(ap);
    if (rc == 0)
        tlx_systemCmd(line);
}

// Runs a line whose redirection starts the data file `file`: the file is
// made afresh first, and when that fails the line is not run (it would
// follow whatever stands there). True when the line ran.
__attribute__((format(printf, 3, 4))) bool run_fresh(const char *file, mode_t mode, const char *format, ...)
{
    char line[kLineSize];
    va_list ap;
    va_start(ap, format);
    int rc = vbuild_line(line, sizeof(line), format, ap);
    va_end(ap);
#ifdef TLX_HELPER
    // Stopping: the main process clears /tmp/tlx*.txt, so write no more.
    if (tlx_running == 0)
        return false;
#endif
    if (rc != 0 || tlx_collector_fresh_file(file, mode) != 0)
        return false;
    tlx_systemCmd(line);
    return true;
}

// The done file comes last, once every data file of the set is complete.
int make_done(const char *done)
{
    return tlx_datafile_create(done, kPublicMode);
}

// A set whose data files could not all be made gets no done file: its
// reader keeps what it has, and the set is written again at its period.
void finish_set(const char *done, bool complete)
{
    if (complete && make_done(done) != 0)
        snmp_log(LOG_ERR, "Failed to create donefile %s.\n", done);
}

// Copies the first blank-delimited word of text into word; false when there
// is none or it is longer than size - 1 (a cut word names something else).
bool first_word(const char *text, char *word, size_t size)
{
    while (*text != '\0' && isspace(static_cast<unsigned char>(*text)))
        ++text;
    size_t n = 0;
    while (text[n] != '\0' && !isspace(static_cast<unsigned char>(text[n])))
        ++n;
    if (n == 0 || n >= size)
        return false;
    memcpy(word, text, n);
    word[n] = '\0';
    return true;
}

// The four iSCSI listings: a count line, then the listing itself.
bool iscsi_listing(const char *file, const char *count_cmd, const char *list_cmd)
{
    if (!run_fresh(file, kPublicMode, "%s > %s 2>/dev/null", count_cmd, file))
        return false;
    run_line("%s >> %s 2>/dev/null", list_cmd, file);
    return true;
}

// Appends each listed adapter's details to iScsi3File; the file exists only
// when at least one adapter is listed. False when it could not be made.
bool iscsi_adapter_details(FILE *list)
{
    struct tlx_lines r;
    tlx_lines_init(&r, list, iScsi1File);
    char text[1024];
    bool made = false;
    bool ok = true;
    for (unsigned n = 0; tlx_lines_next(&r, text, sizeof(text)); ++n) {
        char adapter[128];
        char line[kLineSize];
        // Past the count line and the two heading lines, discarded ones
        // counted among them.
        if (n + r.dropped < 3 || !first_word(text, adapter, sizeof(adapter)) ||
            tlx_iscsi_adapter_line(adapter, iScsi3File, line, sizeof(line)) != 0)
            continue;
        if (!made) {
            if (tlx_collector_fresh_file(iScsi3File, kPublicMode) != 0) {
                ok = false;
                break;
            }
            made = true;
        }
        tlx_systemCmd(line);
    }
    tlx_lines_done(&r);
    return ok;
}

}  // namespace

int tlx_collector_fresh_file(const char *file, mode_t mode)
{
    // Straight to syslog: the SNMP library's log is not set up yet in the
    // first pass and in the collector process.
    return tlx_datafile_fresh(file, mode, "data file", tlx_syslog);
}

int tlx_write_one_set(const char *command, const char *file, const char *done)
{
    bool complete = run_fresh(file, kPublicMode, "%s > %s 2>/dev/null", command, file);
    finish_set(done, complete);
    return complete ? 0 : -1;
}

int tlx_iscsi_adapter_line(const char *adapter, const char *file, char *line, size_t size)
{
    char quoted[kLineSize];
    if (tlx_shell_quote(adapter, quoted, sizeof(quoted)) < 0)
        return -1;
    return build_line(line, size, "localcli iscsi adapter get -A %s >> %s 2>/dev/null", quoted, file);
}

int tlx_usblog_line(const char *device, const char *file, char *line, size_t size)
{
    char quoted[kLineSize];
    if (tlx_shell_quote(device, quoted, sizeof(quoted)) < 0)
        return -1;
    return build_line(line, size, "dd if=%s of=%s bs=512 count=128 2>/dev/null", quoted, file);
}

int tlx_usblog_device_ok(const char *path)
{
    size_t dir = sizeof(kUsbDiskDir) - 1;
    return strncmp(path, kUsbDiskDir, dir) == 0 && tlx_is_plain_name(path + dir) ? 1 : 0;
}

void tlx_clear_data(const char *module_str)
{
    if (module_str == nullptr)
        return;
    if (strstr(module_str, "all") != nullptr) {
#ifdef TLX_HELPER
        tlx_esxi60_paths();
        unlink(esxi60U0File);
        unlink(esxi60U02File);
        get_esxi60_update_version();
        // On 6.0 update 0 the data files come from outside and are kept.
        if (ESXi60U0WA == 0)
            tlx_systemCmd("rm -f /tmp/tlx*.txt");
#else
        // Only the system's own names: the black box's scratch files are
        // /tmp/tlx-bb*.txt, so "/tmp/bb*" is not needed and would remove
        // other programs' files.
        tlx_systemCmd("rm -f /tmp/tlx*.txt");
#endif
        tlx_systemCmd("rm -f /tmp/tlx*.done");
        return;
    }
    char path[128];
    if (build_line(path, sizeof(path), "/tmp/%s", module_str) == 0)
        unlink(path);
}

void get_usb_dev(void)
{
#ifdef TLX_HELPER
    if (ESXi60U0WA != 0) {
        finish_set(USBDdone, true);
        return;
    }
#endif
    tlx_write_one_set("localcli storage core device list", usbfile1, USBDdone);
}

void read_usb_log(void)
{
    // Root alone writes the name of the log unit.
    FILE *fp = tlx_datafile_open(usbdevname);
    if (fp == nullptr)
        return;
    struct tlx_lines r;
    tlx_lines_init(&r, fp, usbdevname);
    char text[512];
    char device[256];
    char line[kLineSize];
    bool complete = true;
    // The name is the first line: a line after a discarded one names nothing.
    if (tlx_lines_next(&r, text, sizeof(text)) && r.dropped == 0 &&
        first_word(text, device, sizeof(device)) && tlx_usblog_device_ok(device) &&
        tlx_usblog_line(device, usbfile3, line, sizeof(line)) == 0) {
        complete = tlx_collector_fresh_file(usbfile3, kPublicMode) == 0;
        if (complete)
            tlx_systemCmd(line);
    }
    tlx_lines_done(&r);
    fclose(fp);
    finish_set(USBdone, complete);
}

void get_mem_info(void)
{
    // Neither line discards the tool's error output.
    bool complete = run_fresh(hostMemFile, kPublicMode, "vsish -e get /memory/comprehensive > %s", hostMemFile);
    complete &= run_fresh(hostMemFile2, kPublicMode,
                          "vsish -e cat /sched/globalStats/memory/memStats | grep memory > %s ", hostMemFile2);
    finish_set(MEMdone, complete);
}

void get_nic_info(void)
{
    bool complete = run_fresh(vswFile, kPublicMode, "localcli network vswitch standard list > %s 2>/dev/null",
                              vswFile);
    complete &= run_fresh(dvswFile, kPublicMode, "localcli network vswitch dvs vmware list > %s 2>/dev/null",
                          dvswFile);
    complete &= run_fresh(ipFile, kPublicMode, "localcli network ip interface list > %s 2>/dev/null", ipFile);
    complete &= run_fresh(ipv4File, kPublicMode, "localcli network ip interface ipv4 get > %s 2>/dev/null",
                          ipv4File);

#ifndef TLX_HELPER
    // The copy is the channel proxy's, which the direct-channel agent has not.
    char temp[kLineSize];
    char final_path[kLineSize];
    if (build_line(temp, sizeof(temp), "%s/%s", TLX_AGENT_DIR, kBixIpv4Temp) == 0 &&
        build_line(final_path, sizeof(final_path), "%s/%s", TLX_AGENT_DIR, bixipv4File) == 0) {
        bool copied = run_fresh(temp, kPublicMode, "localcli network ip interface ipv4 get > %s 2>/dev/null", temp);
        if (copied && rename(temp, final_path) != 0)
            unlink(temp);
        complete &= copied;
    }
#endif

    complete &= run_fresh(ipv6File, kPublicMode, "localcli network ip interface ipv6 address list > %s 2>/dev/null",
                          ipv6File);
    if (isVMwareESXi_5 == 1)
        complete &= run_fresh(routeFile, kPublicMode, "esxcfg-route -l > %s 2>/dev/null", routeFile);
    else
        complete &= run_fresh(routeFile, kPublicMode, "localcli network ip route ipv4 list > %s 2>/dev/null",
                              routeFile);
    complete &= run_fresh(niclist, kPublicMode, "localcli network nic list > %s 2>/dev/null", niclist);
    finish_set(NICdone, complete);
}

void get_fc_data(void)
{
    if (run_fresh(fcFile, kPublicMode, "localcli storage core adapter list | grep fc > %s 2>/dev/null", fcFile) &&
        make_done(FCdone) != 0)
        tlx_syslog("tlx: Failed to create donefile %s.\n", FCdone);
}

void get_sas_data(void)
{
    bool complete = true;
#ifdef TLX_HELPER
    if (ESXi60U0WA == 0)
        complete = run_fresh(sasFile, kPublicMode, "localcli storage core path list > %s 2>/dev/null", sasFile);
    complete &= run_fresh(sas2File, kPublicMode, "localcli storage core adapter list | grep mpt > %s 2>/dev/null",
                          sas2File);
#else
    complete = run_fresh(sasFile, kPublicMode, "localcli storage core path list > %s 2>/dev/null", sasFile);
    complete &= run_fresh(sas2File, kPublicMode,
                          "localcli storage core adapter list | grep lsi_mr3 > %s 2>/dev/null", sas2File);
#endif
    finish_set(SASdone, complete);
}

void get_iscsi_data(void)
{
    bool complete = iscsi_listing(iScsi1File, "localcli iscsi adapter list | wc -l", "localcli iscsi adapter list");
    complete &= iscsi_listing(iScsiP1File, "localcli iscsi adapter target portal list | wc -l",
                              "localcli iscsi adapter target portal list");
    complete &= iscsi_listing(iScsiS1File, "localcli iscsi session list | grep Adapter | wc -l",
                              "localcli iscsi session list");
    complete &= iscsi_listing(iScsiC1File, "localcli iscsi session connection list | grep Adapter | wc -l",
                              "localcli iscsi session connection list");

    FILE *list = tlx_datafile_open(iScsi1File);
    if (list == nullptr) {
        tlx_syslog("iscsi: Unable to open file %s\n", iScsi1File);
    } else {
        unlink(iScsi3File);
        complete &= iscsi_adapter_details(list);
        fclose(list);
    }
    finish_set(iSCSIdone, complete);
}

void get_ent_data(void)
{
    bool complete = run_fresh(entFile, kPrivateMode, "localcli --formatter=xml system snmp get > %s 2>/dev/null",
                              entFile);
    if (complete) {
        struct stat st;
        // The test switch counts only when root made it.
        if (tlx_root_file_exists(kEntitySwitch) && stat(kIpv6TestFile, &st) == 0)
            run_line("cat %s >> %s 2>/dev/null", kIpv6TestFile, entFile);
        else
            run_line("python %s/intf-mgmt.py >> %s 2>/dev/null", TLX_AGENT_DIR, entFile);
        run_line("localcli system version get >> %s 2>/dev/null", entFile);
    }
    finish_set(ENTdone, complete);
}

void get_sysmod_data(void)
{
    tlx_write_one_set("localcli system module list", sysModFile, SYSMDdone);
}

void get_hfsys_data(void)
{
    tlx_write_one_set("df", hostFsysFile, HFSYSdone);
}

void get_hcswrun_data(void)
{
    tlx_write_one_set("ps -cCu", hostSwrunFile, HCSWdone);
}

void get_hhswrun_data(void)
{
    tlx_write_one_set("ps -cCu", hrSwrunFile, HHSWdone);
}

void get_hdist_data(void)
{
    bool complete = run_fresh(hostDistroFile, kPublicMode, "localcli system version get > %s 2>/dev/null",
                              hostDistroFile);
    if (complete)
        run_line("uname -a >> %s 2>/dev/null", hostDistroFile);
    finish_set(HDISTdone, complete);
}

void generate_data_files(void)
{
    get_usb_dev();
    netsnmp_arch_usb_init();
    read_usb_log();
    unlink(USBDdone);
    get_hdist_data();
    get_sysmod_data();
    get_nic_info();
    get_iscsi_data();
    get_hfsys_data();
    get_hcswrun_data();
    get_hhswrun_data();
    get_fc_data();
#ifdef TLX_HELPER
    // The first pass lists even on 6.0 update 0.
    get_ide_data(0);
#else
    get_ide_data();
#endif
    get_sas_data();
    get_ent_data();
}

int tlx_collector_step(const CollectorSet *sets, int count, time_t now)
{
    for (int i = 0; i < count; ++i) {
        const CollectorSet *set = &sets[i];
        if (set->writer == nullptr || now < *set->next)
            continue;
        *set->next = now + set->period;
        // Only the collector's own file counts: an entry someone else put
        // at the name would hold the set back for ever.
        if (tlx_root_file_exists(set->done))
            *set->next = now + set->retry;
        else
            set->writer();
        return i;
    }
    return -1;
}

#ifdef TLX_HELPER
namespace {

// On 6.0 update 0 a due set whose done file is gone waits for the data file
// that comes from outside.
void hold_for_outside_file(time_t *next, const char *done, const char *file, int retry, time_t now)
{
    struct stat st;
    if (now >= *next && !tlx_root_file_exists(done) && stat(file, &st) != 0)
        *next = now + retry;
}

}  // namespace
#endif

void tlx_get_data(void)
{
#ifdef TLX_HELPER
    get_esxi60_update_version();
#endif
    for (int i = 0; i < kSetCount; ++i)
        *kSets[i].next = 0;
    timeToRefreshUSBLog = time(nullptr) + kUsbLogFirstDelay;
    while (tlx_running == 1) {
        if (tlx_child_sleep(1) != 0 || tlx_running == 0)
            return;
        time_t now = time(nullptr);
#ifdef TLX_HELPER
        if (ESXi60U0WA != 0) {
            hold_for_outside_file(&timeToRefreshSas, SASdone, sasFile, 5, now);
            hold_for_outside_file(&timeToRefreshIde, IDEdone, sataDevFile, 10, now);
        }
#endif
        tlx_collector_step(kSets, kSetCount, now);
    }
}

void tlx_collector_daemon(void)
{
    tlx_fork_child(tlx_get_data);
}
