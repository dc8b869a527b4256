// Network addresses as SMI values: IPv4, IPv4 with a UDP port, IPX, IPX with
// a socket and MAC, and a generic address that holds whichever kind its text
// parses as.
#pragma once

#include <cstddef>

#include "bixd/snmp/smival.h"

namespace palvex {

class SnmpMessage;

enum addr_type { type_ip = 0, type_ipx = 1, type_udp = 2, type_ipxsock = 3, type_mac = 4, type_invalid = 5 };

class GenAddress;

class Address : public SnmpSyntax {
public:
    Address();
    Address(const Address &other);
    using SnmpSyntax::operator=;
    // Between addresses of any kinds: the generic assignment of the target's kind.
    Address &operator=(const Address &other);

    int valid() const override { return valid_flag; }
    // The text form; "" while invalid.
    virtual operator const char *() const = 0;
    virtual addr_type get_type() const = 0;
    virtual int hashFunction() const { return 0; }

    // Positions of 40 or more give the first byte; the caller keeps pos at 0 or above.
    unsigned char &operator[](int pos);
    // Drops the leading blanks in place and cuts the text at the first blank after them.
    static void trim_white_space(char *text);

protected:
    // 1 when text is an address of this kind (its bytes then stored), else 0.
    virtual int parse_address(const char *text) = 0;
    // Rebuilds the text from the bytes and the validity.
    virtual void format_output() = 0;

    // The constructors from text: parse, then rebuild the text. Called from the
    // kind's own constructor, so that its own parser runs.
    void build(const char *text);
    // Points the value record at the bytes, n of them.
    void set_len(SmiUINT32 syntax, SmiUINT32 n);
    // Copies the validity and bytes of another address of the same kind.
    void copy_bytes(const Address &other);
    // Takes n bytes of a valid source whose syntax is one of the two given and
    // whose byte count is exactly n; returns whether it did.
    int take_octets(SnmpSyntax &source, SmiUINT32 syntax1, SmiUINT32 syntax2, SmiUINT32 n);
    // Takes the first n bytes of the address a GenAddress holds when its kind is
    // kind1 or kind2 (the rest of the bytes become 0), then rebuilds the text.
    void take_from(const GenAddress &gen, addr_type kind1, addr_type kind2, SmiUINT32 n);
    // The 16-bit port or socket at a byte position, high byte first; 0 while invalid.
    void set_u16(int at, unsigned short value);
    unsigned short get_u16(int at) const;
    // "base/number" with the 16-bit number at a byte position; "" while invalid.
    void format_with_number(char *out, size_t size, const char *base, int at) const;

    int valid_flag;
    unsigned char address_buffer[40];
};

// Text order (strcmp) whatever the kinds; a null text equals an invalid address.
int address_compare(const Address &a, const char *text);
inline int address_compare(const Address &a, const Address &b)
{
    return address_compare(a, static_cast<const char *>(b));
}

inline bool operator==(const Address &a, const Address &b)
{
    return address_compare(a, b) == 0;
}
inline bool operator!=(const Address &a, const Address &b)
{
    return address_compare(a, b) != 0;
}
inline bool operator<(const Address &a, const Address &b)
{
    return address_compare(a, b) < 0;
}
inline bool operator<=(const Address &a, const Address &b)
{
    return address_compare(a, b) <= 0;
}
inline bool operator>(const Address &a, const Address &b)
{
    return address_compare(a, b) > 0;
}
inline bool operator>=(const Address &a, const Address &b)
{
    return address_compare(a, b) >= 0;
}
inline bool operator==(const Address &a, const char *b)
{
    return address_compare(a, b) == 0;
}
inline bool operator!=(const Address &a, const char *b)
{
    return address_compare(a, b) != 0;
}
inline bool operator<(const Address &a, const char *b)
{
    return address_compare(a, b) < 0;
}
inline bool operator<=(const Address &a, const char *b)
{
    return address_compare(a, b) <= 0;
}
inline bool operator>(const Address &a, const char *b)
{
    return address_compare(a, b) > 0;
}
inline bool operator>=(const Address &a, const char *b)
{
    return address_compare(a, b) >= 0;
}

class IpAddress : public Address {
public:
    IpAddress();
    // Dotted IPv4 text or a host name, which is resolved.
    IpAddress(const char *text);
    IpAddress(const IpAddress &other);
    IpAddress(const GenAddress &gen);

    const char *get_printable() override { return output_buffer; }
    SmiUINT32 get_syntax() const override { return kSyntaxIpAddress; }
    SnmpSyntax *clone() const override { return new IpAddress(*this); }
    // Takes a valid OCTET STRING or IpAddress of exactly 4 bytes.
    SnmpSyntax &operator=(SnmpSyntax &other) override;
    operator const char *() const override { return output_buffer; }
    addr_type get_type() const override { return type_ip; }

    IpAddress &operator=(const IpAddress &other);

    // The host name, looked up first while it is empty; status gets the
    // resolver's code of the last failed lookup, else 0.
    const char *friendly_name(int &status);
    // 0 with the host name found; -1 for an invalid address or
    // 255.255.255.255; else the resolver's code (h_errno style).
    int addr_to_friendly();
    // ANDs each byte with the other's when both are valid.
    void mask(const IpAddress &other);

protected:
    // The message class makes the addresses it decodes from their bytes.
    friend class SnmpMessage;

    int parse_address(const char *text) override;
    void format_output() override;
    // The dotted form alone: four fields "0" or 1 to 255 of up to 3 digits.
    int parse_dotted_ipstring(const char *text);
    void clear_friendly_name();

    char output_buffer[80];
    char iv_friendly_name[80];
    int iv_friendly_name_status;
};

class UdpAddress : public IpAddress {
public:
    UdpAddress();
    // IPv4 text or host name, then ":" or "/" and the port.
    UdpAddress(const char *text);
    UdpAddress(const UdpAddress &other);
    UdpAddress(const IpAddress &ip);
    UdpAddress(const GenAddress &gen);

    const char *get_printable() override { return output_buffer; }
    SmiUINT32 get_syntax() const override { return kSyntaxOctets; }
    SnmpSyntax *clone() const override { return new UdpAddress(*this); }
    // Takes a valid OCTET STRING of 6 bytes, or an IpAddress with port 0.
    SnmpSyntax &operator=(SnmpSyntax &other) override;
    operator const char *() const override { return output_buffer; }
    addr_type get_type() const override { return type_udp; }

    UdpAddress &operator=(const UdpAddress &other);

    void set_port(unsigned short port);
    // 0 while invalid.
    unsigned short get_port() const;

protected:
    int parse_address(const char *text) override;
    void format_output() override;

    char output_buffer[80];
};

class MacAddress;

class IpxAddress : public Address {
public:
    IpxAddress();
    // Eight hex digits of network, a separator ":", "-" or ".", twelve of node.
    IpxAddress(const char *text);
    IpxAddress(const IpxAddress &other);
    IpxAddress(const GenAddress &gen);

    const char *get_printable() override { return output_buffer; }
    SmiUINT32 get_syntax() const override { return kSyntaxOctets; }
    SnmpSyntax *clone() const override { return new IpxAddress(*this); }
    // Takes a valid OCTET STRING of 10 bytes.
    SnmpSyntax &operator=(SnmpSyntax &other) override;
    operator const char *() const override { return output_buffer; }
    addr_type get_type() const override { return type_ipx; }

    IpxAddress &operator=(const IpxAddress &other);

    // The node as a MAC address; returns whether that one is valid.
    int get_hostid(MacAddress &mac);

protected:
    int parse_address(const char *text) override;
    void format_output() override;

    char separator;
    char output_buffer[80];
};

class IpxSockAddress : public IpxAddress {
public:
    IpxSockAddress();
    // An IPX address, then "/" and the socket.
    IpxSockAddress(const char *text);
    IpxSockAddress(const IpxSockAddress &other);
    IpxSockAddress(const IpxAddress &ipx);
    IpxSockAddress(const GenAddress &gen);

    const char *get_printable() override { return output_buffer; }
    SmiUINT32 get_syntax() const override { return kSyntaxOctets; }
    SnmpSyntax *clone() const override { return new IpxSockAddress(*this); }
    // Takes a valid OCTET STRING whose text is an IPX socket address, else one of 12 bytes.
    SnmpSyntax &operator=(SnmpSyntax &other) override;
    operator const char *() const override { return output_buffer; }
    addr_type get_type() const override { return type_ipxsock; }

    IpxSockAddress &operator=(const IpxSockAddress &other);

    // The text keeps the old socket until the next rebuild.
    void set_socket(unsigned short socket);
    // 0 while invalid.
    unsigned short get_socket() const;

protected:
    int parse_address(const char *text) override;
    void format_output() override;

    char output_buffer[80];
};

class MacAddress : public Address {
public:
    MacAddress();
    // Six pairs of hex digits joined by ":".
    MacAddress(const char *text);
    MacAddress(const MacAddress &other);
    MacAddress(const GenAddress &gen);

    const char *get_printable() override { return output_buffer; }
    SmiUINT32 get_syntax() const override { return kSyntaxOctets; }
    SnmpSyntax *clone() const override { return new MacAddress(*this); }
    // Takes a valid OCTET STRING of 6 bytes.
    SnmpSyntax &operator=(SnmpSyntax &other) override;
    operator const char *() const override { return output_buffer; }
    addr_type get_type() const override { return type_mac; }
    int hashFunction() const override;

    MacAddress &operator=(const MacAddress &other);

protected:
    int parse_address(const char *text) override;
    void format_output() override;

    char output_buffer[80];
};

class GenAddress : public Address {
public:
    GenAddress();
    // The first kind that takes the text: IPX socket (socket not 0), IPX,
    // UDP (port not 0), IPv4 or host name, MAC.
    GenAddress(const char *text);
    GenAddress(const Address &addr);
    GenAddress(const GenAddress &other);
    ~GenAddress() override;

    const char *get_printable() override;
    // The held address's syntax; NULL when there is none.
    SmiUINT32 get_syntax() const override;
    SnmpSyntax *clone() const override { return new GenAddress(*this); }
    // An OCTET STRING of 4, 6, 10 or 12 bytes becomes an IPv4, UDP, IPX or
    // IPX socket address; an IpAddress is copied.
    SnmpSyntax &operator=(SnmpSyntax &other) override;
    operator const char *() const override;
    addr_type get_type() const override;

    GenAddress &operator=(const GenAddress &other);

protected:
    // The other kinds' conversions read the held address.
    friend class Address;

    int parse_address(const char *text) override;
    void format_output() override;

    // Holds a (possibly null) new address, freeing the old, and mirrors it.
    void hold(Address *addr);
    // A copy of an address to hold; of a GenAddress, a copy of what it holds,
    // so that one generic address never holds another.
    static Address *copy_to_hold(const Address &addr);

    Address *address;
    char output_buffer[80];
};

}  // namespace palvex
