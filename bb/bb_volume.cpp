// Logical disks: the list of the host's file systems, sent when their
// number changes, and the utilisation of each disk whose used percentage
// has changed.
#include <ctype.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "bb/bb_records.h"
#include "bb/bb_scratch.h"
#include "common/util.h"

// Keeps one doubly linked list of the host's file systems and turns it into two kinds of black box
// records. LOG_VOL_INFORMATION rebuilds the list when the length of the host's listing no longer
// matches volumeCount, sends one record per node and marks each node for update. LOG_VOLUME_USAGE
// then runs df, matches its lines to nodes by identifier and sends the marked nodes, so it has
// nothing to send until the list exists. Host output passes through scratch files, which the
// parsers read line by line.
vol_entry *volumes = nullptr;
int volumeCount = 0;

namespace {

const char kVolCountFile[] = "/tmp/tlx-bbvolcount.txt";
const char kVolInfoFile[] = "/tmp/tlx-bbvolinfo.txt";
const char kVolUsageFile[] = "/tmp/tlx-bbvolusg.txt";

const uint64_t kMegabyte = 1048576;
const size_t kLineSize = 1024;
const size_t kSizeText = 128;

#define COUNT_OF(a) static_cast<int>(sizeof(a) / sizeof((a)[0]))

// Order and sizes mirror the bytes bb_volume_record writes: a 2-byte index, an 8-byte capacity,
// then three strings. Size 0 goes with text, whose length varies.
const field kVolumeFields[] = {
    {2, BB_FIELD_NUMBER, "Index"},           {8, BB_FIELD_NUMBER, "Maximum Capacity"},
    {0, BB_FIELD_TEXT, "Volume Identifier"}, {0, BB_FIELD_TEXT, "Volume Name"},
    {0, BB_FIELD_TEXT, "Capacity Unit"},
};
// Mirrors bb_volume_usage_record: one byte of percentage, then the identifier.
const field kUsageFields[] = {
    {1, BB_FIELD_NUMBER, "Volume Utilization"},
    {0, BB_FIELD_TEXT, "Volume Identifier"},
};

const bb_writer kVolInfo = {"LOG_VOL_INFO", BB_CODE_TLX_OS_LOGICAL_DISK,
                            BB_DESC_SEVERITY_CONFIGURATION, "OS Logical Disk", kVolumeFields,
                            COUNT_OF(kVolumeFields), BB_TOC_PLAIN, 0, 0};
const bb_writer kVolUsage = {"LOG_VOL_USAGE", BB_CODE_TLX_VOLUME_USAGE, BB_DESC_SEVERITY_PERIODIC,
                             "OS Logical Disk Usage", kUsageFields, COUNT_OF(kUsageFields),
                             BB_TOC_PLAIN, 1, 0};

// These values index kColumnWords, so both must keep the same order. Mounted and Free are not cut
// out themselves; they mark where the UUID and Size columns end.
enum { kColVolume, kColUuid, kColMounted, kColSize, kColFree, kColumns };
const char *const kColumnWords[kColumns] = {"Volume", "UUID", "Mounted", "Size", "Free"};

// The characters of line from `from` up to `to`, kept within the line and
// the field.
void slice(const char *line, size_t len, size_t from, size_t to, char *out, size_t size)
{
    // Zeroing first leaves out terminated on every path, and empty when the range is empty or
    // starts beyond a short line.
    memset(out, 0, size);
    if (to > len)
        to = len;
    if (from >= to)
        return;
    size_t n = to - from;
    if (n > size - 1)
        n = size - 1;
    memcpy(out, line + from, n);
}

bool is_underline(const char *line)
{
    // A blank line holds no dash, so it does not pass for an underline.
    bool dash = false;
    for (const char *p = line; *p != '\0'; ++p) {
        if (*p == '-')
            dash = true;
        else if (*p != ' ')
            return false;
    }
    return dash;
}

// Appends v after *last (the list's last node, NULL for an empty list),
// so that building the list costs its length.
void append(vol_entry *v, vol_entry **last)
{
    if (*last == nullptr) {
        // Runs on the first append to a list that already has nodes; later calls find *last set
        // and skip the walk.
        for (*last = volumes; *last != nullptr && (*last)->next != nullptr; *last = (*last)->next) {
        }
    }
    if (*last == nullptr)
        volumes = v;
    else
        (*last)->next = v;
    // For the first node *last is still null, which gives the head a null prev.
    v->prev = *last;
    *last = v;
}

// The used percentage of a df line and the identifier after its last '/'.
bool df_line(const char *line, unsigned *pct, char *ident, size_t size)
{
    char word[8];
    const char *p = line;
    size_t len = 0;
    // The percentage is the fifth word of the line; a line with fewer words is refused.
    for (int i = 0; i < 5; ++i) {
        p = bb_next_word(p, word, sizeof(word), &len);
        if (p == nullptr)
            return false;
    }
    // A percentage above 100 is no percentage: the line changes nothing.
    unsigned long long v;
    const char *end = nullptr;
    // A word of 8 or more characters did not fit the buffer and is not parsed. "45%" gives 45 with
    // end on the percent sign, while "45" or "-" is refused.
    if (len >= sizeof(word) || !isdigit(static_cast<unsigned char>(word[0])) ||
        !tlx_parse_uint(word, 10, 100, &v, &end) || *end != '%')
        return false;
    *pct = static_cast<unsigned>(v);
    // Mount paths end in the identifier, so "/a/b/c" yields "c". Without a slash ident stays empty
    // and the line is refused below.
    const char *slash = strrchr(line, '/');
    memset(ident, 0, size);
    if (slash != nullptr)
        snprintf(ident, size, "%s", slash + 1);
    cleanStr1(ident, static_cast<int>(size));
    return ident[0] != '\0';
}

}  // namespace

// Returns the record's full size. When that exceeds cap nothing is written, so the caller can tell
// by comparing the result with cap.
int bb_volume_record(const vol_entry *v, uint8_t *buf, int cap)
{
    // The strings go out in this order, which has to be that of the text entries in kVolumeFields.
    const char *texts[] = {v->VolumeIdentifier, v->VolumeName, v->CapacityUnit};
    int size = static_cast<int>(sizeof(BB_TLX_OSVolume));
    // Each string is stored with its terminator, which is what separates it from the next one.
    for (const char *t : texts)
        size += static_cast<int>(strlen(t)) + 1;
    if (size > cap)
        return size;
    BB_TLX_OSVolume head;
    head.Index = v->Index;
    head.MaxCapacity = v->MaxCapacity;
    memcpy(buf, &head, sizeof(head));
    int at = static_cast<int>(sizeof(head));
    for (const char *t : texts) {
        size_t len = strlen(t) + 1;
        memcpy(buf + at, t, len);
        at += static_cast<int>(len);
    }
    return size;
}

int bb_volume_usage_record(const vol_entry *v, uint8_t *buf, int cap)
{
    size_t len = strlen(v->VolumeIdentifier);
    // The two extra bytes are the percentage in front and the terminator behind: an identifier of
    // 36 characters makes a record of 38 bytes.
    int size = static_cast<int>(len) + 2;
    if (size > cap)
        return size;
    buf[0] = v->usage;
    memcpy(buf + 1, v->VolumeIdentifier, len + 1);
    return size;
}

void freeVolumes(void)
{
    vol_entry *v = volumes;
    while (v != nullptr) {
        // next has to be read before the node is freed.
        vol_entry *next = v->next;
        free(v);
        v = next;
    }
    // Both are reset together: a zero count makes LOG_VOL_INFORMATION skip the comparison and list
    // the volumes afresh.
    volumes = nullptr;
    volumeCount = 0;
}

// Counts the listing's lines without parsing them. Failure gives 0, which LOG_VOL_INFORMATION
// takes as a changed count, so it drops the list and reads it again.
int getVolCount(void)
{
    long long n = 0;
    FILE *fp = nullptr;
    if (bb_run(kVolCountFile, "localcli storage filesystem list | wc -l > %s 2>/dev/null",
               kVolCountFile) == 0)
        fp = bb_open_scratch(kVolCountFile);
    if (fp == nullptr) {
        uvl_syslog("LOG_VOL_INFO: getVolCount(): system cmd failed.\n");
        bb_close_scratch(fp, kVolCountFile);
        return 0;
    }
    int got = bb_first_count(fp, kVolCountFile, INT_MAX, &n);
    bb_close_scratch(fp, kVolCountFile);
    // Two of the lines are the headings and their underline: 5 lines mean 3 volumes, and fewer
    // than 3 mean none. INT_MAX as the limit above keeps the cast in range.
    return got && n >= 3 ? static_cast<int>(n - 2) : 0;
}

// Appends one node per line after the two heading lines and returns how many it added. Columns are
// found from the headings because names may contain spaces, which rules out splitting by words.
int bb_parse_volinfo(FILE *fp)
{
    char header[kLineSize];
    char line[kLineSize];
    struct tlx_lines r;
    tlx_lines_init(&r, fp, kVolInfoFile);
    if (!bb_next_line(&r, header, sizeof(header))) {
        bb_lines_done(&r);
        return 0;
    }
    size_t pos[kColumns];
    for (int c = 0; c < kColumns; ++c) {
        const char *at = strstr(header, kColumnWords[c]);
        // A missing heading gets 0. As the end of a column that makes the slice empty; as its
        // start it cuts from the beginning of the line.
        pos[c] = at != nullptr ? static_cast<size_t>(at - header) : 0;
    }
    // Numbers stand right-aligned under their headings: a column starts
    // where its underline does.
    if (bb_next_line(&r, line, sizeof(line)) && is_underline(line)) {
        size_t ulen = strlen(line);
        for (size_t &p : pos) {
            // With "Size" at 20 and its dashes from 12 to 23, p moves from 20 to 12, so the
            // leading digits of a long number are kept. The blank between two underlines stops the
            // walk.
            while (p > 0 && p < ulen && line[p] == '-' && line[p - 1] == '-')
                --p;
        }
    }
    int count = 0;
    vol_entry *last = nullptr;
    while (bb_next_line(&r, line, sizeof(line))) {
        size_t len = strlen(line);
        char name[sizeof(volumes->VolumeName)];
        char ident[sizeof(volumes->VolumeIdentifier)];
        char size_text[kSizeText];
        slice(line, len, pos[kColVolume], pos[kColUuid], name, sizeof(name));
        slice(line, len, pos[kColUuid], pos[kColMounted], ident, sizeof(ident));
        slice(line, len, pos[kColSize], pos[kColFree], size_text, sizeof(size_text));
        vol_entry *v = static_cast<vol_entry *>(calloc(1, sizeof(vol_entry)));
        if (v == nullptr)
            continue;
        // The index is the node's position in the listing, from 0. LOG_VOLUME_USAGE uses it as the
        // instance number, which ties the usage records to it.
        v->Index = static_cast<uint16_t>(count);
        append(v, &last);
        // A size that is no 64-bit number is unknown: 0.
        unsigned long long bytes = 0;
        v->MaxCapacity = tlx_parse_uint(size_text, 10, UINT64_MAX, &bytes, nullptr) ? bytes : 0;
        // 5368709120 bytes become 5120 MB, with any remainder dropped. Exactly 1048576 stays in
        // bytes, since the comparison is strict.
        if (v->MaxCapacity > kMegabyte) {
            v->MaxCapacity /= kMegabyte;
            snprintf(v->CapacityUnit, sizeof(v->CapacityUnit), "MB");
        } else {
            snprintf(v->CapacityUnit, sizeof(v->CapacityUnit), "Bytes");
        }
        cleanStr1(name, sizeof(name));
        cleanStr1(ident, sizeof(ident));
        snprintf(v->VolumeName, sizeof(v->VolumeName), "%s", name);
        snprintf(v->VolumeIdentifier, sizeof(v->VolumeIdentifier), "%s", ident);
        ++count;
    }
    bb_lines_done(&r);
    return count;
}

int getVolInfo(void)
{
    FILE *fp = nullptr;
    if (bb_run(kVolInfoFile, "localcli storage filesystem list > %s 2>/dev/null", kVolInfoFile) ==
        0)
        fp = bb_open_scratch(kVolInfoFile);
    if (fp == nullptr) {
        uvl_syslog("LOG_VOL_INFO: getVolInfo(): system cmd failed.\n");
        bb_close_scratch(fp, kVolInfoFile);
        return 0;
    }
    int count = bb_parse_volinfo(fp);
    bb_close_scratch(fp, kVolInfoFile);
    return count;
}

void bb_parse_df(FILE *fp)
{
    char line[kLineSize];
    struct tlx_lines r;
    tlx_lines_init(&r, fp, kVolUsageFile);
    // The first line holds df's headings and is skipped; empty output changes no node.
    if (!bb_next_line(&r, line, sizeof(line))) {
        bb_lines_done(&r);
        return;
    }
    while (bb_next_line(&r, line, sizeof(line))) {
        unsigned pct = 0;
        char ident[sizeof(volumes->VolumeIdentifier)];
        if (!df_line(line, &pct, ident, sizeof(ident)))
            continue;
        for (vol_entry *v = volumes; v != nullptr; v = v->next) {
            if (strcmp(v->VolumeIdentifier, ident) != 0)
                continue;
            // Marks the node just when the figure differs, so an unchanged volume costs no record.
            // The mark stays until LOG_VOLUME_USAGE has handled the node.
            if (v->usage != pct) {
                v->usage = static_cast<uint8_t>(pct);
                v->update = 1;
            }
            break;
        }
    }
    bb_lines_done(&r);
}

void getVolumeUsage(void)
{
    FILE *fp = nullptr;
    if (bb_run(kVolUsageFile, "df -u > %s 2>/dev/null", kVolUsageFile) == 0)
        fp = bb_open_scratch(kVolUsageFile);
    if (fp == nullptr)
        uvl_syslog("LOG_VOL_USAGE: getVolumeUsage(): system cmd failed.\n");
    else
        bb_parse_df(fp);
    bb_close_scratch(fp, kVolUsageFile);
}

void LOG_VOL_INFORMATION(void)
{
    if (bb_reset)
        return;
    // The cheap line count decides whether the full listing is read again.
    if (volumeCount != 0) {
        if (getVolCount() == volumeCount)
            return;
        freeVolumes();
    }
    if (!bb_writer_describe(&kVolInfo) || !bb_writer_code_set(&kVolInfo, nullptr))
        return;
    if (volumes == nullptr)
        volumeCount = getVolInfo();
    for (vol_entry *v = volumes; v != nullptr; v = v->next) {
        uint8_t rec[BB_MAX_LOG_DATA];
        int size = bb_volume_record(v, rec, sizeof(rec));
        // Makes the next usage pass send this volume whatever its figure. A new node starts at 0
        // percent, so without the mark an empty volume would look unchanged and go unreported.
        v->update = 1;
        int rc = bb_log(s_tlx_bb_handle, rec, size);
        if (rc != 0)
            uvl_syslog("LOG_VOL_INFO: bb_log Failed [%d]\n", rc);
    }
    uvl_syslog("LOG_VOL_INFO: Logging completed.\n");
}

void LOG_VOLUME_USAGE(void)
{
    if (bb_reset)
        return;
    if (!bb_writer_describe(&kVolUsage)) {
        close_bb(0);
        return;
    }
    // Refreshes the figures and marks before the loop below looks at them.
    getVolumeUsage();
    int sent = 0;
    for (vol_entry *v = volumes; v != nullptr; v = v->next) {
        if (!v->update)
            continue;
        // Set just when there is something to send, so a pass without changes leaves the code set
        // alone.
        if (!bb_writer_code_set(&kVolUsage, nullptr))
            return;
        uint8_t rec[BB_MAX_LOG_DATA];
        int size = bb_volume_usage_record(v, rec, sizeof(rec));
        int rc = bb_log_instance(s_tlx_bb_handle, v->Index, rec, size);
        if (rc != 0)
            uvl_syslog("LOG_VOL_USAGE: bb_log_instance Failed [%d]\n", rc);
        else
            ++sent;
        v->update = 0;
    }
    close_bb(0);
    // The completion message appears once, after the first pass that got a record through.
    if (sent > 0 && !volUsageLogged) {
        uvl_syslog("LOG_VOL_USAGE: Logging Completed \n");
        volUsageLogged = 1;
    }
}
