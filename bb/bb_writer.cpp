// The steps every record writer shares: descriptors, code set, the
// flagged passes of several records, and the reading of host output.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "bb/bb_records.h"
#include "common/textin.h"
#include "common/util.h"

namespace {

// Gives the record writers one path from description to sending and one way of reading host
// output. A writer first registers its code and fields with bb_writer_describe, then selects the
// code with bb_writer_code_set before it logs. Records that form a flagged pass go through a
// bb_pass, which holds each one back until the next arrives, because the last can be marked only
// once none follows. The readers strip line ends and parse numbers within the limits their callers
// give.
const uint16_t kFirst = 1;
const uint16_t kLast = 2;

// A toc_msg other than these two logs nothing.
void log_toc_failure(const bb_writer *w, int size)
{
    if (w->toc_msg == BB_TOC_SIZED)
        uvl_syslog("%s: malloc of toc_sz [%d] bytes Failed\n", w->tag, size);
    else if (w->toc_msg == BB_TOC_PLAIN)
        uvl_syslog("%s: malloc of [%d] bytes Failed\n", w->tag, size);
}

int send_held(bb_pass *p, uint16_t extra)
{
    uint16_t flags;
    // A held record starts with a 16-bit flag word. It is copied out and back because buf need not
    // be aligned for it.
    memcpy(&flags, p->buf, sizeof(flags));
    if (p->sent == 0)
        flags |= kFirst;
    flags |= extra;
    memcpy(p->buf, &flags, sizeof(flags));
    int rc = bb_log(s_tlx_bb_handle, p->buf, p->size);
    // Counts attempts, failed ones included, so the first flag goes to the first record even if
    // sending it fails.
    ++p->sent;
    if (rc != 0)
        ++p->failed;
    p->last_rc = rc;
    p->size = 0;
    return rc;
}

}  // namespace

// Returns 1 when the code and its fields are registered, otherwise 0 after logging the step that
// failed.
int bb_writer_describe(const bb_writer *w)
{
    if (!bb_init())
        return 0;
    int rc = doCodeDescriptor(s_tlx_bb_handle, s_tlx_bb_class, w->code, 0, w->severity, 0,
                              BB_DESC_VISIBILITY_CUSTOMER, w->name);
    if (rc != 0) {
        uvl_syslog("%s: doCodeDescriptor Failed [%d]\n", w->tag, rc);
        if (w->usage)
            close_bb(1);
        return 0;
    }
    // A writer without fields needs just the code descriptor.
    if (w->nfld <= 0)
        return 1;
    int toc_sz = w->nfld * BB_DESC_RECORD_SIZE;
    void *rec = calloc(1, static_cast<size_t>(toc_sz));
    if (rec == nullptr) {
        log_toc_failure(w, toc_sz);
        return 0;
    }
    bb_fill_field_records(rec, w->code, w->severity, w->fld, w->nfld, 0);
    int part = 0;
    rc = bb_send_field_records(rec, w->nfld, &part);
    free(rec);
    if (rc != 0) {
        if (w->split)
            uvl_syslog("%s: bb_descriptor_field%d Failed [%d]\n", w->tag, part, rc);
        else
            uvl_syslog("%s: bb_descriptor_field Failed [%d]\n", w->tag, rc);
        return 0;
    }
    return 1;
}

int bb_writer_code_set(const bb_writer *w, const char *tag)
{
    int rc = bb_code_set(s_tlx_bb_handle, w->code);
    if (rc == 0)
        return 1;
    // A caller's tag replaces the writer's own in the message; null keeps the latter.
    uvl_syslog("%s: bb_code_set Failed [%d]\n", tag != nullptr ? tag : w->tag, rc);
    if (w->usage)
        close_bb(1);
    return 0;
}

void bb_pass_begin(bb_pass *p)
{
    memset(p, 0, sizeof(*p));
}

// Sends the record held before and keeps this one, so the result is that of the earlier record. A
// size outside 1 to BB_MAX_LOG_DATA is not held.
int bb_pass_hold(bb_pass *p, const uint8_t *rec, int size)
{
    int rc = 0;
    if (p->size > 0)
        rc = send_held(p, 0);
    if (size > 0 && size <= BB_MAX_LOG_DATA) {
        memcpy(p->buf, rec, static_cast<size_t>(size));
        p->size = size;
    }
    return rc;
}

int bb_pass_end(bb_pass *p)
{
    // A pass of one record goes out with both flags, 1 | 2 = 3; an empty pass sends nothing and
    // returns 0.
    return p->size > 0 ? send_held(p, kLast) : 0;
}

// ------------------------------------------------------------ reading

bool bb_next_line(struct tlx_lines *r, char *buf, size_t size)
{
    if (!tlx_lines_next(r, buf, size))
        return false;
    size_t n = strlen(buf);
    // "abc\r\n" becomes "abc". A blank line becomes an empty string and still returns true.
    while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r'))
        buf[--n] = '\0';
    return true;
}

void bb_lines_done(struct tlx_lines *r)
{
    // This process logs as the black box.
    r->log = uvl_syslog;
    tlx_lines_done(r);
}

// Reads just the first line and leaves fp open for the caller to close. Text after the number is
// not looked at.
int bb_first_count(FILE *fp, const char *name, long long max, long long *value)
{
    if (fp == nullptr)
        return 0;
    struct tlx_lines r;
    tlx_lines_init(&r, fp, name);
    char line[128];
    bool got = bb_next_line(&r, line, sizeof(line));
    bb_lines_done(&r);
    const char *end = nullptr;
    // A count beyond max, or below 0, cannot be a count of these lines.
    return got && tlx_parse_int(line, 10, 0, max, value, &end) ? 1 : 0;
}

// Turns "12.345" into 1234 and "7.5" into 750. On failure *value and *end keep what they held.
int bb_parse_hundredths(const char *text, uint32_t *value, const char **end)
{
    const char *p = text;
    unsigned long long whole = 0;
    bool digits = false;
    if (*p >= '0' && *p <= '9') {
        // Hundredths of more than 42949672 do not fit the record's 32 bits.
        if (!tlx_parse_uint(p, 10, UINT32_MAX / 100, &whole, &p))
            return 0;
        digits = true;
    }
    unsigned long long frac = 0;
    // ".5" and "12." are numbers, a lone "." is not.
    if (*p == '.' && (digits || (p[1] >= '0' && p[1] <= '9'))) {
        ++p;
        int places = 0;
        for (; *p >= '0' && *p <= '9'; ++p, ++places) {
            // Digits past the second are dropped without rounding but still consumed, so *end
            // lands behind the whole number.
            if (places < 2)
                frac = frac * 10 + static_cast<unsigned>(*p - '0');
        }
        if (places == 1)
            frac *= 10;
        digits = digits || places > 0;
    }
    unsigned long long v = whole * 100 + frac;
    // The limit on whole still lets 42949672.96 through, which makes 4294967296, one more than 32
    // bits hold. The 64-bit sum makes that visible.
    if (!digits || v > UINT32_MAX)
        return 0;
    *value = static_cast<uint32_t>(v);
    if (end != nullptr)
        *end = p;
    return 1;
}
