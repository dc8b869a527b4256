// Usage records of each CPU-and-memory interval: OS usage, memory usage
// and processor usage.
#include <ctype.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bb/bb_records.h"
#include "bb/bb_scratch.h"
#include "common/util.h"

BB_TLX_OsUsageData OsUsageData;
BB_TLX_MemoryUsageData MemoryUsageData;
int cpucount = 0;
uint32_t cpuUsed[BB_MAX_CPUS];
uint32_t cpuUtil[BB_MAX_CPUS];

namespace {

const char kOsUsageFile[] = "/tmp/tlx-bbosusg.txt";
const char kMemFile[] = "/tmp/tlx-bbmemusg.txt";
const char kCpuNumFile[] = "/tmp/tlx-bbcpunum.txt";
const char kEsxtopFile[] = "/tmp/tlx-bbesxtop.txt";

const uint64_t kKbPerMb = 1024;
const size_t kPieceSize = 256;

#define COUNT_OF(a) static_cast<int>(sizeof(a) / sizeof((a)[0]))

// The record carries five values, the two counts and the three loads; a
// handle count is not among them, so no field describes one.
const field kOsUsageFields[] = {
    {4, BB_FIELD_NUMBER, "Cartel Count"},      {4, BB_FIELD_NUMBER, "World Count"},
    {4, BB_FIELD_NUMBER, "Load Avg (1 min)"},  {4, BB_FIELD_NUMBER, "Load Avg (5 min)"},
    {4, BB_FIELD_NUMBER, "Load Avg (15 min)"},
};
// The first value is the host's physical memory estimate: its total.
const field kMemoryFields[] = {
    {8, BB_FIELD_NUMBER, "Physical Memory Total"},
    {8, BB_FIELD_NUMBER, "Physical Memory Free"},
    {8, BB_FIELD_NUMBER, "Virtual Memory Used"},
    {8, BB_FIELD_NUMBER, "Virtual Memory Free"},
};

const bb_writer kOsUsage = {"LOG_OS_USAGE", BB_CODE_TLX_OS_USAGE, BB_DESC_SEVERITY_PERIODIC,
                            "OS Usage", kOsUsageFields, COUNT_OF(kOsUsageFields), BB_TOC_SIZED, 1,
                            0};
const bb_writer kMemory = {"LOG_MEMORY_USAGE", BB_CODE_TLX_MEMORY_USAGE,
                           BB_DESC_SEVERITY_PERIODIC, "Memory Usage", kMemoryFields,
                           COUNT_OF(kMemoryFields), BB_TOC_SIZED, 1, 0};

// The count that a line-count command leaves in file; 0 when unreadable
// or beyond the record's 32 bits.
uint32_t line_count(const char *file, const char *command)
{
    long long n = 0;
    if (bb_run(file, "%s > %s 2>/dev/null", command, file) != 0)
        return 0;
    FILE *fp = bb_open_scratch(file);
    int got = bb_first_count(fp, file, UINT32_MAX, &n);
    bb_close_scratch(fp, file);
    return got ? static_cast<uint32_t>(n) : 0;
}

// The label of a "   Label: value" line with its blanks taken out, so
// that "Load 1 Minute" and "Load1Minute" are one label.
void squeezed_label(const char *line, char *out, size_t size, const char **value)
{
    size_t n = 0;
    const char *p = line;
    for (; *p != '\0' && *p != ':'; ++p) {
        if (*p != ' ' && *p != '\t' && n + 1 < size)
            out[n++] = *p;
    }
    out[n] = '\0';
    *value = *p == ':' ? p + 1 : nullptr;
}

const char *skip_blanks(const char *p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

// A "   Label:N KB" line: the label after any blanks, then the number. A
// number beyond 64 bits is no value: the line counts as not found.
bool read_kb(const char *line, const char *label, uint64_t *kb)
{
    const char *at = skip_blanks(line);
    size_t n = strlen(label);
    if (strncmp(at, label, n) != 0)
        return false;
    const char *p = skip_blanks(at + n);
    if (!isdigit(static_cast<unsigned char>(*p)))
        return false;
    unsigned long long v;
    if (!tlx_parse_uint(p, 10, UINT64_MAX, &v, &p))
        return false;
    *kb = v;
    return true;
}

// A value piece of the esxtop sample, after its opening quote; 0 when it
// holds no number that fits.
uint32_t esxtop_value(const char *piece)
{
    if (*piece == '"')
        ++piece;
    uint32_t v = 0;
    return bb_parse_hundredths(piece, &v, nullptr) ? v : 0;
}

// The writer's common end: the record's send and the completion line once.
void send_usage(const bb_writer *w, const void *data, int size, int *logged)
{
    int rc = bb_log(s_tlx_bb_handle, data, size);
    if (rc != 0) {
        uvl_syslog("%s: bb_log Failed [%d]\n", w->tag, rc);
    } else if (!*logged) {
        uvl_syslog("%s: Completed logging successfully.\n", w->tag);
        *logged = 1;
    }
}

}  // namespace

void bb_parse_load(FILE *fp, unsigned *avg1, unsigned *avg5, unsigned *avg15)
{
    static const struct {
        const char *label;
        int which;
    } kLabels[] = {{"Load1Minute", 0}, {"Load5Minutes", 1}, {"Load15Minutes", 2}};
    unsigned *out[] = {avg1, avg5, avg15};
    for (unsigned *o : out)
        *o = 0;
    char line[256];
    struct tlx_lines r;
    tlx_lines_init(&r, fp, kOsUsageFile);
    // Keyed by label: the host prints them in the order 1, 15, 5 minutes,
    // with or without blanks in the labels.
    while (bb_next_line(&r, line, sizeof(line))) {
        char label[64];
        const char *value = nullptr;
        squeezed_label(line, label, sizeof(label), &value);
        if (value == nullptr)
            continue;
        for (const auto &l : kLabels) {
            uint32_t v = 0;
            if (strcmp(label, l.label) == 0)
                *out[l.which] = bb_parse_hundredths(skip_blanks(value), &v, nullptr) ? v : 0;
        }
    }
    bb_lines_done(&r);
}

void getLoadAverage(unsigned *avg1, unsigned *avg5, unsigned *avg15)
{
    *avg1 = *avg5 = *avg15 = 0;
    if (bb_run(kOsUsageFile, "localcli system process stats load get > %s 2>/dev/null",
               kOsUsageFile) != 0)
        return;
    FILE *fp = bb_open_scratch(kOsUsageFile);
    if (fp != nullptr)
        bb_parse_load(fp, avg1, avg5, avg15);
    bb_close_scratch(fp, kOsUsageFile);
}

void LOG_OS_USAGE(void)
{
    if (bb_reset)
        return;
    if (bb_writer_describe(&kOsUsage) && bb_writer_code_set(&kOsUsage, nullptr)) {
        memset(&OsUsageData, 0, sizeof(OsUsageData));
        OsUsageData.ProcessCount = line_count(kOsUsageFile, "ps -C | wc -l");
        OsUsageData.ThreadCount = line_count(kOsUsageFile, "ps | wc -l");
        unsigned avg[3];
        getLoadAverage(&avg[0], &avg[1], &avg[2]);
        for (int i = 0; i < 3; ++i)
            OsUsageData.LoadAverage[i] = avg[i];
        send_usage(&kOsUsage, &OsUsageData, sizeof(OsUsageData), &osUsageLogged);
    }
    close_bb(0);
}

namespace {

// The two "Label:N KB" values of a memory listing.
void read_two_kb(FILE *fp, const char *label1, uint64_t *kb1, const char *label2, uint64_t *kb2)
{
    char line[256];
    struct tlx_lines r;
    tlx_lines_init(&r, fp, kMemFile);
    while (bb_next_line(&r, line, sizeof(line))) {
        if (!read_kb(line, label1, kb1))
            read_kb(line, label2, kb2);
    }
    bb_lines_done(&r);
}

}  // namespace

void bb_parse_mem_comprehensive(FILE *fp, uint64_t *total, uint64_t *freekb)
{
    read_two_kb(fp, "Physical memory estimate:", total, "Free:", freekb);
}

void bb_parse_mem_stats(FILE *fp, uint64_t *reserved, uint64_t *available)
{
    read_two_kb(fp, "reserved-memory:", reserved, "available-memory:", available);
}

void getMemoryUsage(void)
{
    uint64_t total = 0, freekb = 0, reserved = 0, available = 0;
    FILE *fp = nullptr;
    if (bb_run(kMemFile, "vsish -e get /memory/comprehensive > %s 2>/dev/null", kMemFile) == 0)
        fp = bb_open_scratch(kMemFile);
    if (fp == nullptr) {
        uvl_syslog("LOG_MEMORY_USAGE: getMemoryUsage: vsish get cmd Failed!\n");
        bb_close_scratch(fp, kMemFile);
        return;
    }
    bb_parse_mem_comprehensive(fp, &total, &freekb);
    bb_close_scratch(fp, kMemFile);

    fp = nullptr;
    if (bb_run(kMemFile,
               "vsish -e cat /sched/globalStats/memory/memStats | grep memory > %s 2>/dev/null",
               kMemFile) == 0)
        fp = bb_open_scratch(kMemFile);
    if (fp == nullptr) {
        uvl_syslog("LOG_MEMORY_USAGE: getMemoryUsage: vsish cat cmd Failed!\n");
        bb_close_scratch(fp, kMemFile);
        return;
    }
    bb_parse_mem_stats(fp, &reserved, &available);
    bb_close_scratch(fp, kMemFile);

    MemoryUsageData.PhysicalTotal = total / kKbPerMb;
    MemoryUsageData.PhysicalFree = freekb / kKbPerMb;
    MemoryUsageData.KernelSize = reserved / kKbPerMb;
    MemoryUsageData.NonKernelSize = available / kKbPerMb;
}

void LOG_MEMORY_USAGE(void)
{
    if (bb_reset)
        return;
    if (bb_writer_describe(&kMemory)) {
        memset(&MemoryUsageData, 0, sizeof(MemoryUsageData));
        if (bb_writer_code_set(&kMemory, nullptr)) {
            getMemoryUsage();
            send_usage(&kMemory, &MemoryUsageData, sizeof(MemoryUsageData), &memUsageLogged);
        }
    }
    close_bb(0);
}

int bb_parse_cpu_count(FILE *fp, int *count)
{
    long long n = 0;
    // Any count the line holds; more processors than the arrays take are
    // reported as that many.
    if (!bb_first_count(fp, kCpuNumFile, LLONG_MAX, &n))
        return -1;
    *count = n > BB_MAX_CPUS ? BB_MAX_CPUS : static_cast<int>(n);
    return 0;
}

int get_totalCPUs(void)
{
    int count = 0;
    FILE *fp = nullptr;
    if (bb_run(kCpuNumFile, "localcli hardware cpu list | grep CPU: | wc -l > %s 2>/dev/null",
               kCpuNumFile) == 0)
        fp = bb_open_scratch(kCpuNumFile);
    if (fp == nullptr)
        uvl_syslog("LOG_PROC_USAGE: get_totalCPUs system cmd failed.\n");
    else if (bb_parse_cpu_count(fp, &count) != 0)
        uvl_syslog("LOG_PROC_USAGE: get_totalCPUs() unexpected value in cmd output. Cmd may have "
                   "failed. Skip proc.\n");
    bb_close_scratch(fp, kCpuNumFile);
    return count;
}

void bb_parse_esxtop(FILE *fp, int n, uint32_t *used, uint32_t *util)
{
    if (n > BB_MAX_CPUS)
        n = BB_MAX_CPUS;
    for (int k = 0; k < n; ++k)
        used[k] = util[k] = 0;
    long P = 0, U = 0;
    long number = 1;
    bool header = true;
    bool started = false;  // the value line has begun
    char piece[kPieceSize];
    size_t len = 0;
    bool over = false;  // the piece did not fit: it reads as empty
    int c;
    // Pieces are numbered from 1 on each line; a value piece's number picks
    // its processor by the header's numbering.
    auto finish = [&]() {
        piece[over ? 0 : len] = '\0';
        over = false;
        if (header) {
            if (P == 0 && strstr(piece, "% Processor Time") != nullptr)
                P = number;
            if (U == 0 && strstr(piece, "% Util Time") != nullptr)
                U = number;
        } else {
            if (P > 0 && number >= P && number - P < n)
                used[number - P] = esxtop_value(piece);
            if (U > 0 && number >= U && number - U < n)
                util[number - U] = esxtop_value(piece);
        }
        len = 0;
        ++number;
    };
    while ((c = fgetc(fp)) != EOF) {
        if (c == ',') {
            finish();
            started = true;
        } else if (c == '\n') {
            if (len > 0 || started)
                finish();
            if (!header && started)
                break;
            if (started) {
                header = false;
                started = false;
                number = 1;
            }
        } else if (c != '\r') {
            started = true;
            if (len + 1 < sizeof(piece))
                piece[len++] = static_cast<char>(c);
            else
                over = true;
        }
    }
    if (!header && (len > 0 || started))
        finish();
}

int get_usage_data(void)
{
    if (procUsageLogInterval == 0)
        return 1;
    FILE *fp = nullptr;
    if (bb_run(kEsxtopFile, "esxtop -c " TLX_AGENT_DIR "/esxtoprc -b -n 1 > %s 2>/dev/null", kEsxtopFile) == 0)
        fp = bb_open_scratch(kEsxtopFile);
    if (fp == nullptr) {
        uvl_syslog("LOG_PROC_USAGE: get_usage system cmd failed.\n");
        bb_close_scratch(fp, kEsxtopFile);
        return 1;
    }
    memset(cpuUsed, 0, sizeof(cpuUsed));
    memset(cpuUtil, 0, sizeof(cpuUtil));
    bb_parse_esxtop(fp, cpucount, cpuUsed, cpuUtil);
    bb_close_scratch(fp, kEsxtopFile);
    return 0;
}

void LOG_PROCESSOR_USAGE(void)
{
    if (bb_reset)
        return;
    cpucount = get_totalCPUs();
    if (cpucount <= 0)
        return;
    // One log request carries at most this many processors; the fields
    // describe those only, so their one-byte numbers never wrap.
    int n = cpucount > BB_MAX_CPU_RECORD ? BB_MAX_CPU_RECORD : cpucount;
    static char names[2 * BB_MAX_CPU_RECORD][24];
    static field fld[2 * BB_MAX_CPU_RECORD];
    for (int i = 0; i < n; ++i) {
        snprintf(names[2 * i], sizeof(names[0]), "PCPU %d USED %%", i);
        snprintf(names[2 * i + 1], sizeof(names[0]), "PCPU %d UTIL %%", i);
        // The record carries 4-byte values.
        fld[2 * i] = {4, BB_FIELD_NUMBER, names[2 * i]};
        fld[2 * i + 1] = {4, BB_FIELD_NUMBER, names[2 * i + 1]};
    }
    const bb_writer w = {"LOG_PROC_USAGE", BB_CODE_TLX_PROCESSOR_USAGE, BB_DESC_SEVERITY_PERIODIC,
                         "Processor Usage", fld, 2 * n, BB_TOC_SIZED, 1, 1};
    if (!bb_writer_describe(&w)) {
        close_bb(0);
        return;
    }
    if (get_usage_data() != 0) {
        uvl_syslog("LOG_PROC_USAGE: get_usage_data() Failed \n");
        close_bb(1);
        return;
    }
    if (!bb_writer_code_set(&w, nullptr))
        return;
    BB_TLX_ProcessorUsageData rec[BB_MAX_CPU_RECORD];
    for (int i = 0; i < n; ++i) {
        rec[i].PCPU_Used = cpuUsed[i];
        rec[i].PCPU_Util = cpuUtil[i];
    }
    send_usage(&w, rec, n * static_cast<int>(sizeof(rec[0])), &procUsageLogged);
    close_bb(0);
}
