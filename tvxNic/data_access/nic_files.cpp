#include "tvxNic/data_access/nic_files.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <arpa/inet.h>
#include <ctype.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/collector.h"
#include "common/datafile.h"
#include "tlxd/tlxd.h"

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

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Copies the first whitespace-free token at or after p into out, cut to fit.
// Returns false (out empty) when there is none.
bool token_at(const char *p, char *out, size_t size)
{
    while (*p != '\0' && is_blank(*p))
        ++p;
    size_t len = 0;
    while (p[len] != '\0' && !is_blank(p[len]))
        ++len;
    if (size == 0)
        return false;
    if (len > size - 1)
        len = size - 1;
    memcpy(out, p, len);
    out[len] = '\0';
    return len > 0;
}

// Field n (from 1) of the line, cut to fit; false (out empty) when absent.
bool field(const char *line, int n, char *out, size_t size)
{
    const char *p = line;
    for (int k = 1;; ++k) {
        while (*p != '\0' && is_blank(*p))
            ++p;
        if (*p == '\0')
            break;
        if (k == n)
            return token_at(p, out, size);
        while (*p != '\0' && !is_blank(*p))
            ++p;
    }
    if (size > 0)
        out[0] = '\0';
    return false;
}

// The token that follows label in line; false (out empty) when the line does
// not carry the label.
bool after_label(const char *line, const char *label, char *out, size_t size)
{
    const char *at = strstr(line, label);
    if (at == nullptr) {
        if (size > 0)
            out[0] = '\0';
        return false;
    }
    return token_at(at + strlen(label), out, size);
}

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

bool next_line(FILE *fp, char *line)
{
    return fgets(line, static_cast<int>(kLineSize), fp) != nullptr;
}

// Reads count lines; false when the file ends first.
bool skip_lines(FILE *fp, char *line, int count)
{
    for (int k = 0; k < count; ++k) {
        if (!next_line(fp, line))
            return false;
    }
    return true;
}

FILE *open_data(const char *path)
{
    return path != nullptr ? tlx_datafile_open(path) : nullptr;
}

// Calls fill(line, k) for the lines after the header lines, k counting
// from 0, at most limit of them. Returns the number of lines given, or -1
// when the file cannot be opened.
template <typename Fill>
int each_record(const char *path, int limit, Fill fill)
{
    FILE *fp = open_data(path);
    if (fp == nullptr)
        return -1;
    char line[kLineSize];
    int k = 0;
    if (skip_lines(fp, line, kHeaderLines)) {
        for (; k < limit && next_line(fp, line); ++k)
            fill(line, k);
    }
    fclose(fp);
    return k;
}

int count_records(const char *path)
{
    return each_record(path, INT_MAX, [](const char *, int) {});
}

// Four dot-separated decimal numbers, each kept as one byte, first octet in
// the lowest-addressed byte. Leaves *out untouched when the text does not
// parse.
void dotted_quad(const char *text, uint32_t *out)
{
    unsigned a, b, c, d;
    char extra;
    if (sscanf(text, "%u.%u.%u.%u%c", &a, &b, &c, &d, &extra) != 4)
        return;
    unsigned char bytes[4] = {static_cast<unsigned char>(a), static_cast<unsigned char>(b),
                              static_cast<unsigned char>(c), static_cast<unsigned char>(d)};
    memcpy(out, bytes, sizeof(bytes));
}

// The uplink list of an "Uplinks:" line into the switch record: the names
// after the colon and one blank, separated by ", ". Never reads past the
// line's end. Returns the number of names taken.
uint32_t parse_uplinks(const char *line, vsw_tbl *sw)
{
    sw->ifcount = 0;
    const char *colon = strchr(line, ':');
    if (colon == nullptr || colon[1] == '\0' || colon[2] == '\0')
        return 0;
    const char *p = colon + 2;
    if (!isprint(static_cast<unsigned char>(*p)))
        return 0;
    while (*p != '\0' && sw->ifcount < NIC_MAX_UPLINKS) {
        const char *comma = strchr(p, ',');
        size_t piece = comma != nullptr ? static_cast<size_t>(comma - p) : strlen(p);
        char buf[kLineSize];
        memcpy(buf, p, piece);
        buf[piece] = '\0';
        if (token_at(buf, sw->ifname[sw->ifcount], kUplinkToken))
            ++sw->ifcount;
        if (comma == nullptr)
            break;
        p = comma + 1;
    }
    return sw->ifcount;
}

// Standard switches from the first line carrying "Name:" on; advances *i
// for each switch record kept.
void read_standard_switches(FILE *fp, int *i)
{
    char line[kLineSize];
    if (!next_line(fp, line))
        return;
    while (*i < NIC_MAX_VSWITCHES) {
        vsw_tbl *sw = &vswTbl[*i];
        bool found = false;
        while (!found && next_line(fp, line))
            found = strstr(line, "Name:") != nullptr;
        if (!found)
            return;
        after_label(line, "Name:", sw->vswname, kSwitchToken);
        sw->mtu = 0;
        sw->ifcount = 0;
        if (!skip_lines(fp, line, 5))
            return;
        char mtu[kNameToken];
        if (strstr(line, "MTU:") != nullptr && after_label(line, "MTU:", mtu, sizeof(mtu)))
            sw->mtu = static_cast<uint32_t>(strtoul(mtu, nullptr, 10));
        if (!skip_lines(fp, line, 6))
            return;
        // A switch without uplinks leaves its slot to the next one.
        if (strstr(line, "Uplinks:") != nullptr && parse_uplinks(line, sw) == 0)
            continue;
        ++*i;
    }
}

// Distributed switches, continuing at *i. The name is on the line after
// "MTU:" in some releases' listings and on the block's own "Name:" line
// ahead of it in others; either is taken.
void read_distributed_switches(FILE *fp, int *i)
{
    char line[kLineSize];
    if (!next_line(fp, line))
        return;
    while (*i < NIC_MAX_VSWITCHES) {
        vsw_tbl *sw = &vswTbl[*i];
        char block_name[kSwitchToken] = "";
        bool found = false;
        while (!found && next_line(fp, line)) {
            found = strstr(line, "MTU:") != nullptr;
            if (!found && strstr(line, "   Name: ") != nullptr)
                after_label(line, "   Name: ", block_name, sizeof(block_name));
        }
        if (!found)
            return;
        char mtu[kNameToken];
        sw->mtu = after_label(line, "MTU:", mtu, sizeof(mtu)) ? static_cast<uint32_t>(strtoul(mtu, nullptr, 10)) : 0;
        sw->ifcount = 0;
        if (!next_line(fp, line))
            return;
        if (!after_label(line, "   Name: ", sw->vswname, kSwitchToken))
            copy_text(sw->vswname, sizeof(sw->vswname), block_name);
        if (!skip_lines(fp, line, 2))
            return;
        if (strstr(line, "Uplinks:") != nullptr && parse_uplinks(line, sw) == 0)
            continue;
        ++*i;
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

int get_numIPs(void)
{
    return count_records(files->ipv4);
}

int get_numIPV6s(void)
{
    return count_records(files->ipv6);
}

void update_ipAddressTable(int n, ipTable_t *table)
{
    if (n < 1 || table == nullptr)
        return;
    int read = each_record(files->ipv4, n, [table](const char *line, int k) {
        ipTable_t *r = &table[k];
        char text[kAddrToken];
        field(line, 1, text, kNameToken);
        copy_text(r->vmkName, sizeof(r->vmkName), text);
        field(line, 2, text, sizeof(text));
        copy_text(r->MapIPV4Address, sizeof(r->MapIPV4Address), text);
        field(line, 3, text, sizeof(text));
        copy_text(r->ipv4_netMask, sizeof(r->ipv4_netMask), text);
        field(line, 4, text, sizeof(text));
        copy_text(r->broadcast, sizeof(r->broadcast), text);
        field(line, 5, text, kNameToken);
        r->ipv4_dhcp = strcmp(text, "DHCP") == 0 ? 1 : 2;
        if (r->MapIPV4Address[0] != '\0') {
            dotted_quad(r->MapIPV4Address, &r->ipAddress);
            dotted_quad(r->ipv4_netMask, &r->netMask);
            const char *dot = strrchr(r->broadcast, '.');
            if (dot != nullptr)
                r->bcastAddr = static_cast<uint32_t>(strtoul(dot + 1, nullptr, 10)) & 1;
        }
    });
    if (read < 0)
        return;
    update_ipv6_addrs(n, table);
    update_vswitch_names(n, table);
    update_vmnic_names(n, table);
}

void update_ipv6_addrs(int n, ipTable_t *table)
{
    if (n < 1 || table == nullptr)
        return;
    each_record(files->ipv6, INT_MAX, [n, table](const char *line, int) {
        char vmk[kNameToken], addr[kAddrToken], prefix[kNameToken], type[kNameToken];
        if (!field(line, 1, vmk, sizeof(vmk)))
            return;
        field(line, 2, addr, sizeof(addr));
        field(line, 3, prefix, sizeof(prefix));
        field(line, 4, type, sizeof(type));
        for (int k = 0; k < n; ++k) {
            ipTable_t *r = &table[k];
            if (strcmp(r->vmkName, vmk) != 0 || strnlen(r->MapIPV6Address, kIpv6ListRoom) >= kIpv6ListRoom)
                continue;
            append_word(r->MapIPV6Address, sizeof(r->MapIPV6Address), addr);
            r->pipv6_refix_length = static_cast<uint32_t>(strtoul(prefix, nullptr, 0));
            r->ipv6_dhcp = strcmp(type, "DHCP") == 0 ? 1 : 2;
            return;
        }
    });
}

void update_vswitch_names(int n, ipTable_t *table)
{
    FILE *fp = open_data(files->ip);
    if (fp == nullptr)
        return;
    char line[kLineSize];
    // A header line, where there is one: some listings start with the first
    // interface's block.
    bool have = next_line(fp, line);
    if (have && strncmp(line, "vmk", 3) != 0)
        have = next_line(fp, line);
    for (; have; have = next_line(fp, line)) {
        if (strncmp(line, "vmk", 3) != 0)
            continue;
        if (!next_line(fp, line))
            break;
        char name[kNameToken];
        if (!after_label(line, "   Name: ", name, sizeof(name)) || n < 1 || table == nullptr)
            continue;
        ipTable_t *r = nullptr;
        for (int k = 0; k < n && r == nullptr; ++k) {
            if (strcmp(table[k].vmkName, name) == 0)
                r = &table[k];
        }
        if (r == nullptr)
            continue;
        char portset[kSwitchToken] = "";
        char vds[kSwitchToken] = "";
        if (skip_lines(fp, line, 3)) {
            after_label(line, "   Portset: ", portset, sizeof(portset));
            if (skip_lines(fp, line, 3))
                after_label(line, "   VDS Name: ", vds, sizeof(vds));
        }
        copy_text(r->vswitch, sizeof(r->vswitch), strcmp(vds, "N/A") == 0 ? portset : vds);
    }
    fclose(fp);
}

void update_vmnic_names(int n, ipTable_t *table)
{
    FILE *fp = open_data(files->vsw);
    if (fp == nullptr)
        return;
    int count = 0;
    read_standard_switches(fp, &count);
    fclose(fp);
    fp = open_data(files->dvsw);
    if (fp == nullptr)
        return;
    read_distributed_switches(fp, &count);
    fclose(fp);

    for (int k = 0; k < n && table != nullptr; ++k) {
        ipTable_t *r = &table[k];
        if (r->vswitch[0] == '\0')
            continue;
        for (int s = 0; s < count; ++s) {
            const vsw_tbl *sw = &vswTbl[s];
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

void update_ipv6AddressTable(int n, ipv6Table_t *table)
{
    if (n < 1 || table == nullptr)
        return;
    each_record(files->ipv6, n, [table](const char *line, int k) {
        ipv6Table_t *r = &table[k];
        char addr[kAddrToken], prefix[kNameToken], type[kNameToken], status[kNameToken];
        field(line, 2, addr, sizeof(addr));
        field(line, 3, prefix, sizeof(prefix));
        field(line, 4, type, sizeof(type));
        field(line, 5, status, sizeof(status));
        r->prefixLength = static_cast<uint32_t>(strtoul(prefix, nullptr, 10));
        r->type = strcmp(type, "STATIC") == 0 ? 2 : 3;
        r->anyCastFlag = 1;
        r->status = strcmp(status, "PREFERRED") == 0 ? 1 : 5;
        if (inet_pton(AF_INET6, addr, r->MapIPV6Address) == 1) {
            r->ipv6AddressLength = 16;
        } else {
            memset(r->MapIPV6Address, 0, sizeof(r->MapIPV6Address));
            r->ipv6AddressLength = 0;
        }
    });
}

void vmw_get_route_info(commonRouteTable_t **routes, int *count)
{
    *routes = nullptr;
    *count = 0;
    int lines = count_records(files->route);
    if (lines < 0) {
        snmp_log(LOG_ERR, "vmw_get_route_info(): Unable to open file %s\n", files->route);
        return;
    }
    commonRouteTable_t *array =
        lines > 0 ? static_cast<commonRouteTable_t *>(calloc(static_cast<size_t>(lines), sizeof(*array))) : nullptr;
    if (array == nullptr)
        return;
    each_record(files->route, lines, [array](const char *line, int k) {
        commonRouteTable_t *r = &array[k];
        char text[kAddrToken];
        field(line, 1, text, sizeof(text));
        copy_text(r->routeDest, sizeof(r->routeDest), strcmp(text, "default") == 0 ? "0.0.0.0" : text);
        field(line, 2, text, sizeof(text));
        copy_text(r->routeMask, sizeof(r->routeMask), text);
        // esxcfg-route writes a local route's gateway as the two words
        // "Local Subnet", which moves the interface one field on.
        char gw[kAddrToken], word[kAddrToken];
        bool local = field(line, 3, gw, sizeof(gw)) && strcmp(gw, "Local") == 0 &&
                     field(line, 4, word, sizeof(word)) && strcmp(word, "Subnet") == 0;
        field(line, local ? 5 : 4, text, sizeof(text));
        copy_text(r->vmkname, sizeof(r->vmkname), text);
    });
    *routes = array;
    *count = lines;
}

int vmw_get_ip(const char *name, dynamic_interface_info_t *info, int n, const ipTable_t *table)
{
    if (n < 1 || table == nullptr)
        return 0;
    copy_text(info->pipv6_shorthand_addr, sizeof(info->pipv6_shorthand_addr), "N/A");
    bool first = true;
    for (int k = 0; k < n; ++k) {
        const ipTable_t *r = &table[k];
        bool listed = false;
        for (uint32_t u = 0; u < r->ifcount && u < NIC_MAX_UPLINKS && !listed; ++u)
            listed = strcmp(r->ifName[u], name) == 0;
        if (!listed)
            continue;
        if (first) {
            first = false;
            copy_text(info->pip_addr, sizeof(info->pip_addr), r->MapIPV4Address);
            copy_text(info->pnetmask, sizeof(info->pnetmask), r->ipv4_netMask);
            copy_text(info->pbroadcast, sizeof(info->pbroadcast), r->broadcast);
            info->ipv4_dhcp = static_cast<int32_t>(r->ipv4_dhcp);
            copy_text(info->pipv6_addr, sizeof(info->pipv6_addr), r->MapIPV6Address);
            copy_text(info->pipv6_shorthand_addr, sizeof(info->pipv6_shorthand_addr), r->MapIPV6Address);
            info->pipv6_refix_length = r->pipv6_refix_length;
            info->ipv6_dhcp = static_cast<int32_t>(r->ipv6_dhcp);
#ifdef TLX_HELPER
            // The direct agent shows the first entry's IPv6 address alone.
            break;
#endif
        } else if (strnlen(info->pipv6_addr, kIpv6ListRoom) < kIpv6ListRoom) {
            size_t len = strlen(info->pipv6_addr);
            snprintf(info->pipv6_addr + len, sizeof(info->pipv6_addr) - len, " %s", r->MapIPV6Address);
            len = strlen(info->pipv6_shorthand_addr);
            snprintf(info->pipv6_shorthand_addr + len, sizeof(info->pipv6_shorthand_addr) - len, " %s",
                     r->MapIPV6Address);
        }
    }
    return 0;
}

int get_mtu(const char *name)
{
    FILE *fp = open_data(files->niclist);
    if (fp == nullptr) {
        snmp_log(LOG_ERR, "get_mtu(): Unable to open %s\n", files->niclist);
        return 0;
    }
    const int mtu_field = isVMwareESXi_5 == 4 ? 9 : 8;
    char line[kLineSize];
    int mtu = 0;
    while (next_line(fp, line)) {
        if (strstr(line, "vmnic") == nullptr)
            continue;
        char first[kUplinkToken], text[kNameToken];
        field(line, 1, first, sizeof(first));
        if (strcmp(first, name) != 0)
            continue;
        mtu = field(line, mtu_field, text, sizeof(text)) ? atoi(text) : 0;
        break;
    }
    fclose(fp);
    return mtu;
}
