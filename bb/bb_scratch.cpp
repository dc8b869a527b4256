#include "bb/bb_scratch.h"

#include <ctype.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "common/datafile.h"
#include "common/hostcmd.h"
#include "common/util.h"

namespace {

// Only this process reads its scratch files.
const mode_t kScratchMode = 0600;

bool is_digit(char c)
{
    return isdigit(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

int bb_run(const char *file, const char *format, ...)
{
    char line[BB_CMD_LINE];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(line, sizeof(line), format, ap);
    va_end(ap);
    // A cut line could name another file: it is not run.
    if (n < 0 || static_cast<size_t>(n) >= sizeof(line))
        return -1;
    if (tlx_datafile_create(file, kScratchMode) != 0) {
        uvl_syslog("Failed to create scratch file %s.\n", file);
        return -1;
    }
    tlx_run_command(line, tlx_cmd_time_limit(), uvl_syslog);
    return 0;
}

FILE *bb_open_scratch(const char *file)
{
    return tlx_datafile_open(file);
}

void bb_close_scratch(FILE *fp, const char *file)
{
    if (fp != nullptr)
        fclose(fp);
    unlink(file);
}

int bb_read_line(FILE *fp, char *buf, size_t size)
{
    size_t n = 0;
    int c;
    bool any = false;
    while ((c = fgetc(fp)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        if (n + 1 < size)
            buf[n++] = static_cast<char>(c);
    }
    if (size > 0)
        buf[n] = '\0';
    if (n > 0 && buf[n - 1] == '\r')
        buf[n - 1] = '\0';
    return any ? 1 : 0;
}

int bb_first_number(FILE *fp, long *value)
{
    char line[128];
    if (fp == nullptr || !bb_read_line(fp, line, sizeof(line)))
        return 0;
    const char *p = line;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (!is_digit(*p))
        return 0;
    *value = strtol(p, nullptr, 10);
    return 1;
}

const char *bb_next_word(const char *p, char *out, size_t size, size_t *len)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p == '\0')
        return nullptr;
    size_t n = 0;
    size_t kept = 0;
    for (; p[n] != '\0' && p[n] != ' ' && p[n] != '\t'; ++n) {
        if (kept + 1 < size)
            out[kept++] = p[n];
    }
    if (size > 0)
        out[kept] = '\0';
    if (len != nullptr)
        *len = n;
    return p + n;
}

unsigned bb_hundredths(const char *text, const char **end)
{
    const char *p = text;
    unsigned long whole = 0;
    bool digits = false;
    while (is_digit(*p)) {
        // Beyond what a count of hundredths holds the value stays put.
        if (whole < 40000000UL)
            whole = whole * 10 + static_cast<unsigned long>(*p - '0');
        ++p;
        digits = true;
    }
    unsigned long frac = 0;
    if (*p == '.' && (digits || is_digit(p[1]))) {
        ++p;
        int places = 0;
        while (is_digit(*p)) {
            if (places < 2)
                frac = frac * 10 + static_cast<unsigned long>(*p - '0');
            ++places;
            ++p;
            digits = true;
        }
        if (places == 1)
            frac *= 10;
    }
    if (!digits) {
        if (end != nullptr)
            *end = text;
        return 0;
    }
    if (end != nullptr)
        *end = p;
    return static_cast<unsigned>(whole * 100 + frac);
}
