// Address text into the class library's addresses: each kind's parse, the
// generic address that takes the first kind that accepts a text, and the
// bytes of a received string taken as an address. A name is looked up in
// a resolver of two names, so that the run needs no network.
#include <arpa/inet.h>
#include <netdb.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "bixd/snmp/address.h"
#include "bixd/snmp/octet.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/snmp_values.h"

using namespace palvex;

namespace {

struct Known {
    const char *name;
    uint8_t address[4];
};
const Known kKnown[] = {{"localhost", {127, 0, 0, 1}}, {"trap-host", {10, 0, 0, 9}}};

int answer(const Known &k, struct hostent *ret, char *buf, size_t buflen, struct hostent **result)
{
    size_t name_len = strlen(k.name) + 1;
    size_t need = 4 + 3 * sizeof(char *) + name_len;
    if (buflen < need)
        return ERANGE;
    char **aliases = reinterpret_cast<char **>(buf);
    char **list = aliases + 1;
    char *addr = buf + 3 * sizeof(char *);
    char *name = addr + 4;
    aliases[0] = nullptr;
    memcpy(addr, k.address, 4);
    list[0] = addr;
    list[1] = nullptr;
    memcpy(name, k.name, name_len);
    ret->h_name = name;
    ret->h_aliases = aliases;
    ret->h_addrtype = AF_INET;
    ret->h_length = 4;
    ret->h_addr_list = list;
    *result = ret;
    return 0;
}

fuzz::Bytes bytes(const Address &a)
{
    return fuzz::bytes_of(a.smival.value.string.ptr, a.smival.value.string.len);
}

// A valid address's text reads back as the same address of its kind.
template <typename Kind>
bool check_kind(const char *text)
{
    Kind a(text);
    std::string shown = static_cast<const char *>(a);
    FUZZ_CHECK(shown == a.get_printable(), "two text forms");
    if (!a.valid()) {
        FUZZ_CHECK(shown.empty(), "an invalid address shows [%s]", shown.c_str());
        return false;
    }
    Kind again(shown.c_str());
    FUZZ_CHECK(again.valid() && bytes(again) == bytes(a), "[%s] shown as [%s] does not read back", text,
               shown.c_str());
    Kind copy(a);
    FUZZ_CHECK(copy.valid() && bytes(copy) == bytes(a) && copy == a, "copy");
    return true;
}

// Bytes received as an OCTET STRING, taken by one kind.
template <typename Kind>
void check_octets(OctetStr &octets, bool takes)
{
    Kind a;
    static_cast<SnmpSyntax &>(a) = octets;
    if (takes)
        FUZZ_CHECK(a.valid(), "%lu bytes refused", octets.len());
    if (a.valid()) {
        std::string shown = static_cast<const char *>(a);
        FUZZ_CHECK(!shown.empty(), "no text");
    }
}

}  // namespace

extern "C" {

int gethostbyname_r(const char *name, struct hostent *ret, char *buf, size_t buflen, struct hostent **result,
                    int *h_errnop)
{
    *result = nullptr;
    for (const Known &k : kKnown)
        if (strcmp(name, k.name) == 0)
            return answer(k, ret, buf, buflen, result);
    *h_errnop = HOST_NOT_FOUND;
    return 0;
}

int gethostbyaddr_r(const void *addr, socklen_t len, int type, struct hostent *ret, char *buf, size_t buflen,
                    struct hostent **result, int *h_errnop)
{
    *result = nullptr;
    for (const Known &k : kKnown)
        if (type == AF_INET && len == 4 && memcmp(addr, k.address, 4) == 0)
            return answer(k, ret, buf, buflen, result);
    *h_errnop = HOST_NOT_FOUND;
    return 0;
}

}  // extern "C"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Quiet quiet;
    if (size > 512)
        return 0;
    const uint8_t *nul = std::find(data, data + size, 0);
    std::string text(data, nul);

    // Each kind alone, then the generic address: the first of IPX with a
    // socket, IPX, UDP with a port, IPv4 and MAC that takes the text.
    const char *t = text.c_str();
    const bool ip = check_kind<IpAddress>(t), udp = check_kind<UdpAddress>(t), ipx = check_kind<IpxAddress>(t),
               sock = check_kind<IpxSockAddress>(t), mac = check_kind<MacAddress>(t);
    const addr_type first = sock && IpxSockAddress(t).get_socket() != 0 ? type_ipxsock
                            : ipx                                       ? type_ipx
                            : udp && UdpAddress(t).get_port() != 0      ? type_udp
                            : ip                                        ? type_ip
                            : mac                                       ? type_mac
                                                                        : type_invalid;
    GenAddress gen(t);
    FUZZ_CHECK(gen.get_type() == first && gen.valid() == (first != type_invalid), "generic of kind %d, not %d",
               gen.get_type(), first);
    if (gen.valid()) {
        GenAddress again(static_cast<const char *>(gen));
        FUZZ_CHECK(again.valid() && again.get_type() == gen.get_type() && bytes(again) == bytes(gen),
                   "[%s] shown as [%s]", t, static_cast<const char *>(gen));
    }
    IpAddress host(t);
    int status = 0;
    const char *name = host.friendly_name(status);
    FUZZ_CHECK(strlen(name) < 80, "friendly name");

    // The bytes after the text, as a received string.
    if (nul != data + size) {
        OctetStr octets(nul + 1, static_cast<unsigned long>(data + size - nul - 1));
        const unsigned long n = octets.len();
        check_octets<IpAddress>(octets, n == 4);
        check_octets<UdpAddress>(octets, n == 6);
        check_octets<IpxAddress>(octets, n == 10);
        check_octets<IpxSockAddress>(octets, n == 12);
        check_octets<MacAddress>(octets, n == 6);
        check_octets<GenAddress>(octets, n == 4 || n == 6 || n == 10 || n == 12);
    }
    return 0;
}
