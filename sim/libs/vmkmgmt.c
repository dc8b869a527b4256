// The simulated host's kernel management library, libvmkmgmt.so.0, with the
// NVMe driver's kernel side behind it: the driver-wide signature "nvmeMgmt"
// lists the adapters of /sim/profile/nvme/ (one key=value file per adapter,
// in name order), each adapter's own signature answers admin requests
// (Identify, SMART / Health log, Get Features temperature threshold) from
// its file; a key in /sim/state/nvme/NAME wins from the next call on. Every
// call is logged in /sim/vmkmgmt.log. See sim/README.md, "NVMe driver".
// Written from the request layouts on its own, not from the agent's headers.
#define _GNU_SOURCE
#include "platform/vmkMgmt.h"
#include "sim/libs/keyfile.h"

#include <ctype.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// Opens a handle by signature, either for the driver as a whole or for one adapter, and answers
// callbacks made through it. Callback 16 on the driver handle lists the adapters; callback 17 on
// an adapter handle runs one admin request by reading and writing fixed byte offsets in the
// caller's block. A handle carries only the adapter's name, so the files are loaded anew for each
// request. The outcome is reported at two levels, the return code of the call and a status inside
// the admin request.
#define EXPORT __attribute__((visibility("default")))

#define PROFILE_DIR "/sim/profile/nvme/"
#define STATE_DIR "/sim/state/nvme/"
#define CALL_LOG "/sim/vmkmgmt.log"
#define MAX_ADAPTERS 64
#define NAME_LEN 32
#define DRIVER_SIGNATURE "nvmeMgmt"

struct vmk_MgmtUserHandleInt {
    int driver;           // the driver-wide signature
    char name[NAME_LEN];  // else the adapter's name
};

typedef key_conf conf;

static void log_line(const char *fmt, ...)
{
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    // One byte is held back for the newline: the text takes at most 510 characters, and the clamp
    // below sets n to 510 when vsnprintf reports more.
    int n = vsnprintf(line, sizeof(line) - 1, fmt, ap);
    va_end(ap);
    if (n < 0)
        return;
    if ((size_t)n > sizeof(line) - 2)
        n = sizeof(line) - 2;
    line[n++] = '\n';
    int fd = open(CALL_LOG, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    if (write(fd, line, (size_t)n) < 0) {
    }
    close(fd);
}

static int plain_name(const char *name)
{
    // Passes over "." and "..", hidden files, and names with a dot or tilde such as editor
    // backups, so that only plain file names become adapters.
    if (name[0] == '\0' || name[0] == '.')
        return 0;
    for (const char *p = name; *p; p++) {
        if (!isalnum((unsigned char)*p) && *p != '_' && *p != '-')
            return 0;
    }
    return 1;
}

static void load(const char *name, key_conf *c)
{
    // The two texts are kept apart rather than merged, and lookups get both through the key_conf.
    read_file(PROFILE_DIR, name, c->profile, sizeof(c->profile));
    read_file(STATE_DIR, name, c->state, sizeof(c->state));
}

// 1 when the adapter's fail= list names the operation.
static int fails(const conf *c, const char *op)
{
    char buf[VALUE_MAX];
    const char *list = value(c, "fail", buf);
    size_t oplen = strlen(op);
    for (const char *p = list; *p;) {
        const char *comma = strchr(p, ',');
        size_t len = comma ? (size_t)(comma - p) : strlen(p);
        // Length and bytes must both agree, so "LOG" is not found in an entry "LOGX"; case
        // matters.
        if (len == oplen && strncmp(p, op, len) == 0)
            return 1;
        p = comma ? comma + 1 : p + len;
    }
    return 0;
}

static int by_name(const struct dirent **a, const struct dirent **b)
{
    // Plain byte order, independent of the locale: "nvme10" sorts before "nvme2".
    return strcmp((*a)->d_name, (*b)->d_name);
}

// The adapters' names in order; their number.
static int adapters(char names[MAX_ADAPTERS][NAME_LEN])
{
    struct dirent **list = NULL;
    // Returns -1 when the directory cannot be read; the loop then does not run and the result is 0
    // adapters.
    int n = scandir(PROFILE_DIR, &list, NULL, by_name);
    int count = 0;
    for (int i = 0; i < n; i++) {
        size_t len = strlen(list[i]->d_name);
        // A name must leave room for its terminator, hence at most 31 characters. Skipped entries
        // still reach the free() below, as scandir allocates every one.
        if (count < MAX_ADAPTERS && plain_name(list[i]->d_name) && len < NAME_LEN) {
            memcpy(names[count], list[i]->d_name, len + 1);
            count++;
        }
        free(list[i]);
    }
    free(list);
    return count;
}

static void put16(unsigned char *p, unsigned v)
{
    // Stores the low byte first whatever the host's order, and byte by byte so that p may be
    // unaligned: 0x0136 becomes 36 01.
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}

static void put32(unsigned char *p, unsigned long long v)
{
    // Takes only the low 32 bits of v; a 64-bit field is written with two calls, the second with v
    // >> 32.
    for (int i = 0; i < 4; i++)
        p[i] = (unsigned char)(v >> (8 * i));
}

static uint32_t get32(const unsigned char *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// A text field, blank-padded as the Identify data holds it.
static void put_text(unsigned char *p, size_t size, const char *text)
{
    // The field gets no terminator, and text longer than size is cut.
    memset(p, ' ', size);
    size_t n = strlen(text);
    memcpy(p, text, n < size ? n : size);
}

EXPORT vmk_ReturnStatus vmk_MgmtUserInit(vmk_MgmtApiSignature *signature, vmk_uint64 cookie,
                                         vmk_MgmtUserHandle *handle)
{
    (void)cookie;
    char name[NAME_LEN + 1];
    // The precision stops reading after 32 characters, so a signature name that fills that length
    // needs no terminator.
    snprintf(name, sizeof(name), "%.*s", NAME_LEN, signature ? signature->name : "");
    struct vmk_MgmtUserHandleInt h = {0, ""};
    int found = 0;
    if (strcmp(name, DRIVER_SIGNATURE) == 0) {
        h.driver = 1;
        found = 1;
    } else {
        char names[MAX_ADAPTERS][NAME_LEN];
        int n = adapters(names);
        for (int i = 0; i < n && !found; i++) {
            conf c;
            char buf[VALUE_MAX];
            load(names[i], &c);
            // An adapter whose fail list has OPEN is treated as if its signature did not match,
            // and the search goes on. Among equal signatures the first in name order wins.
            if (strcmp(value(&c, "signature", buf), name) == 0 && !fails(&c, "OPEN")) {
                snprintf(h.name, sizeof(h.name), "%s", names[i]);
                found = 1;
            }
        }
    }
    int rc = found ? 0 : 0x0BAD0001;
    // The caller's handle is written only when the signature was found; after an unknown one it
    // keeps its old value.
    if (found) {
        *handle = malloc(sizeof(h));
        if (*handle == NULL)
            rc = 0x0BAD0002;
        else
            **handle = h;
    }
    log_line("INIT %s %d", name, rc);
    return rc;
}

EXPORT vmk_ReturnStatus vmk_MgmtUserDestroy(vmk_MgmtUserHandle handle)
{
    if (handle == NULL)
        return 0x0BAD0003;
    // Logged before the free because the name is stored in the handle.
    log_line("DESTROY %s", handle->driver ? DRIVER_SIGNATURE : handle->name);
    free(handle);
    return 0;
}

static int list_adapters(uint32_t *count, unsigned char *records)
{
    char names[MAX_ADAPTERS][NAME_LEN];
    int n = adapters(names);
    for (int i = 0; i < n; i++) {
        conf c;
        char buf[VALUE_MAX];
        load(names[i], &c);
        // One adapter with LIST in its fail list fails the whole listing. The count is then not
        // set, though records of earlier adapters may already be written.
        if (fails(&c, "LIST"))
            return 0x0BAD0004;
        // Records are 80 bytes apart, the third at 160: name at 0, signature at 32, status at 64
        // with the low byte first. The caller must have room for MAX_ADAPTERS records, since no
        // size is passed.
        unsigned char *r = records + 80 * i;
        memset(r, 0, 80);
        snprintf((char *)r, NAME_LEN, "%s", names[i]);
        snprintf((char *)r + 32, NAME_LEN, "%s", value(&c, "signature", buf));
        unsigned long long status = number(&c, "status");
        for (int b = 0; b < 8; b++)
            r[64 + b] = (unsigned char)(status >> (8 * b));
    }
    *count = (uint32_t)n;
    return 0;
}

// One admin request (the 120-byte request of callback 17) for the adapter.
static void admin(const char *name, unsigned char *uio)
{
    conf c;
    char buf[VALUE_MAX];
    load(name, &c);
    unsigned opcode = uio[0];
    // Fields are picked out by byte offset, so the block needs no particular alignment. The
    // namespace id is only logged and does not affect the answer.
    uint32_t nsid = get32(uio + 4), cdw10 = get32(uio + 40), length = get32(uio + 88);
    unsigned long long addr = 0;
    // Joins the 64-bit buffer address from its low byte up; the data goes straight to that address
    // in the caller's process.
    for (int b = 0; b < 8; b++)
        addr |= (unsigned long long)uio[104 + b] << (8 * b);
    unsigned char *data = (unsigned char *)(uintptr_t)addr;
    uint32_t status = 0;
    if (opcode == 0x06 && !fails(&c, "IDENTIFY") && data != NULL && length >= 4096) {
        memset(data, 0, 4096);
        // Following the NVMe Identify command, 1 asks for the controller's data; any other value
        // is answered with the namespace's size in blocks.
        if (cdw10 == 1) {
            put16(data, (unsigned)number(&c, "vendor"));
            put16(data + 2, (unsigned)number(&c, "subvendor"));
            put_text(data + 4, 20, value(&c, "serial", buf));
            put_text(data + 24, 40, value(&c, "model", buf));
            put_text(data + 64, 8, value(&c, "firmware", buf));
        } else {
            unsigned long long blocks = number(&c, "blocks");
            put32(data, blocks);
            put32(data + 4, blocks >> 32);
        }
    } else if (opcode == 0x02 && (cdw10 & 0xFF) == 2 && !fails(&c, "LOG") && data != NULL && length >= 512) {
        memset(data, 0, 512);
        data[0] = (unsigned char)number(&c, "critical_warning");
        // The temperature starts at the odd offset 1 as in the NVMe health log. The number is
        // stored without conversion, so the file has to hold it in kelvin, as that log defines it.
        put16(data + 1, (unsigned)number(&c, "temperature"));
        data[5] = (unsigned char)number(&c, "percent_used");
        // Fills the low four bytes; the rest of the counter is zero from the memset.
        put32(data + 128, number(&c, "power_on_hours"));
    } else if (opcode == 0x0A && (cdw10 & 0xFF) == 4 && !fails(&c, "FEATURES")) {
        // This answer travels in the request block itself, so neither a data buffer nor a length
        // is required.
        put32(uio + 64, number(&c, "threshold"));
    } else {
        // Covers an unsupported opcode or page, a missing or short buffer, and an operation named
        // in the fail list.
        status = 0x0BAD0005;
    }
    // The request's own result goes here while the invoking call still returns 0, so a caller has
    // to check both.
    put32(uio + 84, status);
    log_line("ADMIN %s opcode=0x%02x nsid=0x%x cdw10=0x%x length=%u %u", name, opcode, nsid, cdw10, length,
             status);
}

EXPORT vmk_ReturnStatus vmk_MgmtUserCallbackInvokeInt(vmk_MgmtUserHandle handle, vmk_uint64 instanceId,
                                                      vmk_uint64 callbackId, vmk_uint32 numParms, ...)
{
    (void)instanceId;
    va_list ap;
    va_start(ap, numParms);
    // Arguments are fetched only as far as numParms says they exist, because reading one that was
    // not passed is undefined.
    void *p1 = numParms >= 1 ? va_arg(ap, void *) : NULL;
    void *p2 = numParms >= 2 ? va_arg(ap, void *) : NULL;
    va_end(ap);
    int rc = 0x0BAD0006;
    if (handle != NULL && numParms == 2 && p1 != NULL && p2 != NULL) {
        // The kind of handle and the callback must fit together: 16 works only on the driver
        // handle and 17 only on an adapter's, where p1 must also point to the value 1. Anything
        // else keeps the error code set above.
        if (handle->driver && callbackId == 16)
            rc = list_adapters(p1, p2);
        else if (!handle->driver && callbackId == 17 && *(uint32_t *)p1 == 1) {
            admin(handle->name, p2);
            rc = 0;
        }
    }
    // Refused calls are logged too, including those with a NULL handle. An admin request therefore
    // leaves two lines, its ADMIN line first.
    log_line("INVOKE %s %llu %d", handle == NULL ? "(null)" : handle->driver ? DRIVER_SIGNATURE : handle->name,
             (unsigned long long)callbackId, rc);
    return rc;
}
