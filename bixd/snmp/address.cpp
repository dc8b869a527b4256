/*
 * Turns network addresses between text, raw bytes and SNMP values: IP, IP with port, IPX, IPX with
 * socket, MAC, and a holder for one of these. The bytes sit in the address_buffer of the common
 * base, with smival pointing at them, and valid_flag tells whether they count. Text constructors
 * run build, which calls the class's own parse_address and then format_output to refresh the
 * stored printable text. Assignments and conversions from the holder fill the bytes directly and
 * rebuild that text too. GenAddress owns a heap copy of a concrete address and mirrors its bytes,
 * so it can be read like the others.
 */
#include "bixd/snmp/address.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace palvex {

namespace {

// Texts this long or longer are refused by the short-form parsers, and by
// the forms with a port or socket.
constexpr size_t kShortTextMax = 30;
constexpr size_t kLongTextMax = 80;

// The longer forms extend the shorter ones: 4 IP bytes plus a 2-byte port give 6, and 4 network
// plus 6 node bytes give 10, or 12 with a 2-byte socket. A UDP address and a MAC address are both
// 6 bytes, so length alone cannot tell them apart.
constexpr SmiUINT32 kIpLen = 4, kUdpLen = 6, kIpxLen = 10, kIpxSockLen = 12, kMacLen = 6;

// Room for the resolver's records of one host.
constexpr size_t kResolverRoom = 8192;

// The cast matters because isxdigit is undefined for a negative char.
bool is_hex(char c)
{
    return isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Copies just two characters so that strtoul stops after the pair: "1f3c" gives 0x1f. Callers
// check the digits first.
unsigned char hex_pair(const char *p)
{
    return static_cast<unsigned char>(strtoul(std::string(p, 2).c_str(), nullptr, 16));
}

// Cuts a copy of text (shorter than kLongTextMax) at the first of the
// separators, trying them in turn, and reads the decimal number after it
// modulo 65536 (0 without a separator). False for a text too long.
bool split_number(const char *text, const char *seps, char (&copy)[kLongTextMax], unsigned short &number)
{
    if (!text || strlen(text) >= kLongTextMax)
        return false;
    snprintf(copy, sizeof(copy), "%s", text);
    number = 0;
    for (const char *sep = seps; *sep; sep++) {
        char *at = strchr(copy, *sep);
        if (at) {
            *at = '\0';
            number = static_cast<unsigned short>(strtol(at + 1, nullptr, 10));
            break;
        }
    }
    return true;
}

// Writes a byte in decimal; the end of what was written.
char *put_decimal(char *out, unsigned v)
{
    // From 100 up the tens digit is written even when it is zero: 105 leaves v at 5 and gives '1',
    // '0', '5'. Without this branch's second write it would read "15".
    if (v >= 100) {
        *out++ = static_cast<char>('0' + v / 100);
        v %= 100;
        *out++ = static_cast<char>('0' + v / 10);
    } else if (v >= 10) {
        *out++ = static_cast<char>('0' + v / 10);
    }
    *out++ = static_cast<char>('0' + v % 10);
    return out;
}

// The resolver's code of a failed lookup, kept apart from 0 (found) and -1
// (not looked up): an internal failure such as too small a room counts as
// unrecoverable.
int lookup_error(int err)
{
    return err > 0 ? err : NO_RECOVERY;
}

}  // namespace

// ---- Address

Address::Address() : valid_flag(0), address_buffer()
{
    smival.value.string.ptr = address_buffer;
    smival.value.string.len = 0;
}

// The pointer is aimed at this object's own buffer again, since one into the source's buffer would
// dangle once the source is gone.
Address::Address(const Address &other) : SnmpSyntax(other), valid_flag(other.valid_flag), address_buffer()
{
    memcpy(address_buffer, other.address_buffer, sizeof(address_buffer));
    smival.value.string.ptr = address_buffer;
}

// The cast selects the assignment that takes a SnmpSyntax; without it this operator would call
// itself without end.
Address &Address::operator=(const Address &other)
{
    // The generic assignment only reads the source.
    if (this != &other)
        *this = static_cast<SnmpSyntax &>(const_cast<Address &>(other));
    return *this;
}

// A position at or past the end of the buffer yields the first byte instead of reaching beyond it.
unsigned char &Address::operator[](int pos)
{
    return address_buffer[pos < static_cast<int>(sizeof(address_buffer)) ? pos : 0];
}

void Address::trim_white_space(char *text)
{
    char *p = text;
    while (*p && isspace(static_cast<unsigned char>(*p)))
        p++;
    memmove(text, p, strlen(p) + 1);
    for (p = text; *p; p++) {
        if (isspace(static_cast<unsigned char>(*p))) {
            *p = '\0';
            break;
        }
    }
}

// Called from the bodies of the derived constructors, where the virtual calls already reach that
// class's own parse_address and format_output. The text is formatted after a failed parse too,
// which leaves it empty.
void Address::build(const char *text)
{
    valid_flag = parse_address(text);
    format_output();
}

// Each default constructor calls this after its base's has run, so the most derived syntax and
// length win: a UdpAddress ends with 6 octets although IpAddress first set 4.
void Address::set_len(SmiUINT32 syntax, SmiUINT32 n)
{
    smival.syntax = syntax;
    smival.value.string.ptr = address_buffer;
    smival.value.string.len = n;
}

// Copies the whole buffer, not just the bytes of the calling class, so a port or socket behind the
// shorter address comes along. From an invalid source only the flag is taken and the old bytes
// stay.
void Address::copy_bytes(const Address &other)
{
    valid_flag = other.valid_flag;
    if (valid_flag)
        memcpy(address_buffer, other.address_buffer, sizeof(address_buffer));
}

// Takes the value only when its syntax is one of the two and its length is exactly n; otherwise it
// returns 0 and leaves the buffer alone. Callers store the result in valid_flag.
int Address::take_octets(SnmpSyntax &source, SmiUINT32 syntax1, SmiUINT32 syntax2, SmiUINT32 n)
{
    SmiUINT32 syn = source.get_syntax();
    if (!source.valid() || (syn != syntax1 && syn != syntax2) || source.smival.value.string.len != n ||
        !source.smival.value.string.ptr)
        return 0;
    memmove(address_buffer, source.smival.value.string.ptr, n);
    return 1;
}

// The second kind allows a related address to convert: an IpAddress takes the first 4 bytes of a
// held UDP address and so drops its port. With nothing valid held, or another kind, the result is
// invalid with zeroed bytes and empty text.
void Address::take_from(const GenAddress &gen, addr_type kind1, addr_type kind2, SmiUINT32 n)
{
    memset(address_buffer, 0, sizeof(address_buffer));
    valid_flag = 0;
    const Address *held = gen.address;
    addr_type kind = held && gen.valid() && held->valid() ? held->get_type() : type_invalid;
    if (kind == type_invalid || (kind != kind1 && kind != kind2)) {
        format_output();
        return;
    }
    memcpy(address_buffer, held->address_buffer, n);
    valid_flag = 1;
    format_output();
}

// Stores the high byte first, the network order: 8080 is 0x1F90 and becomes 1F, 90.
void Address::set_u16(int at, unsigned short value)
{
    address_buffer[at] = static_cast<unsigned char>(value >> 8);
    address_buffer[at + 1] = static_cast<unsigned char>(value & 0xFF);
}

// An invalid address reads as 0, so a caller that must tell this from a real zero has to check
// validity too.
unsigned short Address::get_u16(int at) const
{
    if (!valid_flag)
        return 0;
    return static_cast<unsigned short>(address_buffer[at] << 8 | address_buffer[at + 1]);
}

void Address::format_with_number(char *out, size_t size, const char *base, int at) const
{
    if (valid_flag)
        snprintf(out, size, "%.40s/%d", base, get_u16(at));
    else
        out[0] = '\0';
}

int address_compare(const Address &a, const char *text)
{
    return strcmp(static_cast<const char *>(a), text ? text : "");
}

// ---- IpAddress

IpAddress::IpAddress() : output_buffer(), iv_friendly_name(), iv_friendly_name_status(0)
{
    set_len(kSyntaxIpAddress, kIpLen);
}

IpAddress::IpAddress(const char *text) : IpAddress()
{
    build(text);
}

// The default constructor runs first to point smival at this object's bytes and set the length;
// the assignment then needs to copy only the contents.
IpAddress::IpAddress(const IpAddress &other) : IpAddress()
{
    *this = other;
}

IpAddress::IpAddress(const GenAddress &gen) : IpAddress()
{
    take_from(gen, type_ip, type_udp, kIpLen);
}

// The host name is copied with the address to spare the copy a lookup of its own.
IpAddress &IpAddress::operator=(const IpAddress &other)
{
    if (this == &other)
        return *this;
    copy_bytes(other);
    clear_friendly_name();
    if (valid_flag) {
        memcpy(iv_friendly_name, other.iv_friendly_name, sizeof(iv_friendly_name));
        iv_friendly_name_status = other.iv_friendly_name_status;
    }
    format_output();
    return *this;
}

// The name is cleared first because it belonged to the old bytes. A refused value leaves the
// address invalid with empty text.
SnmpSyntax &IpAddress::operator=(SnmpSyntax &other)
{
    if (this == &other)
        return *this;
    clear_friendly_name();
    valid_flag = take_octets(other, kSyntaxOctets, kSyntaxIpAddress, kIpLen);
    format_output();
    return *this;
}

void IpAddress::clear_friendly_name()
{
    iv_friendly_name[0] = '\0';
    iv_friendly_name_status = 0;
}

// Accepts four decimal fields only and collects them in a local array, so a refused text leaves
// address_buffer as it was.
int IpAddress::parse_dotted_ipstring(const char *text)
{
    if (!text || strlen(text) >= kShortTextMax)
        return 0;
    char copy[kShortTextMax];
    snprintf(copy, sizeof(copy), "%s", text);
    trim_white_space(copy);
    size_t n = strlen(copy);
    if (n > 15 || std::count(copy, copy + n, '.') != 3)
        return 0;
    unsigned char bytes[kIpLen];
    int fields = 0;
    char *save = nullptr;
    for (char *field = strtok_r(copy, ".", &save); field; field = strtok_r(nullptr, ".", &save)) {
        size_t w = strlen(field);
        if (fields == 4 || w > 3 || strspn(field, "0123456789") != w)
            return 0;
        long value = strtol(field, nullptr, 10);
        // A zero must be written as the single digit: "00" is refused, while "010" is read in base
        // 10 and gives 10. 256 is out of range.
        if (!(strcmp(field, "0") == 0 || (value >= 1 && value <= 255)))
            return 0;
        bytes[fields++] = static_cast<unsigned char>(value);
    }
    if (fields != 4)
        return 0;
    memcpy(address_buffer, bytes, sizeof(bytes));
    return 1;
}

// The dotted form is tried first, so a numeric address needs no resolver; other text goes through
// a host lookup, which may block.
int IpAddress::parse_address(const char *text)
{
    clear_friendly_name();
    if (!text)
        return 0;
    if (parse_dotted_ipstring(text))
        return 1;
    std::string name(text);
    trim_white_space(&name[0]);
    // Trimming only moves the terminator, so the string's own size has to be brought into line
    // before it is checked.
    name.resize(strlen(name.c_str()));
    // A name the friendly-name field cannot hold whole is refused.
    if (name.empty() || name.size() >= sizeof(iv_friendly_name))
        return 0;
    struct hostent entry, *found = nullptr;
    char room[kResolverRoom];
    int err = 0;
    // Only an IPv4 answer of 4 bytes with at least one address is accepted, and the first address
    // is used.
    if (gethostbyname_r(name.c_str(), &entry, room, sizeof(room), &found, &err) != 0 || !found ||
        found->h_addrtype != AF_INET || found->h_length != static_cast<int>(kIpLen) ||
        !found->h_addr_list[0]) {
        iv_friendly_name_status = lookup_error(err);
        return 0;
    }
    memcpy(address_buffer, found->h_addr_list[0], kIpLen);
    // Keeping the name that was looked up lets friendly_name return it without a reverse lookup.
    snprintf(iv_friendly_name, sizeof(iv_friendly_name), "%s", name.c_str());
    return 1;
}

void IpAddress::format_output()
{
    // Dotted decimal, written directly: every copy of an address rebuilds it.
    char *out = output_buffer;
    // Testing valid_flag in the loop condition makes an invalid address print as an empty text.
    for (SmiUINT32 i = 0; valid_flag && i < kIpLen; i++) {
        if (i > 0)
            *out++ = '.';
        out = put_decimal(out, address_buffer[i]);
    }
    *out = '\0';
}

// The reverse lookup waits until a name is first asked for, and its result is kept. A failed
// lookup leaves the name empty, so the next call tries again.
const char *IpAddress::friendly_name(int &status)
{
    if (!iv_friendly_name[0] && valid_flag)
        addr_to_friendly();
    status = iv_friendly_name_status;
    return iv_friendly_name;
}

// Returns 0 when a name was found, the positive resolver code when the lookup failed, and -1 when
// none was made because the address is invalid or the broadcast address.
int IpAddress::addr_to_friendly()
{
    static const unsigned char kBroadcast[kIpLen] = {255, 255, 255, 255};
    if (!valid_flag || memcmp(address_buffer, kBroadcast, kIpLen) == 0)
        return -1;
    struct hostent entry, *found = nullptr;
    char room[kResolverRoom];
    int err = 0;
    if (gethostbyaddr_r(address_buffer, kIpLen, AF_INET, &entry, room, sizeof(room), &found, &err) != 0 ||
        !found || !found->h_name) {
        iv_friendly_name_status = lookup_error(err);
        return iv_friendly_name_status;
    }
    // A name the field cannot hold whole is not kept.
    if (strlen(found->h_name) >= sizeof(iv_friendly_name)) {
        iv_friendly_name_status = NO_RECOVERY;
        return iv_friendly_name_status;
    }
    // The found name points into room, which ends with this call, so it must be copied out.
    snprintf(iv_friendly_name, sizeof(iv_friendly_name), "%s", found->h_name);
    iv_friendly_name_status = 0;
    return 0;
}

void IpAddress::mask(const IpAddress &other)
{
    if (!valid_flag || !other.valid_flag)
        return;
    for (SmiUINT32 i = 0; i < kIpLen; i++)
        address_buffer[i] &= other.address_buffer[i];
    // The old host name no longer describes the address.
    clear_friendly_name();
    format_output();
}

// ---- UdpAddress

UdpAddress::UdpAddress() : output_buffer()
{
    set_len(kSyntaxOctets, kUdpLen);
}

UdpAddress::UdpAddress(const char *text) : UdpAddress()
{
    build(text);
}

UdpAddress::UdpAddress(const UdpAddress &other) : UdpAddress()
{
    *this = other;
}

// The port is zeroed after the assignment because that copies the whole buffer, including the two
// bytes behind the IP address.
UdpAddress::UdpAddress(const IpAddress &ip) : UdpAddress()
{
    IpAddress::operator=(ip);
    set_u16(kIpLen, 0);
    format_output();
}

UdpAddress::UdpAddress(const GenAddress &gen) : UdpAddress()
{
    take_from(gen, type_udp, type_ip, kUdpLen);
}

// The port needs no step of its own: the IpAddress assignment copies the whole buffer.
UdpAddress &UdpAddress::operator=(const UdpAddress &other)
{
    IpAddress::operator=(other);
    format_output();
    return *this;
}

// A value of IP syntax is converted through its printed text, which has no separator and so gets
// port 0. Anything else must be exactly 6 octets: the address, then the port with its high byte
// first.
SnmpSyntax &UdpAddress::operator=(SnmpSyntax &other)
{
    if (this == &other)
        return *this;
    clear_friendly_name();
    valid_flag = 0;
    if (other.valid() && other.get_syntax() == kSyntaxIpAddress)
        valid_flag = parse_address(other.get_printable());
    else
        valid_flag = take_octets(other, kSyntaxOctets, kSyntaxOctets, kUdpLen);
    format_output();
    return *this;
}

int UdpAddress::parse_address(const char *text)
{
    char copy[kLongTextMax];
    unsigned short port;
    if (!split_number(text, ":/", copy, port) || !IpAddress::parse_address(copy))
        return 0;
    set_u16(kIpLen, port);
    return 1;
}

// The IP text must be rebuilt first, as it is the base of this one. The two classes keep separate
// buffers, and the port is printed after a slash even if it was parsed after a colon.
void UdpAddress::format_output()
{
    IpAddress::format_output();
    format_with_number(output_buffer, sizeof(output_buffer), IpAddress::output_buffer, kIpLen);
}

// Setting a port does not make an invalid address valid: get_port still returns 0 and the text
// stays empty.
void UdpAddress::set_port(unsigned short port)
{
    set_u16(kIpLen, port);
    format_output();
}

unsigned short UdpAddress::get_port() const
{
    return get_u16(kIpLen);
}

// ---- IpxAddress

IpxAddress::IpxAddress() : separator('\0'), output_buffer()
{
    set_len(kSyntaxOctets, kIpxLen);
}

IpxAddress::IpxAddress(const char *text) : IpxAddress()
{
    build(text);
}

IpxAddress::IpxAddress(const IpxAddress &other) : IpxAddress()
{
    *this = other;
}

IpxAddress::IpxAddress(const GenAddress &gen) : IpxAddress()
{
    take_from(gen, type_ipx, type_ipxsock, kIpxLen);
}

IpxAddress &IpxAddress::operator=(const IpxAddress &other)
{
    if (this == &other)
        return *this;
    copy_bytes(other);
    separator = other.separator;
    format_output();
    return *this;
}

SnmpSyntax &IpxAddress::operator=(SnmpSyntax &other)
{
    if (this == &other)
        return *this;
    valid_flag = take_octets(other, kSyntaxOctets, kSyntaxOctets, kIpxLen);
    format_output();
    return *this;
}

// Reads eight hex digits of network, a separator and twelve of node. The bytes are written only
// after every check has passed, so a refused text leaves them unchanged.
int IpxAddress::parse_address(const char *text)
{
    if (!text || strlen(text) >= kShortTextMax)
        return 0;
    char copy[kShortTextMax];
    snprintf(copy, sizeof(copy), "%s", text);
    trim_white_space(copy);
    size_t n = strlen(copy);
    // 8 + 1 + 12 characters make 21; the form with a dash inside the node has 22.
    if (n != 21 && n != 22)
        return 0;
    for (size_t i = 0; i < n; i++)
        copy[i] = static_cast<char>(tolower(static_cast<unsigned char>(copy[i])));
    // The node may be written as two halves of six digits joined by "-".
    if (copy[15] == '-')
        memmove(copy + 15, copy + 16, n - 15);
    // Index 15 is just behind the first six node digits (8 + 1 + 6). Once that dash is removed
    // both forms look alike, and the node length check below refuses a 22-character text without
    // it.
    char sep = copy[8];
    if (sep != ':' && sep != '-' && sep != '.')
        return 0;
    // Finds the first separator, so one inside the eight network digits also fails the position
    // check.
    char *split = strchr(copy, sep);
    const char *node = split + 1;
    if (split - copy != 8 || strlen(node) != 12)
        return 0;
    for (const char *p = copy; p < split; p++)
        if (!is_hex(*p))
            return 0;
    for (const char *p = node; *p; p++)
        if (!is_hex(*p))
            return 0;
    for (int i = 0; i < 4; i++)
        address_buffer[i] = hex_pair(copy + 2 * i);
    for (int i = 0; i < 6; i++)
        address_buffer[4 + i] = hex_pair(node + 2 * i);
    separator = sep;
    return 1;
}

// Prints a dash between network and node whichever separator was parsed, in a form parse_address
// accepts again.
void IpxAddress::format_output()
{
    const unsigned char *b = address_buffer;
    if (valid_flag)
        snprintf(output_buffer, sizeof(output_buffer), "%02x%02x%02x%02x%c%02x%02x%02x%02x%02x%02x", b[0],
                 b[1], b[2], b[3], '-', b[4], b[5], b[6], b[7], b[8], b[9]);
    else
        output_buffer[0] = '\0';
}

// The node part, bytes 4 to 9, is passed on as text so that the MAC address is built by its own
// parser. The buffer holds 17 characters and the terminator. An invalid address returns 0 and
// leaves mac untouched.
int IpxAddress::get_hostid(MacAddress &mac)
{
    if (!valid_flag)
        return 0;
    const unsigned char *b = address_buffer + 4;
    char text[18];
    snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
    mac = MacAddress(text);
    return mac.valid();
}

// ---- IpxSockAddress

IpxSockAddress::IpxSockAddress() : output_buffer()
{
    set_len(kSyntaxOctets, kIpxSockLen);
}

IpxSockAddress::IpxSockAddress(const char *text) : IpxSockAddress()
{
    build(text);
}

IpxSockAddress::IpxSockAddress(const IpxSockAddress &other) : IpxSockAddress()
{
    *this = other;
}

// As the assignment copies the whole buffer, the socket bytes are cleared afterwards.
IpxSockAddress::IpxSockAddress(const IpxAddress &ipx) : IpxSockAddress()
{
    IpxAddress::operator=(ipx);
    set_u16(kIpxLen, 0);
    format_output();
}

IpxSockAddress::IpxSockAddress(const GenAddress &gen) : IpxSockAddress()
{
    take_from(gen, type_ipxsock, type_ipx, kIpxSockLen);
}

IpxSockAddress &IpxSockAddress::operator=(const IpxSockAddress &other)
{
    IpxAddress::operator=(other);
    format_output();
    return *this;
}

// The printed text is tried first, so an IpxAddress, whose text has no slash, converts with socket
// 0. Only when that text is no address are the octets taken as they are, and then there must be
// exactly 12.
SnmpSyntax &IpxSockAddress::operator=(SnmpSyntax &other)
{
    if (this == &other)
        return *this;
    valid_flag = 0;
    if (other.valid() && other.get_syntax() == kSyntaxOctets) {
        valid_flag = parse_address(other.get_printable());
        if (!valid_flag)
            valid_flag = take_octets(other, kSyntaxOctets, kSyntaxOctets, kIpxSockLen);
    }
    format_output();
    return *this;
}

// The part after the slash is a decimal socket number; without a slash it is 0. The part before it
// must be a whole IPX address.
int IpxSockAddress::parse_address(const char *text)
{
    char copy[kLongTextMax];
    unsigned short socket;
    if (!split_number(text, "/", copy, socket) || !IpxAddress::parse_address(copy))
        return 0;
    set_u16(kIpxLen, socket);
    return 1;
}

void IpxSockAddress::format_output()
{
    IpxAddress::format_output();
    format_with_number(output_buffer, sizeof(output_buffer), IpxAddress::output_buffer, kIpxLen);
}

void IpxSockAddress::set_socket(unsigned short socket)
{
    set_u16(kIpxLen, socket);
}

unsigned short IpxSockAddress::get_socket() const
{
    return get_u16(kIpxLen);
}

// ---- MacAddress

MacAddress::MacAddress() : output_buffer()
{
    set_len(kSyntaxOctets, kMacLen);
}

MacAddress::MacAddress(const char *text) : MacAddress()
{
    build(text);
}

MacAddress::MacAddress(const MacAddress &other) : MacAddress()
{
    *this = other;
}

MacAddress::MacAddress(const GenAddress &gen) : MacAddress()
{
    take_from(gen, type_mac, type_mac, kMacLen);
}

MacAddress &MacAddress::operator=(const MacAddress &other)
{
    if (this == &other)
        return *this;
    copy_bytes(other);
    format_output();
    return *this;
}

SnmpSyntax &MacAddress::operator=(SnmpSyntax &other)
{
    if (this == &other)
        return *this;
    valid_flag = take_octets(other, kSyntaxOctets, kSyntaxOctets, kMacLen);
    format_output();
    return *this;
}

// Six pairs and five colons make 17 characters. As with the other hex forms, nothing is written
// until the whole text has been checked.
int MacAddress::parse_address(const char *text)
{
    if (!text || strlen(text) >= kShortTextMax)
        return 0;
    char copy[kShortTextMax];
    snprintf(copy, sizeof(copy), "%s", text);
    trim_white_space(copy);
    if (strlen(copy) != 17)
        return 0;
    for (int i = 0; i < 17; i++) {
        // Indexes 2, 5, 8, 11 and 14 must hold colons and the rest hex digits, so pair i starts at
        // 3 * i.
        bool colon = i % 3 == 2;
        if (colon ? copy[i] != ':' : !is_hex(copy[i]))
            return 0;
    }
    for (int i = 0; i < 6; i++)
        address_buffer[i] = hex_pair(copy + 3 * i);
    return 1;
}

void MacAddress::format_output()
{
    const unsigned char *b = address_buffer;
    if (valid_flag)
        snprintf(output_buffer, sizeof(output_buffer), "%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2],
                 b[3], b[4], b[5]);
    else
        output_buffer[0] = '\0';
}

// Weighs the three 16-bit halves differently: 00:00:00:00:01:02 gives 7 * 258 = 1806. The largest
// result, 39 * 65535 = 2555865, fits an int, and none is negative; a table has to reduce it to its
// own size.
int MacAddress::hashFunction() const
{
    const unsigned char *b = address_buffer;
    return 19 * (b[0] * 256 + b[1]) + 13 * (b[2] * 256 + b[3]) + 7 * (b[4] * 256 + b[5]);
}

// ---- GenAddress

Address *GenAddress::copy_to_hold(const Address &addr)
{
    // Returns a new copy that the holder will own. Another GenAddress is unwrapped, so that
    // holders do not nest, and an empty one gives null.
    const GenAddress *gen = dynamic_cast<const GenAddress *>(&addr);
    if (!gen)
        return static_cast<Address *>(addr.clone());
    return gen->address ? static_cast<Address *>(gen->address->clone()) : nullptr;
}

GenAddress::GenAddress() : address(nullptr), output_buffer()
{
    set_len(kSyntaxNull, 0);
}

GenAddress::GenAddress(const char *text) : GenAddress()
{
    build(text);
}

// An invalid address is not copied; the holder stays empty.
GenAddress::GenAddress(const Address &addr) : GenAddress()
{
    if (addr.valid())
        hold(copy_to_hold(addr));
}

GenAddress::GenAddress(const GenAddress &other) : GenAddress()
{
    *this = other;
}

GenAddress::~GenAddress()
{
    delete address;
}

// The copy is made before hold deletes the old address.
GenAddress &GenAddress::operator=(const GenAddress &other)
{
    if (this != &other)
        hold(copy_to_hold(other));
    return *this;
}

// Takes ownership of addr, which must come from new or be null and must not be the address already
// held, as that one is deleted first. An invalid address is kept, but the holder then reports
// itself invalid with null syntax and no length.
void GenAddress::hold(Address *addr)
{
    delete address;
    address = addr;
    valid_flag = address && address->valid();
    memset(address_buffer, 0, sizeof(address_buffer));
    if (!valid_flag) {
        set_len(kSyntaxNull, 0);
        return;
    }
    // Mirroring the bytes and length lets code that reads smival directly, such as take_octets,
    // use the holder like the address inside it.
    SmiUINT32 n = address->smival.value.string.len;
    memcpy(address_buffer, address->smival.value.string.ptr, n);
    set_len(address->get_syntax(), n);
}

const char *GenAddress::get_printable()
{
    return address ? address->get_printable() : output_buffer;
}

SmiUINT32 GenAddress::get_syntax() const
{
    return address ? address->get_syntax() : kSyntaxNull;
}

GenAddress::operator const char *() const
{
    return address ? static_cast<const char *>(*address) : output_buffer;
}

// Gives the kind of the held address, not a kind for the holder itself; take_from relies on this
// kind to decide what may convert.
addr_type GenAddress::get_type() const
{
    return valid_flag && address ? address->get_type() : type_invalid;
}

SnmpSyntax &GenAddress::operator=(SnmpSyntax &other)
{
    if (this == &other)
        return *this;
    hold(nullptr);
    if (!other.valid())
        return *this;
    Address *made = nullptr;
    if (other.get_syntax() == kSyntaxOctets) {
        // The length picks the class. Six octets become a UDP address, never a MAC address, and an
        // unlisted length leaves the holder empty.
        switch (other.smival.value.string.len) {
            case kUdpLen:
                made = new UdpAddress;
                break;
            case kIpLen:
                made = new IpAddress;
                break;
            case kIpxLen:
                made = new IpxAddress;
                break;
            case kIpxSockLen:
                made = new IpxSockAddress;
                break;
            default:
                return *this;
        }
        *static_cast<SnmpSyntax *>(made) = other;
    } else if (other.get_syntax() == kSyntaxIpAddress) {
        // An actual address object is cloned, which keeps its own class and state; another value
        // of IP syntax is converted through a new IpAddress.
        Address *addr = dynamic_cast<Address *>(&other);
        if (addr)
            made = copy_to_hold(*addr);
        else
            *static_cast<SnmpSyntax *>(made = new IpAddress) = other;
    }
    // A failed conversion is held too, and hold marks the holder invalid.
    hold(made);
    return *this;
}

int GenAddress::parse_address(const char *text)
{
    hold(new IpxSockAddress(text));
    // The cast is sound because the line above has just made an object of that class; the UDP try
    // below relies on the same.
    if (valid_flag && static_cast<IpxSockAddress *>(address)->get_socket() != 0)
        return 1;
    hold(new IpxAddress(text));
    if (valid_flag)
        return 1;
    hold(new UdpAddress(text));
    if (valid_flag && static_cast<UdpAddress *>(address)->get_port() != 0)
        return 1;
    hold(new IpAddress(text));
    if (valid_flag)
        return 1;
    hold(new MacAddress(text));
    if (valid_flag)
        return 1;
    // Drops the last failed try, so an unreadable text leaves no address behind.
    hold(nullptr);
    return 0;
}

void GenAddress::format_output()
{
    // The text is the held address's own.
    output_buffer[0] = '\0';
}

}  // namespace palvex
