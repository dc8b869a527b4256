#include "tvxNic/data_access/nic_files.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <arpa/inet.h>
#include <ctype.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "common/collector.h"
#include "common/datafile.h"
#include "common/textin.h"
#include "common/textlabel.h"
#include "tlxd/tlxd.h"
#include "tvxNic/data_access/nic_text.h"

const NicFiles nic_host_files = {NICdone, niclist, ipv4File, ipv6File, ipFile, vswFile, dvswFile, routeFile,
                                 nullptr};

vsw_tbl vswTbl[NIC_MAX_VSWITCHES];

namespace {

const NicFiles *files = &nic_host_files;

const size_t kLineSize = 1024;
const int kHeaderLines = 2;
// Holders of the tokens read from the files (terminator included).
const size_t kNameToken = 20;     // interface names, address types, statuses
const size_t kAddrToken = 60;     // addresses, netmasks, route fields
const size_t kSwitchToken = 64;
const size_t kUplinkToken = NIC_UPLINK_NAME_SIZE;
// An interface's IPv6 list takes another address only below this length.
const size_t kIpv6ListRoom = 214;
// Ranges of the numbers read; a value beyond one is not known.
const uint32_t kMaxMtu = 65535;  // what an IP datagram can be
const uint32_t kMaxPrefix = 128;
const uint32_t kMaxOctet = 255;

void copy_text(char *dst, size_t size, const char *src)
{
    snprintf(dst, size, "%s", src);
}

// Appends " " (when dst is not empty) and src, cut at the field's size.
void append_word(char *dst, size_t size, const char *src)
{
    size_t len = strnlen(dst, size);
    if (len + 1 >= size)
        return;
    snprintf(dst + len, size - len, "%s%s", len > 0 ? " " : "", src);
}

FILE *open_data(const char *path)
{
    return path != nullptr ? tlx_datafile_open(path) : nullptr;
}

// Runs read(fp, path) on the file; false when it cannot be opened.
template <typename Read>
bool with_file(const char *path, Read read)
{
    FILE *fp = open_data(path);
    if (fp == nullptr)
        return false;
    read(fp, path);
    fclose(fp);
    return true;
}

// Calls fill(line, k) for the lines after the header lines, k counting
// from 0, at most limit of them. Returns the number of lines given.
template <typename Fill>
int each_record(FILE *fp, const char *name, int limit, Fill fill)
{
    struct tlx_lines r;
    tlx_lines_init(&r, fp, name);
    char line[kLineSize];
    int headers = 0;
    while (headers < kHeaderLines && tlx_lines_next(&r, line, sizeof(line)))
        ++headers;
    int k = 0;
    if (headers == kHeaderLines) {
        for (; k < limit && tlx_lines_next(&r, line, sizeof(line)); ++k)
            fill(line, k);
    }
    tlx_lines_done(&r);
    return k;
}

int count_file(const char *path)
{
    int count = -1;
    with_file(path, [&count](FILE *fp, const char *name) { count = nic_count_records_fp(fp, name); });
    return count;
}

// Room for record count in a growing array of size-byte records, the new
// room zero-filled; false when memory ran out.
bool room_for(void **array, int *room, int count, size_t size)
{
    if (count < *room)
        return true;
    if (*room > INT_MAX / 2)
        return false;
    int grown = *room > 0 ? *room * 2 : 16;
    void *p = realloc(*array, static_cast<size_t>(grown) * size);
    if (p == nullptr)
        return false;
    memset(static_cast<char *>(p) + static_cast<size_t>(*room) * size, 0,
           static_cast<size_t>(grown - *room) * size);
    *array = p;
    *room = grown;
    return true;
}

// Records of type T in a new array that grows as the lines come (the
// input is read once); after a shortage of memory it takes no more.
template <typename T>
struct Grower {
    T *array = nullptr;
    int room = 0;
    bool full = false;
    // Record k (from 0), zero-filled; NULL once memory ran out.
    T *at(int k)
    {
        full = full || !room_for(reinterpret_cast<void **>(&array), &room, k, sizeof(T));
        return full ? nullptr : &array[k];
    }
    // The array into *out and count, or 0 with no array when there are no
    // records or memory ran out.
    int finish(int count, T **out)
    {
        if (full || count == 0) {
            free(array);
            return 0;
        }
        *out = array;
        return count;
    }
};

// One record of type T per line after the header lines, in a new array;
// the count, or 0 with no array when there are none or memory ran out.
template <typename T, typename Fill>
int collect(FILE *fp, const char *name, T **out, Fill fill)
{
    Grower<T> g;
    int count = each_record(fp, name, INT_MAX, [&](const char *line, int k) {
        T *r = g.at(k);
        if (r != nullptr)
            fill(line, r);
    });
    return g.finish(count, out);
}

// ---- Block listings: a heading line, then "   Label: value" lines.

// A field of a block: its label and the holder of its whole value.
struct BlockField {
    const char *label;
    char *value;
    size_t size;
    bool seen;
};

struct BlockRules {
    bool (*heading)(const char *line);  // a line that begins a block
    bool openAtStart;                   // the listing starts inside a block
    bool splitOnRepeat;                 // a field seen again begins a block
};

bool vmk_heading(const char *line)
{
    return strncmp(line, "vmk", 3) == 0;
}

bool switch_heading(const char *line)
{
    return line[0] != '\0' && !isspace(static_cast<unsigned char>(line[0]));
}

// Calls done() at the end of each block with the fields it carried, each
// found by its label wherever it stands in the block; a field the block
// lacks is not seen and empty. A field line indented deeper than the
// block's first one belongs to an entry nested in the block and is passed
// over.
template <typename Done>
void each_block(FILE *fp, const char *name, const BlockRules &rules, BlockField *fields, int count, Done done)
{
    struct tlx_lines r;
    tlx_lines_init(&r, fp, name);
    char line[kLineSize];
    bool open = false;
    size_t indent = SIZE_MAX;
    auto begin = [&]() {
        for (int f = 0; f < count; ++f) {
            fields[f].seen = false;
            fields[f].value[0] = '\0';
        }
        indent = SIZE_MAX;
        open = true;
    };
    if (rules.openAtStart)
        begin();
    while (tlx_lines_next(&r, line, sizeof(line))) {
        if (rules.heading(line)) {
            if (open)
                done();
            begin();
            continue;
        }
        struct tlx_labelled l;
        if (!open || !tlx_label_split(line, &l))
            continue;
        const size_t at = static_cast<size_t>(l.label - line);
        if (at > indent)
            continue;
        indent = at;
        for (int f = 0; f < count; ++f) {
            BlockField *bf = &fields[f];
            if (!tlx_label_is(&l, bf->label))
                continue;
            if (bf->seen && rules.splitOnRepeat) {
                done();
                begin();
                indent = at;
            }
            tlx_label_value(&l, bf->value, bf->size);
            bf->seen = true;
            break;
        }
    }
    if (open)
        done();
    tlx_lines_done(&r);
}

// The uplink list of a switch (names separated by commas) into its record;
// the number of names taken, at most NIC_MAX_UPLINKS.
uint32_t parse_uplinks(const char *list, vsw_tbl *sw)
{
    sw->ifcount = 0;
    if (!isprint(static_cast<unsigned char>(list[0])))
        return 0;
    const char *p = list;
    while (*p != '\0' && sw->ifcount < NIC_MAX_UPLINKS) {
        const char *comma = strchr(p, ',');
        size_t piece = comma != nullptr ? static_cast<size_t>(comma - p) : strlen(p);
        char buf[kLineSize];
        memcpy(buf, p, piece);
        buf[piece] = '\0';
        if (nic_field(buf, 1, sw->ifname[sw->ifcount], kUplinkToken))
            ++sw->ifcount;
        if (comma == nullptr)
            break;
        p = comma + 1;
    }
    return sw->ifcount;
}

// ---- The IPv4 records' lookup of vmw_get_ip.

struct UplinkIndex {
    NicNameIndex ix;
    const ipTable_t *table;
    int n;
};
UplinkIndex uplinks = {NIC_NAME_INDEX_INIT, nullptr, 0};

bool lists_uplink(const ipTable_t *r, uint32_t upto, const char *name)
{
    for (uint32_t u = 0; u < upto && u < NIC_MAX_UPLINKS; ++u) {
        if (strcmp(r->ifName[u], name) == 0)
            return true;
    }
    return false;
}

bool ipv6_text_full(const dynamic_interface_info_t *info, int taken)
{
    return taken > 0 && strnlen(info->pipv6_addr, kIpv6ListRoom) >= kIpv6ListRoom;
}

// The addresses of one more vmkernel interface that uses the adapter.
void take_addresses(dynamic_interface_info_t *info, const ipTable_t *r, bool first)
{
    if (first) {
        copy_text(info->pip_addr, sizeof(info->pip_addr), r->MapIPV4Address);
        copy_text(info->pnetmask, sizeof(info->pnetmask), r->ipv4_netMask);
        copy_text(info->pbroadcast, sizeof(info->pbroadcast), r->broadcast);
        info->ipv4_dhcp = static_cast<int32_t>(r->ipv4_dhcp);
        copy_text(info->pipv6_addr, sizeof(info->pipv6_addr), r->MapIPV6Address);
        copy_text(info->pipv6_shorthand_addr, sizeof(info->pipv6_shorthand_addr), r->MapIPV6Address);
        info->pipv6_refix_length = r->pipv6_refix_length;
        info->ipv6_dhcp = static_cast<int32_t>(r->ipv6_dhcp);
    } else if (!ipv6_text_full(info, 1)) {
        size_t len = strlen(info->pipv6_addr);
        snprintf(info->pipv6_addr + len, sizeof(info->pipv6_addr) - len, " %s", r->MapIPV6Address);
        len = strlen(info->pipv6_shorthand_addr);
        snprintf(info->pipv6_shorthand_addr + len, sizeof(info->pipv6_shorthand_addr) - len, " %s",
                 r->MapIPV6Address);
    }
}

// ---- Lines of the adapter list.

void read_device(const char *line, const char *dir, nicDev_t *dev)
{
    nic_field(line, 1, dev->devName, sizeof(dev->devName));
    nic_field(line, 2, dev->busdevfuncStr, sizeof(dev->busdevfuncStr));
    nic_field(line, 3, dev->drivername, sizeof(dev->drivername));
    // vmnicN: the number, when it is one an int holds.
    uint32_t num;
    if (strncmp(dev->devName, "vmnic", 5) == 0 && isdigit(static_cast<unsigned char>(dev->devName[5])) &&
        nic_parse_number(dev->devName + 5, 10, INT32_MAX, &num))
        dev->devNum = static_cast<int32_t>(num);
    // Only a plain name becomes a path; anything else has no legacy node.
    dev->native = 1;
    char path[256];
    struct stat st;
    if (tlx_is_plain_name(dev->devName) &&
        snprintf(path, sizeof(path), "%s%s", dir, dev->devName) < static_cast<int>(sizeof(path)) &&
        stat(path, &st) == 0)
        dev->native = 0;
    NicPciAddress a;
    if (nic_parse_pci_address(dev->busdevfuncStr, false, &a)) {
        dev->busdevfunc[0] = a.domain;
        dev->busdevfunc[1] = a.bus;
        dev->busdevfunc[2] = a.device;
        dev->busdevfunc[3] = a.function;
    }
}

void read_ipv4(const char *line, ipTable_t *r)
{
    char text[kAddrToken];
    nic_field(line, 1, text, kNameToken);
    copy_text(r->vmkName, sizeof(r->vmkName), text);
    nic_field(line, 2, text, sizeof(text));
    copy_text(r->MapIPV4Address, sizeof(r->MapIPV4Address), text);
    nic_field(line, 3, text, sizeof(text));
    copy_text(r->ipv4_netMask, sizeof(r->ipv4_netMask), text);
    nic_field(line, 4, text, sizeof(text));
    copy_text(r->broadcast, sizeof(r->broadcast), text);
    nic_field(line, 5, text, kNameToken);
    r->ipv4_dhcp = strcmp(text, "DHCP") == 0 ? 1 : 2;
    if (r->MapIPV4Address[0] != '\0') {
        nic_parse_dotted_quad(r->MapIPV4Address, &r->ipAddress);
        nic_parse_dotted_quad(r->ipv4_netMask, &r->netMask);
        const char *dot = strrchr(r->broadcast, '.');
        uint32_t last;
        if (dot != nullptr && nic_parse_number(dot + 1, 10, kMaxOctet, &last))
            r->bcastAddr = last & 1;
    }
}

}  // namespace

void nic_use_files(const NicFiles *f)
{
    files = f != nullptr ? f : &nic_host_files;
}

const NicFiles *nic_files(void)
{
    return files;
}

int nic_count_records_fp(FILE *fp, const char *name)
{
    return each_record(fp, name, INT_MAX, [](const char *, int) {});
}

int get_numIPs(void)
{
    return count_file(files->ipv4);
}

int get_numIPV6s(void)
{
    return count_file(files->ipv6);
}

int nic_ipv4_records_fp(FILE *fp, const char *name, int n, ipTable_t *table)
{
    if (n < 1 || table == nullptr)
        return 0;
    return each_record(fp, name, n, [table](const char *line, int k) { read_ipv4(line, &table[k]); });
}

namespace {

// The IPv4 records' IPv6 texts, prefix lengths and DHCP flags, a line of an
// IPv6 listing at a time; nothing without the records' index.
class Ipv6Texts {
public:
    Ipv6Texts(int n, ipTable_t *table, const NicNameIndex *ix) : table_(table), ix_(ix)
    {
        if (n < 1 || table == nullptr || ix == nullptr)
            return;
        // Per name, the first of its records that may still have room: a
        // record's list only grows, so each line starts where the last
        // stopped.
        next_ = static_cast<int *>(malloc(static_cast<size_t>(n) * sizeof(int)));
        for (int e = 0; e < n && next_ != nullptr; ++e)
            next_[e] = e;
    }
    ~Ipv6Texts() { free(next_); }
    Ipv6Texts(const Ipv6Texts &) = delete;
    Ipv6Texts &operator=(const Ipv6Texts &) = delete;

    void line(const char *line)
    {
        char vmk[kNameToken], addr[kAddrToken], prefix[kNameToken], type[kNameToken];
        int first, end;
        if (next_ == nullptr || !nic_field(line, 1, vmk, sizeof(vmk)) || !nic_index_find(ix_, vmk, &first, &end))
            return;
        int e = next_[first];
        while (e < end && strnlen(table_[ix_->entries[e].pos].MapIPV6Address, kIpv6ListRoom) >= kIpv6ListRoom)
            ++e;
        next_[first] = e;
        if (e == end)
            return;
        ipTable_t *r = &table_[ix_->entries[e].pos];
        nic_field(line, 2, addr, sizeof(addr));
        nic_field(line, 3, prefix, sizeof(prefix));
        nic_field(line, 4, type, sizeof(type));
        append_word(r->MapIPV6Address, sizeof(r->MapIPV6Address), addr);
        uint32_t length;
        r->pipv6_refix_length = nic_parse_number(prefix, 0, kMaxPrefix, &length) ? length : 0;
        r->ipv6_dhcp = strcmp(type, "DHCP") == 0 ? 1 : 2;
    }

private:
    ipTable_t *table_;
    const NicNameIndex *ix_;
    int *next_ = nullptr;
};

void read_ipv6(const char *line, ipv6Table_t *r)
{
    char addr[kAddrToken], prefix[kNameToken], type[kNameToken], status[kNameToken];
    nic_field(line, 2, addr, sizeof(addr));
    nic_field(line, 3, prefix, sizeof(prefix));
    nic_field(line, 4, type, sizeof(type));
    nic_field(line, 5, status, sizeof(status));
    uint32_t length;
    r->prefixLength = nic_parse_number(prefix, 10, kMaxPrefix, &length) ? length : 0;
    r->type = strcmp(type, "STATIC") == 0 ? 2 : 3;
    r->anyCastFlag = 1;
    r->status = strcmp(status, "PREFERRED") == 0 ? 1 : 5;
    if (inet_pton(AF_INET6, addr, r->MapIPV6Address) == 1) {
        r->ipv6AddressLength = 16;
    } else {
        memset(r->MapIPV6Address, 0, sizeof(r->MapIPV6Address));
        r->ipv6AddressLength = 0;
    }
}

// Each interface's switch from the interface list; nothing without the
// records' index.
void interface_switches(FILE *fp, const char *name, ipTable_t *table, const NicNameIndex *ix)
{
    if (table == nullptr || ix == nullptr)
        return;
    char vmk[kNameToken], portset[kSwitchToken], vds[kSwitchToken];
    BlockField fields[] = {{"Name", vmk, sizeof(vmk), false},
                           {"Portset", portset, sizeof(portset), false},
                           {"VDS Name", vds, sizeof(vds), false}};
    const BlockRules rules = {vmk_heading, false, false};
    each_block(fp, name, rules, fields, 3, [&]() {
        int first, end;
        if (!fields[0].seen || !nic_index_find(ix, vmk, &first, &end))
            return;
        ipTable_t *r = &table[ix->entries[first].pos];
        // A distributed switch's name, or "N/A" for an interface on a
        // standard switch.
        copy_text(r->vswitch, sizeof(r->vswitch), strcmp(vds, "N/A") == 0 ? portset : vds);
    });
}

// The IPv6 texts of n IPv4 records from an IPv6 listing; nothing (the
// listing not read) without the records' index.
void ipv6_texts(FILE *fp, const char *name, int n, ipTable_t *table, const NicNameIndex *ix)
{
    if (ix == nullptr)
        return;
    Ipv6Texts texts(n, table, ix);
    each_record(fp, name, INT_MAX, [&texts](const char *line, int) { texts.line(line); });
}

// The switches and uplinks of n IPv4 records (ix: their index, NULL when
// there is none), from the interface list and the switch lists.
void add_switches(int n, ipTable_t *table, const NicNameIndex *ix)
{
    with_file(files->ip, [&](FILE *fp, const char *name) { interface_switches(fp, name, table, ix); });
    update_vmnic_names(n, table);
}

// An index of n records that are there, or NULL when memory ran out.
const NicNameIndex *indexed(NicNameIndex *ix, int n, const ipTable_t *table)
{
    return n >= 1 && table != nullptr && nic_index_interfaces(ix, n, table) ? ix : nullptr;
}

}  // namespace

bool nic_index_interfaces(NicNameIndex *ix, int n, const ipTable_t *table)
{
    if (!nic_index_reserve(ix, n))
        return false;
    for (int k = 0; k < n; ++k)
        nic_index_add(ix, table[k].vmkName, k);
    nic_index_sort(ix);
    return true;
}

void update_ipAddressTable(int n, ipTable_t *table)
{
    if (n < 1 || table == nullptr)
        return;
    if (!with_file(files->ipv4, [n, table](FILE *fp, const char *name) { nic_ipv4_records_fp(fp, name, n, table); }))
        return;
    NicNameIndex ix = NIC_NAME_INDEX_INIT;
    const NicNameIndex *by_name = indexed(&ix, n, table);
    with_file(files->ipv6, [&](FILE *fp, const char *name) { ipv6_texts(fp, name, n, table, by_name); });
    add_switches(n, table, by_name);
    nic_index_free(&ix);
}

void nic_read_ip_tables(ipTable_t **v4, int *n4, NicNameIndex *vmk, ipv6Table_t **v6, int *n6)
{
    *v4 = nullptr;
    *n4 = -1;
    nic_index_free(vmk);
    with_file(files->ipv4, [&](FILE *fp, const char *name) { *n4 = collect(fp, name, v4, read_ipv4); });
    const NicNameIndex *by_name = indexed(vmk, *n4, *v4);
    if (v6 != nullptr) {
        *v6 = nullptr;
        *n6 = -1;
    }
    // One reading of the IPv6 listing gives the IPv4 records' texts and the
    // IPv6 records.
    if (*n4 >= 1 || v6 != nullptr) {
        with_file(files->ipv6, [&](FILE *fp, const char *name) {
            Ipv6Texts texts(*n4, *v4, by_name);
            Grower<ipv6Table_t> g;
            int count = each_record(fp, name, INT_MAX, [&](const char *line, int k) {
                texts.line(line);
                ipv6Table_t *r = v6 != nullptr ? g.at(k) : nullptr;
                if (r != nullptr)
                    read_ipv6(line, r);
            });
            if (v6 != nullptr)
                *n6 = g.finish(count, v6);
        });
    }
    if (*n4 >= 1)
        add_switches(*n4, *v4, by_name);
}

void nic_ipv6_texts_fp(FILE *fp, const char *name, int n, ipTable_t *table)
{
    NicNameIndex ix = NIC_NAME_INDEX_INIT;
    ipv6_texts(fp, name, n, table, indexed(&ix, n, table));
    nic_index_free(&ix);
}

void nic_interface_switches_fp(FILE *fp, const char *name, int n, ipTable_t *table)
{
    NicNameIndex ix = NIC_NAME_INDEX_INIT;
    interface_switches(fp, name, table, indexed(&ix, n, table));
    nic_index_free(&ix);
}

int nic_switch_list_fp(FILE *fp, const char *name, vsw_tbl *switches, int first, int max)
{
    int i = first < 0 ? 0 : first;
    char swname[kSwitchToken], mtu[kNameToken], list[kLineSize];
    BlockField fields[] = {{"Name", swname, sizeof(swname), false},
                           {"MTU", mtu, sizeof(mtu), false},
                           {"Uplinks", list, sizeof(list), false}};
    const BlockRules rules = {switch_heading, true, true};
    each_block(fp, name, rules, fields, 3, [&]() {
        if (i >= max || !fields[0].seen)
            return;
        vsw_tbl *sw = &switches[i];
        copy_text(sw->vswname, sizeof(sw->vswname), swname);
        uint32_t value;
        sw->mtu = fields[1].seen && nic_parse_number(mtu, 10, kMaxMtu, &value) ? value : 0;
        sw->ifcount = 0;
        // A switch that lists no uplink leaves its slot to the next one.
        if (fields[2].seen && parse_uplinks(list, sw) == 0)
            return;
        ++i;
    });
    return i;
}

void nic_map_uplinks(int n, ipTable_t *table, const vsw_tbl *switches, int count)
{
    for (int k = 0; k < n && table != nullptr; ++k) {
        ipTable_t *r = &table[k];
        if (r->vswitch[0] == '\0')
            continue;
        for (int s = 0; s < count; ++s) {
            const vsw_tbl *sw = &switches[s];
            if (strcmp(sw->vswname, r->vswitch) != 0)
                continue;
            r->ifcount = sw->ifcount;
            r->reasmMaxSz = sw->mtu;
            for (uint32_t u = 0; u < sw->ifcount; ++u) {
                copy_text(r->ifName[u], sizeof(r->ifName[u]), sw->ifname[u]);
                r->ifIndex[u] = 0;
            }
            break;
        }
    }
}

void update_vmnic_names(int n, ipTable_t *table)
{
    // Without either listing no interface gets uplinks.
    int count = 0;
    auto read = [&count](FILE *fp, const char *name) {
        count = nic_switch_list_fp(fp, name, vswTbl, count, NIC_MAX_VSWITCHES);
    };
    if (!with_file(files->vsw, read) || !with_file(files->dvsw, read))
        return;
    nic_map_uplinks(n, table, vswTbl, count);
}

void nic_ipv6_records_fp(FILE *fp, const char *name, int n, ipv6Table_t *table)
{
    if (n < 1 || table == nullptr)
        return;
    each_record(fp, name, n, [table](const char *line, int k) { read_ipv6(line, &table[k]); });
}

void update_ipv6AddressTable(int n, ipv6Table_t *table)
{
    with_file(files->ipv6, [n, table](FILE *fp, const char *name) { nic_ipv6_records_fp(fp, name, n, table); });
}

int nic_routes_fp(FILE *fp, const char *name, commonRouteTable_t **routes)
{
    *routes = nullptr;
    // As when the whole array cannot be had, a shortage of memory leaves no
    // routes.
    return collect(fp, name, routes, [](const char *line, commonRouteTable_t *r) {
        char text[kAddrToken];
        nic_field(line, 1, text, sizeof(text));
        copy_text(r->routeDest, sizeof(r->routeDest), strcmp(text, "default") == 0 ? "0.0.0.0" : text);
        nic_field(line, 2, text, sizeof(text));
        copy_text(r->routeMask, sizeof(r->routeMask), text);
        // esxcfg-route writes a local route's gateway as the two words
        // "Local Subnet", which moves the interface one field on.
        char gw[kAddrToken], word[kAddrToken];
        bool local = nic_field(line, 3, gw, sizeof(gw)) && strcmp(gw, "Local") == 0 &&
                     nic_field(line, 4, word, sizeof(word)) && strcmp(word, "Subnet") == 0;
        nic_field(line, local ? 5 : 4, text, sizeof(text));
        copy_text(r->vmkname, sizeof(r->vmkname), text);
    });
}

void vmw_get_route_info(commonRouteTable_t **routes, int *count)
{
    *routes = nullptr;
    *count = 0;
    if (!with_file(files->route, [routes, count](FILE *fp, const char *name) { *count = nic_routes_fp(fp, name, routes); }))
        snmp_log(LOG_ERR, "vmw_get_route_info(): Unable to open file %s\n", files->route);
}

void nic_index_uplinks(int n, const ipTable_t *table)
{
    nic_index_free(&uplinks.ix);
    uplinks.table = nullptr;
    uplinks.n = 0;
    if (n < 1 || table == nullptr)
        return;
    int total = 0;
    for (int k = 0; k < n; ++k)
        total += static_cast<int>(table[k].ifcount < NIC_MAX_UPLINKS ? table[k].ifcount : NIC_MAX_UPLINKS);
    if (!nic_index_reserve(&uplinks.ix, total))
        return;
    for (int k = 0; k < n; ++k) {
        const ipTable_t *r = &table[k];
        // A record counts once for an adapter, however often it lists it.
        for (uint32_t u = 0; u < r->ifcount && u < NIC_MAX_UPLINKS; ++u) {
            if (!lists_uplink(r, u, r->ifName[u]))
                nic_index_add(&uplinks.ix, r->ifName[u], k);
        }
    }
    nic_index_sort(&uplinks.ix);
    uplinks.table = table;
    uplinks.n = n;
}

int vmw_get_ip(const char *name, dynamic_interface_info_t *info, int n, const ipTable_t *table)
{
    if (n < 1 || table == nullptr)
        return 0;
    copy_text(info->pipv6_shorthand_addr, sizeof(info->pipv6_shorthand_addr), "N/A");
#ifdef TLX_HELPER
    // The direct agent shows the first entry's addresses alone.
    const int most = 1;
#else
    const int most = INT_MAX;
#endif
    int taken = 0;
    if (uplinks.table == table && uplinks.n == n) {
        int first, end;
        if (nic_index_find(&uplinks.ix, name, &first, &end)) {
            // Once the IPv6 text is full, later interfaces add nothing.
            for (int e = first; e < end && taken < most && !ipv6_text_full(info, taken); ++e, ++taken)
                take_addresses(info, &table[uplinks.ix.entries[e].pos], taken == 0);
        }
        return 0;
    }
    for (int k = 0; k < n && taken < most; ++k) {
        if (lists_uplink(&table[k], table[k].ifcount, name))
            take_addresses(info, &table[k], taken++ == 0);
    }
    return 0;
}

int nic_devices_fp(FILE *fp, const char *name, const char *driverDir, nicDev_t **devices)
{
    return collect(fp, name, devices, [driverDir](const char *line, nicDev_t *dev) { read_device(line, driverDir, dev); });
}

void nic_mtus_fp(FILE *fp, const char *name, int mtuField, int count, const char *const *names, int32_t *mtus)
{
    NicNameIndex ix = NIC_NAME_INDEX_INIT;
    if (count < 1)
        return;
    for (int d = 0; d < count; ++d)
        mtus[d] = 0;
    bool *found = static_cast<bool *>(calloc(static_cast<size_t>(count), sizeof(bool)));
    if (found == nullptr || !nic_index_reserve(&ix, count)) {
        free(found);
        return;
    }
    for (int d = 0; d < count; ++d)
        nic_index_add(&ix, names[d], d);
    nic_index_sort(&ix);
    struct tlx_lines r;
    tlx_lines_init(&r, fp, name);
    char line[kLineSize];
    int remaining = count;
    while (remaining > 0 && tlx_lines_next(&r, line, sizeof(line))) {
        char first_field[kUplinkToken], text[kNameToken];
        int first, end;
        if (strstr(line, "vmnic") == nullptr || !nic_field(line, 1, first_field, sizeof(first_field)) ||
            !nic_index_find(&ix, first_field, &first, &end))
            continue;
        // The adapter's first line decides, whatever its MTU field holds.
        uint32_t mtu;
        bool known = nic_field(line, mtuField, text, sizeof(text)) && nic_parse_number(text, 10, kMaxMtu, &mtu);
        for (int e = first; e < end; ++e) {
            int d = ix.entries[e].pos;
            if (!found[d]) {
                found[d] = true;
                --remaining;
                mtus[d] = known ? static_cast<int32_t>(mtu) : 0;
            }
        }
    }
    tlx_lines_done(&r);
    free(found);
    nic_index_free(&ix);
}

void nic_read_mtus(int count, const char *const *names, int32_t *mtus)
{
    for (int d = 0; d < count; ++d)
        mtus[d] = 0;
    const int mtu_field = isVMwareESXi_5 == 4 ? 9 : 8;
    if (count >= 1 && !with_file(files->niclist, [&](FILE *fp, const char *name) {
            nic_mtus_fp(fp, name, mtu_field, count, names, mtus);
        }))
        snmp_log(LOG_ERR, "get_mtu(): Unable to open %s\n", files->niclist);
}

int get_mtu(const char *name)
{
    int32_t mtu = 0;
    nic_read_mtus(1, &name, &mtu);
    return mtu;
}
