/*
 * Follows one USB device with two SD cards: picks it out of a device listing, keeps its state in
 * the single record usb_dev, and turns new log records into traps and a one-row table. The init
 * fills in the identity; a log pass then cuts log_buffer into events, newest first, and applies
 * them from the oldest on. A pass is started by the timed check, by the load that creates the
 * table row, or by usb_read_log. The session and stamp of the last pass decide which records are
 * new, and a file keeps the stamp for the next start.
 */
#include "tvxSe/data_access/usb_vmware.h"

#include <ctype.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "common/collector.h"
#include "common/datafile.h"
#include "common/textin.h"
#include "common/textlabel.h"
#include "common/tlx_ids.h"
#include "common/util.h"
#include "tlxd/trap.h"

// Log passes change this record, and traps and the table row are copied from it, so a change must
// be stored here before its trap is sent.
tvxSeUSBPortTable_entry usb_dev;
// Stays 0 until the device is found; the table load adds no row while it is 0.
int usb_dev_count = 0;

namespace {

const size_t kLineSize = 1024;
const size_t kLogSize = 65536;
// A pass keeps up to this many records, counted back from the newest; older ones are left unread.
const int kMaxEvents = 512;
// A record longer than 127 characters is cut, to leave room for its NUL.
const size_t kEventSize = 128;
// Fixed-width fields make the byte order of two stamps their time order, so strncmp can tell which
// is newer.
const size_t kStampCompare = 19;  // "YYYY:MM:DD:hh:mm:ss", fixed width
const size_t kStampStored = 20;
const size_t kModelMax = 127;
const int kCheckSeconds = 60;
const mode_t kFileMode = 0644;

const char *const kModels[] = {"Twin 8GB CardKit", "32GB CardMirrorX"};
const char kVendorWord[] = "KX";

const int kSlotNone = -1;
const int kStatusOk = 2;
const int kStatusDegraded = 3;
const int kFaultTolerant = 3;
const int kNonRedundant = 2;

// While this is 0, each call of read_Kestrun_error_log tries the init again.
int kestrun_found;
// Set when the listing also held a log unit; without one writeUsbDevName writes nothing.
int kestrun_log;
char kestrun_LogFileDev[256];
// A log that fills the buffer leaves no terminator, so it is scanned by size and not as a string.
char log_buffer[kLogSize];
// Entry 0 is the newest record, which is why the functions that apply records count down from the
// last entry.
char events[kMaxEvents][kEventSize];
int eventcount;
// Session number of the last pass; 0 means that none is known yet and makes the next pass a
// startup pass.
int lastSession;
char lastTimeStamp[kStampStored + 1];
// Path of the file that carries the newest record's stamp over a restart.
char lastTStamp[256];
time_t trapRefreshUsb;

// Bounded copy into a 256-byte column and its length.
void set_text(char *dst, size_t *len, const char *src)
{
    size_t n = strnlen(src, 255);
    memcpy(dst, src, n);
    dst[n] = '\0';
    *len = n;
}
// Relies on the text column having a length member of the same name with _len added.
#define SET_TEXT(member, src) set_text(usb_dev.member, &usb_dev.member##_len, src)

// Copies at most size - 1 bytes of src and terminates.
void copy_bounded(char *dst, size_t size, const char *src, size_t n)
{
    // size must be at least 1: with 0, size - 1 would wrap to a huge limit.
    if (n > size - 1)
        n = size - 1;
    memcpy(dst, src, n);
    dst[n] = '\0';
}

// The next blank-separated word from *p into word (cut to size - 1 bytes,
// the whole word consumed); false when none is left.
bool next_word(const char **p, char *word, size_t size)
{
    const char *s = *p;
    while (*s != '\0' && isspace(static_cast<unsigned char>(*s)))
        ++s;
    const char *start = s;
    while (*s != '\0' && !isspace(static_cast<unsigned char>(*s)))
        ++s;
    if (s == start)
        return false;
    copy_bounded(word, size, start, static_cast<size_t>(s - start));
    *p = s;
    return true;
}

// Word n (from 1) of text; empty when there are fewer.
void word_n(const char *text, int n, char *word, size_t size)
{
    word[0] = '\0';
    for (int i = 0; i < n; ++i) {
        if (!next_word(&text, word, size)) {
            // word still holds the word before the missing one, so it is emptied.
            word[0] = '\0';
            return;
        }
    }
}

// A decimal number at *p after optional blanks, within [min, max]; false
// without digits or for a number outside the range (which is then no value
// of the record's form).
bool next_int(const char **p, int min, int max, int *value)
{
    long long v;
    const char *end = nullptr;
    // On failure neither *p nor *value is changed.
    if (!tlx_parse_int(*p, 10, min, max, &v, &end))
        return false;
    *value = static_cast<int>(v);
    *p = end;
    return true;
}

// The character c at *p after optional blanks.
bool expect(const char **p, char c)
{
    const char *s = *p;
    while (*s != '\0' && isspace(static_cast<unsigned char>(*s)))
        ++s;
    if (*s != c)
        return false;
    *p = s + 1;
    return true;
}

bool kestrun_model(const char *text)
{
    for (const char *model : kModels) {
        if (strstr(text, model) != nullptr)
            return true;
    }
    return false;
}

// Replaces path with a fresh file holding text (no newline); the reader of
// a file in /tmp trusts only what root alone could have written.
void write_file(const char *path, const char *text)
{
    if (tlx_datafile_create(path, kFileMode) != 0)
        return;
    // Opened without O_CREAT, so the file made just before must still be there; O_NOFOLLOW makes
    // the open fail on a symbolic link.
    int fd = open(path, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    size_t n = strlen(text);
    ssize_t done = write(fd, text, n);
    (void)done;
    close(fd);
}

// Vendor and model must both match; each is searched for inside its text, so padding or extra
// words around it do not matter.
bool is_kestrun(const usb_unit *unit)
{
    return strstr(unit->vendor, kVendorWord) != nullptr && kestrun_model(unit->model);
}

// One block of the device list: the device's name on a line of its own,
// then its "   Label: value" lines. Each field is taken by its label
// wherever it stands in the block.
void take_field(const char *line, usb_unit *unit)
{
    struct tlx_labelled l;
    if (!tlx_label_split(line, &l))
        return;
    char value[kLineSize];
    tlx_label_value(&l, value, sizeof(value));
    if (tlx_label_is(&l, "Display Name")) {
        unit->usb = strstr(value, "USB") != nullptr;
    } else if (tlx_label_is(&l, "Size")) {
        // Megabytes as listed; a size beyond the column's range is unknown.
        int mb = 0;
        const char *p = value;
        // The whole value must be a number: "7600" gives 7600, while "7600 MB" gives 0 because
        // text is left over.
        unit->capacity = next_int(&p, 0, INT_MAX, &mb) && *p == '\0' ? mb : 0;
    } else if (tlx_label_is(&l, "Devfs Path")) {
        tlx_label_value(&l, unit->path, sizeof(unit->path));
    } else if (tlx_label_is(&l, "Vendor")) {
        tlx_label_value(&l, unit->vendor, sizeof(unit->vendor));
    } else if (tlx_label_is(&l, "Model")) {
        tlx_label_value(&l, unit->model, sizeof(unit->model));
    } else if (tlx_label_is(&l, "Is Boot USB Device")) {
        unit->boot = strstr(value, "true") != nullptr;
    }
}

}  // namespace

// A block is judged when the next unindented line ends it, since its labels may come in different
// orders. The result is true with a boot unit alone; the log unit is optional.
bool usb_parse_device_list(FILE *fp, usb_device_list *out)
{
    memset(out, 0, sizeof(*out));
    struct tlx_lines r;
    tlx_lines_init(&r, fp, usbfile1);
    char line[kLineSize];
    usb_unit unit;
    memset(&unit, 0, sizeof(unit));
    bool in_block = false;
    bool rejected = false;
    // After the last line the loop body runs once more with more false, so that the last block is
    // judged too; finding the log unit ends the loop early.
    for (bool more = true; more && !out->log_found;) {
        more = tlx_lines_next(&r, line, sizeof(line));
        bool field = more && (line[0] == ' ' || line[0] == '\t');
        if (field) {
            // Indented lines before the first device name belong to no block and are dropped.
            if (in_block)
                take_field(line, &unit);
            continue;
        }
        if (more && line[strspn(line, " \t\r\n")] == '\0')
            continue;
        // A block ends: the boot unit is the first USB unit that says it
        // boots, or any USB unit once one was examined and rejected; the
        // log unit the next USB unit of the device after it.
        if (in_block && unit.usb) {
            // Example: a USB unit that says it boots but is another model sets rejected. The next
            // USB unit is then examined even without the boot mark; if it matches it becomes the
            // boot unit, and a later match becomes the log unit.
            if (!out->boot_found && (unit.boot || rejected)) {
                if (is_kestrun(&unit)) {
                    out->boot_found = true;
                    out->boot = unit;
                } else {
                    rejected = true;
                }
            } else if (out->boot_found && is_kestrun(&unit)) {
                out->log_found = true;
                out->log = unit;
            }
        }
        // Cleared for the next block, so a label missing there reads as empty and not as the last
        // device's value.
        memset(&unit, 0, sizeof(unit));
        in_block = more;
    }
    tlx_lines_done(&r);
    return out->boot_found;
}

namespace {

// The value after "Name=" on a descriptor line: the rest of the line,
// blanks at its end taken off. false without it.
bool descriptor_value(const char *line, const char *name, char *value, size_t size)
{
    const char *at = strstr(line, name);
    if (at == nullptr)
        return false;
    at += strlen(name);
    size_t len = strcspn(at, "\r\n");
    while (len > 0 && (at[len - 1] == ' ' || at[len - 1] == '\t'))
        --len;
    copy_bounded(value, size, at, len);
    return true;
}

// The word after "Name=" (Vendor=, ProdID=).
void descriptor_word(const char *line, const char *name, char *word, size_t size)
{
    word[0] = '\0';
    const char *at = strstr(line, name);
    if (at != nullptr) {
        at += strlen(name);
        next_word(&at, word, size);
    }
}

}  // namespace

// Works in two phases: it looks for the matching P: line, then takes the S: lines directly after
// it and stops at the first line of another kind, so the next device's strings are not mixed in.
// The identifiers are compared as text, case included.
bool usb_parse_descriptors(FILE *fp, const char *vendor_id, const char *product_id, usb_descriptor *out)
{
    memset(out, 0, sizeof(*out));
    struct tlx_lines r;
    tlx_lines_init(&r, fp, USB_DESCRIPTOR_FILE);
    char line[kLineSize];
    bool found = false;
    while (tlx_lines_next(&r, line, sizeof(line))) {
        if (!found) {
            // The device's "P:" line, by its identifiers.
            if (strncmp(line, "P:", 2) != 0 || strstr(line, "Vendor") == nullptr)
                continue;
            char vendor[64], product[64];
            descriptor_word(line, "Vendor=", vendor, sizeof(vendor));
            descriptor_word(line, "ProdID=", product, sizeof(product));
            found = strstr(vendor, vendor_id) != nullptr && strstr(product, product_id) != nullptr;
            continue;
        }
        // Its "S:" lines follow, each string by its name, whichever the
        // device has.
        if (strncmp(line, "S:", 2) != 0)
            break;
        // The tests stop at the first name found, so a line fills one field at most; a line with
        // none of the three names changes nothing.
        if (!descriptor_value(line, "Manufacturer=", out->manufacturer, sizeof(out->manufacturer)) &&
            !descriptor_value(line, "Product=", out->product, sizeof(out->product)))
            descriptor_value(line, "SerialNumber=", out->serial, sizeof(out->serial));
    }
    tlx_lines_done(&r);
    return found;
}

namespace {

// Model and serial number from the device's entry in the USB descriptor
// list (the usbfs "P:" line and the "S:" lines after it).
void read_descriptors()
{
    // Without the list, or without the device in it, model and serial number stay empty as the
    // reset left them.
    FILE *fp = fopen(USB_DESCRIPTOR_FILE, "re");
    if (fp == nullptr)
        return;
    char vendor_id[8];
    char product_id[8];
    // The parser compares text, so the number needs its leading zeros: 0x424 becomes "0424".
    snprintf(vendor_id, sizeof(vendor_id), "%04x", TLX_USB_VENDOR_MAKER);
    snprintf(product_id, sizeof(product_id), "%04x", TLX_USB_PRODUCT_KESTRUN);
    usb_descriptor d;
    bool found = usb_parse_descriptors(fp, vendor_id, product_id, &d);
    fclose(fp);
    if (!found)
        return;
    // Manufacturer and product as the descriptor names them, one blank
    // between the two that are there.
    char model[sizeof(d.manufacturer) + sizeof(d.product) + 2];
    snprintf(model, sizeof(model), "%s%s%s", d.manufacturer, d.manufacturer[0] && d.product[0] ? " " : "",
             d.product);
    SET_TEXT(tvxSeUSBPortDeviceModel, model);
    if (d.serial[0] != '\0')
        SET_TEXT(tvxSeUSBPortDeviceSerialNumber, d.serial);
}

// The two bytes are numbers, not digits: byte 0 belongs to card 0 and byte 1 to card 1. A byte of
// 0 is a value here, so the length is fixed at 2 and must not be taken with strlen.
void set_pair(char *bytes, size_t *len, char first, char second)
{
    bytes[0] = first;
    bytes[1] = second;
    *len = 2;
}
#define SET_PAIR(member, a, b) set_pair(usb_dev.member, &usb_dev.member##_len, a, b)

// The seventh of a record's leading "%d:" numbers; 0 when it has fewer.
int record_session(const char *record)
{
    int value = 0;
    const char *p = record;
    // The first six numbers are the stamp: a record that starts "YYYY:MM:DD:hh:mm:ss:12:", with
    // digits for the letters, gives 12. Each colon must follow its number directly.
    for (int i = 0; i < 7; ++i) {
        if (!next_int(&p, INT_MIN, INT_MAX, &value) || *p != ':')
            return 0;
        ++p;
    }
    return value;
}

// Bytes outside 0x20 to 0x7e separate the log's records, so a line end, a NUL and also a tab end
// one.
bool printable(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 0x20 && u < 0x7f;
}

// Card 0 or 1 of a "Transfer Error" record with its new counts; false when
// the record does not have that form or names another card.
bool transfer_error(const char *record, int *card, int *write_count, int *read_count)
{
    char word[kEventSize];
    char fourth[kEventSize] = "";
    const char *p = record;
    // Five words come before the first equals sign, and the fourth names the card by its second
    // character. "stamp:Transfer Error x y1 w = 3 r = 5" gives card 1, 3 writes and 5 reads. The
    // words must be set off by blanks: "w=" would be taken as one word and the form would fail.
    for (int i = 1; i <= 5; ++i) {
        if (!next_word(&p, word, sizeof(word)))
            return false;
        if (i == 4)
            memcpy(fourth, word, sizeof(word));
    }
    // A count is one byte of its column: 0 to 255.
    if (!expect(&p, '=') || !next_int(&p, 0, UCHAR_MAX, write_count) || !next_word(&p, word, sizeof(word)) ||
        !expect(&p, '=') || !next_int(&p, 0, UCHAR_MAX, read_count))
        return false;
    // A fourth word of one character has its NUL in second place and fails here too.
    if (fourth[0] == '\0' || (fourth[1] != '0' && fourth[1] != '1'))
        return false;
    *card = fourth[1] - '0';
    return true;
}

// The limits and counts of an "Error Status" record: card, then write
// limit, read limit, write count, read count; false without all of them.
bool error_status(const char *record, int *card, int values[4])
{
    *card = 0;
    // "Error Status SD1 = (10, 20, 3, 4)" gives card 1 and the values 10, 20, 3 and 4. A card
    // above 1 is still returned, so the caller has to check it.
    const char *sd = strstr(record, "SD");
    if (sd != nullptr) {
        const char *p = sd + 2;
        int n = 0;
        // A card number beyond int is no card of the device; no number at
        // all is card 0.
        const char *q = p + strspn(p, " \t");
        if (isdigit(static_cast<unsigned char>(*q)) || *q == '-' || *q == '+')
            *card = next_int(&p, 0, INT_MAX, &n) ? n : -1;
    }
    const char *p = strchr(record, '=');
    if (p == nullptr || !expect(&p, '=') || !expect(&p, '('))
        return false;
    for (int i = 0; i < 4; ++i) {
        // Limits and counts are one byte each: 0 to 255.
        if ((i > 0 && !expect(&p, ',')) || !next_int(&p, 0, UCHAR_MAX, &values[i]))
            return false;
    }
    return true;
}

// name is the caller's working OID, which ends in column and index; the column part is overwritten
// here. The library copies the name, so one array serves for the whole trap.
void send_bytes(netsnmp_variable_list **vars, oid *name, size_t len, oid column, const char *bytes, size_t n)
{
    name[len - 2] = column;
    snmp_varlist_add_variable(vars, name, len, ASN_OCTET_STR, bytes, n);
}

void send_int(netsnmp_variable_list **vars, oid *name, size_t len, oid column, long value)
{
    // As a 32-bit value: the library cuts a negative long to 0xffffffff.
    int32_t v = static_cast<int32_t>(value);
    name[len - 2] = column;
    snmp_varlist_add_variable(vars, name, len, ASN_INTEGER, &v, sizeof(v));
}

}  // namespace

void writeUsbDevName(void)
{
    if (kestrun_log)
        write_file(usbdevname, kestrun_LogFileDev);
}

int USBdone_wait(void)
{
    struct stat st;
    // A failing stat counts as not done, whatever the reason for the failure.
    return stat(USBdone, &st) == 0 ? 0 : 1;
}

// Forgets the device and the last session, so the next pass is a startup pass; the stamp file
// itself is left alone. The init calls this with null, so a path given by another caller lasts
// until the next init.
void usb_monitor_reset(const char *stamp_file)
{
    if (stamp_file != nullptr)
        snprintf(lastTStamp, sizeof(lastTStamp), "%s", stamp_file);
    else
        snprintf(lastTStamp, sizeof(lastTStamp), "%s/%s", TLX_AGENT_DIR, USB_TSTAMP_FILE);
    memset(log_buffer, 0, sizeof(log_buffer));
    memset(events, 0, sizeof(events));
    lastTimeStamp[0] = '\0';
    kestrun_LogFileDev[0] = '\0';
    eventcount = 0;
    lastSession = 0;
    kestrun_found = 0;
    kestrun_log = 0;
    memset(&usb_dev, 0, sizeof(usb_dev));
}

// Resets first and sets kestrun_found once the boot unit is known; after an early return the flag
// is still 0, and the next log read starts over from here.
void netsnmp_arch_usb_init(void)
{
    usb_monitor_reset(nullptr);

    FILE *fp = tlx_datafile_open(usbfile1);
    if (fp == nullptr)
        return;
    usb_device_list units;
    bool found = usb_parse_device_list(fp, &units);
    fclose(fp);
    if (!found)
        return;
    kestrun_found = 1;

    usb_dev.tvxSeUSBPortDeviceCapacity = units.boot.capacity;
    usb_dev_count = 1;
    usb_dev.tvxSeUSBPortIndex = 1;
    usb_dev.tvxSeUSBPortType = 2;
    usb_dev.tvxSeUSBPortStatus = 3;
    usb_dev.tvxSeUSBPortDeviceFeature = 1;
    // The device is taken as healthy, with both cards, until a log pass says otherwise.
    usb_dev.tvxSeUSBPortDeviceStatus = kStatusOk;
    usb_dev.tvxSeUSBPortDeviceCount = 2;
    usb_dev.tvxSeUSBPortDeviceFailedSlot = kSlotNone;
    usb_dev.tvxSeUSBPortDeviceLastSlotWithError = kSlotNone;
    usb_dev.tvxSeUSBPortDeviceFaultTolerance = kFaultTolerant;
    SET_TEXT(tvxSeUSBPortHwLocation, "");
    SET_TEXT(tvxSeUSBPortDeviceName, units.boot.path);
    // The manufacturer comes from the listing; the descriptor's own manufacturer goes into the
    // model text in read_descriptors.
    SET_TEXT(tvxSeUSBPortDeviceManufacturer, units.boot.vendor);

    if (units.log_found) {
        kestrun_log = 1;
        copy_bounded(kestrun_LogFileDev, sizeof(kestrun_LogFileDev), units.log.path, strlen(units.log.path));
        writeUsbDevName();
    }

    // These start at 0, so before an Error Status record is seen, a nonzero count in a Transfer
    // Error record is a rise.
    SET_PAIR(tvxSeUSBPortDeviceReadErrorCount, 0, 0);
    SET_PAIR(tvxSeUSBPortDeviceWriteErrorCount, 0, 0);
    SET_PAIR(tvxSeUSBPortDeviceReadThreshold, 0, 0);
    SET_PAIR(tvxSeUSBPortDeviceWriteThreshold, 0, 0);
    SET_PAIR(tvxSeUSBPortDevicePresent, 0, 0);

    read_descriptors();
}

void netsnmp_arch_usb_deinit(void) {}

// Builds the base state from the records of the first pass. It goes from the oldest on, so a later
// record of a kind overwrites an earlier one until the loop ends.
void get_startup_info(int count)
{
    bool present[2] = {false, false};
    int card_state[2] = {0, 0};
    bool state_seen[2] = {false, false};
    bool status_seen[2] = {false, false};
    bool part = false;
    bool firmware = false;
    bool system_state = false;
    for (int i = count - 1; i >= 0; --i) {
        const char *record = events[i];
        char word[kEventSize];
        if (strstr(record, "Kestrun part number") != nullptr) {
            // Words are split at blanks, so a stamp that runs straight into the text counts with
            // the first word: in "stamp:Kestrun part number X" the fourth word is X.
            word_n(record, 4, word, sizeof(word));
            SET_TEXT(tvxSeUSBPortDevicePartNumber, word);
            part = true;
        } else if (strstr(record, "Active Fw Version") != nullptr) {
            word_n(record, 4, word, sizeof(word));
            SET_TEXT(tvxSeUSBPortDeviceFWVersion, word);
            firmware = true;
        } else if (strstr(record, "System State") != nullptr) {
            word_n(record, 3, word, sizeof(word));
            usb_dev.tvxSeUSBPortDeviceFaultTolerance =
                strstr(word, "Non-redundant") != nullptr ? kNonRedundant : kFaultTolerant;
            word_n(record, 4, word, sizeof(word));
            usb_dev.tvxSeUSBPortDeviceStatus = strstr(word, "Active") != nullptr ? kStatusOk : kStatusDegraded;
            system_state = true;
        } else if (strstr(record, "Error Status") != nullptr) {
            int card = 0;
            int v[4];
            // A card other than 0 or 1 would index past the two-byte columns, and the values are
            // complete only when the record was read in full.
            if (!error_status(record, &card, v) || (card != 0 && card != 1))
                continue;
            // The record lists write before read and limits before counts. Where char is signed,
            // 200 is stored as -56, so a comparison must go through unsigned char.
            usb_dev.tvxSeUSBPortDeviceWriteThreshold[card] = static_cast<char>(v[0]);
            usb_dev.tvxSeUSBPortDeviceReadThreshold[card] = static_cast<char>(v[1]);
            usb_dev.tvxSeUSBPortDeviceWriteErrorCount[card] = static_cast<char>(v[2]);
            usb_dev.tvxSeUSBPortDeviceReadErrorCount[card] = static_cast<char>(v[3]);
            // An Error Status record is what marks a card as present; an SD state record alone
            // does not.
            present[card] = true;
            status_seen[card] = true;
        } else if (strstr(record, "SD0 State") != nullptr || strstr(record, "SD1 State") != nullptr) {
            int card = strstr(record, "SD0 State") != nullptr ? 0 : 1;
            word_n(record, 3, word, sizeof(word));
            card_state[card] = strstr(word, "Active") != nullptr ? kStatusOk : kStatusDegraded;
            state_seen[card] = true;
        }
        // Ends once part number, firmware and both cards' status and state were seen; a System
        // State record is not waited for.
        if (part && firmware && status_seen[0] && status_seen[1] && state_seen[0] && state_seen[1])
            break;
    }
    // Without records neither card's state was seen: degraded.
    if (!system_state)
        usb_dev.tvxSeUSBPortDeviceStatus =
            card_state[0] == kStatusOk && card_state[1] == kStatusOk ? kStatusOk : kStatusDegraded;
    usb_dev.tvxSeUSBPortDeviceCount = (present[0] ? 1 : 0) + (present[1] ? 1 : 0);
    SET_PAIR(tvxSeUSBPortDevicePresent, present[0] ? 1 : 0, present[1] ? 1 : 0);
    // Slots count from 1, so card 0 is slot 1. With both cards missing the second test wins and
    // slot 2 is reported; with both present the column keeps its value.
    if (!present[0])
        usb_dev.tvxSeUSBPortDeviceFailedSlot = 1;
    if (!present[1])
        usb_dev.tvxSeUSBPortDeviceFailedSlot = 2;
}

// Each record updates usb_dev, but traps go out just for the part to be reported: the whole run
// when stamp is null, otherwise from the first record newer than stamp on.
void process_events(int count, const char *stamp)
{
    bool report = stamp == nullptr;
    for (int i = count - 1; i >= 0; --i) {
        const char *record = events[i];
        // With a stamp ending in second 30, records of seconds 29 and 30 update the state
        // silently, and one of second 31 switches reporting on for the rest of the run.
        if (!report && strncmp(record, stamp, kStampCompare) > 0)
            report = true;
        if (strstr(record, "Card Sync Failed") != nullptr) {
            if (report)
                SendUSBTrap(USB_TRAP_SYNC_FAILED);
        } else if (strstr(record, "Transfer Error") != nullptr) {
            int card = 0;
            int writes = 0;
            int reads = 0;
            if (!transfer_error(record, &card, &writes, &reads))
                continue;
            usb_dev.tvxSeUSBPortDeviceLastSlotWithError = card + 1;
            // Each count is the unsigned byte of its card.
            if (reads > static_cast<unsigned char>(usb_dev.tvxSeUSBPortDeviceReadErrorCount[card])) {
                // Stored before the trap, which reads it from usb_dev. With 3 stored, a record
                // with 5 stores 5 and may send a trap; a second record with 5 does neither.
                usb_dev.tvxSeUSBPortDeviceReadErrorCount[card] = static_cast<char>(reads);
                if (report)
                    SendUSBTrap(USB_TRAP_READ_ERROR);
            }
            // Tested apart from the reads, so one record can send both traps, the read trap first.
            if (writes > static_cast<unsigned char>(usb_dev.tvxSeUSBPortDeviceWriteErrorCount[card])) {
                usb_dev.tvxSeUSBPortDeviceWriteErrorCount[card] = static_cast<char>(writes);
                if (report)
                    SendUSBTrap(USB_TRAP_WRITE_ERROR);
            }
        } else if (strstr(record, "Redundancy lost") != nullptr) {
            char word[kEventSize];
            word_n(record, 5, word, sizeof(word));
            // The fifth word names the card still active: "SD0" means card 1 failed, which is slot
            // 2. Another or a missing word gives slot 1. The length test keeps word[2] from being
            // read past a short word.
            bool active_sd0 = strnlen(word, 3) == 3 && word[2] == '0';
            usb_dev.tvxSeUSBPortDeviceStatus = kStatusDegraded;
            usb_dev.tvxSeUSBPortDeviceFailedSlot = active_sd0 ? 2 : 1;
            if (report)
                SendUSBTrap(USB_TRAP_REDUNDANCY_LOST);
        } else if (strstr(record, "Redundancy regained") != nullptr) {
            usb_dev.tvxSeUSBPortDeviceStatus = kStatusOk;
            usb_dev.tvxSeUSBPortDeviceFailedSlot = kSlotNone;
            usb_dev.tvxSeUSBPortDeviceCount = 2;
            if (report)
                SendUSBTrap(USB_TRAP_REDUNDANCY_REGAINED);
        }
    }
}

// Walks log_buffer backward from its end, so the newest records come first and the scan can stop
// where the known part begins. It then updates the state, sends the traps and saves the newest
// stamp for the next pass.
void get_latest_events(void)
{
    memset(events, 0, sizeof(events));
    int count = 0;
    // The session the records must belong to; on a first pass it is 0 and is then taken from the
    // records themselves.
    int tracked = lastSession;
    bool newer = false;
    bool any = false;
    size_t pos = sizeof(log_buffer);
    while (count < kMaxEvents) {
        // Passes over the separators and, on the first round, over the NULs behind a log shorter
        // than the buffer.
        while (pos > 0 && !printable(log_buffer[pos - 1]))
            --pos;
        if (pos == 0)
            break;
        size_t end = pos;
        while (pos > 0 && printable(log_buffer[pos - 1]))
            --pos;
        char *record = events[count];
        copy_bounded(record, kEventSize, log_buffer + pos, end - pos);
        any = true;
        int session = record_session(record);
        if (tracked == 0) {
            copy_bounded(lastTimeStamp, sizeof(lastTimeStamp), record, strlen(record));
        } else {
            // The scan ends where the session changes: on a first pass, records of sessions 7, 7
            // and 6, newest first, keep two.
            if (session != tracked)
                break;
            // A record with the stamp saved by the last pass marks the part already handled, so it
            // and what lies before it are left out.
            if (lastSession != 0 && strncmp(record, lastTimeStamp, kStampCompare) == 0)
                break;
            if (lastSession != 0)
                newer = true;
        }
        ++count;
        tracked = session;
    }

    if (lastSession == 0) {
        // Must run before process_events, which compares the Transfer Error counts with the ones
        // set here.
        get_startup_info(count);
        struct stat st;
        // The stamp left by an earlier run keeps events reported then from being sent again;
        // without the file the whole session is reported.
        if (stat(lastTStamp, &st) == 0) {
            char reference[kStampStored + 1] = "";
            FILE *fp = tlx_datafile_open(lastTStamp);
            if (fp != nullptr) {
                char text[kLineSize];
                if (tlx_read_line(fp, text, sizeof(text), nullptr))
                    word_n(text, 1, reference, sizeof(reference));
                fclose(fp);
            }
            process_events(count, reference);
        } else {
            process_events(count, nullptr);
        }
    } else if (newer) {
        // The scan stopped at the known part, so what it kept is new and needs no stamp to compare
        // with.
        process_events(count, nullptr);
    }

    lastSession = tracked;
    eventcount = count;
    // events[0] holds the newest record even when count is 0, because a record is copied before
    // the tests that can end the scan.
    if (any)
        copy_bounded(lastTimeStamp, sizeof(lastTimeStamp), events[0], strlen(events[0]));
    else
        lastTimeStamp[0] = '\0';
    // Comes after the comparison above, which still needs the stamp of the earlier run.
    write_file(lastTStamp, lastTimeStamp);
}

void read_Kestrun_error_log(void)
{
    if (!kestrun_found)
        netsnmp_arch_usb_init();
    memset(log_buffer, 0, sizeof(log_buffer));
    // The log is read only once its done marker exists; until then both files are left alone and a
    // later call tries again.
    if (USBdone_wait() != 0)
        return;
    FILE *fp = tlx_datafile_open(usbfile3);
    if (fp == nullptr)
        return;
    // The first 64 KB count; the rest of the buffer stays NUL.
    size_t n = fread(log_buffer, 1, sizeof(log_buffer), fp);
    (void)n;
    fclose(fp);
    get_latest_events();
    writeUsbDevName();
    // Both files go after the pass, the log before its marker. With the marker gone, the next call
    // returns early until a new one appears.
    unlink(usbfile3);
    unlink(USBdone);
}

void usb_read_log(const char *log, size_t len)
{
    // The first 64 KB count; the rest of the buffer stays NUL.
    memset(log_buffer, 0, sizeof(log_buffer));
    // A null log is treated as an empty one: the pass still runs and rewrites the stamp file. This
    // path needs neither the marker nor the log file.
    if (log != nullptr)
        memcpy(log_buffer, log, len < sizeof(log_buffer) ? len : sizeof(log_buffer));
    get_latest_events();
}

// Runs a log read at most once every 60 seconds; the first call runs at once, as the saved time
// starts at 0.
int check_usb_device_events(void)
{
    time_t now = time(nullptr);
    if (now < trapRefreshUsb)
        return 0;
    // Set before the read, so a call that finds no finished log also waits the full interval.
    trapRefreshUsb = now + kCheckSeconds;
    read_Kestrun_error_log();
    return 0;
}

// Takes its values from usb_dev as they stand at the call. The identity columns go first, then
// those that belong to the trap.
void SendUSBTrap(int trap)
{
    // The 0 is the place of the column, which send_int and send_bytes fill in; the last part is
    // the row's index.
    oid name[] = {TLX_TOLVEX_OID, 1, 2, 15, 1, 1, 0, usb_dev.tvxSeUSBPortIndex};
    const size_t len = OID_LENGTH(name);
    netsnmp_variable_list *vars = nullptr;
    send_int(&vars, name, len, 1, static_cast<long>(usb_dev.tvxSeUSBPortIndex));
    send_bytes(&vars, name, len, 5, usb_dev.tvxSeUSBPortDeviceName, usb_dev.tvxSeUSBPortDeviceName_len);
    send_bytes(&vars, name, len, 8, usb_dev.tvxSeUSBPortDeviceModel, usb_dev.tvxSeUSBPortDeviceModel_len);
    send_bytes(&vars, name, len, 9, usb_dev.tvxSeUSBPortDeviceFWVersion, usb_dev.tvxSeUSBPortDeviceFWVersion_len);
    send_bytes(&vars, name, len, 10, usb_dev.tvxSeUSBPortDeviceSerialNumber,
               usb_dev.tvxSeUSBPortDeviceSerialNumber_len);
    send_bytes(&vars, name, len, 11, usb_dev.tvxSeUSBPortDevicePartNumber,
               usb_dev.tvxSeUSBPortDevicePartNumber_len);
    switch (trap) {
    case USB_TRAP_READ_ERROR:
        // Both cards' bytes are sent as a pair, with the explicit length 2 because either byte may
        // be 0; column 20 tells which slot had the error.
        send_bytes(&vars, name, len, 13, usb_dev.tvxSeUSBPortDeviceReadErrorCount, 2);
        send_bytes(&vars, name, len, 15, usb_dev.tvxSeUSBPortDeviceReadThreshold, 2);
        send_int(&vars, name, len, 20, usb_dev.tvxSeUSBPortDeviceLastSlotWithError);
        break;
    case USB_TRAP_WRITE_ERROR:
        send_bytes(&vars, name, len, 14, usb_dev.tvxSeUSBPortDeviceWriteErrorCount, 2);
        send_bytes(&vars, name, len, 16, usb_dev.tvxSeUSBPortDeviceWriteThreshold, 2);
        send_int(&vars, name, len, 20, usb_dev.tvxSeUSBPortDeviceLastSlotWithError);
        break;
    case USB_TRAP_REDUNDANCY_LOST:
        send_int(&vars, name, len, 19, usb_dev.tvxSeUSBPortDeviceFailedSlot);
        break;
    // The sync-failed and redundancy-regained traps carry the identity columns alone.
    default:
        break;
    }
    tlx_send_trap(trap, static_cast<int>(usb_dev.tvxSeUSBPortDeviceStatus), vars);
}

namespace {

// The columns a load takes from the device's record before its log pass.
void copy_identity(tvxSeUSBPortTable_entry *row)
{
    row->tvxSeUSBPortType = usb_dev.tvxSeUSBPortType;
    row->tvxSeUSBPortStatus = usb_dev.tvxSeUSBPortStatus;
    row->tvxSeUSBPortDeviceCapacity = usb_dev.tvxSeUSBPortDeviceCapacity;
    row->tvxSeUSBPortDeviceStatus = usb_dev.tvxSeUSBPortDeviceStatus;
    row->tvxSeUSBPortDeviceFeature = usb_dev.tvxSeUSBPortDeviceFeature;
    row->tvxSeUSBPortDeviceCount = usb_dev.tvxSeUSBPortDeviceCount;
    row->tvxSeUSBPortDeviceFailedSlot = usb_dev.tvxSeUSBPortDeviceFailedSlot;
    row->tvxSeUSBPortDeviceLastSlotWithError = usb_dev.tvxSeUSBPortDeviceLastSlotWithError;
// Copies the whole column, not just its used length. It expands to two statements, so it must not
// be the unbraced body of an if.
#define COPY_COLUMN(member)                                                                                   \
    memcpy(row->member, usb_dev.member, sizeof(row->member));                                                 \
    row->member##_len = usb_dev.member##_len
    COPY_COLUMN(tvxSeUSBPortHwLocation);
    COPY_COLUMN(tvxSeUSBPortDeviceName);
    COPY_COLUMN(tvxSeUSBPortDeviceManufacturer);
    COPY_COLUMN(tvxSeUSBPortDeviceModel);
    COPY_COLUMN(tvxSeUSBPortDeviceSerialNumber);
    COPY_COLUMN(tvxSeUSBPortDevicePartNumber);
}

// The columns of the device's state, as they stand after a log pass.
void copy_state(tvxSeUSBPortTable_entry *row)
{
    COPY_COLUMN(tvxSeUSBPortDeviceReadErrorCount);
    COPY_COLUMN(tvxSeUSBPortDeviceWriteErrorCount);
    COPY_COLUMN(tvxSeUSBPortDeviceReadThreshold);
    COPY_COLUMN(tvxSeUSBPortDeviceWriteThreshold);
    COPY_COLUMN(tvxSeUSBPortDevicePresent);
    COPY_COLUMN(tvxSeUSBPortDeviceFWVersion);
#undef COPY_COLUMN
    // Copied a second time, because the log pass may have changed these since copy_identity.
    row->tvxSeUSBPortDeviceCount = usb_dev.tvxSeUSBPortDeviceCount;
    row->tvxSeUSBPortDeviceFailedSlot = usb_dev.tvxSeUSBPortDeviceFailedSlot;
    row->tvxSeUSBPortDeviceLastSlotWithError = usb_dev.tvxSeUSBPortDeviceLastSlotWithError;
    row->tvxSeUSBPortDeviceFaultTolerance = usb_dev.tvxSeUSBPortDeviceFaultTolerance;
    row->tvxSeUSBPortDeviceStatus = usb_dev.tvxSeUSBPortDeviceStatus;
}

}  // namespace

// Keeps a single row with index 1. A missing device is no error and leaves the table empty; -1
// means that the row could not be created or inserted.
int netsnmp_arch_usbport_container_load(netsnmp_container *container)
{
    if (usb_dev_count <= 0)
        return 0;
    oid index = 1;
    netsnmp_index key = {1, &index};
    tvxSeUSBPortTable_entry *row = static_cast<tvxSeUSBPortTable_entry *>(CONTAINER_FIND(container, &key));
    bool fresh = row == nullptr;
    if (fresh)
        row = tvxSeUSBPortTable_createEntry(container, index);
    if (row == nullptr)
        return -1;
    copy_identity(row);
    // An existing row gets the columns of copy_identity and starts no log pass; the timed check
    // keeps usb_dev current.
    if (!fresh)
        return 0;
    // Inserted before the log is read: a pass removes the log files, so after a failed insert they
    // are still there for a later call.
    if (tlxmib_insert_row(container, row, tvxSeUSBPortTable_freeEntry_cb) != 0)
        return -1;
    // A request may thus raise the device's traps itself.
    read_Kestrun_error_log();
    // Must follow the pass, so that a new row shows the state the log has just given.
    copy_state(row);
    return 0;
}
