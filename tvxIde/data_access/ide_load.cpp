// The loaders of the IDE module's two tables.
#include <fcntl.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "common/collector.h"
#include "common/datafile.h"
#include "common/diskcmd.h"
#include "common/smbios.h"
#include "common/textin.h"
#include "common/util.h"
#include "tlxd/tlxd.h"
#include "tvxIde/tvxIde.h"
#include "tvxIde/tvxIdeControllerTable.h"

namespace {

// Seconds between two loads of the disk table when no refresh is forced.
const int kUnforcedPeriod = 300;
const size_t kLineSize = 1024;
// Must agree with the width in the "%135s" of read_group; the node buffer has one byte more for
// the terminator.
const size_t kNodeMax = 135;
const size_t kFileTextMax = 40;
// This and the next constant are byte offsets into the buffer that get_sata_sct_stat returns.
const unsigned kSctCurrentTemp = 200;
const unsigned kSctTempLimit = 205;
const unsigned char kSctTempInvalid = 0x80;
const long kDefaultTempLimit = 65;
const long kDestructiveTemp = 70;
#ifdef TLX_HELPER
const int kDiskNumberBase = 4;
#else
// Added to a bay or disk number to form the disk number column: disk 1 becomes 21 here and 5 in
// the helper build.
const int kDiskNumberBase = 20;
const char kDriveBayPrefix[] = "SATA Drive Box ";
#endif

typedef ide_disk_record DiskGroup;
static_assert(sizeof(DiskGroup::node) == kNodeMax + 1 && sizeof(DiskGroup::model) == kFileTextMax + 1 &&
                  sizeof(DiskGroup::serial) == kFileTextMax + 1 && sizeof(DiskGroup::rev) == SATA_REV_MAX + 1 &&
                  sizeof(DiskGroup::state) == SATA_STATE_SIZE,
              "the record's fields are the data file's widths");

// text (at most its size - 1 characters) into a column and its length.
template <size_t N, typename Len> void put_text(char (&column)[N], Len *len, const char *text)
{
    // Text that does not fit is cut to N - 1 characters, and the stored length leaves out the
    // terminator. N is deduced from the column, so a plain pointer cannot be passed by mistake.
    size_t n = strnlen(text, N - 1);
    memcpy(column, text, n);
    column[n] = '\0';
    *len = static_cast<Len>(n);
}

#ifndef TLX_HELPER
// A copy of text cut at its first blank (the serial SMBIOS knows).
void serial_key(const char *text, char *key, size_t size)
{
    // "AB12 34" gives "AB12", and text that begins with a blank gives an empty key. size must be
    // at least 1.
    size_t n = strcspn(text, " ");
    if (n > size - 1)
        n = size - 1;
    memcpy(key, text, n);
    key[n] = '\0';
}
#endif

// "Host %d  Disk %d Size %d", each number within an int.
bool host_line(const char *line, DiskGroup *g)
{
    const char *p = line;
    const char *const words[] = {"Host", "Disk", "Size"};
    int *const numbers[] = {&g->host, &g->disk, &g->size};
    for (int k = 0; k < 3; ++k) {
        p += strspn(p, " ");
        size_t n = strlen(words[k]);
        // The parser moves p past the number, ready for the next word. On a mismatch the numbers
        // already read stay in the record, so the caller has to reset host itself.
        if (strncmp(p, words[k], n) != 0 || !tlx_parse_i32(p + n, INT_MIN, INT_MAX, numbers[k], &p))
            return false;
    }
    return true;
}

// Reads the next record; false at the end of the file.
bool read_group(struct tlx_lines *fp, DiskGroup *g)
{
    char line[kLineSize];
    // Clearing first means that a part which is not found later reads as empty or 0.
    memset(g, 0, sizeof(*g));
    g->host = -1;
    if (!tlx_lines_next(fp, line, sizeof(line)))
        return false;
    // A bad first line does not end the reading. The record is kept with host -1, which matches no
    // controller, and its remaining lines are still consumed so that the next record starts at the
    // right line.
    if (!host_line(line, g))
        g->host = -1;
    if (!tlx_lines_next(fp, line, sizeof(line)))
        return false;
    if (sscanf(line, "dname %135s", g->node) != 1)
        g->node[0] = '\0';
    // A record has three lines in the helper build and four otherwise. If the file ends inside a
    // record, that record is dropped.
    if (!tlx_lines_next(fp, line, sizeof(line)))
        return false;
#ifdef TLX_HELPER
    ide_parse_disk_line3(line, g->serial, sizeof(g->serial), g->model, sizeof(g->model), g->rev, sizeof(g->rev),
                         g->state, sizeof(g->state), &g->ssd, &g->constant);
#else
    // The model is the text between the brackets and may contain blanks. Without a closing bracket
    // it runs to the end of the line, up to 40 characters.
    const char *open_bracket = strchr(line, '[');
    if (open_bracket != nullptr) {
        size_t n = strcspn(open_bracket + 1, "]");
        if (n > kFileTextMax)
            n = kFileTextMax;
        memcpy(g->model, open_bracket + 1, n);
        g->model[n] = '\0';
    }
    if (!tlx_lines_next(fp, line, sizeof(line)))
        return false;
    ide_parse_disk_line4(line, g->serial, sizeof(g->serial), g->rev, sizeof(g->rev), &g->ssd, &g->constant,
                         g->state, sizeof(g->state));
#endif
    return true;
}

// Status and condition from the path state; another state leaves both.
void status_from_state(tvxIdeAtaDiskTable_entry *row, const char *state)
{
    if (strstr(state, "active") != nullptr) {
        row->tvxIdeAtaDiskStatus = IDE_COND_OK;
        row->tvxIdeAtaDiskCondition = IDE_COND_OK;
    } else if (strstr(state, "dead") != nullptr) {
        row->tvxIdeAtaDiskStatus = IDE_COND_FAILED;
        row->tvxIdeAtaDiskCondition = IDE_COND_FAILED;
    }
}

long wear_status(long used)
{
    // The upper bounds are inclusive: 94 gives 2, 95 gives 4, 98 gives 5 and 100 gives 6. A value
    // of -1 also gives 2.
    if (used <= 94)
        return 2;
    if (used <= 97)
        return 4;
    if (used <= 99)
        return 5;
    return 6;
}

// What the disk itself says: revision, temperatures and solid-state wear.
void query_disk(tvxIdeAtaDiskTable_entry *row, int fd)
{
    // The returned string is owned here and must be freed. When it is null, the revision already
    // in the row stays.
    char *rev = get_sata_DiskRev(fd);
    if (rev != nullptr) {
#ifndef TLX_HELPER
        cleanStr1(rev, SATA_REV_MAX);
#endif
        put_text(row->tvxIdeAtaDiskFwRev, &row->tvxIdeAtaDiskFwRev_len, rev);
        free(rev);
    }
    unsigned char *sct = get_sata_sct_stat(fd);
    // Both bytes are copied out before the buffer is freed. Without a buffer they count as 0,
    // which leads to a temperature of 0 and the default limit of 65.
    long current = sct != nullptr ? sct[kSctCurrentTemp] : 0;
    long limit = sct != nullptr ? sct[kSctTempLimit] : 0;
    free(sct);
    // The marker 0x80 is reported as 0, so a 0 in this column can also mean that there was no
    // reading.
    row->tvxIdeAtaDiskCurrTemperature = current == kSctTempInvalid ? 0 : current;
    row->tvxIdeAtaDiskTemperatureThreshold = limit == 0 ? kDefaultTempLimit : limit;
    row->tvxIdeAtaDiskMaximumOperatingTemp = row->tvxIdeAtaDiskTemperatureThreshold;
    row->tvxIdeAtaDiskDestructiveOperatingTemp = kDestructiveTemp;
    // Media type 3 is what create_row sets for a record with a non-zero ssd flag. Other disks get
    // fixed values in the wear columns.
    if (row->tvxIdeAtaDiskMediaType == 3) {
        row->tvxIdeAtaDiskSSDPercntEndrnceUsed = get_sata_ssd_wear(fd);
        row->tvxIdeAtaDiskSSDWearStatus = wear_status(row->tvxIdeAtaDiskSSDPercntEndrnceUsed);
        row->tvxIdeAtaDiskPowerOnHours = get_sata_pwron(fd);
        // Has to follow the wear and power-on columns: it calculates from both and may replace
        // both with -1.
        row->tvxIdeAtaDiskSSDEstTimeRemainingHours = get_remaining_hours(row);
    } else {
        row->tvxIdeAtaDiskSSDWearStatus = 1;
        row->tvxIdeAtaDiskPowerOnHours = -1;
        row->tvxIdeAtaDiskSSDPercntEndrnceUsed = -1;
        row->tvxIdeAtaDiskSSDEstTimeRemainingHours = -1;
    }
}

#ifndef TLX_HELPER
// The bay of a location "SATA Drive Box %d Bay %d", or -1 (also when a
// number is beyond what the disk number column can add to).
long bay_of(const char *location)
{
    size_t prefix = sizeof(kDriveBayPrefix) - 1;
    if (strncmp(location, kDriveBayPrefix, prefix) != 0)
        return -1;
    int box = 0, bay = 0;
    const char *end = nullptr;
    // "SATA Drive Box 1 Bay 3" gives 3. The box number must parse but is not used, and a negative
    // bay is refused by the lower bound of 0.
    if (!tlx_parse_i32(location + prefix, INT_MIN, INT_MAX, &box, &end) || strncmp(end, " Bay ", 5) != 0 ||
        !tlx_parse_i32(end + 5, 0, INT_MAX - kDiskNumberBase, &bay, &end))
        return -1;
    return bay;
}
#endif

tvxIdeAtaDiskTable_entry *create_row(netsnmp_container *container, int cntlr, const DiskGroup *g)
{
    // The row is not yet in the container; load_disk inserts it once it has been filled.
    tvxIdeAtaDiskTable_entry *row =
        tvxIdeAtaDiskTable_createEntry(container, static_cast<oid>(cntlr), static_cast<oid>(g->disk));
    if (row == nullptr)
        return nullptr;
    put_text(row->tvxIdeAtaDiskModel, &row->tvxIdeAtaDiskModel_len, g->model);
    put_text(row->tvxIdeAtaDiskFwRev, &row->tvxIdeAtaDiskFwRev_len, g->rev);
    put_text(row->tvxIdeAtaDiskSerialNumber, &row->tvxIdeAtaDiskSerialNumber_len, g->serial);
    put_text(row->tvxIdeAtaDiskOsName, &row->tvxIdeAtaDiskOsName_len, g->node);
    row->tvxIdeAtaDiskCapacity = g->size;
    row->tvxIdeAtaDiskStatus = IDE_COND_OK;
    row->tvxIdeAtaDiskCondition = IDE_COND_OK;
    row->OldStatus = IDE_COND_OK;
    row->tvxIdeAtaDiskSmartEnabled = 1;
    // query_disk chooses its branch by this column, so it must be set before the disk is queried.
    row->tvxIdeAtaDiskMediaType = g->ssd != 0 ? 3 : 2;
#ifndef TLX_HELPER
    if (g->serial[0] != '\0') {
        char key[kFileTextMax + 1];
        serial_key(g->serial, key, sizeof(key));
        // A model known to SMBIOS replaces the one from the file; an empty or missing answer keeps
        // the file's text.
        const char *model = SmbGetHdModel(key);
        if (model != nullptr && model[0] != '\0')
            put_text(row->tvxIdeAtaDiskModel, &row->tvxIdeAtaDiskModel_len, model);
    }
#endif
    return row;
}

// One disk of the file: its row found or made, brought up to date, a trap
// when its status changed. Returns the row's condition (0 when none).
long load_disk(netsnmp_container *container, int cntlr, const DiskGroup *g)
{
    // The controller comes first and the disk second, as in create_row. Disk 2 on the first
    // controller has the index 1.2.
    oid index[2] = {static_cast<oid>(cntlr), static_cast<oid>(g->disk)};
    netsnmp_index key;
    tlxmib_set_index(&key, index, 2);
    tvxIdeAtaDiskTable_entry *row = static_cast<tvxIdeAtaDiskTable_entry *>(CONTAINER_FIND(container, &key));
    // Remembered because a new row is inserted only near the end, when its columns are complete.
    bool created = row == nullptr;
    if (created) {
        row = create_row(container, cntlr, g);
        if (row == nullptr)
            return 0;
    } else {
        // Saved before the update so that a change can be seen below. A known disk keeps the
        // capacity, serial number and node name of its first load, since only create_row writes
        // them.
        row->OldStatus = static_cast<int>(row->tvxIdeAtaDiskStatus);
    }

    // The node's path came from the host's listing: only a plain name
    // under the disk folder is opened.
    int fd = -1;
    // When the name is refused or the open fails, fd stays -1 and the columns that query_disk
    // fills keep their earlier values. O_NONBLOCK keeps the open from waiting on the device.
    if (tlx_usblog_device_ok(row->tvxIdeAtaDiskOsName))
        fd = open(row->tvxIdeAtaDiskOsName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        query_disk(row, fd);
        close(fd);
    }
    row->tvxIdeAtaDiskSmartEnabled = 1;
    status_from_state(row, g->state);

    row->tvxIdeAtaDiskTransferMode = 1;
    row->tvxIdeAtaDiskChannel = 4;
    row->tvxIdeAtaDiskLogicalDriveMember = 1;
    row->tvxIdeAtaDiskIsSpare = 1;
    row->tvxIdeAtaDiskType = 3;
    row->tvxIdeAtaDiskSataVersion = 3;
    // Stands for "no bay found"; the fallback after the SMBIOS lookup tests for it.
    row->tvxIdeAtaDiskNumber = -1;
#ifndef TLX_HELPER
    if (row->tvxIdeAtaDiskSerialNumber_len != 0) {
        char key[kFileTextMax + 1];
        serial_key(row->tvxIdeAtaDiskSerialNumber, key, sizeof(key));
        const char *location = SmbGetHdLoc(key);
        if (location != nullptr) {
            put_text(row->tvxIdeAtaDiskLocation, &row->tvxIdeAtaDiskLocation_len, location);
            // Bay 3 becomes disk number 23. A location of another form is still stored as text but
            // gives no number.
            long bay = bay_of(row->tvxIdeAtaDiskLocation);
            if (bay >= 0)
                row->tvxIdeAtaDiskNumber = bay + kDiskNumberBase;
        }
    }
#endif
    // Fallback from the file's disk number: disk 2 becomes 22, or 6 in the helper build.
    if (row->tvxIdeAtaDiskNumber < 0)
        row->tvxIdeAtaDiskNumber = static_cast<long>(g->disk) + kDiskNumberBase;
    // The condition is raised to the status when it is lower, so it cannot stay below it.
    if (row->tvxIdeAtaDiskStatus > row->tvxIdeAtaDiskCondition)
        row->tvxIdeAtaDiskCondition = row->tvxIdeAtaDiskStatus;

    // Taken before the insert, which is handed the free callback; after a failed insert the row is
    // not touched again.
    long condition = row->tvxIdeAtaDiskCondition;
    if (created) {
        // Makes old and new status equal, so a disk seen for the first time sends no trap, even
        // when its path is dead.
        row->OldStatus = static_cast<int>(row->tvxIdeAtaDiskStatus);
        if (tlxmib_insert_row(container, row, tvxIdeAtaDiskTable_freeEntry_cb) != 0)
            return condition;
    }
    // The next load starts by copying the current status to OldStatus, so one change gives one
    // trap and not one per load.
    if (row->tvxIdeAtaDiskStatus != row->OldStatus)
        SendIdeTrap(IDE_TRAP_DISK_STATUS, row);
    return condition;
}

// Right to left over "%s  %s  %d  %d %s end": the state, the two numbers
// and the revision are single words, so whatever stands before the
// revision's two blanks is the serial, even when it is empty.
const char *cut_word(const char *begin, const char *end, const char **word)
{
    // Walks left to the nearest blank or to the start of the line. If a blank stands directly
    // before end, the word is empty.
    const char *p = end;
    while (p > begin && p[-1] != ' ')
        --p;
    *word = p;
    return p;
}

bool take_blanks(const char *begin, const char **end, int count)
{
    for (int i = 0; i < count; ++i) {
        // Takes exactly count blanks; further ones stay for whatever is read next. On failure *end
        // may already have moved.
        if (*end <= begin || (*end)[-1] != ' ')
            return false;
        --*end;
    }
    return true;
}

bool word_to_int(const char *word, const char *end, int *value)
{
    char text[16];
    size_t n = static_cast<size_t>(end - word);
    // An int needs at most 11 characters, as in "-2147483648", so a word that does not fit into
    // the 16 bytes is refused before it is copied.
    if (n == 0 || n >= sizeof(text))
        return false;
    memcpy(text, word, n);
    text[n] = '\0';
    // A leading blank is refused separately, which matters for field_int, whose fields are not
    // split at single blanks.
    return tlx_parse_i32(text, INT_MIN, INT_MAX, value, nullptr) && text[0] != ' ';
}

void copy_span(const char *begin, const char *end, char *out, size_t size)
{
    // begin must not lie after end, or the unsigned length would wrap. Longer text is cut and the
    // result is terminated.
    size_t n = static_cast<size_t>(end - begin);
    if (n > size - 1)
        n = size - 1;
    memcpy(out, begin, n);
    out[n] = '\0';
}

// The word that ends at *end into out, then the blanks before it; *end
// moves to the left of them. False when the blanks are not there.
bool take_text(const char *line, const char **end, char *out, size_t size, int blanks)
{
    const char *word = nullptr;
    const char *word_end = *end;
    *end = cut_word(line, *end, &word);
    copy_span(word, word_end, out, size);
    return take_blanks(line, end, blanks);
}

// The same for a number; false also when the word is none.
bool take_int(const char *line, const char **end, int *value, int blanks)
{
    const char *word = nullptr;
    const char *word_end = *end;
    *end = cut_word(line, *end, &word);
    // The number is checked before its blanks, but *end has already moved to the start of the word
    // even when the check fails.
    return word_to_int(word, word_end, value) && take_blanks(line, end, blanks);
}

}  // namespace

int ide_parse_disk_line4(const char *line, char *serial, size_t serial_size, char *rev, size_t rev_size,
                         int *ssd, int *constant, char *state, size_t state_size)
{
    const char kTail[] = " end";
    const size_t tail = sizeof(kTail) - 1;
    const char *end = line + strcspn(line, "\r\n");
    // The length test comes first so that end - tail cannot point before the line.
    if (static_cast<size_t>(end - line) >= tail && strncmp(end - tail, kTail, tail) == 0) {
        end -= tail;
        // "S1  R2  1  0 active end" gives state "active", constant 0, ssd 1 and revision "R2";
        // what is left, "S1", is the serial. The && chain keeps this order, since each call
        // continues where the one before it stopped.
        if (take_text(line, &end, state, state_size, 1) && take_int(line, &end, constant, 2) &&
            take_int(line, &end, ssd, 2) && take_text(line, &end, rev, rev_size, 2)) {
            copy_span(line, end, serial, serial_size);
            return 1;
        }
    }
    // A mismatch can appear after some outputs were written, so they are reset together and no
    // half-read record gets out.
    serial[0] = '\0';
    rev[0] = '\0';
    state[0] = '\0';
    *ssd = 0;
    *constant = 0;
    return 0;
}

#ifdef TLX_HELPER
namespace {

// The field that ends at *end and begins after the last two blanks before
// it (the separator of the record's fields); *end moves to those blanks.
// False when there are none.
bool take_field(const char *line, const char **end, const char **field)
{
    // The bound of 2 keeps p[-2] inside the line. If *end itself follows two blanks, the field is
    // empty, which still counts as found.
    for (const char *p = *end; p - line >= 2; --p) {
        if (p[-1] == ' ' && p[-2] == ' ') {
            *field = p;
            return true;
        }
    }
    return false;
}

bool field_text(const char *line, const char **end, char *out, size_t size)
{
    const char *field = nullptr;
    if (!take_field(line, end, &field))
        return false;
    // *end is still the right edge of this field here; it moves to the separator only after the
    // copy.
    copy_span(field, *end, out, size);
    *end = field - 2;
    return true;
}

bool field_int(const char *line, const char **end, int *value)
{
    const char *field = nullptr;
    // On failure *end stays where it was, unlike in take_int.
    if (!take_field(line, end, &field) || !word_to_int(field, *end, value))
        return false;
    *end = field - 2;
    return true;
}

}  // namespace

int ide_parse_disk_line3(const char *line, char *serial, size_t serial_size, char *model, size_t model_size,
                         char *rev, size_t rev_size, char *state, size_t state_size, int *ssd, int *constant)
{
    // Right to left over fields that two blanks part: the model may hold
    // single blanks, and an empty field or a serial with blanks does not
    // shift the others.
    const char *end = line + strcspn(line, "\r\n");
    // "S1  My Disk  R2  active  1  0" is read from the right: constant 0, ssd 1, state "active",
    // revision "R2", model "My Disk", and the rest is the serial "S1".
    if (field_int(line, &end, constant) && field_int(line, &end, ssd) &&
        field_text(line, &end, state, state_size) && field_text(line, &end, rev, rev_size) &&
        field_text(line, &end, model, model_size)) {
        copy_span(line, end, serial, serial_size);
        return 1;
    }
    serial[0] = '\0';
    model[0] = '\0';
    rev[0] = '\0';
    state[0] = '\0';
    *ssd = 0;
    *constant = 0;
    return 0;
}
#endif

long get_remaining_hours(tvxIdeAtaDiskTable_entry *row)
{
    long used = row->tvxIdeAtaDiskSSDPercntEndrnceUsed;
    long hours = row->tvxIdeAtaDiskPowerOnHours;
    // These values count as unusable, and both source columns are set to -1 so that the row does
    // not show them either.
    if (used > 32767 || hours == 65535) {
        row->tvxIdeAtaDiskPowerOnHours = -1;
        row->tvxIdeAtaDiskSSDPercntEndrnceUsed = -1;
        return -1;
    }
    // There is nothing to project from without hours or wear, and a used value of 0 would divide
    // by zero. Unlike above, the columns keep their values.
    if (hours == 0 || hours == -1 || used == 0 || used == -1)
        return -1;
    // Total life at the present rate minus the hours already run, with used taken in
    // ten-thousandths. 1000 hours and a used value of 2500 give 1000 / 0.25 - 1000 = 3000.
    double estimate = trunc(static_cast<double>(hours) / (static_cast<double>(used) / 10000.0) -
                            static_cast<double>(hours));
    // Limited before the conversion, so the result fits an int whatever the width of long is.
    if (estimate > INT_MAX)
        return INT_MAX;
    if (estimate < INT_MIN)
        return INT_MIN;
    return static_cast<long>(estimate);
}

int ide_read_disk_records(FILE *fp, const char *name, void (*each)(const ide_disk_record *, void *), void *arg)
{
    struct tlx_lines r;
    tlx_lines_init(&r, fp, name);
    int n = 0;
    // One record is reused for the whole file, so the callback must copy what it wants to keep.
    // The count returned includes records whose host line was bad, and fp is left open for the
    // caller to close.
    DiskGroup g;
    for (; read_group(&r, &g); ++n)
        each(&g, arg);
    tlx_lines_done(&r);
    return n;
}

namespace {

void keep_record(const ide_disk_record *g, void *arg)
{
    static_cast<std::vector<DiskGroup> *>(arg)->push_back(*g);
}

}  // namespace

int netsnmp_arch_idecntlr_container_load(netsnmp_container *container)
{
    // The disk loader reads this count as well; while it is below 1, that loader reads no records.
    NumSataHost = getSataHosts();
    if (NumSataHost < 1)
        return -1;
    int rc = -1;
    for (int i = 1; i <= NumSataHost; ++i) {
        // Rows are numbered from 1 and the device table from 0.
        const PCIDevice *d = &pSataHostDeviceTbl[i - 1];
        tvxIdeControllerTable_entry *row = tvxIdeControllerTable_createEntry(container, static_cast<oid>(i));
        if (row == nullptr)
            return -1;
        row->tvxIdeControllerOverallCondition = IDE_COND_OK;
        put_text(row->tvxIdeControllerModel, &row->tvxIdeControllerModel_len, d->productName);
        row->tvxIdeControllerSlot = d->slot;
        row->tvxIdeControllerStatus = IDE_COND_OK;
        row->tvxIdeControllerCondition = IDE_COND_OK;
        char text[128];
        snprintf(text, sizeof(text), "Slot %d", d->slot);
        put_text(row->tvxIdeControllerHwLocation, &row->tvxIdeControllerHwLocation_len, text);
        // Bus 0, device 31 and function 2 give "0000:00:1f.2". The masks keep each number within
        // two hex digits.
        snprintf(text, sizeof(text), "0000:%02x:%02x.%1x", d->busNum & 0xFF, d->deviceNum & 0xFF,
                 d->functionNum & 0xFF);
        put_text(row->tvxIdeControllerPciLocation, &row->tvxIdeControllerPciLocation_len, text);
        row->bus = static_cast<unsigned char>(d->busNum);
        row->device = static_cast<unsigned char>(d->deviceNum);
        row->func = static_cast<unsigned char>(d->functionNum);
        // rc holds the result of the latest insert, so the function reports the last controller's
        // result, not an earlier failure.
        rc = tlxmib_insert_row(container, row, tvxIdeControllerTable_freeEntry_cb);
    }
    return rc;
}

int netsnmp_arch_idedisk_container_load(netsnmp_container *container)
{
    time_t now = time(nullptr);
    // When no load is due, the container is left as it is and success is returned, so the rows of
    // the last load remain.
    if (forceRefreshIde == 0 && now < timeToRefreshIde)
        return 0;
    // Set before the files are checked, so a failed attempt also waits 300 s unless a refresh is
    // forced.
    timeToRefreshIde = now + kUnforcedPeriod;
    forceRefreshIde = 0;

    struct stat st;
    // IDEdone must exist for a load to go on. The exits below remove it, so one marker permits one
    // load.
    if (stat(IDEdone, &st) != 0)
        return -1;
    if (stat(sataDiskFile, &st) != 0) {
        unlink(IDEdone);
        return -1;
    }
    // Collects the highest condition among the disks. With no controllers or no matching disks, OK
    // is what gets published.
    long overall = IDE_COND_OK;
    if (NumSataHost >= 1) {
        FILE *fp = tlx_datafile_open(sataDiskFile);
        if (fp == nullptr) {
            snmp_log(LOG_ERR, "\nidedisk_container_load(): fopen  fp is failed to open dev_cmd\n");
            unlink(IDEdone);
            return -1;
        }
        // The file is read once; its records are loaded host by host, in
        // the order of the file within a host.
        std::vector<DiskGroup> records;
        ide_read_disk_records(fp, sataDiskFile, keep_record, &records);
        fclose(fp);
        for (int j = 0; j < NumSataHost; ++j) {
            for (const DiskGroup &g : records) {
                // Hosts in the file count from 0. The test also drops records marked -1 by the
                // reader and disk numbers below 1.
                if (g.host != j || g.disk < 1)
                    continue;
                // The controller row for host j has the number j + 1, the same numbering as in the
                // controller loader.
                long condition = load_disk(container, j + 1, &g);
                if (condition > overall)
                    overall = condition;
            }
        }
    }
    unlink(IDEdone);
    // Reached only after a load that got through, so a failed one leaves the previous values.
    // These are the arrays that var_tvxHostOs returns to clients.
    tvxHostMibHealthStatusArray[TVXIDE_HEALTH_BYTE] = static_cast<unsigned char>(overall);
    tvxHostMibStatusArray[TVXIDE_STATUS_ENTRY].cond = static_cast<unsigned char>(overall);
    return 0;
}
