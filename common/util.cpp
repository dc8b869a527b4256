/*
 * Holds small helpers for logging, shell commands, text fields and clocks, and the check for a
 * supported management processor. That check starts in system_is_supported, which has
 * tlx_pcilist_make save the PCI list if the file is missing, then passes the opened file to
 * tlx_pcilist_shows_mavo. The list is written through tlx_shell_quote and tlx_systemCmd, and later
 * calls reuse it. A TLX_HELPER build logs under other names, accepts fewer subsystem ids and also
 * asks family_is_supported.
 */
#include "common/util.h"

#include <ctype.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include "common/hostcmd.h"
#include "common/pcilist.h"
#include "common/smbios.h"
#include "common/tlx_ids.h"

int debugMode = 0;

namespace {

const size_t kLogTextSize = 512;

// Formats into 512 bytes and logs the result as data, so a '%' in the
// text is printed as it stands.
__attribute__((format(printf, 2, 0))) void log_with_ident(const char *ident, const char *format,
                                                        va_list ap)
{
    char text[kLogTextSize];
    vsnprintf(text, sizeof(text), format, ap);
    // openlog may keep the ident pointer instead of copying the text, so callers pass string
    // literals; closing after each message lets the next one use another ident.
    openlog(ident, LOG_PID, LOG_USER);
    syslog(LOG_INFO, "%s", text);
    closelog();
}

bool is_alnum(char c)
{
    return isalnum(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

void tlx_syslog(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
#ifdef TLX_HELPER
    log_with_ident("tlxhelper", format, ap);
#else
    log_with_ident("tlxd", format, ap);
#endif
    va_end(ap);
}

void uvl_syslog(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
#ifdef TLX_HELPER
    log_with_ident("tlx-uvl", format, ap);
#else
    log_with_ident("tlxd-uvl", format, ap);
#endif
    va_end(ap);
}

void debugMsg(const char *format, ...)
{
    if (!debugMode)
        return;
    va_list ap;
    va_start(ap, format);
    log_with_ident("TLXDEBUG", format, ap);
    va_end(ap);
}

void tlx_close_inherited_descriptors(void)
{
    // One system call closes everything from 3 up; where the kernel refuses it, the loop below
    // closes each possible descriptor number, and close failing on unused ones does no harm.
    if (syscall(SYS_close_range, 3U, ~0U, 0U) == 0)
        return;
    for (int fd = getdtablesize() - 1; fd >= 3; --fd)
        close(fd);
}

int tlx_systemCmd(const char *pCmdStr)
{
    return tlx_run_command(pCmdStr, tlx_cmd_time_limit(), tlx_syslog);
}

void tlx_copy_text(char *dst, size_t dstsize, const char *src, size_t srcsize)
{
    // strnlen stops at srcsize, so an unterminated source is not read past its field. dstsize must
    // be at least 1, because dstsize - 1 is unsigned.
    size_t n = strnlen(src, srcsize);
    if (n > dstsize - 1)
        n = dstsize - 1;
    memcpy(dst, src, n);
    dst[n] = '\0';
}

// The text a'b becomes 'a'\''b', 8 bytes long, and so needs outsz of at least 9. When space runs
// out, out is left as an empty string, so half a quotation never reaches a command line.
int tlx_shell_quote(const char *in, char *out, size_t outsz)
{
    size_t o = 0;
    auto put = [&](char c) {
        if (o + 1 >= outsz)
            return false;
        out[o++] = c;
        return true;
    };
    if (outsz == 0)
        return -1;
    bool ok = put('\'');
    for (const char *p = in; ok && *p; ++p) {
        if (*p == '\'')
            ok = put('\'') && put('\\') && put('\'') && put('\'');
        else
            ok = put(*p);
    }
    ok = ok && put('\'');
    if (!ok) {
        out[0] = '\0';
        return -1;
    }
    out[o] = '\0';
    return static_cast<int>(o);
}

int _get_kern_uptime(void)
{
    struct sysinfo info;
    if (sysinfo(&info) != 0)
        return 0;
    return static_cast<int>(info.uptime);
}

long long tlx_monotonic_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The seconds are widened before multiplying so that the product is 64-bit; 2 s and 345678901
    // ns give 2345.
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Keeps the leading run of letters and digits. If all len bytes qualify, no terminator is written,
// so the caller must provide one after them.
void getStr(char *str, int len)
{
    if (len <= 0)
        return;
    for (int k = 0; k < len; ++k) {
        if (!is_alnum(str[k])) {
            str[k] = '\0';
            return;
        }
    }
}

// Trims whatever is not a letter or digit from both ends and keeps at most 63 bytes of the rest.
// "--AB  CD" becomes "AB", since the double blank ends the text. With no letter or digit at all,
// count is not positive and the field ends up all zero.
void cleanStr1(char *str, int strsize)
{
    char work[64];
    memset(work, 0, sizeof(work));
    if (str == nullptr || strsize <= 0)
        return;

    int i = 0;
    while (i < strsize && !is_alnum(str[i]))
        ++i;
    int j = strsize - 1;
    while (j > 0 && !is_alnum(str[j]))
        --j;

    int count = j - i + 1;
    for (int k = 0; k < count && k < static_cast<int>(sizeof(work)) - 1; ++k) {
        char c = str[i + k];
        // A run of blanks ends the text, before the first of them.
        if (c == ' ' && k > 0 && str[i + k - 1] == ' ') {
            work[k - 1] = '\0';
            break;
        }
        work[k] = c;
    }

    int worklen = static_cast<int>(strlen(work));
    // Equal lengths mean nothing was trimmed or cut, so the field already holds the result.
    // Otherwise it is shorter, and clearing first leaves zeros behind it.
    if (worklen != strsize) {
        memset(str, 0, static_cast<size_t>(strsize));
        memcpy(str, work, static_cast<size_t>(worklen));
    }
}

void cleanStr(char *str)
{
    if (str == nullptr)
        return;
    size_t n = strlen(str);
    if (n == 0)
        return;
    // The scan starts at the terminator and moves back to the last byte from 0x21 to 0x7D, so "abc
    // \n" becomes "abc". It stops at index 0 without testing that byte, so the first character
    // stays whatever it is.
    size_t p = n;
    while (p >= 1) {
        unsigned char c = static_cast<unsigned char>(str[p]);
        if (c >= 0x21 && c <= 0x7D)
            break;
        --p;
    }
    if (p + 1 < n)
        str[p + 1] = '\0';
}

const char *tlx_pcilist_path(void)
{
    // Filled on the first call; later calls return the same buffer, which callers must not free.
    static char path[256];
    if (path[0] == '\0')
        snprintf(path, sizeof(path), "%s/%s", TLX_AGENT_DIR, "pcilist.txt");
    return path;
}

int tlx_pcilist_make(const char *path)
{
    char quoted[256];
    char cmd[512];
    if (tlx_shell_quote(path, quoted, sizeof(quoted)) < 0)
        return -1;
    snprintf(cmd, sizeof(cmd), "/sbin/localcli hardware pci list > %s 2>/dev/null", quoted);
    int rc = tlx_systemCmd(cmd);
    // The list is made once and kept: what a failed or ended command left
    // must not stand for the host's devices at every later start.
    if (rc == -1 || !WIFEXITED(rc) || WEXITSTATUS(rc) != 0)
        unlink(path);
    return rc;
}

int tlx_pcilist_shows_mavo(FILE *fp, int MavoGen)
{
    unsigned int want_subvendor;
    if (MavoGen == MAVO_GEN_4)
        want_subvendor = TLX_PCI_VENDOR_MAKER;
    else if (MavoGen == MAVO_GEN_5)
        want_subvendor = TLX_PCI_VENDOR_MAKER_NEW;
    else
        return 0;
    // Each function's identity from its own block, whatever the order of
    // its lines; a block without one of them is no Mavo.
    struct tlx_pci_reader r;
    tlx_pci_reader_init(&r, fp, "pcilist.txt");
    struct tlx_pci_block b;
    int found = 0;
    while (!found && tlx_pci_next_block(&r, &b)) {
        // Vendor and device are the same for both generations; the subsystem vendor separates
        // them, and the subsystem id is checked afterwards.
        if (b.vendor != TLX_PCI_VENDOR_MAKER || b.device_id != TLX_PCI_DEVICE_MAVO || b.subvendor != want_subvendor)
            continue;
#ifdef TLX_HELPER
        // This agent knows one identity of the newer generation, and the
        // server family decides on the first full match.
        if ((MavoGen == MAVO_GEN_4 && b.subdevice == TLX_PCI_SUBDEVICE_MAVO4) ||
            (MavoGen == MAVO_GEN_5 && b.subdevice == TLX_PCI_SUBDEVICE_MAVO5_A)) {
            // The reader is finished before this early return too, as after the loop.
            tlx_pci_reader_done(&r);
            return family_is_supported();
        }
#else
        found = (MavoGen == MAVO_GEN_4 && b.subdevice == TLX_PCI_SUBDEVICE_MAVO4) ||
                (MavoGen == MAVO_GEN_5 &&
                 (b.subdevice == TLX_PCI_SUBDEVICE_MAVO5_A || b.subdevice == TLX_PCI_SUBDEVICE_MAVO5_B));
#endif
    }
    tlx_pci_reader_done(&r);
    return found;
}

#ifdef TLX_HELPER
int family_is_supported(void)
{
    unsigned char *raw = nullptr;
    int count = 0;
    if (getSmbiosRecordsByType(1, &raw, &count) != 0 || count == 0)
        return 0;
    const SMBIOS_SYSTEM_INFORMATION *sys = reinterpret_cast<const SMBIOS_SYSTEM_INFORMATION *>(raw);
    int supported = 1;
    // The family matters just for manufacturers containing "KX"; any other manufacturer passes
    // with the initial 1.
    if (strstr(sys->manufacturer, "KX") != nullptr)
        supported = strstr(sys->family, "Brennix") != nullptr || strstr(sys->family, "Halvorn") != nullptr;
    free(raw);
    return supported;
}
#endif

int system_is_supported(int MavoGen)
{
    const char *path = tlx_pcilist_path();
    struct stat st;
    if (stat(path, &st) != 0) {
        // The status is merely logged: a failed command leaves no file, so the fopen below fails,
        // the result is 0, and the next call tries to make the list again.
        int rc = tlx_pcilist_make(path);
        debugMsg("system_is_supported(): return from localcli hardware pci list command is [%d]\n", rc);
    }

    FILE *fp = fopen(path, "r");
    if (fp == nullptr) {
        tlx_syslog("system_is_supported(): Error opening file [%s]\n", path);
        return 0;
    }
    int supported = tlx_pcilist_shows_mavo(fp, MavoGen);
    fclose(fp);
    return supported;
}

// Each call overwrites the same static buffer, so a caller must copy the text to keep it.
// Microseconds carry no leading zeros: 1500 prints as ":1500".
char *_getTime(void)
{
    static char text[128];
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm tmv;
    localtime_r(&tv.tv_sec, &tmv);
    char stamp[64];
    strftime(stamp, sizeof(stamp), "%F %T", &tmv);
    snprintf(text, sizeof(text), "%s:%d", stamp, static_cast<int>(tv.tv_usec));
    return text;
}

void init_etime(struct tlx_etime *the_time)
{
    // Sets now from the wall clock and leaves start as it was.
    gettimeofday(&the_time->now, nullptr);
}
