#include "tvxiScsi/data_access/iScsi_vmware.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/collector.h"
#include "common/datafile.h"

const IscsiFiles iscsi_host_files = {iScsi1File, iScsi3File, iScsiP1File, iScsiS1File, iScsiC1File, iSCSIdone};

iSCSIHBA *piScsiHead;
int NumiScsiHost;
iSCSIPortal *piScsiPortalHead;
int NumiScsiPortal;
iSCSISession *piScsiSessionHead;
int NumiScsiSession;
iSCSIConnection *piScsiConnectionHead;
int NumiScsiConnection;
int iScsiInitialized;
time_t timeToRefreshiScsi;

namespace {

const IscsiFiles *files = &iscsi_host_files;

pthread_mutex_t iscsiMutex;
pthread_mutexattr_t iscsiMutexAttr;

const int kRefreshPeriod = 120;
const size_t kLineSize = 1024;
// Lines of a block after its anchor that the parsers read.
const int kSessionLines = 16;
const int kConnectionLines = 18;
const int kMaxBlockLines = kConnectionLines;
// Adapter detail block: the vendor line, the driver version line, and the
// line after the block.
const int kVendorLine = 3;
const int kDriverVersionLine = 12;

typedef char Line[kLineSize];

bool read_line(FILE *f, char *line)
{
    return fgets(line, static_cast<int>(kLineSize), f) != nullptr;
}

// Copies at most n bytes of src into dst of size bytes, cut to size - 1 and
// always terminated.
void copy_cut(char *dst, size_t size, const char *src, size_t n)
{
    if (n >= size)
        n = size - 1;
    memcpy(dst, src, n);
    dst[n] = '\0';
}

void copy_text(char *dst, size_t size, const char *src)
{
    copy_cut(dst, size, src, strlen(src));
}

bool is_space(char c)
{
    return isspace(static_cast<unsigned char>(c)) != 0;
}

// The start of the n-th (1-based) blank-delimited word of text and its
// length through len; NULL when the text has fewer words.
const char *nth_word(const char *text, int n, size_t *len)
{
    const char *p = text;
    for (int k = 1;; ++k) {
        while (*p != '\0' && is_space(*p))
            ++p;
        if (*p == '\0')
            return nullptr;
        const char *start = p;
        while (*p != '\0' && !is_space(*p))
            ++p;
        if (k == n) {
            *len = static_cast<size_t>(p - start);
            return start;
        }
    }
}

// The n-th word of text into out (cut to fit); empty when there is none.
void word(const char *text, int n, char *out, size_t size)
{
    size_t len = 0;
    const char *w = nth_word(text, n, &len);
    copy_cut(out, size, w != nullptr ? w : "", w != nullptr ? len : 0);
}

// The value of a "Label: value" line: the word after the first word that
// ends in ':', so that labels of several words ("Max Burst Length: 262144")
// read as one-word labels do; the second word when no word ends in ':'.
void line_value(const char *line, char *out, size_t size)
{
    for (int n = 1;; ++n) {
        size_t len = 0;
        const char *w = nth_word(line, n, &len);
        if (w == nullptr)
            break;
        if (w[len - 1] == ':') {
            word(line, n + 1, out, size);
            return;
        }
    }
    word(line, 2, out, size);
}

// A decimal number as "%d" reads one, clamped to the int range; 0 when the
// text does not start with one.
long decimal(const char *text, bool *found)
{
    char *end = nullptr;
    errno = 0;
    long v = strtol(text, &end, 10);
    *found = end != text;
    if (v > INT_MAX)
        v = INT_MAX;
    if (v < INT_MIN)
        v = INT_MIN;
    return *found ? v : 0;
}

uint32_t value_number(const char *line)
{
    char v[64];
    line_value(line, v, sizeof(v));
    bool found = false;
    return static_cast<uint32_t>(decimal(v, &found));
}

uint32_t value_flag(const char *line, const char *marker, uint32_t yes, uint32_t no)
{
    char v[256];
    line_value(line, v, sizeof(v));
    return strstr(v, marker) != nullptr ? yes : no;
}

uint32_t addr_type(const char *address)
{
    return strchr(address, '.') != nullptr ? 1 : 2;
}

// The number of the count line that starts the file; 0 when it is missing
// or not a number.
int count_line(FILE *f)
{
    Line line;
    if (!read_line(f, line))
        return 0;
    bool found = false;
    return static_cast<int>(decimal(line, &found));
}

void skip_lines(FILE *f, int n)
{
    Line line;
    for (int i = 0; i < n && read_line(f, line); ++i) {
    }
}

bool blank(const char *line)
{
    size_t len = 0;
    return nth_word(line, 1, &len) == nullptr;
}

// Non-blank lines from here to the end of the file.
int lines_left(FILE *f)
{
    Line line;
    int n = 0;
    while (read_line(f, line)) {
        if (!blank(line))
            ++n;
    }
    return n;
}

// The next block of a session or connection file: the anchor line (one
// holding "Adapter:") into block[0] and the n lines after it into block[1..n]
// (empty from the end of the file on). False when no anchor is left.
bool next_block(FILE *f, Line *block, int n)
{
    do {
        if (!read_line(f, block[0]))
            return false;
    } while (strstr(block[0], "Adapter:") == nullptr);
    int i = 1;
    for (; i <= n && read_line(f, block[i]); ++i) {
    }
    for (; i <= n; ++i)
        block[i][0] = '\0';
    return true;
}

int blocks_left(FILE *f, int n)
{
    Line block[kMaxBlockLines + 1];
    int count = 0;
    while (next_block(f, block, n))
        ++count;
    return count;
}

template <typename Record> void free_list(Record **head, int *count)
{
    free(*head);
    *head = nullptr;
    *count = 0;
}

// The count a list file's count line gives (less `headings`), held to the
// entries the file actually has: a count taken before a change of the
// listing would otherwise make records of nothing. The stream is left at
// the first entry.
template <typename Counter> int checked_count(FILE *f, int headings, Counter entries)
{
    int count = count_line(f) - headings;
    if (count < 1)
        return 0;
    skip_lines(f, headings);
    long start = ftell(f);
    int present = entries(f);
    if (start < 0 || fseek(f, start, SEEK_SET) != 0)
        return 0;
    return present < count ? present : count;
}

template <typename Record> Record *new_list(int count, Record **head, int *num)
{
    *head = static_cast<Record *>(calloc(static_cast<size_t>(count), sizeof(Record)));
    *num = *head != nullptr ? count : 0;
    return *head;
}

// Copies the text from the description column to the end of the line,
// without its newline.
void description(const char *line, size_t column, char *out, size_t size)
{
    size_t len = strlen(line);
    if (column >= len) {
        out[0] = '\0';
        return;
    }
    const char *text = line + column;
    len -= column;
    if (len > 0 && text[len - 1] == '\n')
        --len;
    copy_cut(out, size, text, len);
}

// "Label: text" of a detail line: the text from two characters after the
// first ':' to the end of the line, without its newline.
void after_colon(const char *line, char *out, size_t size)
{
    const char *colon = strchr(line, ':');
    out[0] = '\0';
    if (colon == nullptr || colon[1] == '\0' || colon[1] == '\n')
        return;
    description(colon + 2, 0, out, size);
}

// Vendor and driver version of one adapter from every block of the detail
// file that names it; a later block overwrites an earlier one.
void read_details(FILE *f, iSCSIHBA *hba)
{
    Line line;
    while (read_line(f, line)) {
        if (strstr(line, hba->HBAName) == nullptr)
            continue;
        for (int k = 1; k <= kDriverVersionLine; ++k) {
            if (!read_line(f, line))
                return;
            if (k == kVendorLine && strstr(line, "Vendor") != nullptr && strchr(line, ':') != nullptr)
                after_colon(line, hba->vendorName, sizeof(hba->vendorName));
            if (k == kDriverVersionLine && strstr(line, "Driver Version") != nullptr &&
                strchr(line, ':') != nullptr) {
                char text[sizeof(hba->driverVersion)];
                after_colon(line, text, sizeof(text));
                word(text, 1, hba->driverVersion, sizeof(hba->driverVersion));
            }
        }
    }
}

void get_hba_details(void)
{
    FILE *f = tlx_datafile_open(files->detail);
    if (f == nullptr) {
        DEBUGMSGTL(("iScsihba:", " Unable to open file %s\n", files->detail));
        return;
    }
    for (int i = 0; i < NumiScsiHost; ++i) {
        // A record not yet filled has no name, which every line would hold.
        if (piScsiHead[i].HBAName[0] == '\0')
            continue;
        rewind(f);
        read_details(f, &piScsiHead[i]);
    }
    fclose(f);
}

// What a session and a connection block begin with: the anchor's adapter,
// then the target and the ISID.
template <typename Record> void fill_head(Record *r, uint32_t index, Line *b)
{
    line_value(b[0], r->HBAName, sizeof(r->HBAName));
    r->HbaIndex = getHbaIndex(r->HBAName);
    r->NodeIndex = 1;
    r->Index = index;
    line_value(b[1], r->targetName, sizeof(r->targetName));
    line_value(b[2], r->ISID, sizeof(r->ISID));
    r->inContainer = 0;
}

void fill_session(iSCSISession *s, uint32_t index, Line *b)
{
    fill_head(s, index, b);
    s->DataPDUInOrder = value_flag(b[5], "true", 1, 2);
    s->DataSequenceInOrder = value_flag(b[6], "true", 1, 2);
    s->ErrorRecoveryLevel = value_number(b[9]);
    s->ImmediateData = value_flag(b[11], "true", 1, 2);
    s->InitialR2T = value_flag(b[12], "true", 1, 2);
    s->MaxBurstLength = value_number(b[13]);
    s->MaxOutstandingR2T = value_number(b[15]);
    s->TSIH = value_number(b[16]);
}

void fill_connection(iSCSIConnection *c, uint32_t index, Line *b)
{
    fill_head(c, index, b);
    c->SessionIndex = getSessionIndex(c->ISID);
    c->CID = value_number(b[3]);
    c->DataDigest = value_flag(b[4], "NONE", 1, 4);
    c->HeaderDigest = value_flag(b[5], "NONE", 1, 4);
    c->RecvMarker = value_flag(b[6], "true", 1, 2);
    c->MaxRecvDataSegLength = value_number(b[8]);
    c->MaxXmitDataSegLength = value_number(b[9]);
    c->SendMarker = value_flag(b[10], "true", 1, 2);
    line_value(b[13], c->RemoteAddr, sizeof(c->RemoteAddr));
    c->RemoteAddrType = addr_type(c->RemoteAddr);
    line_value(b[14], c->LocalAddr, sizeof(c->LocalAddr));
    c->LocalAddrType = addr_type(c->LocalAddr);
    c->State = value_flag(b[18], "logged_in", 2, 0);
}

// The session and connection parses: a list of anchored blocks of n lines,
// one record each.
template <typename Record>
void parse_blocks(const char *path, const char *token, const char *what, Record **head, int *num, int n,
                  void (*fill)(Record *, uint32_t, Line *))
{
    FILE *f = tlx_datafile_open(path);
    if (f == nullptr) {
        DEBUGMSGTL((token, " Unable to open file %s\n", path));
        return;
    }
    free_list(head, num);
    int count = checked_count(f, 0, [n](FILE *s) { return blocks_left(s, n); });
    if (count < 1) {
        DEBUGMSGTL((token, " No iScsi %s found. \n", what));
        fclose(f);
        return;
    }
    Record *list = new_list(count, head, num);
    if (list == nullptr) {
        DEBUGMSGTL((token, " Failed allocating memory for iScsi%s Table!\n", what));
        fclose(f);
        return;
    }
    Line block[kMaxBlockLines + 1];
    for (int i = 0; i < count && next_block(f, block, n); ++i)
        fill(&list[i], static_cast<uint32_t>(i + 1), block);
    fclose(f);
}

}  // namespace

void iscsi_use_files(const IscsiFiles *use)
{
    files = use != nullptr ? use : &iscsi_host_files;
}

int iSCSIdone_wait(void)
{
    struct stat st;
    return stat(files->done, &st) == 0 ? 0 : 1;
}

int getiScsiHbaCount(void)
{
    FILE *f = tlx_datafile_open(files->list);
    if (f == nullptr) {
        DEBUGMSGTL(("iscsihba:", " [%s] NOT found.\n", files->list));
        return 0;
    }
    int count = checked_count(f, 2, lines_left);
    fclose(f);
    if (count < 1)
        DEBUGMSGTL(("iscsihba:", " No iScsi adapters found. \n"));
    return count;
}

void getiScsiHbaData(void)
{
    FILE *f = tlx_datafile_open(files->list);
    if (f == nullptr) {
        DEBUGMSGTL(("iScsihba:", " Unable to open file %s\n", files->list));
        return;
    }
    Line line;
    size_t column = 0;
    if (read_line(f, line) && read_line(f, line)) {
        const char *d = strstr(line, "Description");
        column = d != nullptr ? static_cast<size_t>(d - line) : 0;
        skip_lines(f, 1);
    }
    bool filled = false;
    for (int k = 1; k <= NumiScsiHost && piScsiHead != nullptr; ++k) {
        if (!read_line(f, line))
            break;
        if (blank(line)) {
            --k;
            continue;
        }
        iSCSIHBA *hba = &piScsiHead[k - 1];
        char state[64];
        word(line, 3, state, sizeof(state));
        if (hba->Index == 0) {
            hba->Index = static_cast<uint32_t>(k);
            word(line, 1, hba->HBAName, sizeof(hba->HBAName));
            word(line, 2, hba->driverName, sizeof(hba->driverName));
            word(line, 4, hba->OS_HBA_UID, sizeof(hba->OS_HBA_UID));
            description(line, column, hba->modelName, sizeof(hba->modelName));
            filled = true;
        }
        hba->linkStatus = strstr(state, "online") != nullptr ? 1 : 0;
    }
    fclose(f);
    if (filled)
        get_hba_details();
}

void getiScsiPortals(void)
{
    FILE *f = tlx_datafile_open(files->portal);
    if (f == nullptr) {
        DEBUGMSGTL(("iScsiPortal:", " Unable to open file %s\n", files->portal));
        return;
    }
    free_list(&piScsiPortalHead, &NumiScsiPortal);
    int count = checked_count(f, 2, lines_left);
    if (count < 1) {
        DEBUGMSGTL(("iscsiPortal:", " No iScsi Portals found. \n"));
        fclose(f);
        return;
    }
    iSCSIPortal *list = new_list(count, &piScsiPortalHead, &NumiScsiPortal);
    if (list == nullptr) {
        DEBUGMSGTL(("iscsiPortal:", " Failed allocating memory for iSCSiPortal Table!\n"));
        fclose(f);
        return;
    }
    Line line;
    for (int i = 0; i < count && read_line(f, line);) {
        if (blank(line))
            continue;
        iSCSIPortal *p = &list[i];
        word(line, 1, p->HBAName, sizeof(p->HBAName));
        p->HbaIndex = getHbaIndex(p->HBAName);
        p->Index = static_cast<uint32_t>(++i);
        word(line, 2, p->targetName, sizeof(p->targetName));
        word(line, 3, p->address, sizeof(p->address));
        p->addrType = addr_type(p->address);
        char number[32];
        bool found = false;
        word(line, 4, number, sizeof(number));
        p->port = static_cast<uint32_t>(decimal(number, &found));
        word(line, 5, number, sizeof(number));
        p->tpgt = static_cast<uint32_t>(decimal(number, &found));
    }
    fclose(f);
}

void getiScsiSessions(void)
{
    parse_blocks(files->session, "iscsiSession:", "Sessions", &piScsiSessionHead, &NumiScsiSession,
                 kSessionLines, fill_session);
}

void getiScsiConnections(void)
{
    parse_blocks(files->connection, "iscsiConnection:", "Connections", &piScsiConnectionHead,
                 &NumiScsiConnection, kConnectionLines, fill_connection);
}

void get_all_iscsi_data(void)
{
    time_t now = time(nullptr);
    if (now < timeToRefreshiScsi) {
        DEBUGMSGTL(("iscsi:", "get_all_iscsi_data:  curr time still less than timeToRefresh.  returning...\n"));
        return;
    }
    // An attempt without data also waits out the period.
    timeToRefreshiScsi = now + kRefreshPeriod;
    if (iSCSIdone_wait() != 0) {
        DEBUGMSGTL(("iscsi", "iSCSIdone NOT FOUND.  Skip tvxiScsi update. \n"));
        return;
    }
    struct stat st;
    if (stat(files->list, &st) == 0) {
        getiScsiHbaData();
        getiScsiPortals();
        getiScsiSessions();
        getiScsiConnections();
    }
    // The collector writes the next set once these are gone.
    unlink(files->list);
    unlink(files->detail);
    unlink(files->portal);
    unlink(files->session);
    unlink(files->connection);
    unlink(files->done);
}

void initialize_iScsiList(void)
{
    if (iScsiInitialized == 1) {
        get_all_iscsi_data();
        return;
    }
    pthread_mutexattr_init(&iscsiMutexAttr);
    pthread_mutexattr_settype(&iscsiMutexAttr, PTHREAD_MUTEX_ERRORCHECK);
    pthread_mutex_init(&iscsiMutex, &iscsiMutexAttr);

    NumiScsiHost = getiScsiHbaCount();
    if (NumiScsiHost > 0) {
        piScsiHead = static_cast<iSCSIHBA *>(calloc(static_cast<size_t>(NumiScsiHost), sizeof(iSCSIHBA)));
        if (piScsiHead != nullptr) {
            iScsiInitialized = 1;
            get_all_iscsi_data();
            return;
        }
        DEBUGMSGTL(("iscsihba:", " Failed allocating memory for iSCSiHba Table!\n"));
        NumiScsiHost = 0;
    }
    DEBUGMSGTL(("iscsihba:", " iScsi Initialize Failed.\n"));
}

void uninitialize_iScsi(void)
{
    pthread_mutex_destroy(&iscsiMutex);
    pthread_mutexattr_destroy(&iscsiMutexAttr);
    free_list(&piScsiHead, &NumiScsiHost);
    iScsiInitialized = 0;
    free_list(&piScsiPortalHead, &NumiScsiPortal);
    free_list(&piScsiSessionHead, &NumiScsiSession);
    free_list(&piScsiConnectionHead, &NumiScsiConnection);
}

uint32_t getHbaIndex(const char *text)
{
    for (int i = 0; i < NumiScsiHost && piScsiHead != nullptr && text != nullptr; ++i) {
        // An empty name would occur in every text.
        if (piScsiHead[i].HBAName[0] != '\0' && strstr(text, piScsiHead[i].HBAName) != nullptr)
            return piScsiHead[i].Index;
    }
    return 0;
}

uint32_t getSessionIndex(const char *text)
{
    for (int i = 0; i < NumiScsiSession && piScsiSessionHead != nullptr && text != nullptr; ++i) {
        if (piScsiSessionHead[i].ISID[0] != '\0' && strstr(text, piScsiSessionHead[i].ISID) != nullptr)
            return piScsiSessionHead[i].Index;
    }
    return 0;
}

int getHbaModel(uint32_t index, char *buf)
{
    if (buf == nullptr || index < 1 || index > static_cast<uint32_t>(NumiScsiHost) || piScsiHead == nullptr)
        return -1;
    copy_text(buf, sizeof(piScsiHead->modelName), piScsiHead[index - 1].modelName);
    return 0;
}

iSCSIHBA *getiScsiList(int *count)
{
    if (count != nullptr)
        *count = NumiScsiHost;
    return piScsiHead;
}

int lock_iscsi_mutex(void)
{
    int rc = pthread_mutex_lock(&iscsiMutex);
    if (rc != 0)
        DEBUGMSGTL(("iscsi:", "Error locking mutex [%s]\n", strerror(rc)));
    return rc;
}

int unlock_iscsi_mutex(void)
{
    int rc = pthread_mutex_unlock(&iscsiMutex);
    if (rc != 0)
        DEBUGMSGTL(("iscsi:", "Error unlocking mutex [%s]\n", strerror(rc)));
    return rc;
}
