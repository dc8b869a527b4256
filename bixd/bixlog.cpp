/*
 * Formats the proxy's messages and hands them to syslog, and holds the switches for debug output.
 * The variadic functions share log_line, and bix_system passes bix_log_err down so that trouble
 * with a host command reaches the same log. The switches stay 0 until init_debug_mode has run.
 */
#include "bixd/bixlog.h"

#include <stdarg.h>
#include <stdio.h>
#include <syslog.h>

#include "bixd/bmc.h"
#include "common/datafile.h"
#include "common/hostcmd.h"

int debug_mode = 0;
int debug_velt = 0;
int debug_agentx = 0;

namespace {

const size_t kLogTextSize = 512;

__attribute__((format(printf, 2, 0))) void log_line(int priority, const char *format, va_list ap)
{
    char text[kLogTextSize];
    vsnprintf(text, sizeof(text), format, ap);
    openlog(reverse_mode ? "bixd_rev" : "bixd", LOG_PID, LOG_USER);
    // The finished text goes through "%s" so that a percent sign in it is not read as a
    // conversion.
    syslog(priority, "%s", text);
    closelog();
}

}  // namespace

void init_debug_mode(void)
{
    debug_mode = tlx_root_file_exists(BIX_DEBUG_FILE);
    debug_velt = tlx_root_file_exists(BIX_VELT_DEBUG_FILE);
    debug_agentx = tlx_root_file_exists(BIX_AGENTX_DEBUG_FILE);
}

void bixlog(int priority, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    log_line(priority, format, ap);
    va_end(ap);
}

void bix_log_err(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    log_line(LOG_ERR, format, ap);
    va_end(ap);
}

void debuglog(const char *format, ...)
{
    if (!debug_mode)
        return;
    va_list ap;
    va_start(ap, format);
    log_line(LOG_INFO, format, ap);
    va_end(ap);
}

int bix_system(const char *cmd)
{
    return tlx_run_command(cmd, tlx_cmd_time_limit(), bix_log_err);
}
