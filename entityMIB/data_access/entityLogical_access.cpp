/*
 * Builds the one logical row from a collected text file and keeps the parsed values in
 * entity_source between loads. A load first calls get_entlogdata, where entity_log_refresh decides
 * whether a parse is due and entity_log_parse carries it out. The parse passes one line index
 * through read_config, read_address and read_version in that order, since each goes on where the
 * one before stopped. The row is then copied from the kept values, so a load between two parses
 * serves the earlier result.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/collector.h"
#include "common/datafile.h"
#include "common/textlabel.h"
#include "entityMIB/data_access/entity_access.h"
#include "tvxHost/libtvxhost/hostfile.h"

const oid entity_mib2_oid[ENTLOG_TYPE_LEN] = {1, 3, 6, 1, 2, 1};
// The UDP over IPv4 and UDP over IPv6 transport domains; read_address picks the one that fits the
// address it stores.
const oid entity_udp_ipv4_domain[ENTLOG_TDOMAIN_LEN] = {1, 3, 6, 1, 2, 1, 100, 1, 1};
const oid entity_udp_ipv6_domain[ENTLOG_TDOMAIN_LEN] = {1, 3, 6, 1, 2, 1, 100, 1, 2};

namespace {

const char kSnmpConfig[] = "/etc/vmware/snmp.xml";
// Seconds until the next look when the done file is missing.
const int kDonePollDelay = 10;
// Seconds until the next parse once a done file was found.
const int kParsePeriod = 120;

const size_t kLine = 1024;
const size_t kWord = 128;
// Product and build words up to 63 characters, version and update up to 31:
// the description always fits.
const size_t kLongWord = 64;
const size_t kShortWord = 32;

// Both times start at 0, so the first refresh is due at once and an existing configuration file
// counts as changed.
EntLogSource entity_source = {entFile, ENTdone, kSnmpConfig, {}, 0, 0, {}};

// The entity set's lines as one read of the file left them (line ends
// left out): the parse goes back to its start once, and reads on from
// where a step stopped.
typedef std::vector<std::string> EntLines;

// The n-th (from 1) blank-separated word of line; empty when there are fewer.
void nth_word(const char *line, int n, char *out, size_t size)
{
    const char *p = line;
    out[0] = '\0';
    for (int i = 0; i < n; ++i) {
        // Each round overwrites out, so the last word read is the result. When the words run out
        // it is cleared, or word n-1 would be returned: the third word of "a b" is empty, not "b".
        if (!tvxho_next_word(&p, out, size)) {
            out[0] = '\0';
            return;
        }
    }
}

// The word after the one that begins at "Address" in text, with the
// characters of the printed dictionary taken out; false without "Address".
bool address_token(const char *text, char *token, size_t size, const char **end)
{
    const char *at = strstr(text, "Address");
    if (at == nullptr)
        return false;
    const char *p = at;
    char skipped[kWord];
    // This word is the one holding "Address" itself and is thrown away; the next is the value.
    tvxho_next_word(&p, skipped, sizeof(skipped));
    tvxho_next_word(&p, token, size);
    // Lets ipv6_address look for the next entry behind this value.
    if (end != nullptr)
        *end = p;
    return true;
}

void copy_address(char *dst, size_t size, const char *token)
{
    size_t n = 0;
    for (const char *p = token; *p != '\0' && n + 1 < size; ++p) {
        if (strchr("u',]}", *p) == nullptr)
            dst[n++] = *p;
    }
    dst[n] = '\0';
}

// The first address of an "IPv6:" line that is not link-local.
bool ipv6_address(const char *line, char *token, size_t size)
{
    // Each brace opens one address entry.
    const char *entry = strchr(line, '{');
    while (entry != nullptr) {
        const char *next = strchr(entry + 1, '{');
        const char *at = strstr(entry, "Address");
        // An "Address" behind the next brace belongs to a later entry; an entry without its own
        // ends the search.
        if (at == nullptr || (next != nullptr && at > next))
            return false;
        const char *after = nullptr;
        address_token(entry, token, size, &after);
        // The token still has its u' prefix, so the address starts at the third character:
        // "u'fe80::1'," is compared from "fe80" and skipped. The length test comes first to keep
        // token + 2 inside the string.
        if (strlen(token) < 2 || strncmp(token + 2, "fe80", 4) != 0)
            return true;
        entry = strchr(after, '{');
    }
    return false;
}

// Steps of one parse, each reading on from line *i. A search that finds
// nothing leaves *i where it began, so that the lines after it are still
// read.
void read_config(const EntLines &l, size_t *i, entmiblog_t *log)
{
    // Cleared first, so a changed configuration without an enable line counts as disabled.
    log->snmpEnabled = 0;
    for (; *i < l.size(); ++*i) {
        if (strstr(l[*i].c_str(), "enable") != nullptr) {
            // The enable line and the one after it are read.
            if (*i + 1 < l.size() && strstr(l[*i + 1].c_str(), "true") != nullptr)
                log->snmpEnabled = 1;
            *i = *i + 2 < l.size() ? *i + 2 : l.size();
            break;
        }
    }
    // While disabled, the other kept values stay as they were, since the loader does not serve
    // them.
    if (!log->snmpEnabled)
        return;

    // Again from the start, up to the users line.
    char engine[kWord] = "";
    bool engine_line = false;
    // An agent without SNMPv3 users has no context engine.
    log->entLogicalContextEngineID[0] = '\0';
    // Starts at the first line because the engine ID may stand before the enable line. The engine
    // ID is held locally until the users line shows whether it is wanted, so it has to come before
    // that line.
    for (size_t j = 0; j < l.size(); ++j) {
        const char *line = l[j].c_str();
        if (engine_line && strstr(line, "<string>") != nullptr) {
            // The value lies between the first > and the < after it: "<string>8000abcd</string>"
            // gives "8000abcd".
            const char *open = strchr(line, '>');
            size_t n = strcspn(open + 1, "<");
            snprintf(engine, sizeof(engine), "%.*s", static_cast<int>(n), open + 1);
        }
        // Set after the test above, so that in the next round it tells about the line before.
        engine_line = strstr(line, "engineid") != nullptr;
        if (strstr(line, "\"users\"") != nullptr) {
            // Two more lines are read; the second tells whether users are set.
            if (j + 2 < l.size() && strstr(l[j + 2].c_str(), "<string>") != nullptr)
                snprintf(log->entLogicalContextEngineID, sizeof(log->entLogicalContextEngineID), "%s", engine);
            *i = j + 3 < l.size() ? j + 3 : l.size();
            break;
        }
    }
    log->entLogicalContextName[0] = '\0';
}

// Returns the transport word.
const char *read_address(const EntLines &l, size_t *i, entmiblog_t *log)
{
    char token[kWord];
    // The domain goes back to IPv4 on each call, so an IPv6 result from an earlier parse does not
    // linger. The address itself is replaced only when a new one is found.
    memcpy(log->entLogicalTDomain, entity_udp_ipv4_domain, sizeof(log->entLogicalTDomain));
    size_t k = *i;
    while (k < l.size() && strstr(l[k].c_str(), "IPv4") == nullptr)
        ++k;
    if (k == l.size())
        return "IPv4";
    *i = k + 1;
    // An IPv4 address wins: the IPv6 line is then not examined.
    if (address_token(l[k].c_str(), token, sizeof(token), nullptr)) {
        copy_address(log->entLogicalTAddress, sizeof(log->entLogicalTAddress), token);
        return "IPv4";
    }
    if (*i < l.size()) {
        // Only the line right after the IPv4 one can supply the IPv6 address, and it is consumed
        // whether or not it does.
        const char *line = l[(*i)++].c_str();
        if (strstr(line, "IPv6") != nullptr && ipv6_address(line, token, sizeof(token))) {
            copy_address(log->entLogicalTAddress, sizeof(log->entLogicalTAddress), token);
            // Address and domain change together, because the domain tells a manager how to read
            // the address.
            memcpy(log->entLogicalTDomain, entity_udp_ipv6_domain, sizeof(log->entLogicalTDomain));
            return "IPv6";
        }
    }
    return "IPv4";
}

void read_version(const EntLines &l, size_t *i, entmiblog_t *log, const char *transport)
{
    // Empty to begin with, so a missing line leaves a gap in the description and not an older
    // value.
    char product[kLongWord] = "";
    char version[kShortWord] = "";
    char build[kLongWord] = "";
    char update[kShortWord] = "";
    for (; *i < l.size(); ++*i) {
        const char *line = l[*i].c_str();
        // The first matching keyword decides, and lines without one are passed over. The Update
        // line ends the listing, so it has to come last to have the others counted.
        if (strstr(line, "Product") != nullptr) {
            nth_word(line, 3, product, sizeof(product));
        } else if (strstr(line, "Version") != nullptr) {
            nth_word(line, 2, version, sizeof(version));
        } else if (strstr(line, "Build") != nullptr) {
            nth_word(line, 2, build, sizeof(build));
        } else if (strstr(line, "Update") != nullptr) {
            nth_word(line, 2, update, sizeof(update));
            ++*i;
            break;
        }
    }
    // At most 63 + 31 + 63 + 31 characters of words and 31 of fixed text and transport make 219,
    // below the 256 of the field.
    snprintf(log->entLogicalDescr, sizeof(log->entLogicalDescr), "%s %s %s Update %s SNMP Agent over %s", product,
             version, build, update, transport);
}

}  // namespace

int ENTdone_wait(void)
{
    return tvxho_file_exists(ENTdone) ? 0 : 1;
}

void netsnmp_arch_entityLogical_init(void)
{
    // Only the values and the file status are cleared; the poll time and the remembered
    // configuration time stay.
    memset(&entity_source.log, 0, sizeof(entity_source.log));
    memset(&entity_source.vmwSnmpStat, 0, sizeof(entity_source.vmwSnmpStat));
}

void entity_log_refresh(EntLogSource *src, time_t now)
{
    if (now < src->timeToPoll)
        return;
    // Without the done file the set may still be incomplete, so nothing is read: at time 1000 the
    // next try is at 1010, after a found set at 1120.
    if (!tvxho_file_exists(src->done)) {
        src->timeToPoll = now + kDonePollDelay;
        return;
    }
    // A failed stat leaves a modification time of 0, which is never newer than a remembered one
    // from 0 up, so the parse keeps the earlier configuration values.
    if (stat(src->config, &src->vmwSnmpStat) != 0)
        memset(&src->vmwSnmpStat, 0, sizeof(src->vmwSnmpStat));
    // Set before the open, so a file that cannot be opened is also retried only after the full
    // period.
    src->timeToPoll = now + kParsePeriod;

    FILE *fp = tlx_datafile_open(src->data);
    if (fp == nullptr) {
        snmp_log(LOG_ERR, "netsnmp_arch_entityLogical_container_load(): Unable to open file %s\n", src->data);
        return;
    }
    entity_log_parse(fp, src);
    fclose(fp);
}

void entity_log_parse(FILE *fp, EntLogSource *src)
{
    EntLines lines = tlx_text_lines(fp, src->data, kLine);
    // A wrong first line leaves both files in place and the kept values untouched. An empty file
    // passes this test.
    if (!lines.empty() && strstr(lines[0].c_str(), "xml") == nullptr) {
        snmp_log(LOG_ERR, "Unexpected contents in %s file.  get_entlogdata() Failed.\n", src->data);
        return;
    }
    size_t i = lines.empty() ? 0 : 1;
    entmiblog_t *log = &src->log;
    // The configuration part is read only when its file is newer than at the last such parse.
    // Otherwise the index stays behind the first line and read_address searches across the
    // configuration lines.
    if (src->vmwSnmpStat.st_mtime > src->prevTimeStamp) {
        src->prevTimeStamp = src->vmwSnmpStat.st_mtime;
        read_config(lines, &i, log);
    }
    // The flag may come from an earlier parse, so address and version are renewed even when the
    // configuration did not change.
    if (log->snmpEnabled) {
        const char *transport = read_address(lines, &i, log);
        read_version(lines, &i, log, transport);
    }
    // With both files gone, later refreshes wait for a new done file and do not parse the same set
    // again.
    unlink(src->data);
    unlink(src->done);
}

void get_entlogdata(void)
{
    entity_log_refresh(&entity_source, time(nullptr));
}

int netsnmp_arch_entityLogical_container_load(netsnmp_container *container)
{
    get_entlogdata();
    const entmiblog_t *log = &entity_source.log;
    if (!log->snmpEnabled)
        return 0;
    entityLogical_entry *row = entityLogical_createEntry(container, 1);
    if (row == nullptr)
        return -1;
    entity_set_text(row->entLogicalDescr, &row->entLogicalDescr_len, log->entLogicalDescr,
                    sizeof(row->entLogicalDescr));
    entity_set_text(row->entLogicalTAddress, &row->entLogicalTAddress_len, log->entLogicalTAddress,
                    sizeof(row->entLogicalTAddress));
    entity_set_text(row->entLogicalContextEngineID, &row->entLogicalContextEngineID_len,
                    log->entLogicalContextEngineID, sizeof(row->entLogicalContextEngineID));
    // Row and kept data declare this array with the same length, so the row's size fits both.
    memcpy(row->entLogicalTDomain, log->entLogicalTDomain, sizeof(row->entLogicalTDomain));
    row->entLogicalTDomain_len = ENTLOG_TDOMAIN_LEN;
    memcpy(row->entLogicalType, entity_mib2_oid, sizeof(row->entLogicalType));
    row->entLogicalType_len = ENTLOG_TYPE_LEN;
    row->entLogicalCommunity[0] = '\0';
    row->entLogicalCommunity_len = 0;
    row->entLogicalContextName[0] = '\0';
    row->entLogicalContextName_len = 0;
    row->valid = 1;
    return tlxmib_insert_row(container, row, entityLogical_freeEntry_cb);
}
