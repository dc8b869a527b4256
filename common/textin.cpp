#include "common/textin.h"

#include <ctype.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "common/util.h"

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// Only blanks and a line end after the number.
bool rest_is_blank(const char *p)
{
    while (is_blank(*p))
        ++p;
    if (*p == '\r')
        ++p;
    if (*p == '\n')
        ++p;
    return *p == '\0';
}

// Where the digits start, after blanks and a sign; the sign in *negative.
// NULL when no digit of the base follows.
const char *digits_of(const char *text, int base, bool allow_sign, bool *negative)
{
    const char *p = text;
    *negative = false;
    while (is_blank(*p))
        ++p;
    if (allow_sign && (*p == '-' || *p == '+')) {
        *negative = *p == '-';
        ++p;
    }
    if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
        isxdigit(static_cast<unsigned char>(p[2])))
        p += 2;
    bool digit = base == 16 ? isxdigit(static_cast<unsigned char>(*p)) != 0
                            : (*p >= '0' && *p <= '9');
    return digit ? p : nullptr;
}

// Magnitude of the digits at p, saturated above limit; *stop after them.
// false when the value passed limit.
bool magnitude(const char *p, int base, unsigned long long limit, unsigned long long *out,
               const char **stop)
{
    unsigned long long v = 0;
    bool over = false;
    for (;; ++p) {
        unsigned d;
        char c = *p;
        if (c >= '0' && c <= '9')
            d = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = static_cast<unsigned>(c - 'A' + 10);
        else
            break;
        // A digit above the limit passes it whatever came before.
        if (!over && (d > limit || v > (limit - d) / static_cast<unsigned>(base)))
            over = true;
        if (!over)
            v = v * static_cast<unsigned>(base) + d;
    }
    *stop = p;
    *out = v;
    return !over;
}

bool finish(const char *stop, const char **end)
{
    if (end != nullptr) {
        *end = stop;
        return true;
    }
    return rest_is_blank(stop);
}

}  // namespace

namespace {

// tlx_read_line, with the bytes stored in *length.
bool read_line(FILE *fp, char *buf, size_t size, unsigned *dropped, size_t *length)
{
    if (size < 2)
        return false;
    // One lock for the whole line: the bytes are taken one at a time.
    flockfile(fp);
    bool got = false;
    for (;;) {
        size_t n = 0;
        int c = getc_unlocked(fp);
        if (c == EOF)
            break;
        // Byte by byte rather than fgets, so that a NUL inside a line
        // cannot hide where the line really ends.
        while (c != EOF && n + 1 < size) {
            buf[n++] = static_cast<char>(c);
            if (c == '\n')
                break;
            c = getc_unlocked(fp);
        }
        buf[n] = '\0';
        // Either the line's end was stored, or the buffer is full and c is
        // the byte after it: the line fits only when that is its end.
        if (c == EOF || c == '\n') {
            got = true;
            *length = n;
            break;
        }
        while ((c = getc_unlocked(fp)) != EOF && c != '\n') {
        }
        if (dropped != nullptr)
            ++*dropped;
    }
    funlockfile(fp);
    return got;
}

}  // namespace

bool tlx_read_line(FILE *fp, char *buf, size_t size, unsigned *dropped)
{
    size_t length;
    return read_line(fp, buf, size, dropped, &length);
}

void tlx_log_dropped_lines(const char *name, unsigned dropped, tlx_log_fn log)
{
    if (dropped == 0)
        return;
    if (log == nullptr)
        log = tlx_syslog;
    log("%s: %u line(s) longer than the reader's buffer discarded", name, dropped);
}

void tlx_lines_init(struct tlx_lines *r, FILE *fp, const char *name)
{
    r->fp = fp;
    r->name = name;
    r->dropped = 0;
    r->log = nullptr;
}

bool tlx_lines_next(struct tlx_lines *r, char *buf, size_t size)
{
    return tlx_read_line(r->fp, buf, size, &r->dropped);
}

bool tlx_lines_next_len(struct tlx_lines *r, char *buf, size_t size, size_t *length)
{
    return read_line(r->fp, buf, size, &r->dropped, length);
}

void tlx_lines_done(struct tlx_lines *r)
{
    tlx_log_dropped_lines(r->name, r->dropped, r->log);
    r->dropped = 0;
}

bool tlx_parse_int(const char *text, int base, long long min, long long max, long long *value,
                   const char **end)
{
    if (text == nullptr || (base != 10 && base != 16) || min > max)
        return false;
    bool negative;
    const char *p = digits_of(text, base, base == 10, &negative);
    if (p == nullptr)
        return false;
    // The magnitude of LLONG_MIN is one above LLONG_MAX.
    unsigned long long limit = negative ? static_cast<unsigned long long>(LLONG_MAX) + 1ULL
                                        : static_cast<unsigned long long>(LLONG_MAX);
    unsigned long long m;
    const char *stop;
    if (!magnitude(p, base, limit, &m, &stop))
        return false;
    long long v;
    if (negative)
        v = m == limit ? LLONG_MIN : -static_cast<long long>(m);
    else
        v = static_cast<long long>(m);
    if (v < min || v > max || !finish(stop, end))
        return false;
    *value = v;
    return true;
}

bool tlx_parse_uint(const char *text, int base, unsigned long long max, unsigned long long *value,
                    const char **end)
{
    if (text == nullptr || (base != 10 && base != 16))
        return false;
    bool negative;
    const char *p = digits_of(text, base, false, &negative);
    if (p == nullptr)
        return false;
    unsigned long long m;
    const char *stop;
    if (!magnitude(p, base, max, &m, &stop) || !finish(stop, end))
        return false;
    *value = m;
    return true;
}

bool tlx_parse_i32(const char *text, int min, int max, int *value, const char **end)
{
    long long v;
    if (!tlx_parse_int(text, 10, min, max, &v, end))
        return false;
    *value = static_cast<int>(v);
    return true;
}

bool tlx_parse_u32(const char *text, uint32_t max, uint32_t *value, const char **end)
{
    unsigned long long v;
    if (!tlx_parse_uint(text, 10, max, &v, end))
        return false;
    *value = static_cast<uint32_t>(v);
    return true;
}
