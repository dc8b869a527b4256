/*
 * Runs a host command into a scratch file, hands that file to a reader and splits its text into
 * words; callers go through bb_run, bb_open_scratch and bb_close_scratch in that order.
 */
#include "bb/bb_scratch.h"

#include <stdarg.h>
#include <stdio.h>
#include <unistd.h>

#include "common/datafile.h"
#include "common/hostcmd.h"
#include "common/util.h"

namespace {

// Only this process reads its scratch files.
const mode_t kScratchMode = 0600;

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
    if (tlx_datafile_fresh(file, kScratchMode, "scratch file", uvl_syslog) != 0)
        return -1;
    // The command's result is dropped, so a failing command still yields 0 and shows only in what
    // the file holds.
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
    // Runs for a null fp too, so a file that could not be opened is still removed.
    unlink(file);
}

const char *bb_next_word(const char *p, char *out, size_t size, size_t *len)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p == '\0')
        return nullptr;
    size_t n = 0;
    // Stops growing at size - 1 while n counts on: "abcdef" with size 4 gives "abc" and length 6.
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
