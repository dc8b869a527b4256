// SG_IO on the simulated host's disk and enclosure nodes: the regular files
// under /vmfs/devices/disks and /vmfs/devices/genscsi that sim/host makes
// from the profile. A descriptor is known by the path it was opened with.
// Each request is answered from the device's fixtures, read afresh every
// time so that tests can change them while the programs run: the first
// index line whose CDB matches, in /sim/state/sgio/KIND/NAME/index, then in
// /sim/profile/sgio/KIND/NAME/index. Every request is logged in
// /sim/sgio.log. The format is in sim/README.md.
#define _GNU_SOURCE
#include "shim.h"

#include <errno.h>
#include <fcntl.h>
#include <scsi/sg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#define SGIO_STATE_DIR SHIM_SIM_DIR "/state/sgio"
#define SGIO_PROFILE_DIR SHIM_SIM_DIR "/profile/sgio"
#define SGIO_LOG SHIM_SIM_DIR "/sgio.log"

#define SGIO_INDEX_MAX 16384
#define SGIO_FILE_MAX 32768
#define SGIO_DATA_MAX 8192
#define SGIO_SENSE_MAX 252
#define SGIO_CDB_MAX 16
#define SGIO_LOG_OUT_MAX 512  // data-out bytes shown in the log
#define SGIO_DRIVER_SENSE 0x08  // driver status: sense data came back

static const struct {
    const char *prefix;
    const char *kind;
} sgio_kinds[] = {
    {"/vmfs/devices/disks/", "disks"},
    {"/vmfs/devices/genscsi/", "genscsi"},
};

typedef struct {
    int err;  // the ioctl fails with this errno; 0: it succeeds
    unsigned char status;
    unsigned short host;
    int driver;  // -1: DRIVER_SENSE when there is sense data, else 0
    unsigned char sense[SGIO_SENSE_MAX];
    size_t sense_len;
    unsigned char data[SGIO_DATA_MAX];
    size_t data_len;
    char source[400];   // what answered, for the log
    char problem[200];  // why a fixture could not be used
} sgio_reply;

// ILLEGAL REQUEST, INVALID FIELD IN CDB, in fixed format: the answer to a
// CDB that no fixture line matches.
static const unsigned char sgio_default_sense[] = {
    0x70, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x0a, 0x00,
    0x00, 0x00, 0x00, 0x24, 0x00, 0x00, 0x00, 0x00, 0x00,
};

static const struct {
    const char *name;
    int value;
} sgio_errnos[] = {
    {"EIO", EIO},         {"ENODEV", ENODEV}, {"ENXIO", ENXIO},   {"EBUSY", EBUSY},
    {"EINVAL", EINVAL},   {"ENOTTY", ENOTTY}, {"EPERM", EPERM},   {"EACCES", EACCES},
    {"ENOMEM", ENOMEM},   {"EFAULT", EFAULT}, {"EAGAIN", EAGAIN}, {"EINTR", EINTR},
    {"ETIMEDOUT", ETIMEDOUT}, {"ENOSYS", ENOSYS}, {"EMSGSIZE", EMSGSIZE},
};

// "KIND/NAME" of the node that fd was opened as, or 0 when fd is none of
// them. Raw readlink, so nothing re-enters the shim.
static int sgio_node(int fd, char *node, size_t size)
{
    char link[64], target[512];
    int saved_errno = errno;
    snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    long n = syscall(SYS_readlinkat, AT_FDCWD, link, target, sizeof(target) - 1);
    errno = saved_errno;
    if (n <= 0)
        return 0;
    target[n] = '\0';
    for (size_t i = 0; i < sizeof(sgio_kinds) / sizeof(sgio_kinds[0]); i++) {
        size_t plen = strlen(sgio_kinds[i].prefix);
        if (strncmp(target, sgio_kinds[i].prefix, plen) != 0)
            continue;
        const char *name = target + plen;
        if (!*name || strchr(name, '/') || strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
            return 0;
        snprintf(node, size, "%s/%s", sgio_kinds[i].kind, name);
        return 1;
    }
    return 0;
}

static int sgio_is_hex(int c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

static int sgio_hex_value(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    return (c | 0x20) - 'a' + 10;
}

// Parses numbers of at most `digits` hex digits (2: bytes, 4: 16-bit words
// stored low byte first) separated by blanks, newlines or commas; '#' starts
// a comment to the end of the line. Returns the bytes stored, or -1 when the
// text holds anything else or more than max bytes.
static long sgio_parse_hex(const char *text, unsigned char *out, size_t max, int digits)
{
    size_t len = 0;
    const char *p = text;
    while (*p) {
        if (*p == '#') {
            while (*p && *p != '\n')
                p++;
            continue;
        }
        if (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == ',') {
            p++;
            continue;
        }
        unsigned value = 0;
        int n = 0;
        while (sgio_is_hex((unsigned char)*p) && n <= digits) {
            value = value * 16 + (unsigned)sgio_hex_value((unsigned char)*p);
            p++;
            n++;
        }
        if (n == 0 || n > digits)
            return -1;
        if (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r' && *p != ',' && *p != '#')
            return -1;
        size_t bytes = (size_t)digits / 2;
        if (len + bytes > max)
            return -1;
        out[len++] = (unsigned char)(value & 0xff);
        if (bytes == 2)
            out[len++] = (unsigned char)(value >> 8);
    }
    return (long)len;
}

// Compact hex ("7000050000") into out; bytes stored or -1.
static long sgio_parse_compact_hex(const char *text, unsigned char *out, size_t max)
{
    size_t n = strlen(text);
    if (n % 2 != 0 || n / 2 > max)
        return -1;
    for (size_t i = 0; i < n; i += 2) {
        if (!sgio_is_hex((unsigned char)text[i]) || !sgio_is_hex((unsigned char)text[i + 1]))
            return -1;
        out[i / 2] = (unsigned char)(sgio_hex_value((unsigned char)text[i]) * 16 +
                                     sgio_hex_value((unsigned char)text[i + 1]));
    }
    return (long)(n / 2);
}

static int sgio_number(const char *text, unsigned long max, unsigned long *out)
{
    char *end;
    errno = 0;
    unsigned long v = strtoul(text, &end, 0);
    if (errno || end == text || *end || v > max || text[0] == '-')
        return 0;
    *out = v;
    return 1;
}

static int sgio_errno_of(const char *text)
{
    unsigned long v;
    for (size_t i = 0; i < sizeof(sgio_errnos) / sizeof(sgio_errnos[0]); i++)
        if (strcmp(text, sgio_errnos[i].name) == 0)
            return sgio_errnos[i].value;
    return sgio_number(text, 4095, &v) && v > 0 ? (int)v : 0;
}

// Reads the data file `name` of fixture folder dir into r.
static void sgio_load_data(const char *dir, const char *name, int digits, sgio_reply *r)
{
    char path[768];
    char text[SGIO_FILE_MAX];
    if (!*name || strchr(name, '/') || name[0] == '.') {
        snprintf(r->problem, sizeof(r->problem), "data file name %.64s: not a plain name", name);
        return;
    }
    snprintf(path, sizeof(path), "%s/%s", dir, name);
    ssize_t n = shim_read_file(path, text, sizeof(text));
    if (n < 0) {
        snprintf(r->problem, sizeof(r->problem), "cannot read %.64s", name);
        return;
    }
    if ((size_t)n >= sizeof(text) - 1) {
        snprintf(r->problem, sizeof(r->problem), "%.64s is too large", name);
        return;
    }
    long len = sgio_parse_hex(text, r->data, sizeof(r->data), digits);
    if (len < 0) {
        snprintf(r->problem, sizeof(r->problem), "%.64s: not %s", name,
                 digits == 2 ? "hex bytes" : "hex words");
        return;
    }
    r->data_len = (size_t)len;
}

// Applies one key=value of a reply.
static void sgio_apply(const char *dir, char *token, sgio_reply *r)
{
    char *eq = strchr(token, '=');
    unsigned long v;
    if (!eq) {
        snprintf(r->problem, sizeof(r->problem), "%.64s: not key=value", token);
        return;
    }
    *eq = '\0';
    const char *key = token, *value = eq + 1;
    if (strcmp(key, "data") == 0) {
        sgio_load_data(dir, value, 2, r);
    } else if (strcmp(key, "words") == 0) {
        sgio_load_data(dir, value, 4, r);
    } else if (strcmp(key, "status") == 0 && sgio_number(value, 0xff, &v)) {
        r->status = (unsigned char)v;
    } else if (strcmp(key, "host") == 0 && sgio_number(value, 0xffff, &v)) {
        r->host = (unsigned short)v;
    } else if (strcmp(key, "driver") == 0 && sgio_number(value, 0xffff, &v)) {
        r->driver = (int)v;
    } else if (strcmp(key, "sense") == 0) {
        long n = sgio_parse_compact_hex(value, r->sense, sizeof(r->sense));
        if (n < 0)
            snprintf(r->problem, sizeof(r->problem), "sense=%.64s: not hex bytes", value);
        else
            r->sense_len = (size_t)n;
    } else if (strcmp(key, "errno") == 0 && sgio_errno_of(value)) {
        r->err = sgio_errno_of(value);
    } else {
        snprintf(r->problem, sizeof(r->problem), "%.32s=%.64s: unknown key or bad value", key,
                 value);
    }
    *eq = '=';
}

// Does the CDB pattern match cdb? The pattern is "*" (any CDB) or
// blank-separated bytes, each two hex digits or "xx" (any value). -1 when
// the pattern is not one.
static int sgio_cdb_matches(const char *pattern, const unsigned char *cdb, size_t cdb_len)
{
    pattern += strspn(pattern, " ");
    if (pattern[0] == '*' && pattern[1 + strspn(pattern + 1, " ")] == '\0')
        return 1;
    size_t n = 0;
    int match = 1;
    while (*pattern) {
        const char *p = pattern;
        if (!p[0] || !p[1] || (p[2] && p[2] != ' '))
            return -1;
        if ((p[0] | 0x20) == 'x' && (p[1] | 0x20) == 'x') {
            // any byte
        } else if (sgio_is_hex((unsigned char)p[0]) && sgio_is_hex((unsigned char)p[1])) {
            int value = sgio_hex_value((unsigned char)p[0]) * 16 + sgio_hex_value((unsigned char)p[1]);
            if (n >= cdb_len || cdb[n] != value)
                match = 0;
        } else {
            return -1;
        }
        if (++n > SGIO_CDB_MAX)
            return -1;
        pattern = p + 2;
        pattern += strspn(pattern, " ");
    }
    if (n == 0)
        return -1;
    return match && n == cdb_len;
}

// Answers from the index of fixture folder dir (where "state" or "profile"
// says). Returns 1 when a line matched (r filled, or r->problem set), 0
// when none did or there is no index.
static int sgio_lookup(const char *dir, const char *where, const unsigned char *cdb,
                       size_t cdb_len, sgio_reply *r)
{
    char path[768];
    char index[SGIO_INDEX_MAX];
    snprintf(path, sizeof(path), "%s/index", dir);
    if (shim_read_file(path, index, sizeof(index)) < 0)
        return 0;
    int number = 0;
    char *line = index;
    while (line && *line) {
        char *end = strchr(line, '\n');
        if (end)
            *end = '\0';
        number++;
        size_t len = strlen(line);
        if (len > 0 && line[len - 1] == '\r')
            line[--len] = '\0';
        const char *first = line + strspn(line, " \t");
        char *tab = strchr(line, '\t');
        if (*first && *first != '#') {
            int match = tab ? (*tab = '\0', sgio_cdb_matches(line, cdb, cdb_len)) : -1;
            if (match < 0) {
                snprintf(r->problem, sizeof(r->problem), "%s index line %d: no CDB and TAB",
                         where, number);
                return 1;
            }
            if (match) {
                const char *reply = tab + 1 + strspn(tab + 1, " \t");
                snprintf(r->source, sizeof(r->source), "%s: %s", where, reply);
                char *save = NULL;
                for (char *tok = strtok_r(tab + 1, " \t", &save); tok && !r->problem[0];
                     tok = strtok_r(NULL, " \t", &save)) {
                    if (tok[0] == '#')
                        break;
                    sgio_apply(dir, tok, r);
                }
                return 1;
            }
        }
        line = end ? end + 1 : NULL;
    }
    return 0;
}

static void sgio_log(const char *text)
{
    int saved_errno = errno;
    long fd = syscall(SYS_openat, AT_FDCWD, SGIO_LOG, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
                      0644);
    if (fd >= 0) {
        syscall(SYS_write, (int)fd, text, strlen(text));
        syscall(SYS_close, (int)fd);
    }
    errno = saved_errno;
}

static const char *sgio_direction_name(int direction)
{
    switch (direction) {
    case SG_DXFER_NONE:
        return "none";
    case SG_DXFER_TO_DEV:
        return "out";
    case SG_DXFER_FROM_DEV:
        return "in";
    case SG_DXFER_TO_FROM_DEV:
        return "inout";
    default:
        return NULL;
    }
}

// Appends len bytes as blank-separated hex to buf (of size, used so far).
static size_t sgio_put_hex(char *buf, size_t size, size_t used, const unsigned char *p,
                           size_t len)
{
    for (size_t i = 0; i < len && used + 4 < size; i++)
        used += (size_t)snprintf(buf + used, size - used, i ? " %02x" : "%02x", p[i]);
    return used;
}

static void sgio_log_request(const char *node, const sg_io_hdr_t *h, const char *outcome)
{
    char line[4096];
    size_t used = (size_t)snprintf(line, sizeof(line), "%s\t", node);
    if (h->cmdp && h->cmd_len <= SGIO_CDB_MAX)
        used = sgio_put_hex(line, sizeof(line), used, h->cmdp, h->cmd_len);
    const char *dir = sgio_direction_name(h->dxfer_direction);
    used += (size_t)snprintf(line + used, sizeof(line) - used,
                             "\tdir=%s len=%u timeout=%u sense=%u\t%s", dir ? dir : "?",
                             h->dxfer_len, h->timeout, h->mx_sb_len, outcome);
    if (used < sizeof(line) && h->dxfer_direction == SG_DXFER_TO_DEV && h->dxferp) {
        size_t n = h->dxfer_len < SGIO_LOG_OUT_MAX ? h->dxfer_len : SGIO_LOG_OUT_MAX;
        used += (size_t)snprintf(line + used, sizeof(line) - used, "\tout=");
        if (used < sizeof(line))
            used = sgio_put_hex(line, sizeof(line), used, h->dxferp, n);
    }
    if (used > sizeof(line) - 2)
        used = sizeof(line) - 2;
    line[used] = '\n';
    line[used + 1] = '\0';
    sgio_log(line);
}

// Request blocks that the sg driver refuses: the errno, or 0.
static int sgio_bad_request(const sg_io_hdr_t *h)
{
    if (h->interface_id != 'S')
        return ENOSYS;
    if (!h->cmdp || h->cmd_len < 6 || h->cmd_len > SGIO_CDB_MAX || h->iovec_count != 0 ||
        !sgio_direction_name(h->dxfer_direction))
        return EINVAL;
    if ((h->dxfer_len && !h->dxferp) || (h->mx_sb_len && !h->sbp))
        return EFAULT;
    return 0;
}

static void sgio_answer(const sgio_reply *r, sg_io_hdr_t *h)
{
    size_t n = 0;
    int data_in = h->dxfer_direction == SG_DXFER_FROM_DEV ||
                  h->dxfer_direction == SG_DXFER_TO_FROM_DEV;
    if (data_in) {
        n = r->data_len < h->dxfer_len ? r->data_len : h->dxfer_len;
        memcpy(h->dxferp, r->data, n);
    }
    size_t sb = r->sense_len < h->mx_sb_len ? r->sense_len : h->mx_sb_len;
    if (sb)
        memcpy(h->sbp, r->sense, sb);
    h->sb_len_wr = (unsigned char)sb;
    h->status = r->status;
    h->masked_status = (unsigned char)((r->status >> 1) & 0x7f);
    h->msg_status = 0;
    h->host_status = r->host;
    h->driver_status = (unsigned short)(r->driver >= 0 ? r->driver : (sb ? SGIO_DRIVER_SENSE : 0));
    h->resid = data_in ? (int)(h->dxfer_len - n) : 0;
    h->duration = 1;
    h->info = (h->status || h->host_status || h->driver_status) ? SG_INFO_CHECK : SG_INFO_OK;
}

int shim_sgio_ioctl(int fd, unsigned long request, void *arg, int *result)
{
    char node[600];
    if (request != SG_IO || !sgio_node(fd, node, sizeof(node)))
        return 0;
    sg_io_hdr_t *h = arg;
    if (!h) {
        errno = EFAULT;
        *result = -1;
        return 1;
    }
    int bad = sgio_bad_request(h);
    if (bad) {
        sgio_log_request(node, h, bad == ENOSYS ? "refused: interface id" : "refused");
        errno = bad;
        *result = -1;
        return 1;
    }

    sgio_reply r;
    memset(&r, 0, sizeof(r));
    r.driver = -1;
    char dir[768];
    snprintf(dir, sizeof(dir), "%s/%s", SGIO_STATE_DIR, node);
    if (!sgio_lookup(dir, "state", h->cmdp, h->cmd_len, &r)) {
        snprintf(dir, sizeof(dir), "%s/%s", SGIO_PROFILE_DIR, node);
        if (!sgio_lookup(dir, "profile", h->cmdp, h->cmd_len, &r)) {
            r.status = 0x02;
            memcpy(r.sense, sgio_default_sense, sizeof(sgio_default_sense));
            r.sense_len = sizeof(sgio_default_sense);
            snprintf(r.source, sizeof(r.source), "default: ILLEGAL REQUEST");
        }
    }
    if (r.problem[0]) {
        char outcome[300];
        snprintf(outcome, sizeof(outcome), "fixture error: %s", r.problem);
        sgio_log_request(node, h, outcome);
        errno = EIO;
        *result = -1;
        return 1;
    }
    sgio_log_request(node, h, r.source);
    if (r.err) {
        errno = r.err;
        *result = -1;
        return 1;
    }
    sgio_answer(&r, h);
    *result = 0;
    return 1;
}
