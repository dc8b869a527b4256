// Configuration records: OS boot and shutdown, OS information, installed
// software, running processes as services, loaded modules as drivers.
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "bb/bb_records.h"
#include "bb/bb_scratch.h"
#include "common/datafile.h"
#include "common/pci.h"
#include "common/swtable.h"
#include "common/textin.h"
#include "common/textlabel.h"
#include "common/util.h"

// While a root-made file of this name exists, LOG_OS_BOOT writes nothing.
const char bb_bootmarker[] = "/tmp/uvlboot.marker";

// Filled by getService and read by the record maker in LOG_SERVICE, which frees it and sets it
// back to null after its pass.
svc_entry *services = nullptr;
int driverCount = 0;
int failedCount = 0;

namespace {

// The names must differ: while the service list is still being read, each of its entries may run
// stat into the stamp file.
const char kSvcListFile[] = "/tmp/tlx-bbsvctmp2.txt";
const char kStampFile[] = "/tmp/tlx-bbtstamp.txt";
const char kDrvGetFile[] = "/tmp/tlx-bbdrvtmp2.txt";
const char kDrvListFile[] = "/tmp/tlx-bbdrvtmp3.txt";

const mode_t kMarkerMode = 0644;
const int kWorkSize = 80;         // process-line words, probe paths, module names
const int kStampSize = 80;
const uint16_t kStartFlag = 4;    // Install, Start and Load alike
const uint16_t kOsBits = 64;

// Describes, in order, what bb_os_info_record builds: numbers of 1, 1 and six times 2 bytes, 14 in
// all, then two texts. Table and builder have to change together, and the same holds for the
// tables below and the text arrays of their writers.
const field kOsInfoFields[] = {
    {1, BB_FIELD_NUMBER, "Name"},          {1, BB_FIELD_NUMBER, "Vendor"},
    {2, BB_FIELD_NUMBER, "Bits"},          {2, BB_FIELD_NUMBER, "Version-Major"},
    {2, BB_FIELD_NUMBER, "Version-Minor"}, {2, BB_FIELD_NUMBER, "Build Number"},
    {2, BB_FIELD_NUMBER, "Patch Level"},   {2, BB_FIELD_NUMBER, "Service Pack"},
    {0, BB_FIELD_TEXT, "OS Version"},      {0, BB_FIELD_TEXT, "Kernel Version"},
};
// The last entry, "Software", is filled with the package name a second time.
const field kSoftwareFields[] = {
    {2, BB_FIELD_NUMBER, "Flags"}, {0, BB_FIELD_TEXT, "Vendor"},    {0, BB_FIELD_TEXT, "Name"},
    {0, BB_FIELD_TEXT, "Version"}, {0, BB_FIELD_TEXT, "Timestamp"}, {0, BB_FIELD_TEXT, "Software"},
};
const field kServiceFields[] = {
    {2, BB_FIELD_NUMBER, "Flags"},   {0, BB_FIELD_TEXT, "Name"},      {0, BB_FIELD_TEXT, "File"},
    {0, BB_FIELD_TEXT, "Version"},   {0, BB_FIELD_TEXT, "Timestamp"}, {0, BB_FIELD_TEXT, "Vendor"},
};
const field kDriverFields[] = {
    {2, BB_FIELD_NUMBER, "Flags"},   {0, BB_FIELD_TEXT, "Name"},   {0, BB_FIELD_TEXT, "Filename"},
    {0, BB_FIELD_TEXT, "Version"},   {0, BB_FIELD_TEXT, "Timestamp"},
    {0, BB_FIELD_TEXT, "Vendor"},    {0, BB_FIELD_TEXT, "PCI Devices"},
};

// For true arrays only; a pointer would give a wrong count. The cast allows comparison with int
// indexes.
#define COUNT_OF(a) static_cast<int>(sizeof(a) / sizeof((a)[0]))

// Boot and shutdown have no field table because their records carry no data; the code alone tells
// the event.
const bb_writer kBoot = {"LOG_OS_BOOT", BB_CODE_TLX_OS_BOOT, BB_DESC_SEVERITY_INFORMATIONAL,
                         "OS Boot", nullptr, 0, BB_TOC_SILENT, 0, 0};
const bb_writer kShutdown = {"LOG_OS_SHUTDOWN", BB_CODE_TLX_OS_SHUTDOWN,
                             BB_DESC_SEVERITY_INFORMATIONAL, "OS Shutdown", nullptr, 0,
                             BB_TOC_SILENT, 0, 0};
const bb_writer kOsInfo = {"LOG_OS_INFO", BB_CODE_TLX_OS_INFORMATION,
                           BB_DESC_SEVERITY_CONFIGURATION, "OS Info", kOsInfoFields,
                           COUNT_OF(kOsInfoFields), BB_TOC_SIZED, 0, 0};
const bb_writer kSoftware = {"LOG_SOFTWARE", BB_CODE_TLX_SOFTWARE, BB_DESC_SEVERITY_CONFIGURATION,
                             "Software", kSoftwareFields, COUNT_OF(kSoftwareFields),
                             BB_TOC_SILENT, 0, 0};
const bb_writer kService = {"LOG_SERVICE", BB_CODE_TLX_SERVICE, BB_DESC_SEVERITY_CONFIGURATION,
                            "Service", kServiceFields, COUNT_OF(kServiceFields), BB_TOC_SIZED, 0,
                            0};
const bb_writer kDriver = {"LOG_DRIVER", BB_CODE_TLX_DRIVER, BB_DESC_SEVERITY_CONFIGURATION,
                           "Driver", kDriverFields, COUNT_OF(kDriverFields), BB_TOC_PLAIN, 0, 0};

void copy_text(char *to, size_t size, const char *from)
{
    snprintf(to, size, "%s", from);
}

// The boot marker counts only when root made it.
bool boot_marker_exists()
{
    return tlx_root_file_exists(bb_bootmarker) != 0;
}

// One pass of count records, record i made by make(i, rec) into a log
// request's room: a failed send is logged and counted and the pass goes
// on; a record too large for a request ends the pass, after the one held
// before it went out as the last. The number of failures, or -1 when the
// pass ended early (oversize(size) has then been called).
template <typename Make, typename Oversize>
int log_pass(const char *tag, int count, Make make, Oversize oversize)
{
    bb_pass pass;
    bb_pass_begin(&pass);
    for (int i = 0; i < count; ++i) {
        uint8_t rec[BB_MAX_LOG_DATA];
        // make returns the size the record needs even when it exceeds the room, and in that case
        // leaves rec unfilled, so rec may be used only after the size test.
        int size = make(i, rec);
        int rc = size > BB_MAX_LOG_DATA ? bb_pass_end(&pass) : bb_pass_hold(&pass, rec, size);
        if (rc != 0)
            uvl_syslog("%s: bb_log Failed [%d]\n", tag, rc);
        // The failure count is given up here: callers take -1 as the sign to leave out their
        // closing summary.
        if (size > BB_MAX_LOG_DATA) {
            oversize(size);
            return -1;
        }
    }
    int rc = bb_pass_end(&pass);
    if (rc != 0)
        uvl_syslog("%s: bb_log Failed [%d]\n", tag, rc);
    return pass.failed;
}

// OS boot and shutdown: a code descriptor, the code set and an empty log.
bool log_empty_record(const bb_writer *w)
{
    // The order matters: the descriptor explains the code, the code is then set on the
    // registration, and the log that follows carries neither. A failed step stops the rest.
    if (!bb_writer_describe(w) || !bb_writer_code_set(w, nullptr))
        return false;
    int rc = bb_log(s_tlx_bb_handle, nullptr, 0);
    if (rc != 0) {
        uvl_syslog("%s: bb_log Failed [%d]\n", w->tag, rc);
        return false;
    }
    return true;
}

bool has_any(const char *text, const char *const *words, int n)
{
    // Matches a word anywhere in the text, not just at its start, and is case-sensitive.
    for (int i = 0; i < n; ++i)
        if (strstr(text, words[i]) != nullptr)
            return true;
    return false;
}

const char *service_vendor(const char *name)
{
    // A process such as "tlxd-uvl" contains "tlxd" and gets the first vendor; a name with none of
    // the four fragments gets the second.
    static const char *const ours[] = {"qzr", "bixd", "tlxd", "tlx-"};
    return has_any(name, ours, COUNT_OF(ours)) ? "Vantrel" : "VMware";
}

// The time stamp of a listed command: the command itself when it names a
// path, else the first of the usual directories that has it. A path that
// does not fit the work field is not probed, as a cut path names another
// file.
void service_timestamp(const char *command, char *stamp)
{
    // Tried in this order, so the first directory holding the command decides the stamp.
    static const char *const dirs[] = {"/sbin/", "/bin/", "/etc/", "/etc/init.d/"};
    char path[kWorkSize];
    // stamp must have room for kStampSize bytes. It is emptied first, so a command found nowhere
    // yields an empty text instead of old content.
    stamp[0] = '\0';
    if (command[0] == '\0')
        return;
    if (strchr(command, '/') != nullptr) {
        fileTimeStamp(command, stamp);
        return;
    }
    for (int i = 0; i < COUNT_OF(dirs); ++i) {
        int n = snprintf(path, sizeof(path), "%s%s", dirs[i], command);
        // With the 12 characters of "/etc/init.d/", a command of 67 makes 79 and fits; one of 68
        // makes 80, loses its last character and is skipped.
        if (n < 0 || n >= static_cast<int>(sizeof(path)))
            continue;
        if (fileTimeStamp(path, stamp) > 0)
            return;
    }
}

// The PCI functions whose driver's name begins with the module's name,
// whole addresses only.
void pci_functions(const char *module, const PCIDevice *pci, int n, char *out, size_t size)
{
    size_t len = 0;
    size_t mlen = strlen(module);
    out[0] = '\0';
    for (int i = 0; i < n; ++i) {
        // An empty module name is a prefix of everything and would claim all devices, hence the
        // length test.
        if (mlen == 0 || strncmp(pci[i].driverName, module, mlen) != 0)
            continue;
        char addr[48];
        // The masks fix the width: an address such as 0000:03:00:01 is 13 characters, plus a space
        // before each but the first.
        snprintf(addr, sizeof(addr), "%s%04x:%02x:%02x:%02x", len > 0 ? " " : "",
                 pci[i].segmentNum & 0xFFFF, pci[i].busNum & 0xFF, pci[i].deviceNum & 0xFF,
                 pci[i].functionNum & 0xFF);
        size_t alen = strlen(addr);
        // The >= leaves a byte for the NUL. An address that does not fit ends the list, so out
        // never holds half of one.
        if (len + alen >= size)
            break;
        memcpy(out + len, addr, alen + 1);
        len += alen;
    }
}

}  // namespace

// Lays out the two flag bytes, each text with its NUL, then pad zero bytes. The texts "a" and "bc"
// with no pad take 2 + 2 + 3 = 7 bytes; an empty text still takes one, which keeps the later
// fields in their places.
int bb_text_record(uint16_t flags, const char *const *texts, int n, int pad, uint8_t *buf, int cap)
{
    int size = static_cast<int>(sizeof(flags)) + pad;
    for (int i = 0; i < n; ++i)
        size += static_cast<int>(strlen(texts[i])) + 1;
    // The needed size is returned with buf untouched, so the caller must compare the result with
    // cap before using buf.
    if (size > cap)
        return size;
    // Supplies the pad bytes at the end, which nothing below writes.
    memset(buf, 0, static_cast<size_t>(size));
    memcpy(buf, &flags, sizeof(flags));
    int at = static_cast<int>(sizeof(flags));
    for (int i = 0; i < n; ++i) {
        size_t len = strlen(texts[i]) + 1;
        memcpy(buf + at, texts[i], len);
        at += static_cast<int>(len);
    }
    return size;
}

int bb_os_info_record(const distro_id_t *d, uint8_t *buf, int cap)
{
    // The bounded length keeps the read inside the array even if the text has no terminator.
    size_t vendor = strnlen(d->Vendor, sizeof(d->Vendor) - 1);
    size_t version = strnlen(d->VersionString, sizeof(d->VersionString) - 1);
    // The 3 are the NUL of each text and one more zero byte. With a vendor of 6 and a version of 5
    // characters, the version starts 7 bytes after the head and the record ends 14 bytes after it.
    int size = static_cast<int>(sizeof(BB_TLX_OsInfoData) + vendor + version + 3);
    if (size > cap)
        return size;
    BB_TLX_OsInfoData head;
    head.Type = BB_TLX_OsType_VMware;
    head.Vendor = BB_TLX_OsVendor_VMware;
    head.Bits = kOsBits;
    head.Version[0] = static_cast<uint16_t>(d->Version);
    head.Version[1] = static_cast<uint16_t>(d->SubVersion);
    // Only the low 16 bits fit the field: build 1331820 is recorded as 21100.
    head.Version[2] = static_cast<uint16_t>(d->BuildNumber & 0xFFFF);
    head.Version[3] = 0;
    head.ServicePack = static_cast<uint16_t>(d->ServicePack);
    memset(buf, 0, static_cast<size_t>(size));
    memcpy(buf, &head, sizeof(head));
    memcpy(buf + sizeof(head), d->Vendor, vendor);
    // The extra 1 steps over the vendor's NUL, which the memset has already put there.
    memcpy(buf + sizeof(head) + vendor + 1, d->VersionString, version);
    return size;
}

void LOG_STATIC_DATA(void)
{
    // Each writer sets its own code before it logs, so they must run one after another. When a
    // transport failure sets bb_reset in one, those after it send nothing.
    LOG_OS_BOOT();
    LOG_OS_INFORMATION();
    LOG_SOFTWARE();
    LOG_SERVICE();
    LOG_DRIVERS();
}

void LOG_OS_BOOT(void)
{
    if (bb_reset || boot_marker_exists())
        return;
    // The marker is made only after the record went out, so a failed attempt is repeated on the
    // next call.
    if (!log_empty_record(&kBoot))
        return;
    // Made afresh, so a link planted at the name is not followed.
    tlx_datafile_create(bb_bootmarker, kMarkerMode);
    uvl_syslog("LOG_OS_BOOT: Completed logging successfully.\n");
}

void LOG_OS_SHUTDOWN(void)
{
    if (log_empty_record(&kShutdown))
        uvl_syslog("LOG_OS_SHUTDOWN: Completed logging successfully.\n");
}

void LOG_OS_INFORMATION(void)
{
    if (bb_reset || !bb_writer_describe(&kOsInfo) || !bb_writer_code_set(&kOsInfo, nullptr))
        return;
    distro_id_t d;
    // What getDistro does not fill in is recorded as zero or as an empty text.
    memset(&d, 0, sizeof(d));
    getDistro(&d);
    uint8_t rec[BB_MAX_LOG_DATA];
    int size = bb_os_info_record(&d, rec, sizeof(rec));
    // An oversized record is dropped whole, not cut, as rec has not been filled in that case.
    if (size > BB_MAX_LOG_DATA) {
        uvl_syslog("LOG_OS_INFO: blob_sz [%d] exceeds Max [%d]\n", size, BB_MAX_LOG_DATA);
        return;
    }
    int rc = bb_log(s_tlx_bb_handle, rec, size);
    if (rc != 0)
        uvl_syslog("LOG_OS_INFO: bb_log Failed [%d]\n", rc);
    else
        uvl_syslog("LOG_OS_INFO: Completed logging successfully.\n");
}

void LOG_SOFTWARE(void)
{
    if (bb_reset || !bb_writer_describe(&kSoftware) || !bb_writer_code_set(&kSoftware, nullptr))
        return;
    // Held until the pass is over, because the records are made straight from the shared table;
    // every way out below has to unlock it.
    if (lock_swtbl_mutex() != 0) {
        uvl_syslog("LOG_SOFTWARE: lock_swtbl_mutex Failed\n");
        return;
    }
    int count = 0;
    sw_table *tbl = get_software_installed_table(&count);
    if (tbl == nullptr || count <= 0) {
        uvl_syslog("LOG_SOFTWARE: No software info.  pSWTbl [%p] swcount [%d]\n",
                   static_cast<void *>(tbl), count);
        unlock_swtbl_mutex();
        return;
    }
    int failed = log_pass(
        "LOG_SOFTWARE", count,
        [tbl](int i, uint8_t *rec) {
            const sw_table &sw = tbl[i];
            // In the order of kSoftwareFields after the flags.
            const char *texts[] = {sw.vendor, sw.name, sw.version, sw.installdate, sw.name};
            return bb_text_record(kStartFlag, texts, COUNT_OF(texts), 0, rec, BB_MAX_LOG_DATA);
        },
        [](int size) {
            uvl_syslog("LOG_SOFTWARE: blob_sz [%d] exceeds Max [%d]\n", size, BB_MAX_LOG_DATA);
        });
    unlock_swtbl_mutex();
    if (failed >= 0)
        uvl_syslog("LOG_SOFTWARE: Successfully logged [%d] out of [%d] software packages.\n",
                   count - failed, count);
}

// Returns the length of the stamp written to tstamp, which needs kStampSize bytes, or 0 on any
// failure, with tstamp left as it was.
int fileTimeStamp(const char *file, char *tstamp)
{
    if (file == nullptr || tstamp == nullptr)
        return 0;
    char quoted[2 * BB_CMD_LINE];
    // The name goes into a shell command, so it is quoted as one word; if that fails, nothing is
    // run.
    if (tlx_shell_quote(file, quoted, sizeof(quoted)) < 0)
        return 0;
    // The "--" keeps a name that begins with a dash from being read as an option. "%%y" reaches
    // stat as "%y", the time of last modification.
    if (bb_run(kStampFile, "stat -c %%y -- %s > %s 2>/dev/null", quoted, kStampFile) != 0)
        return 0;
    FILE *fp = bb_open_scratch(kStampFile);
    int len = 0;
    if (fp != nullptr) {
        struct tlx_lines r;
        tlx_lines_init(&r, fp, kStampFile);
        char line[kStampSize];
        if (bb_next_line(&r, line, sizeof(line)) && line[0] != '\0') {
            copy_text(tstamp, kStampSize, line);
            len = static_cast<int>(strlen(tstamp));
        }
        bb_lines_done(&r);
    }
    bb_close_scratch(fp, kStampFile);
    return len;
}

// Takes two numbers, a name and an optional command: "1234 1230 abc /bin/abc" gives name "abc" and
// command "/bin/abc". Returns 1 for a process line and 0 for others, when name and command may
// hold leftovers.
int bb_parse_ps_line(const char *line, char *name, char *command, size_t size, int *cut)
{
    // A process line begins with its world and cartel identifiers; other
    // text (a usage message, a heading) lists no process.
    char id[16];
    const char *p = line;
    for (int i = 0; i < 2; ++i) {
        size_t len = 0;
        uint32_t value;
        // len is the word's full length, so an identifier too long for id is refused instead of
        // being judged by its cut form.
        p = bb_next_word(p, id, sizeof(id), &len);
        if (p == nullptr || len >= sizeof(id) || !tlx_parse_u32(id, UINT32_MAX, &value, nullptr))
            return 0;
    }
    p = bb_next_word(p, name, size, nullptr);
    if (p == nullptr)
        return 0;
    size_t len = 0;
    // A process without a command is still listed, with an empty command.
    if (bb_next_word(p, command, size, &len) == nullptr) {
        command[0] = '\0';
        len = 0;
    }
    // Tells the caller that command is incomplete and must not be looked up as a file.
    if (cut != nullptr)
        *cut = len >= size ? 1 : 0;
    return 1;
}

namespace {

// Room for the entries grows with the lines read, up to the count.
bool grow(void **list, int *room, int need, size_t item)
{
    if (need <= *room)
        return true;
    // Room goes 64, 128, 256 and so on, so a long listing needs few reallocations.
    int more = *room > 0 ? *room * 2 : 64;
    if (more < need)
        more = need;
    // On failure the old block stays valid and *list still points to it; the caller decides
    // whether to free or keep it.
    void *bigger = realloc(*list, static_cast<size_t>(more) * item);
    if (bigger == nullptr)
        return false;
    // Only the new entries are cleared, so fields a parser does not set read as empty.
    memset(static_cast<char *>(bigger) + static_cast<size_t>(*room) * item, 0,
           static_cast<size_t>(more - *room) * item);
    *list = bigger;
    *room = more;
    return true;
}

// Runs a host listing once into its scratch file and opens it (NULL when
// it did not run or open). *lines gets the listing's line count as wc -l
// gives it, its newlines, which caps the entries taken from it; the stream
// is left at its start.
FILE *run_listing(const char *file, const char *command, long long *lines, bool *ran)
{
    *lines = 0;
    *ran = bb_run(file, "%s > %s 2>/dev/null", command, file) == 0;
    FILE *fp = *ran ? bb_open_scratch(file) : nullptr;
    if (fp == nullptr)
        return nullptr;
    char buf[4096];
    size_t got;
    // A last line without a newline is not counted.
    while ((got = fread(buf, 1, sizeof(buf), fp)) > 0)
        *lines += std::count(buf, buf + got, '\n');
    // Also clears the end-of-file state the count left, so the parser can read from the top.
    rewind(fp);
    return fp;
}

}  // namespace

// Returns the number of entries and hands *list to the caller to free. A null stamp leaves the
// time stamps empty.
int bb_parse_services(FILE *fp, int count, svc_entry **list, bb_stamp_fn stamp)
{
    *list = nullptr;
    struct tlx_lines r;
    tlx_lines_init(&r, fp, kSvcListFile);
    char line[1024];
    // Drops the first line, the heading; a listing without any line gives no entries.
    if (!bb_next_line(&r, line, sizeof(line))) {
        bb_lines_done(&r);
        return 0;
    }
    // Only lines with a name take an entry, so the list has no holes; the
    // entries follow the lines that are there, at most count of them.
    int filled = 0;
    int room = 0;
    // Lines that are skipped count toward the limit as well, so filled may end below count.
    for (int lines = 0; lines < count && bb_next_line(&r, line, sizeof(line)); ++lines) {
        char name[kWorkSize];
        char command[kWorkSize];
        int cut = 0;
        if (!bb_parse_ps_line(line, name, command, sizeof(name), &cut))
            continue;
        if (!grow(reinterpret_cast<void **>(list), &room, filled + 1, sizeof(svc_entry))) {
            uvl_syslog("LOG_SERVICE: malloc for processes Failed\n");
            // Running out of memory drops the entries already made, so the caller sees an empty
            // list, not a partial one.
            free(*list);
            *list = nullptr;
            filled = 0;
            break;
        }
        // The reference holds only until the next grow, which may move the list.
        svc_entry &e = (*list)[filled++];
        copy_text(e.name, sizeof(e.name), name);
        copy_text(e.filename, sizeof(e.filename), command);
        copy_text(e.version, sizeof(e.version), "N/A");
        if (!cut && stamp != nullptr)
            stamp(command, e.timestamp);
        copy_text(e.vendor, sizeof(e.vendor), service_vendor(name));
    }
    bb_lines_done(&r);
    return filled;
}

int getService(void)
{
    long long n = 0;
    bool ran = false;
    FILE *fp = run_listing(kSvcListFile, "ps -Ccu", &n, &ran);
    // The command failed and no stream was opened; services is still null, which LOG_SERVICE can
    // free.
    if (!ran)
        return 0;
    int filled = 0;
    if (fp != nullptr && n <= 2)
        uvl_syslog("LOG_SERVICE: No Processes Found.\n");
    else if (fp != nullptr && n <= INT_MAX)
        filled = bb_parse_services(fp, static_cast<int>(n - 2), &services, service_timestamp);
    bb_close_scratch(fp, kSvcListFile);
    return filled;
}

void LOG_SERVICE(void)
{
    if (bb_reset || !bb_writer_describe(&kService) || !bb_writer_code_set(&kService, nullptr))
        return;
    int count = getService();
    int failed = log_pass(
        "LOG_SERVICE", count,
        [](int i, uint8_t *rec) {
            const svc_entry &e = services[i];
            // In the order of kServiceFields after the flags.
            const char *texts[] = {e.name, e.filename, e.version, e.timestamp, e.vendor};
            return bb_text_record(kStartFlag, texts, COUNT_OF(texts), 0, rec, BB_MAX_LOG_DATA);
        },
        [](int) { uvl_syslog("LOG_SERVICE: total blob_sz exceeded Max Blob Size\n"); });
    // Only after the pass, whose record maker reads the list. Freeing null is harmless when no
    // entry was made.
    free(services);
    services = nullptr;
    if (failed >= 0)
        uvl_syslog("LOG_SERVICE: Successfully logged [%d] out of [%d] processes.\n",
                   count - failed, count);
}

// Returns the number of names taken, or -1 when memory ran out; the names gathered until then stay
// in *names for the caller to free. *names must be null on entry, since the first grow reallocates
// whatever it points to.
int bb_parse_module_names(FILE *fp, int count, drvnames_st **names)
{
    struct tlx_lines r;
    tlx_lines_init(&r, fp, kDrvListFile);
    char line[512];
    int got = 0;
    int room = 0;
    // The first two lines are headings.
    for (int skip = 0; skip < 2; ++skip)
        bb_next_line(&r, line, sizeof(line));
    while (got < count && bb_next_line(&r, line, sizeof(line))) {
        // sizeof does not evaluate its operand, so this is valid while *names is still null.
        char module[sizeof((*names)->module)];
        size_t len = 0;
        // A name longer than the field cannot be asked for: it is left out.
        if (bb_next_word(line, module, sizeof(module), &len) == nullptr || len >= sizeof(module))
            continue;
        if (!grow(reinterpret_cast<void **>(names), &room, got + 1, sizeof(drvnames_st))) {
            got = -1;
            break;
        }
        copy_text((*names)[got++].module, sizeof(module), module);
    }
    bb_lines_done(&r);
    return got;
}

// *count is the number of lines below the headings, the result the number of usable names: 12
// lines give a count of 10, and a result of 9 if one name is too long. The caller frees *names.
int getDriverNames(int *count, drvnames_st **names)
{
    *count = 0;
    *names = nullptr;
    long long n = 0;
    bool ran = false;
    FILE *fp = run_listing(kDrvListFile, "localcli system module list", &n, &ran);
    if (!ran)
        return 0;
    int got = 0;
    if (fp != nullptr && n > 2 && n <= INT_MAX) {
        *count = static_cast<int>(n - 2);
        got = bb_parse_module_names(fp, *count, names);
    }
    bb_close_scratch(fp, kDrvListFile);
    return got;
}

namespace {

// The version number of a module's version line. 6.x prints it alone;
// 5.x as "Version 06.801.52.00, Build: 1331820, Interface: 9.2 ...".
void module_version(const char *value, size_t len, char *out, size_t size)
{
    static const char kWord[] = "Version ";
    // The text is bounded by len, not by a NUL. Requiring more than the 8 characters of the word
    // ensures that a version is left after it.
    if (len > sizeof(kWord) - 1 && strncmp(value, kWord, sizeof(kWord) - 1) == 0) {
        value += sizeof(kWord) - 1;
        len -= sizeof(kWord) - 1;
        const char *comma = static_cast<const char *>(memchr(value, ',', len));
        if (comma != nullptr)
            len = static_cast<size_t>(comma - value);
        while (len > 0 && value[0] == ' ') {
            ++value;
            --len;
        }
    }
    snprintf(out, size, "%.*s", static_cast<int>(len), value);
}

}  // namespace

// Sets only the file name and version it finds, so the entry must have been cleared before, as
// getDriver does.
void bb_parse_module_get(FILE *fp, drv_entry *entry)
{
    struct tlx_lines r;
    tlx_lines_init(&r, fp, kDrvGetFile);
    char line[1024];
    while (bb_next_line(&r, line, sizeof(line))) {
        struct tlx_labelled l;
        if (!tlx_label_split(line, &l) || l.value_len == 0)
            continue;
        // An empty value changes nothing; a later line replaces an earlier one.
        if (tlx_label_is(&l, "Module File"))
            tlx_label_value(&l, entry->filename, sizeof(entry->filename));
        else if (tlx_label_is(&l, "Version"))
            module_version(l.value, l.value_len, entry->version, sizeof(entry->version));
    }
    bb_lines_done(&r);
}

namespace {

// The driver writer's own copy of the PCI inventory, for one pass.
PCIDevice *pPciTbl = nullptr;
// Kept at 0 whenever the table is null, so pci_functions then has nothing to walk.
int pciDeviceCount = 0;

}  // namespace

// Returns 1 with the entry filled, 0 when the details could not be read, and -2 when the module
// names no file. LOG_DRIVERS counts the last two differently. The PCI text comes from pPciTbl,
// which has to be loaded first.
int getDriver(const char *module, drv_entry *entry)
{
    memset(entry, 0, sizeof(*entry));
    char quoted[BB_CMD_LINE];
    if (tlx_shell_quote(module, quoted, sizeof(quoted)) < 0 ||
        bb_run(kDrvGetFile, "localcli system module get -m %s > %s 2>/dev/null", quoted,
               kDrvGetFile) != 0)
        return 0;
    FILE *fp = bb_open_scratch(kDrvGetFile);
    if (fp == nullptr) {
        bb_close_scratch(fp, kDrvGetFile);
        return 0;
    }
    copy_text(entry->name, sizeof(entry->name), module);
    bb_parse_module_get(fp, entry);
    bb_close_scratch(fp, kDrvGetFile);
    if (entry->filename[0] == '\0')
        return -2;
    // A buffer of kStampSize, as fileTimeStamp requires; the entry's field is written only if a
    // stamp was found.
    char stamp[kStampSize];
    // A cut file name would name another file.
    if (strlen(entry->filename) < sizeof(entry->filename) - 1 && fileTimeStamp(entry->filename, stamp) > 0)
        copy_text(entry->timestamp, sizeof(entry->timestamp), stamp);
    sw_table sw;
    // sw is read only when get_sw_entry succeeded; it is not initialized otherwise.
    copy_text(entry->vendor, sizeof(entry->vendor),
              get_sw_entry(module, &sw) ? sw.vendor : "VMware");
    pci_functions(module, pPciTbl, pciDeviceCount, entry->pci_devices, sizeof(entry->pci_devices));
    return 1;
}

int LOG_DRIVER_SETUP(void)
{
    if (bb_reset)
        return 0;
    return bb_writer_describe(&kDriver);
}

void LOG_DRIVERS(void)
{
    int count = 0;
    drvnames_st *names = nullptr;
    int got = getDriverNames(&count, &names);
    // Tested before got, as a listing that failed to run also leaves the count at 0.
    if (count <= 0) {
        uvl_syslog("LOG_DRIVERS: No Drivers Found.\n");
        free(names);
        return;
    }
    if (got < 0) {
        uvl_syslog("LOG_DRIVERS: malloc for drivernames Failed\n");
        free(names);
        return;
    }
    // The descriptors go out before the code is set, and both before the first record.
    if (!LOG_DRIVER_SETUP() || !bb_writer_code_set(&kDriver, "LOG_DRIVERS")) {
        free(names);
        return;
    }
    pciDeviceCount = getPciDeviceCount(0);
    pPciTbl = pciDeviceCount > 0
                  ? static_cast<PCIDevice *>(calloc(static_cast<size_t>(pciDeviceCount),
                                                    sizeof(PCIDevice)))
                  : nullptr;
    // Without the inventory the drivers are still logged, with an empty device text. Pointer and
    // count are cleared together, as getDriver uses both.
    if (pPciTbl == nullptr || getPciDeviceInfo(pPciTbl, pciDeviceCount, 0) != 0) {
        uvl_syslog("LOG_DRIVERS: getPciDeviceInfo() Failed\n");
        free(pPciTbl);
        pPciTbl = nullptr;
        pciDeviceCount = 0;
    }

    // Only the modules the second listing gave are counted.
    driverCount = got;
    failedCount = 0;
    // The loop is its own and not log_pass because modules can drop out on the way, and because it
    // stops at the first failed send where log_pass goes on.
    bb_pass pass;
    bb_pass_begin(&pass);
    bool stopped = false;
    for (int i = 0; i < got && !stopped; ++i) {
        drv_entry e;
        int rc = getDriver(names[i].module, &e);
        if (rc == -2) {
            // A module without a file leaves the total instead of counting as a failure.
            --driverCount;
            continue;
        }
        if (rc != 1) {
            // Its details could not be read: not logged.
            ++failedCount;
            continue;
        }
        const char *texts[] = {e.name, e.filename, e.version, e.timestamp, e.vendor, e.pci_devices};
        uint8_t rec[BB_MAX_LOG_DATA];
        // The 2 adds two zero bytes after the device text.
        int size = bb_text_record(kStartFlag, texts, COUNT_OF(texts), 2, rec, sizeof(rec));
        if (size > BB_MAX_LOG_DATA) {
            // The pass ends here; the record held before goes out as the last.
            stopped = true;
            if (bb_pass_end(&pass) != 0) {
                uvl_syslog("LOG_DRIVER: bb_log Failed [%d]\n", pass.last_rc);
                ++failedCount;
            }
            uvl_syslog("LOG_DRIVER: blob_sz exceeded Max Blob Size\n");
        } else if (bb_pass_hold(&pass, rec, size) != 0) {
            uvl_syslog("LOG_DRIVER: bb_log Failed [%d]\n", pass.last_rc);
            ++failedCount;
            stopped = true;
        }
    }
    // Sends the record still held back. After a stop this is skipped, as the pass is already over.
    if (!stopped && bb_pass_end(&pass) != 0) {
        uvl_syslog("LOG_DRIVER: bb_log Failed [%d]\n", pass.last_rc);
        ++failedCount;
        stopped = true;
    }
    free(names);
    free(pPciTbl);
    pPciTbl = nullptr;
    pciDeviceCount = 0;
    // Ten names, two of them without a file and one unreadable, are reported as 7 out of 8.
    if (!stopped)
        uvl_syslog("LOG_DRIVERS: Successfully logged [%d] out of [%d] drivers.\n",
                   driverCount - failedCount, driverCount);
}

// Returns 0 when the Mavo accepts the handle and 1 otherwise; the status word itself is not used.
// After a reset the handle is gone, so nothing is asked.
int GET_BB_STATUS(void)
{
    if (bb_reset)
        return 1;
    unsigned status = 0;
    return bb_status(s_tlx_bb_handle, &status) != 0 ? 1 : 0;
}
