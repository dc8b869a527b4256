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

#include <string>
#include <vector>

#include "common/collector.h"
#include "common/datafile.h"
#include "common/textin.h"
#include "common/textlabel.h"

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
const char kAnchor[] = "Adapter:";

// A list file's lines that fit the line buffer, line ends left out; a
// longer line is discarded whole (and logged once per file).
typedef std::vector<std::string> Lines;

Lines read_lines(FILE *f, const char *name)
{
    return tlx_text_lines(f, name, kLineSize);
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

bool blank(const std::string &line)
{
    size_t len = 0;
    return nth_word(line.c_str(), 1, &len) == nullptr;
}

// A u32 field's number at the start of a value (words after it allowed);
// a value that is none, or lies outside the field, reads as 0, like a line
// that is missing.
uint32_t field_number(const char *text)
{
    uint32_t v = 0;
    const char *end = nullptr;
    return tlx_parse_u32(text, UINT32_MAX, &v, &end) ? v : 0;
}

uint32_t port_number(const char *text)
{
    uint32_t v = 0;
    const char *end = nullptr;
    return tlx_parse_u32(text, 0xFFFF, &v, &end) ? v : 0;
}

uint32_t addr_type(const char *address)
{
    return strchr(address, '.') != nullptr ? 1 : 2;
}

// The number of a count line: what the collector counted. Too large for
// any count, it stands for more than the file holds; not a number, for
// none.
long long listed_count(const Lines &l)
{
    if (l.empty())
        return 0;
    const char *text = l[0].c_str();
    long long v = 0;
    const char *end = nullptr;
    if (tlx_parse_int(text, 10, LLONG_MIN, LLONG_MAX, &v, &end))
        return v;
    text += strspn(text, " \t");
    if (*text == '+')
        ++text;
    return isdigit(static_cast<unsigned char>(*text)) ? LLONG_MAX : 0;
}

// The count a list file's count line gives, less its heading lines, held
// to the entries actually present: a count taken before a change of the
// listing would otherwise make records of nothing.
int checked_count(const Lines &l, int headings, size_t present)
{
    long long listed = listed_count(l);
    long long count = listed < LLONG_MIN + headings ? 0 : listed - headings;
    if (count < 1)
        return 0;
    return static_cast<unsigned long long>(count) < present ? static_cast<int>(count)
                                                            : static_cast<int>(present < INT_MAX ? present : INT_MAX);
}

// Entry lines of a table listing: the non-blank lines after its count line
// and the heading lines.
std::vector<size_t> table_entries(const Lines &l, size_t headings)
{
    std::vector<size_t> out;
    for (size_t i = 1 + headings; i < l.size(); ++i) {
        if (!blank(l[i]))
            out.push_back(i);
    }
    return out;
}

// The anchor lines (holding "Adapter:") of a block listing; each block
// runs to the next anchor.
std::vector<size_t> anchors(const Lines &l)
{
    std::vector<size_t> out;
    for (size_t i = 1; i < l.size(); ++i) {
        if (strstr(l[i].c_str(), kAnchor) != nullptr)
            out.push_back(i);
    }
    return out;
}

template <typename Record> void free_list(Record **head, int *count)
{
    free(*head);
    *head = nullptr;
    *count = 0;
}

template <typename Record> Record *new_list(int count, Record **head, int *num)
{
    *head = static_cast<Record *>(calloc(static_cast<size_t>(count), sizeof(Record)));
    *num = *head != nullptr ? count : 0;
    return *head;
}

// Copies the text from the description column to the end of the line.
void description(const std::string &line, size_t column, char *out, size_t size)
{
    if (column >= line.size()) {
        out[0] = '\0';
        return;
    }
    copy_cut(out, size, line.c_str() + column, line.size() - column);
}

// The labelled fields of one block, each from the first line of its label
// (blanks and case of a label not counted: "Max Burst Length" is
// "MaxBurstLength"). A field without its line is missing.
class Block {
public:
    Block(const Lines &l, size_t from, size_t to) : lines_(l), from_(from), to_(to) {}
    // The value of the field's line into out; false when the block lacks it.
    bool text(const char *label, char *out, size_t size) const
    {
        tlx_labelled f;
        if (!find(label, &f))
            return false;
        tlx_label_value(&f, out, size);
        return true;
    }
    uint32_t number(const char *label) const
    {
        char v[64];
        return text(label, v, sizeof(v)) ? field_number(v) : 0;
    }
    // yes when the value holds marker, no when it does not, 0 when missing.
    uint32_t flag(const char *label, const char *marker, uint32_t yes, uint32_t no) const
    {
        char v[256];
        if (!text(label, v, sizeof(v)))
            return 0;
        return strstr(v, marker) != nullptr ? yes : no;
    }

private:
    bool find(const char *label, tlx_labelled *f) const
    {
        for (size_t i = from_; i < to_; ++i) {
            if (tlx_label_split(lines_[i].c_str(), f) && tlx_label_is(f, label))
                return true;
        }
        return false;
    }
    const Lines &lines_;
    size_t from_, to_;
};

// The adapter an anchor line names: its "Adapter" value, or (a line of
// another shape) its second word.
void anchor_adapter(const std::string &line, char *out, size_t size)
{
    tlx_labelled f;
    if (tlx_label_split(line.c_str(), &f) && tlx_label_is(&f, "Adapter"))
        tlx_label_word(&f, out, size);
    else
        word(line.c_str(), 2, out, size);
}

// What a session and a connection block begin with: the anchor's adapter,
// then the target and the ISID.
template <typename Record> void fill_head(Record *r, uint32_t index, const std::string &anchor, const Block &b)
{
    anchor_adapter(anchor, r->HBAName, sizeof(r->HBAName));
    r->HbaIndex = getHbaIndex(r->HBAName);
    r->NodeIndex = 1;
    r->Index = index;
    b.text("Target", r->targetName, sizeof(r->targetName));
    b.text("ISID", r->ISID, sizeof(r->ISID));
    r->inContainer = 0;
}

void fill_session(iSCSISession *s, uint32_t index, const std::string &anchor, const Block &b)
{
    fill_head(s, index, anchor, b);
    s->DataPDUInOrder = b.flag("DataPduInOrder", "true", 1, 2);
    s->DataSequenceInOrder = b.flag("DataSequenceInOrder", "true", 1, 2);
    s->ErrorRecoveryLevel = b.number("ErrorRecoveryLevel");
    s->ImmediateData = b.flag("ImmediateData", "true", 1, 2);
    s->InitialR2T = b.flag("InitialR2T", "true", 1, 2);
    s->MaxBurstLength = b.number("MaxBurstLength");
    s->MaxOutstandingR2T = b.number("MaxOutstandingR2T");
    s->TSIH = b.number("TSIH");
}

void fill_connection(iSCSIConnection *c, uint32_t index, const std::string &anchor, const Block &b)
{
    fill_head(c, index, anchor, b);
    c->SessionIndex = getSessionIndex(c->ISID);
    c->CID = b.number("CID");
    c->DataDigest = b.flag("DataDigest", "NONE", 1, 4);
    c->HeaderDigest = b.flag("HeaderDigest", "NONE", 1, 4);
    // The initiator's markers on what it receives and on what it sends.
    c->RecvMarker = b.flag("IFMarker", "true", 1, 2);
    c->SendMarker = b.flag("OFMarker", "true", 1, 2);
    c->MaxRecvDataSegLength = b.number("MaxRecvDataSegmentLength");
    c->MaxXmitDataSegLength = b.number("MaxTransmitDataSegmentLength");
    if (b.text("RemoteAddress", c->RemoteAddr, sizeof(c->RemoteAddr)))
        c->RemoteAddrType = addr_type(c->RemoteAddr);
    if (b.text("LocalAddress", c->LocalAddr, sizeof(c->LocalAddr)))
        c->LocalAddrType = addr_type(c->LocalAddr);
    c->State = b.flag("State", "logged_in", 2, 0);
}

// The session and connection lists: one record per anchored block, up to
// the count.
template <typename Record>
void parse_blocks(FILE *f, const char *name, const char *token, const char *what, Record **head, int *num,
                  void (*fill)(Record *, uint32_t, const std::string &, const Block &))
{
    free_list(head, num);
    Lines l = read_lines(f, name);
    std::vector<size_t> at = anchors(l);
    int count = checked_count(l, 0, at.size());
    if (count < 1) {
        DEBUGMSGTL((token, " No iScsi %s found. \n", what));
        return;
    }
    Record *list = new_list(count, head, num);
    if (list == nullptr) {
        DEBUGMSGTL((token, " Failed allocating memory for iScsi%s Table!\n", what));
        return;
    }
    for (int i = 0; i < count; ++i) {
        size_t from = at[static_cast<size_t>(i)];
        size_t to = static_cast<size_t>(i) + 1 < at.size() ? at[static_cast<size_t>(i) + 1] : l.size();
        fill(&list[i], static_cast<uint32_t>(i + 1), l[from], Block(l, from + 1, to));
    }
}

// Opens one file of the set; NULL (and the debug line) when it cannot be.
FILE *open_list(const char *path, const char *token)
{
    FILE *f = tlx_datafile_open(path);
    if (f == nullptr)
        DEBUGMSGTL((token, " Unable to open file %s\n", path));
    return f;
}

// One file of the set through its parser; the list is left as it was when
// the file cannot be opened.
void read_list(const char *path, const char *token, void (*read)(FILE *))
{
    FILE *f = open_list(path, token);
    if (f == nullptr)
        return;
    read(f);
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

int iscsi_read_adapter_count(FILE *f)
{
    Lines l = read_lines(f, "iSCSI adapter list");
    int count = checked_count(l, 2, table_entries(l, 2).size());
    if (count < 1)
        DEBUGMSGTL(("iscsihba:", " No iScsi adapters found. \n"));
    return count;
}

int getiScsiHbaCount(void)
{
    FILE *f = tlx_datafile_open(files->list);
    if (f == nullptr) {
        DEBUGMSGTL(("iscsihba:", " [%s] NOT found.\n", files->list));
        return 0;
    }
    int count = iscsi_read_adapter_count(f);
    fclose(f);
    return count;
}

int iscsi_read_adapters(FILE *f)
{
    Lines l = read_lines(f, "iSCSI adapter list");
    size_t column = 0;
    if (l.size() > 1) {
        size_t d = l[1].find("Description");
        column = d != std::string::npos ? d : 0;
    }
    std::vector<size_t> entries = table_entries(l, 2);
    bool filled = false;
    for (int k = 1; k <= NumiScsiHost && piScsiHead != nullptr && static_cast<size_t>(k) <= entries.size(); ++k) {
        const std::string &line = l[entries[static_cast<size_t>(k) - 1]];
        iSCSIHBA *hba = &piScsiHead[k - 1];
        char state[64];
        word(line.c_str(), 3, state, sizeof(state));
        if (hba->Index == 0) {
            hba->Index = static_cast<uint32_t>(k);
            word(line.c_str(), 1, hba->HBAName, sizeof(hba->HBAName));
            word(line.c_str(), 2, hba->driverName, sizeof(hba->driverName));
            word(line.c_str(), 4, hba->OS_HBA_UID, sizeof(hba->OS_HBA_UID));
            description(line, column, hba->modelName, sizeof(hba->modelName));
            filled = true;
        }
        hba->linkStatus = strstr(state, "online") != nullptr ? 1 : 0;
    }
    return filled ? 1 : 0;
}

void iscsi_read_details(FILE *f)
{
    // One pass: every adapter's listing begins with a line that holds its
    // name alone, unindented, and runs to the next such line. A later
    // listing of the same adapter overwrites what an earlier one gave.
    Lines l = read_lines(f, "iSCSI adapter details");
    for (size_t i = 0; i < l.size(); ++i) {
        if (l[i].empty() || is_space(l[i][0]))
            continue;
        char name[sizeof(piScsiHead->HBAName)];
        word(l[i].c_str(), 1, name, sizeof(name));
        size_t end = i + 1;
        while (end < l.size() && (l[end].empty() || is_space(l[end][0])))
            ++end;
        Block b(l, i + 1, end);
        for (int k = 0; k < NumiScsiHost && piScsiHead != nullptr; ++k) {
            iSCSIHBA *hba = &piScsiHead[k];
            // The heading's name is never empty, so a record not yet filled
            // (no name) never matches.
            if (strcmp(hba->HBAName, name) != 0)
                continue;
            b.text("Vendor", hba->vendorName, sizeof(hba->vendorName));
            b.text("Driver Version", hba->driverVersion, sizeof(hba->driverVersion));
        }
        i = end - 1;
    }
}

void getiScsiHbaData(void)
{
    FILE *f = open_list(files->list, "iScsihba:");
    if (f == nullptr)
        return;
    int filled = iscsi_read_adapters(f);
    fclose(f);
    if (!filled)
        return;
    FILE *d = open_list(files->detail, "iScsihba:");
    if (d == nullptr)
        return;
    iscsi_read_details(d);
    fclose(d);
}

void iscsi_read_portals(FILE *f)
{
    free_list(&piScsiPortalHead, &NumiScsiPortal);
    Lines l = read_lines(f, "iSCSI portal list");
    std::vector<size_t> entries = table_entries(l, 2);
    int count = checked_count(l, 2, entries.size());
    if (count < 1) {
        DEBUGMSGTL(("iscsiPortal:", " No iScsi Portals found. \n"));
        return;
    }
    iSCSIPortal *list = new_list(count, &piScsiPortalHead, &NumiScsiPortal);
    if (list == nullptr) {
        DEBUGMSGTL(("iscsiPortal:", " Failed allocating memory for iSCSiPortal Table!\n"));
        return;
    }
    for (int i = 0; i < count; ++i) {
        const char *line = l[entries[static_cast<size_t>(i)]].c_str();
        iSCSIPortal *p = &list[i];
        word(line, 1, p->HBAName, sizeof(p->HBAName));
        p->HbaIndex = getHbaIndex(p->HBAName);
        p->Index = static_cast<uint32_t>(i + 1);
        word(line, 2, p->targetName, sizeof(p->targetName));
        word(line, 3, p->address, sizeof(p->address));
        p->addrType = addr_type(p->address);
        char number[32];
        word(line, 4, number, sizeof(number));
        p->port = port_number(number);
        word(line, 5, number, sizeof(number));
        p->tpgt = port_number(number);
    }
}

void getiScsiPortals(void)
{
    read_list(files->portal, "iScsiPortal:", iscsi_read_portals);
}

void iscsi_read_sessions(FILE *f)
{
    parse_blocks(f, "iSCSI session list", "iscsiSession:", "Sessions", &piScsiSessionHead, &NumiScsiSession,
                 fill_session);
}

void iscsi_read_connections(FILE *f)
{
    parse_blocks(f, "iSCSI connection list", "iscsiConnection:", "Connections", &piScsiConnectionHead,
                 &NumiScsiConnection, fill_connection);
}

void getiScsiSessions(void)
{
    read_list(files->session, "iScsiSession:", iscsi_read_sessions);
}

void getiScsiConnections(void)
{
    read_list(files->connection, "iScsiConnection:", iscsi_read_connections);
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

// Whole names: vmhba64's lines are not vmhba6's, and a session whose ISID
// holds another's is not that one.
uint32_t getHbaIndex(const char *text)
{
    for (int i = 0; i < NumiScsiHost && piScsiHead != nullptr && text != nullptr; ++i) {
        if (tlx_whole_name(text, strlen(text), piScsiHead[i].HBAName))
            return piScsiHead[i].Index;
    }
    return 0;
}

uint32_t getSessionIndex(const char *text)
{
    for (int i = 0; i < NumiScsiSession && piScsiSessionHead != nullptr && text != nullptr; ++i) {
        if (tlx_whole_name(text, strlen(text), piScsiSessionHead[i].ISID))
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
