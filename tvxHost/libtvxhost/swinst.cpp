/*
 * Turns the installed-package records into rows of two tables, the standard installed-software
 * table and the software version table. Both loaders walk the records under one lock through the
 * same helper and rewrite install dates as binary octets. The version table also filters packages
 * by vendor and name, and derives type and location from the package's tag and from ordered name
 * rules. In the helper build it checks drivers and modules against the collector's kernel-module
 * listing, which is read at most once per load and whose files are removed at the end.
 */
#include "tvxHost/libtvxhost/swinst.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/collector.h"
#include "common/datafile.h"
#include "common/textin.h"
#include "common/textlabel.h"
#include "common/util.h"
#include "tvxHost/hrSWInstalledTable.h"
#include "tvxHost/libtvxhost/hostfile.h"

namespace {

const char kDriverDir[] = "/usr/lib/vmware/vmkmod";
const char kModuleDir[] = "/usr/lib/vmware";

// One part of an install date: the character that ends it, its width in
// the text form and what stands for it when it is missing.
struct DatePart {
    char end;
    size_t width;
    const char *missing;
};

// The text form has fixed positions, 4 + 5 * 2 = 14 characters and a terminator. The last part has
// no end character and takes the rest of the input, cut to two: "09Z" gives "09".
const DatePart kDateParts[] = {
    {'-', 4, "YYYY"}, {'-', 2, "XX"}, {'T', 2, "XX"}, {':', 2, "XX"}, {':', 2, "XX"}, {'\0', 2, "XX"},
};

// Appends one part, cut to its width; a shorter number is padded with
// leading zeros so that the fixed positions still read it.
void append_part(char *out, const char *part, size_t len, const DatePart &dp)
{
    size_t n = strlen(out);
    if (len == 0) {
        // Each placeholder is exactly as long as its part's width, so one more byte copies its
        // terminator too.
        memcpy(out + n, dp.missing, dp.width + 1);
        return;
    }
    if (len > dp.width)
        len = dp.width;
    // The part is not terminated at len, so the run of digits may go on past it; reaching len is
    // enough. A month "3" of width 2 then becomes "03".
    bool digits = strspn(part, "0123456789") >= len;
    size_t pad = digits ? dp.width - len : 0;
    memset(out + n, '0', pad);
    memcpy(out + n + pad, part, len);
    out[n + pad + len] = '\0';
}

// The decimal number of the width characters at offset; 0 when they are
// not all digits (a placeholder, a part cut short).
int number_at(const char *text, size_t offset, size_t width)
{
    char part[8] = "";
    // An offset at or past the end of the text leaves the part empty, which reads as 0.
    if (offset < strlen(text)) {
        size_t n = strnlen(text + offset, width);
        memcpy(part, text + offset, n);
        part[n] = '\0';
    }
    long long v = 0;
    // The first character is tested here because the parser skips leading blanks. A placeholder
    // such as "XX" stops at this test and gives 0.
    if (part[0] < '0' || part[0] > '9' || !tlx_parse_int(part, 10, 0, 9999, &v, nullptr))
        return 0;
    return static_cast<int>(v);
}

bool vmware_vendor(const char *vendor)
{
    // The comparison is exact and case-sensitive, so these three spellings are the ones
    // recognised.
    return strcmp(vendor, "VMW") == 0 || strcmp(vendor, "VMWARE") == 0 || strcmp(vendor, "VMware") == 0;
}

// The hypervisor vendor's driver packages that the table lists, and the
// maker's management plug-in shipped under that vendor's name.
const char *const kInboxFragments[] = {"igb", "ixgbe", "i40e", "ntg3", "mlx", "ahci", "bnx", "cnic",
                                       "tvx-cim-plugin"};
// Compared as whole names, unlike the fragments above: "nvme" is listed, while "nvme-pcie" from
// the same vendor is left out.
const char *const kInboxNames[] = {"nvme", "lsi-mr3"};

// One rule of get_swpath: a package whose name contains one of the
// fragments (or equals `exact`) is installed in `dir`.
struct PathRule {
    const char *fragments[3];
    const char *exact;
    const char *dir;
    long type;  // 0: keep the row's type
};

// Tried in order; a later match overwrites an earlier one's directory.
#ifdef TLX_HELPER
const char kOwnFragment[] = "tlx";
#else
const char kOwnFragment[] = "tlxd";
#endif
// Order matters where fragments overlap. In the helper build "tlxhelpr" also contains "tlx", so it
// first gets the agent's directory and then /opt/tlxhelpr from the next rule. A type set by one
// rule survives later matches whose type is 0.
const PathRule kPathRules[] = {
    {{"tvxnic", "tvxfc", "tvxsas"}, nullptr, kDriverDir, 2},
    {{kOwnFragment, nullptr, nullptr}, nullptr, TLX_AGENT_DIR, 0},
    {{"tlxhelper", "tlxhelpr", nullptr}, nullptr, "/opt/tlxhelpr", 0},
    {{"tvx-tools", nullptr, nullptr}, nullptr, "/opt/tvx/tools", 0},
    {{"tvx-cim", nullptr, nullptr}, nullptr, "/opt/tvx/cim", 0},
    {{"tvx-update", "tvxupd", nullptr}, nullptr, "/opt/tvx/update", 0},
    {{"tvx-diag", "tvxdiag", nullptr}, nullptr, "/opt/tvx/diag", 0},
    {{"tvx-raidcli", nullptr, nullptr}, nullptr, "/opt/tvx/raidcli", 0},
    {{"tvx-fwupd", nullptr, nullptr}, "fwupd", "/opt/tvx/fwupd", 0},
    {{"tvx-snmp", nullptr, nullptr}, nullptr, "/opt/tvx/snmp", 0},
};

// Only the first of these alternatives that matches applies.
const PathRule kStorageToolChain[] = {
    {{"tvx-nvme", nullptr, nullptr}, nullptr, "/opt/tvx/nvme", 0},
    {{"tvx-sas", nullptr, nullptr}, nullptr, "/opt/tvx/sas", 0},
    {{"tvx-sata", nullptr, nullptr}, nullptr, "/opt/tvx/sata", 0},
};

// The configuration-replication tool lives where its program is.
const char kCfgRepFragment[] = "tvx-cfgrep";
// Each pair holds the directory to report and the program whose presence selects it; the first
// program found wins.
const char *const kCfgRepDirs[][2] = {
    {"/opt/tvx/cfgrep", "/opt/tvx/cfgrep/cfgrep"},
    {"/opt/tvx/bin", "/opt/tvx/bin/cfgrep"},
};

bool rule_matches(const PathRule &rule, const char *name)
{
    // Unused fragment slots are null and must be skipped, since strstr needs a real string.
    for (const char *fragment : rule.fragments)
        if (fragment != nullptr && strstr(name, fragment) != nullptr)
            return true;
    return rule.exact != nullptr && strcmp(name, rule.exact) == 0;
}

void apply_rule(const PathRule &rule, tvxHoSwVerTable_entry *entry)
{
    snprintf(entry->tvxHoSwVerLocation, sizeof(entry->tvxHoSwVerLocation), "%s", rule.dir);
    if (rule.type != 0)
        entry->tvxHoSwVerType = rule.type;
}

template <size_t N> void set_text(char (&dst)[N], size_t *len, const char *src)
{
    // Text is cut to N - 1 characters, so the copy is terminated even when src is longer; the
    // stored length is that of the cut text.
    size_t n = strnlen(src, N - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
    *len = n;
}

void fill_swver_row(tvxHoSwVerTable_entry *row, const sw_table *sw, bool inbox)
{
    row->tvxHoSwVerStatus = 2;
    set_text(row->tvxHoSwVerName, &row->tvxHoSwVerName_len, sw->name);
    set_text(row->tvxHoSwVerVersion, &row->tvxHoSwVerVersion_len, sw->version);
    set_text(row->tvxHoSwVerVersionBinary, &row->tvxHoSwVerVersionBinary_len, sw->version);
    set_text(row->tvxHoSwVerDescription, &row->tvxHoSwVerDescription_len,
             inbox ? sw->summary : sw->description);
    tvxho_install_date(sw->installdate, row->tvxHoSwVerDate);
    row->tvxHoSwVerDate_len = TVXHO_DATE_OCTETS;
    // "driver" is tested before "module", so a tag holding both gets the driver directory. Rows
    // tagged with either never reach get_swpath.
    if (strstr(sw->swtag, "driver") != nullptr) {
        row->tvxHoSwVerType = 2;
        snprintf(row->tvxHoSwVerLocation, sizeof(row->tvxHoSwVerLocation), "%s", kDriverDir);
    } else if (strstr(sw->swtag, "module") != nullptr) {
        row->tvxHoSwVerType = 2;
        snprintf(row->tvxHoSwVerLocation, sizeof(row->tvxHoSwVerLocation), "%s", kModuleDir);
    } else {
        row->tvxHoSwVerType =
            strstr(sw->name, "tlx") != nullptr || strstr(sw->name, "qzr") != nullptr ? 3 : 5;
        // The fallback is written first because get_swpath changes the location only when a rule
        // matches.
        snprintf(row->tvxHoSwVerLocation, sizeof(row->tvxHoSwVerLocation), "%s", "/opt");
        get_swpath(sw, row);
    }
}

// Runs each(record) for every package of a fresh installed-software table,
// under its lock. false when the lock is already held (a load re-entered
// from within a load): nothing is read.
template <typename F> bool each_package(F each)
{
    if (lock_swtbl_mutex() != 0)
        return false;
    int count = 0;
    sw_table *table = get_software_installed_table(&count);
    // A null table counts as no packages. The callbacks run while the lock is held and copy what
    // they keep into their rows.
    for (int i = 0; table != nullptr && i < count; ++i)
        each(&table[i]);
    unlock_swtbl_mutex();
    return true;
}

}  // namespace

void process_rel_date(const char *Id_buffer, const char *Rel_data_buffer, char *MIB_date_buffer)
{
    // Zeroed first, because append_part finds its place by the length of the text so far.
    memset(MIB_date_buffer, 0, TVXHO_DATE_TEXT);
    const char *p = Rel_data_buffer;
    for (const DatePart &dp : kDateParts) {
        const char *part = p != nullptr ? p : "";
        size_t len = 0;
        if (p != nullptr) {
            const char *end = dp.end != '\0' ? strchr(p, dp.end) : nullptr;
            len = end != nullptr ? static_cast<size_t>(end - p) : strlen(p);
            // Once an end character is missing, p becomes null and the remaining parts get
            // placeholders: "2024-03" gives "202403XXXXXXXX". A null input gives placeholders
            // throughout.
            p = end != nullptr ? end + 1 : nullptr;
        }
        append_part(MIB_date_buffer, part, len, dp);
    }
}

int ConvertChTime_2_NumTime(const char *pChTime, unsigned char *pNumTime)
{
    // The year goes high byte first: 2024 = 7 * 256 + 232 gives octets 7 and 232. Month, day,
    // hour, minute and second follow from offsets 4, 6, 8, 10 and 12, one octet each.
    int year = number_at(pChTime, 0, 4);
    pNumTime[0] = static_cast<unsigned char>(year / 256);
    pNumTime[1] = static_cast<unsigned char>(year % 256);
    for (int i = 0; i < 5; ++i)
        pNumTime[2 + i] = static_cast<unsigned char>(number_at(pChTime, 4 + 2 * static_cast<size_t>(i), 2));
    return 0;
}

void tvxho_install_date(const char *installdate, unsigned char *octets)
{
    char text[TVXHO_DATE_TEXT];
    process_rel_date("Software", installdate, text);
    ConvertChTime_2_NumTime(text, octets);
    // The eighth octet of an SNMP DateAndTime holds tenths of a second, which the text form lacks.
    // The conversion above fills just the first seven.
    octets[7] = 0;
}

int sysModInfoDone_wait(void)
{
    // The sense is inverted: 0 means the set is ready, 1 means it is not.
    return tvxho_file_exists(SYSMDdone) ? 0 : 1;
}

int tvxho_modules_read(FILE *fp, TvxhoModules *m)
{
    memset(m, 0, sizeof(*m));
    // One line each, so that a lookup never runs across two.
    std::string text;
    for (const std::string &line : tlx_text_lines(fp, sysModFile, 1024))
        text.append(line).push_back('\n');
    // An empty listing is no error: text stays null, and lookups then find nothing.
    if (text.empty())
        return 0;
    // The copy belongs to the caller's structure until tvxho_modules_free releases it.
    m->text = strdup(text.c_str());
    if (m->text == nullptr)
        return -1;
    m->len = text.size();
    return 0;
}

void tvxho_modules_load(TvxhoModules *m)
{
    memset(m, 0, sizeof(*m));
    if (sysModInfoDone_wait() != 0)
        return;
    FILE *fp = tlx_datafile_open(sysModFile);
    if (fp == nullptr) {
        snmp_log(LOG_ERR, "Unable to open %s\n", sysModFile);
        // With the done file gone, later calls return early until a new set is announced. After a
        // successful read both files stay, and the version table's load removes them.
        unlink(SYSMDdone);
        return;
    }
    tvxho_modules_read(fp, m);
    fclose(fp);
}

int tvxho_module_listed(const TvxhoModules *m, const char *name, int compare)
{
    // An empty name is refused because strstr would find it in any text.
    if (m->text == nullptr || name[0] == '\0')
        return 0;
    // Without compare, a match anywhere in a line counts; with it, the line's first word must
    // equal the name. For a line "nvme_pcie 12", "nvme" is found only without compare. A name
    // holding a newline could match across two lines, so it is refused.
    if (!compare)
        return strchr(name, '\n') == nullptr && strstr(m->text, name) != nullptr ? 1 : 0;
    size_t len = strlen(name);
    // Every line ends with its newline.
    for (const char *line = m->text; *line != '\0'; line = strchr(line, '\n') + 1) {
        const char *w = line + strspn(line, " \t");
        size_t n = strcspn(w, " \t\n");
        if (n == len && strncmp(w, name, n) == 0)
            return 1;
    }
    return 0;
}

void tvxho_modules_free(TvxhoModules *m)
{
    free(m->text);
    memset(m, 0, sizeof(*m));
}

int isDriverLoaded(const char *pDriverName, int compare)
{
    TvxhoModules m;
    // The listing is read again at each call; to test many names, load it once and use
    // tvxho_module_listed, as the version table's load does.
    tvxho_modules_load(&m);
    int found = tvxho_module_listed(&m, pDriverName, compare);
    tvxho_modules_free(&m);
    return found;
}

void get_swpath(const sw_table *pSWTbl, tvxHoSwVerTable_entry *entry)
{
    const char *name = pSWTbl->name;
    for (const PathRule &rule : kPathRules)
        if (rule_matches(rule, name))
            apply_rule(rule, entry);
    // Unlike the rules above, this chain stops at its first match, which still overwrites a
    // directory set there.
    for (const PathRule &rule : kStorageToolChain) {
        if (rule_matches(rule, name)) {
            apply_rule(rule, entry);
            break;
        }
    }
    if (strstr(name, kCfgRepFragment) != nullptr) {
        for (const auto &dir : kCfgRepDirs) {
            struct stat st;
            // When neither program exists, the location set so far stays.
            if (stat(dir[1], &st) == 0) {
                snprintf(entry->tvxHoSwVerLocation, sizeof(entry->tvxHoSwVerLocation), "%s", dir[0]);
                break;
            }
        }
    }
}

// Gives 0 for a package of another vendor, 1 for one of the hypervisor vendor's packages that is
// listed, and -1 for one to leave out. The loader drops negative results and uses the summary as
// description for 1.
int tvxho_swver_inbox(const sw_table *pSWTbl)
{
    if (!vmware_vendor(pSWTbl->vendor))
        return 0;
    for (const char *fragment : kInboxFragments)
        if (strstr(pSWTbl->name, fragment) != nullptr)
            return 1;
    for (const char *name : kInboxNames)
        if (strcmp(pSWTbl->name, name) == 0)
            return 1;
    return -1;
}

int netsnmp_arch_hrSWInstalled_container_load(netsnmp_container *container)
{
    oid index = 0;
    each_package([&](const sw_table *sw) {
        // Indexes start at 1 in record order. A failed allocation skips that package alone, but
        // its index is used up.
        hrSWInstalled_entry *row = hrSWInstalledTable_createEntry(container, ++index);
        if (row == nullptr)
            return;
        // One byte larger than the row's field, so a word may fill all 64 characters there while
        // the terminator stays in this buffer.
        char word[sizeof(row->sw_name) + 1];
        const char *p = sw->name;
        tvxho_next_word(&p, word, sizeof(word));
        row->sw_name_len = strlen(word);
        memcpy(row->sw_name, word, row->sw_name_len);
        tvxho_install_date(sw->installdate, reinterpret_cast<unsigned char *>(row->sw_date));
        row->sw_date_len = TVXHO_DATE_OCTETS;
        // 0.0 is the null object identifier: no product identifier is known for the package.
        row->sw_ID[0] = 0;
        row->sw_ID[1] = 0;
        row->sw_ID_len = 2;
        row->sw_type = strstr(sw->swtag, "driver") != nullptr ? 3 : 4;
        tlxmib_insert_row(container, row, hrSWInstalledTable_freeEntry_cb);
    });
    return 0;
}

int netsnmp_arch_swver_table_container_load(netsnmp_container *container)
{
    oid index = 0;
#ifdef TLX_HELPER
    SwverLoadFlags flags = {0, 0, 0};
    // Read once for the whole load.
    TvxhoModules modules;
    // The module set is uninitialised until this turns true, so the free after the walk depends on
    // it as well.
    bool listed = false;
#endif
    bool locked = each_package([&](const sw_table *sw) {
        int inbox = tvxho_swver_inbox(sw);
        // Left out before the index is raised, so filtered packages cause no gaps in the
        // numbering.
        if (inbox < 0)
            return;
#ifdef TLX_HELPER
        if (strstr(sw->swtag, "driver") != nullptr || strstr(sw->swtag, "module") != nullptr) {
            if (!listed) {
                tvxho_modules_load(&modules);
                listed = true;
            }
            if (!tvxho_swver_keep(sw, &flags, &modules))
                return;
        }
#endif
        tvxHoSwVerTable_entry *row = tvxHoSwVerTable_createEntry(container, ++index);
        if (row == nullptr)
            return;
        fill_swver_row(row, sw, inbox == 1);
        tlxmib_insert_row(container, row, tvxHoSwVerTable_freeEntry_cb);
    });
#ifdef TLX_HELPER
    if (listed)
        tvxho_modules_free(&modules);
#endif
    // The lock was held by a load still under way, which may yet need the module files, so they
    // are left alone.
    if (!locked)
        return 0;
    // Read or not, the kernel-module set is written again.
    unlink(sysModFile);
    unlink(SYSMDdone);
    return 0;
}
