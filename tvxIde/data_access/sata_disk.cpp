#include "tvxIde/data_access/sata_disk.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <ctype.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/collector.h"
#include "common/datafile.h"
#include "common/diskcmd.h"
#include "common/textin.h"
#include "common/textlabel.h"
#include "common/util.h"

PCIDevice *pSataHostDeviceTbl = nullptr;
int sataHostDeviceCount = 0;
int NumSataHost = 0;
int NumSataDisk = 0;

const char sataDevFile[] = "/tmp/tlx-sata-dev.txt";
const char sataStatFile[] = "/tmp/tlx-sata-stat.txt";
const char sataFile[] = "/tmp/tlx-sata.txt";
const char sataSmartFile[] = "/tmp/tlx-sata-smart.txt";
const char sataDiskFile[] = "/tmp/tlx-sataDisk.txt";
#ifdef TLX_HELPER
const char noIdeFile[] = TLX_AGENT_DIR "/tlx-no-ide.done";
#endif

namespace {

const int kClassMassStorage = 1;
const int kSubclassIde = 1;
const int kSubclassSata = 6;
const size_t kLineSize = 1024;
const size_t kCommandSize = 512;
const mode_t kPublicMode = 0644;
#ifdef TLX_HELPER
// The disk's display-name line both counts and names it.
const char kAtaDiskName[] = "Local ATA Disk";
const char kAtaName[] = "Local ATA Disk";
#else
const char kAtaDiskName[] = "Local ATA Disk (t10.ATA";
const char kAtaName[] = "t10.ATA";
#endif

bool is_sata_or_ide(const PCIDevice &d)
{
    return d.subClassCode == kSubclassSata || d.subClassCode == kSubclassIde;
}

// A listing made afresh; the command does not run when its file cannot be.
void run_into(const char *command, const char *file)
{
    char line[kCommandSize];
    int n = snprintf(line, sizeof(line), "%s > %s 2>/dev/null", command, file);
    if (n < 0 || static_cast<size_t>(n) >= sizeof(line) || tlx_collector_fresh_file(file, kPublicMode) != 0)
        return;
    tlx_systemCmd(line);
}

// The first blank-delimited word from text into word (size bytes, cut to
// fit); empty when there is none.
void copy_word(const char *text, char *word, size_t size)
{
    while (*text != '\0' && isspace(static_cast<unsigned char>(*text)))
        ++text;
    size_t n = 0;
    while (text[n] != '\0' && !isspace(static_cast<unsigned char>(text[n])) && n + 1 < size) {
        word[n] = text[n];
        ++n;
    }
    word[n] = '\0';
}

// The word after a label's ':' (case-insensitive label), or false.
bool value_after(const char *line, const char *label, char *word, size_t size)
{
    const char *at = strcasestr(line, label);
    if (at == nullptr)
        return false;
    const char *colon = strchr(at, ':');
    if (colon == nullptr)
        return false;
    copy_word(colon + 1, word, size);
    return true;
}

// The number after "Size:"; false when there is none. A size beyond an
// int is unknown: 0.
bool size_of(const char *line, int *size)
{
    char word[32];
    if (!value_after(line, "Size:", word, sizeof(word)) || word[0] == '\0')
        return false;
    long long v = 0;
    const char *end = nullptr;
    if (!tlx_parse_int(word, 10, LLONG_MIN, LLONG_MAX, &v, &end)) {
        const char *digits = word + (word[0] == '+' || word[0] == '-' ? 1 : 0);
        if (!isdigit(static_cast<unsigned char>(*digits)))
            return false;
        v = -1;
    }
    *size = v >= 0 && v <= INT_MAX ? static_cast<int>(v) : 0;
    return true;
}

#ifdef TLX_HELPER
// The whole model text of a "Model:" line, its blank runs made single so
// that it stays one field of the data file's record.
void model_of(const char *line, char *model, size_t size)
{
    const char *p = strchr(strstr(line, "Model"), ':');
    if (p == nullptr)
        return;
    ++p;
    size_t n = 0;
    for (; *p != '\0' && n + 1 < size; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (!isprint(c) || isspace(c)) {
            if (n > 0 && model[n - 1] != ' ')
                model[n++] = ' ';
            continue;
        }
        model[n++] = static_cast<char>(c);
    }
    while (n > 0 && model[n - 1] == ' ')
        --n;
    model[n] = '\0';
}
#endif

#ifndef TLX_HELPER
// The model line shows a blank between words when, from the second
// character after its ':', a blank comes before the first non-printing one.
int model_has_blank(const char *line)
{
    const char *colon = strchr(line, ':');
    if (colon == nullptr || colon[1] == '\0')
        return 0;
    for (const char *p = colon + 2; isprint(static_cast<unsigned char>(*p)); ++p) {
        if (*p == ' ')
            return 1;
    }
    return 0;
}
#endif

// A device's serial text: cut at the first byte that is not printable (it
// would break the data file's lines), trailing blanks removed.
void clean_serial(char *serial)
{
    size_t n = 0;
    while (serial[n] != '\0' && isprint(static_cast<unsigned char>(serial[n])))
        ++n;
    while (n > 0 && serial[n - 1] == ' ')
        --n;
    serial[n] = '\0';
}

// What the listing says of one disk; values not found stay from the last.
struct DiskFacts {
    char id[SATA_ID_MAX + 1];
    char path[SATA_ID_MAX + 1];
    char model[SATA_MODEL_MAX + 1];
    char revision[SATA_REV_MAX + 1];
    int size;
    int blanks;
    int ssd;
};

// The device identifier of a display-name line: the first word after its
// '(' without a trailing ':' or ')'; kept when the line has no '('.
void id_of(const char *line, DiskFacts *d)
{
    const char *paren = strchr(line, '(');
    if (paren == nullptr)
        return;
    copy_word(paren + 1, d->id, sizeof(d->id));
    size_t n = strlen(d->id);
    if (n > 0 && (d->id[n - 1] == ':' || d->id[n - 1] == ')'))
        d->id[n - 1] = '\0';
}

typedef std::vector<std::string> Lines;

// Reads one disk's lines from line *at (the one after its name line) up
// to its "Is SSD" line; *at is left after the last line read.
void read_disk_lines(const Lines &list, size_t *at, DiskFacts *d)
{
    while (*at < list.size()) {
        const char *line = list[(*at)++].c_str();
#ifndef TLX_HELPER
        if (strcasestr(line, "Local ATA Disk") != nullptr) {
            id_of(line, d);
            continue;
        }
#endif
        if (strcasestr(line, "Size:") != nullptr) {
            size_of(line, &d->size);
        } else if (strstr(line, "Devfs") != nullptr) {
            value_after(line, "Devfs", d->path, sizeof(d->path));
        } else if (strstr(line, "Model") != nullptr && strchr(line, ':') != nullptr) {
#ifdef TLX_HELPER
            model_of(line, d->model, sizeof(d->model));
#else
            d->blanks = model_has_blank(line);
#endif
        } else if (strstr(line, "Revision") != nullptr) {
            value_after(line, "Revision", d->revision, sizeof(d->revision));
        } else if (strstr(line, "SSD") != nullptr) {
            char word[16] = "";
            value_after(line, "SSD", word, sizeof(word));
            d->ssd = strstr(word, "true") != nullptr ? 1 : 0;
            return;
        }
    }
}

int count_ata_disks(const Lines &list)
{
    int n = 0;
    for (const std::string &line : list) {
        if (strcasestr(line.c_str(), kAtaDiskName) != nullptr)
            ++n;
    }
    return n;
}

// The path list, read once: each line naming a SATA path, with the state
// that the next "Adapter:" line and the next "State:" line after it give.
struct SataPath {
    std::string device;
    bool found;
    std::string state;
};

// The device a line's SATA path names. The path's name (the word holding
// "sata.") is adapter-target-device, the first two without a '-', so the
// device is the rest of the word after its second '-'; empty for a line
// that names no path ("Adapter Identifier: sata.vmhba0").
std::string path_device(const char *line, const char *sata)
{
    const char *start = sata;
    while (start > line && !isspace(static_cast<unsigned char>(start[-1])))
        --start;
    std::string name(start, strcspn(start, " \t\r\n"));
    size_t first = name.find('-');
    size_t second = first != std::string::npos ? name.find('-', first + 1) : std::string::npos;
    return second != std::string::npos ? name.substr(second + 1) : std::string();
}

std::vector<SataPath> sata_paths(const Lines &list)
{
    // From the end: the next "State:" word at or after each line, and the
    // next "Adapter:" line.
    const size_t none = list.size();
    std::vector<size_t> next_state(list.size() + 1, none), next_adapter(list.size() + 1, none);
    for (size_t i = list.size(); i-- > 0;) {
        next_state[i] = strstr(list[i].c_str(), "State:") != nullptr ? i : next_state[i + 1];
        next_adapter[i] = strstr(list[i].c_str(), "Adapter:") != nullptr ? i : next_adapter[i + 1];
    }
    std::vector<SataPath> out;
    for (size_t i = 0; i < list.size(); ++i) {
        const char *sata = strstr(list[i].c_str(), "sata.");
        if (sata == nullptr)
            continue;
        SataPath p{path_device(list[i].c_str(), sata), false, ""};
        size_t adapter = next_adapter[i + 1];
        size_t state = adapter < none ? next_state[adapter + 1] : none;
        if (state < none) {
            char word[SATA_STATE_SIZE];
            p.found = value_after(list[state].c_str(), "State:", word, sizeof(word));
            p.state = word;
        }
        out.push_back(p);
    }
    return out;
}

// The state of the first SATA path of the disk, named whole: one disk's
// identifier inside another's is not that disk, and an empty one is none.
// 1 when found.
int path_state_of(const std::vector<SataPath> &paths, const char *device_id, char *state, size_t size)
{
    for (const SataPath &p : paths) {
        if (!tlx_whole_name(p.device.data(), p.device.size(), device_id))
            continue;
        if (!p.found)
            return 0;
        snprintf(state, size, "%s", p.state.c_str());
        return 1;
    }
    return 0;
}

Lines lines_of(const char *path, const char *name, bool *opened)
{
    FILE *fp = tlx_datafile_open(path);
    *opened = fp != nullptr;
    if (fp == nullptr)
        return Lines();
    Lines l = tlx_text_lines(fp, name, kLineSize);
    fclose(fp);
    return l;
}

// The unit serial number of a node that lies plainly under the disk
// folder (the path comes from the host's listing).
void serial_of(const char *path, char *serial, size_t size)
{
    serial[0] = '\0';
    if (!tlx_usblog_device_ok(path))
        return;
    if (get_unit_sn(path, serial, size) != 0)
        serial[0] = '\0';
    clean_serial(serial);
}

// The data file, made afresh.
FILE *open_data_file(const char *out)
{
    if (tlx_collector_fresh_file(out, kPublicMode) != 0)
        return nullptr;
    int fd = open(out, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    FILE *fp = fdopen(fd, "w");
    if (fp == nullptr)
        close(fd);
    return fp;
}

}  // namespace

int sata_pick_host(const PCIDevice *devs, int count)
{
    for (int i = 0; i < count; ++i) {
        if (devs[i].classCode == kClassMassStorage && is_sata_or_ide(devs[i]) && devs[i].slot == 0)
            return i;
    }
    return -1;
}

int getSataHosts(void)
{
    if (sataHostDeviceCount != 0 || pSataHostDeviceTbl != nullptr)
        return sataHostDeviceCount;
    int n = getPciDeviceCount(kClassMassStorage);
    if (n <= 0)
        return 0;
    PCIDevice *devs = static_cast<PCIDevice *>(calloc(static_cast<size_t>(n), sizeof(PCIDevice)));
    if (devs == nullptr)
        return 0;
    int sata = 0;
    if (getPciDeviceInfo(devs, n, kClassMassStorage) == 0) {
        for (int i = 0; i < n; ++i)
            sata += is_sata_or_ide(devs[i]) ? 1 : 0;
    }
    if (sata > 0)
        pSataHostDeviceTbl = static_cast<PCIDevice *>(calloc(1, sizeof(PCIDevice)));
    if (pSataHostDeviceTbl != nullptr) {
        int at = sata_pick_host(devs, n);
        if (at >= 0) {
            *pSataHostDeviceTbl = devs[at];
            sataHostDeviceCount = 1;
        }
    }
    free(devs);
    return sataHostDeviceCount;
}

void tvxIde_deinit(void)
{
    if (pSataHostDeviceTbl != nullptr && sataHostDeviceCount != 0) {
        free(pSataHostDeviceTbl);
        pSataHostDeviceTbl = nullptr;
        sataHostDeviceCount = 0;
    }
}

int sata_model_of(const char *device_id, int blanks, char *model, size_t size)
{
    const char *p = strchr(device_id, '_');
    if (p == nullptr)
        return 0;
    while (*p == '_')
        ++p;
    size_t n = 0;
    for (; *p != '\0' && !(p[0] == '_' && (p[1] == '_' || p[1] == '\0')) && n + 1 < size; ++p)
        model[n++] = *p == '_' && blanks ? ' ' : *p;
    model[n] = '\0';
    return 1;
}

int sata_path_state(const char *stat_list, const char *device_id, char *state, size_t size)
{
    bool opened = false;
    Lines l = lines_of(stat_list, "SATA path list", &opened);
    return path_state_of(sata_paths(l), device_id, state, size);
}

#ifdef TLX_HELPER
int vmware_is_sata_controller(const char *device_id, int controller, char *state)
{
    (void)controller;
    return sata_path_state(sataStatFile, device_id, state, SATA_STATE_SIZE);
}
#else
void get_disk_status(const char *device_id, char *state, size_t size)
{
    sata_path_state(sataStatFile, device_id, state, size);
}
#endif

namespace {

// Where the records go: a stream given, or a file made at the first record.
struct DataOut {
    FILE *fp;
    const char *path;
};

// The records of the disks in one read of each listing.
int write_disks(const Lines &dev, bool dev_opened, const Lines &stat, int hosts, DataOut *out)
{
    if (!dev_opened) {
        NumSataDisk = 0;
        return 0;
    }
    NumSataDisk = count_ata_disks(dev);
    if (NumSataDisk == 0)
        return 0;
    std::vector<SataPath> paths = sata_paths(stat);

    DiskFacts d;
    memset(&d, 0, sizeof(d));
    int number = 0;
    for (int host = 0; host < hosts; ++host) {
        size_t at = 0;
        for (int k = 0; k < NumSataDisk; ++k) {
            if (at >= dev.size())
                return -1;
            const char *line = dev[at++].c_str();
            d.path[0] = '\0';
            d.ssd = 0;
            // The search starts on this line: the listing may begin with a
            // disk's own name line.
            bool named = strcasestr(line, kAtaName) != nullptr;
            while (!named && at < dev.size()) {
                line = dev[at++].c_str();
                named = strcasestr(line, kAtaName) != nullptr;
            }
            if (named) {
#ifdef TLX_HELPER
                id_of(line, &d);
#endif
                read_disk_lines(dev, &at, &d);
            }

            char serial[SATA_SERIAL_SIZE];
            serial_of(d.path, serial, sizeof(serial));
#ifndef TLX_HELPER
            sata_model_of(d.id, d.blanks, d.model, sizeof(d.model));
#endif
            char state[SATA_STATE_SIZE] = "";
            path_state_of(paths, d.id, state, sizeof(state));

            if (out->fp == nullptr && (out->path == nullptr || (out->fp = open_data_file(out->path)) == nullptr))
                return -1;
            ++number;
            fprintf(out->fp, "Host %d  Disk %d Size %d \r\n", host, number, d.size);
            fprintf(out->fp, "dname %s \r\n", d.path);
#ifdef TLX_HELPER
            fprintf(out->fp, "%s  %s  %s  %s  %d  %d\r\n", serial, d.model, d.revision, state, d.ssd, 0);
#else
            fprintf(out->fp, "model [%s] \r\n", d.model);
            fprintf(out->fp, "%s  %s  %d  %d %s end\r\n", serial, d.revision, d.ssd, 0, state);
#endif
        }
    }
    return number;
}

}  // namespace

int sata_write_disks(const char *dev_list, const char *stat_list, const char *out, int hosts)
{
    bool dev_opened = false, stat_opened = false;
    Lines dev = lines_of(dev_list, "SATA device list", &dev_opened);
    Lines stat = dev_opened ? lines_of(stat_list, "SATA path list", &stat_opened) : Lines();
    DataOut data = {nullptr, out};
    int n = write_disks(dev, dev_opened, stat, hosts, &data);
    if (data.fp != nullptr && fclose(data.fp) != 0)
        return -1;
    return n;
}

int sata_write_disks_from(FILE *dev_list, FILE *stat_list, FILE *out, int hosts)
{
    Lines dev = tlx_text_lines(dev_list, "SATA device list", kLineSize);
    Lines stat = stat_list != nullptr ? tlx_text_lines(stat_list, "SATA path list", kLineSize) : Lines();
    DataOut data = {out, nullptr};
    return write_disks(dev, true, stat, hosts, &data);
}

void cleanup_files(void)
{
    unlink(sataFile);
    unlink(sataStatFile);
    unlink(sataDevFile);
    unlink(sataSmartFile);
}

namespace {

void run_listings(void)
{
    run_into("localcli storage core device list", sataDevFile);
    run_into("localcli storage core path list", sataStatFile);
    run_into("localcli storage core adapter list | grep sata", sataFile);
}

void make_ide_done(void)
{
    if (tlx_datafile_create(IDEdone, kPublicMode) != 0)
        snmp_log(LOG_ERR, "Failed to create donefile %s.\n", IDEdone);
}

}  // namespace

#ifdef TLX_HELPER
void sata_set_no_ide(const char *marker)
{
    // Made once and kept: opened for appending, never through a link.
    int fd = open(marker, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, kPublicMode);
    if (fd < 0)
        snmp_log(LOG_ERR, "Failed to create no-ide file .\n");
    else
        close(fd);
    cleanup_files();
}

void set_no_ide(void)
{
    sata_set_no_ide(noIdeFile);
}

void get_ide_data(int workaround)
{
    NumSataHost = getSataHosts();
    if (NumSataHost < 1) {
        if (workaround)
            set_no_ide();
        return;
    }
    if (!workaround)
        run_listings();

    int written = sata_write_disks(sataDevFile, sataStatFile, sataDiskFile, NumSataHost);
    if (written < 0)
        return;
    if (written == 0) {
        // Without the workaround the listings stay for the next pass.
        if (workaround)
            set_no_ide();
        return;
    }
    cleanup_files();
    make_ide_done();
}
#else
void get_ide_data(void)
{
    NumSataHost = getSataHosts();
    if (NumSataHost < 1)
        return;
    run_listings();

    int written = sata_write_disks(sataDevFile, sataStatFile, sataDiskFile, NumSataHost);
    if (written < 0)
        return;
    cleanup_files();
    if (written == 0)
        return;
    make_ide_done();
}
#endif
