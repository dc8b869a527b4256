/*
 * Detects one particular host release and records the answer in ESXi60U0WA.
 * get_esxi60_update_version runs two listings in turn, each through first_line_of, which sends the
 * output to a scratch file and reads back one line. The second listing runs only if the first line
 * contains "6.0", and tlx_esxi60_update_is_0 then judges it.
 */
#include "common/esxi60wa.h"

#include <ctype.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>

#include "common/datafile.h"
#include "common/textin.h"
#include "common/util.h"

int ESXi60U0WA = 0;
char esxi60U0File[256];
char esxi60U02File[256];

namespace {

// The first line of a scratch file the shell line wrote; false (logged)
// when it cannot be opened.
bool first_line_of(const char *command, const char *file, char *text, size_t size)
{
    char line[512];
    text[0] = '\0';
    // A command line that doesn't fit is dropped, since a cut one could run something else.
    if (snprintf(line, sizeof(line), "%s > %s 2>/dev/null", command, file) >= static_cast<int>(sizeof(line)))
        return false;
    if (tlx_datafile_create(file, 0644) == 0)
        tlx_systemCmd(line);
    FILE *fp = tlx_datafile_open(file);
    if (fp == nullptr) {
        tlx_syslog("tlx: Failed to open file %s.\n", file);
        return false;
    }
    struct tlx_lines r;
    tlx_lines_init(&r, fp, file);
    // Empty output still returns true with an empty text, which the update check counts as update
    // 0.
    if (!tlx_lines_next(&r, text, size))
        text[0] = '\0';
    tlx_lines_done(&r);
    fclose(fp);
    return true;
}

}  // namespace

void tlx_esxi60_paths(void)
{
    snprintf(esxi60U0File, sizeof(esxi60U0File), "%s/%s", TLX_AGENT_DIR, "esxi60U0.txt");
    snprintf(esxi60U02File, sizeof(esxi60U02File), "%s/%s", TLX_AGENT_DIR, "esxi60U02.txt");
}

int tlx_esxi60_update_is_0(const char *line)
{
    // A line that does not parse counts as update 0; a number beyond int
    // names some other update.
    const char *p = line + strspn(line, " \t");
    static const char kLabel[] = "Update:";
    if (strncmp(p, kLabel, sizeof(kLabel) - 1) != 0)
        return 1;
    p += sizeof(kLabel) - 1;
    p += strspn(p, " \t");
    const char *digits = *p == '-' || *p == '+' ? p + 1 : p;
    // Words without a digit leave here with 1, so a parse failure below means a number out of
    // range. "Update: 0" gives 1, "Update: 3" gives 0.
    if (!isdigit(static_cast<unsigned char>(*digits)))
        return 1;
    int update = 0;
    const char *end = nullptr;
    if (!tlx_parse_i32(p, INT_MIN, INT_MAX, &update, &end))
        return 0;
    return update == 0 ? 1 : 0;
}

void get_esxi60_update_version(void)
{
    // Cleared first, so each early return leaves the workaround off.
    ESXi60U0WA = 0;
    tlx_esxi60_paths();
    char text[1024];
    if (!first_line_of("localcli system version get | grep Version:", esxi60U0File, text, sizeof(text)))
        return;
    if (strstr(text, "6.0") == nullptr)
        return;
    if (!first_line_of("localcli system version get | grep Update", esxi60U02File, text, sizeof(text)))
        return;
    ESXi60U0WA = tlx_esxi60_update_is_0(text);
}
