#include "tvxHost/libtvxhost/distro.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "common/collector.h"
#include "common/datafile.h"
#include "common/textin.h"
#include "common/util.h"

distro_id_t myDistro;

namespace {

const char VMware_role[] = "Server";
const char VMware_code[] = "Server_3";

distro_id_t g_distro_id;
int distro_init = 0;
char VMware_version[10];
char VMware_Distro_name[30];

// The number at the start of text (after blanks), 0 to INT_MAX; 0 (not
// set) for any other text, an out-of-range number among them.
int leading_number(const char *text)
{
    long long v = 0;
    const char *end = nullptr;
    return tlx_parse_int(text, 10, 0, INT_MAX, &v, &end) ? static_cast<int>(v) : 0;
}

void strip_newline(char *line)
{
    size_t n = strlen(line);
    if (n > 0 && line[n - 1] == '\n')
        line[n - 1] = '\0';
}

// The "   Label: value" lines of the version listing are indented; the
// "uname -a" line that follows them is not.
bool is_listing_line(const char *line)
{
    return line[0] == ' ' || line[0] == '\t';
}

// Copies src into dst (size bytes), cut to fit.
void copy_cut(char *dst, size_t size, const char *src)
{
    size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

// The n-th (from 1) blank-separated word of line, cut to size - 1.
void nth_word(const char *line, int n, char *out, size_t size)
{
    out[0] = '\0';
    const char *p = line;
    for (int i = 1;; ++i) {
        p += strspn(p, " \t\n");
        size_t len = strcspn(p, " \t\n");
        if (len == 0)
            return;
        if (i == n) {
            size_t cut = len < size - 1 ? len : size - 1;
            memcpy(out, p, cut);
            out[cut] = '\0';
            return;
        }
        p += len;
    }
}

// True for a listing line "   Label: value" with this label.
bool label_is(const char *line, const char *label)
{
    line += strspn(line, " \t");
    size_t n = strlen(label);
    return strncmp(line, label, n) == 0 && line[n] == ':';
}

// Appends " Update %d" and " Patch %d" for the numbers that are set.
void add_tails(char *text, size_t size, int update, int patch)
{
    size_t n = strlen(text);
    if (update > 0 && n < size)
        n += static_cast<size_t>(snprintf(text + n, size - n, " Update %d", update));
    if (patch > 0 && n < size)
        snprintf(text + n, size - n, " Patch %d", patch);
}

enum class Parse { copy, keep_destination };

Parse parse_distro_file()
{
    struct stat st;
    if (stat(hostDistroFile, &st) != 0 || st.st_uid != 0)
        return Parse::copy;
    snprintf(g_distro_id.Code, sizeof(g_distro_id.Code), "%s", VMware_code);
    FILE *fp = tlx_datafile_open(hostDistroFile);
    if (fp == nullptr)
        return Parse::keep_destination;
    int rc = tvxho_distro_parse(fp, &g_distro_id);
    fclose(fp);
    if (rc != 0)
        return Parse::keep_destination;
    distro_init = 1;
    return Parse::copy;
}

}  // namespace

int tvxho_distro_parse(FILE *fp, distro_id_t *d)
{
    struct tlx_lines r;
    tlx_lines_init(&r, fp, hostDistroFile);

    // The listing is "   Label: value" lines, with or without the
    // "VersionGet:" line before them; the "uname -a" line follows them.
    char line[256];
    bool have_line = tlx_lines_next(&r, line, sizeof(line));
    if (have_line && strstr(line, "VersionGet") == nullptr && !label_is(line, "Product")) {
        tlx_lines_done(&r);
        return -1;
    }
    if (have_line && !label_is(line, "Product"))
        have_line = tlx_lines_next(&r, line, sizeof(line));

    char product[20] = "", kind[20] = "";
    int build = 0, update = 0, patch = 0;
    char word[32];
    for (; have_line && is_listing_line(line); have_line = tlx_lines_next(&r, line, sizeof(line))) {
        if (label_is(line, "Product")) {
            nth_word(line, 2, product, sizeof(product));
            nth_word(line, 3, kind, sizeof(kind));
        } else if (label_is(line, "Version")) {
            nth_word(line, 2, VMware_version, sizeof(VMware_version));
        } else if (label_is(line, "Build")) {
            const char *dash = strchr(line, '-');
            if (dash != nullptr)
                build = leading_number(dash + 1);
        } else if (label_is(line, "Update")) {
            nth_word(line, 2, word, sizeof(word));
            update = leading_number(word);
        } else if (label_is(line, "Patch")) {
            nth_word(line, 2, word, sizeof(word));
            patch = leading_number(word);
        }
    }
    if (have_line) {
        strip_newline(line);
        memset(d->SysDescr, 0, sizeof(d->SysDescr));
        copy_cut(d->SysDescr, sizeof(d->SysDescr), line);
    }
    tlx_lines_done(&r);

    char longtext[256];
    snprintf(longtext, sizeof(longtext), "%s %s %s Build-%d", product, kind, VMware_version, build);
    add_tails(longtext, sizeof(longtext), update, patch);
    char name[sizeof(product) + sizeof(kind)];
    snprintf(name, sizeof(name), "%s %s", product, kind);
    copy_cut(VMware_Distro_name, sizeof(VMware_Distro_name), name);
    copy_cut(d->Vendor, sizeof(d->Vendor), VMware_Distro_name);
    snprintf(d->VersionString, sizeof(d->VersionString), "%s Build-%d", VMware_version, build);
    add_tails(d->VersionString, sizeof(d->VersionString), update, patch);
    copy_cut(d->Description, sizeof(d->Description), longtext);
    cleanStr(d->Description);
    copy_cut(d->LongDistro, sizeof(d->LongDistro), longtext);
    cleanStr(d->LongDistro);
    snprintf(d->Role, sizeof(d->Role), "%s", VMware_role);
    // "major.minor..." each 0 to INT_MAX; the fields stay as they are
    // when the text does not start with both.
    long long major = 0, minor = 0;
    const char *end = nullptr;
    if (tlx_parse_int(VMware_version, 10, 0, INT_MAX, &major, &end) && *end == '.' &&
        end[1] >= '0' && end[1] <= '9' && tlx_parse_int(end + 1, 10, 0, INT_MAX, &minor, &end)) {
        d->Version = static_cast<int>(major);
        d->SubVersion = static_cast<int>(minor);
    }
    d->BuildNumber = build;
    return 0;
}

void getDistro(distro_id_t *distro_id)
{
    if (!distro_init)
        memset(&g_distro_id, 0, sizeof(g_distro_id));
    if (distro_id == nullptr)
        return;
    if (!distro_init && parse_distro_file() == Parse::keep_destination)
        return;
    *distro_id = g_distro_id;
}

void init_distro(void)
{
    getDistro(&myDistro);
}

void tlx_distro_reset(void)
{
    distro_init = 0;
    memset(&g_distro_id, 0, sizeof(g_distro_id));
    memset(VMware_version, 0, sizeof(VMware_version));
    memset(VMware_Distro_name, 0, sizeof(VMware_Distro_name));
}
