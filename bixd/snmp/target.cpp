/*
 * Holds one destination's settings and hands them out together through resolve_to_C, which gives
 * nothing until an address has been accepted. Constructors chain: the plain one takes the shared
 * defaults, the address one then sets validity, and the longest two finally replace the
 * communities. Validity therefore depends on the address alone. The defaults are process-wide
 * statics with no locking here.
 */
#include "bixd/snmp/target.h"

#include <stdio.h>

#ifndef PALVEX_DEFAULT_COMMUNITY
#error "PALVEX_DEFAULT_COMMUNITY is a build setting"
#endif

namespace palvex {

// In hundredths of a second, so 100 is one second; a target reads it once, on construction.
unsigned long SnmpTarget::default_timeout = 100;
int SnmpTarget::default_retries = 1;

namespace {

char default_community[256] = PALVEX_DEFAULT_COMMUNITY;

}  // namespace

void CTarget::set_default_community(const char *text)
{
    // Text over 255 bytes is cut to fit the terminator, and null becomes an empty community.
    snprintf(default_community, sizeof(default_community), "%s", text ? text : "");
}

const char *CTarget::get_default_community() { return default_community; }

CTarget::CTarget()
    : read_community(default_community), write_community(default_community), my_address(),
      version(version1)
{
}

CTarget::CTarget(const Address &address) : CTarget()
{
    my_address = GenAddress(address);
    validity = my_address.valid() ? 1 : 0;
}

CTarget::CTarget(const Address &address, const char *read, const char *write) : CTarget(address)
{
    read_community = read;
    write_community = write;
}

CTarget::CTarget(const Address &address, const OctetStr &read, const OctetStr &write)
    : CTarget(address)
{
    read_community = read;
    write_community = write;
}

CTarget::CTarget(const CTarget &other) : SnmpTarget(other), version(version1) { *this = other; }

// The base's fields are assigned by hand, and the copy constructor and clone rely on this too, so
// a new field must be added here.
CTarget &CTarget::operator=(const CTarget &other)
{
    if (this == &other)
        return *this;
    read_community = other.read_community;
    write_community = other.write_community;
    my_address = other.my_address;
    timeout = other.timeout;
    retries = other.retries;
    version = other.version;
    validity = other.validity;
    return *this;
}

int CTarget::resolve_to_C(OctetStr &read, OctetStr &write, GenAddress &address, unsigned long &t,
                          int &r, snmp_version &v) const
{
    // On 0 the caller's six outputs are left untouched.
    if (!validity)
        return 0;
    read = read_community;
    write = write_community;
    address = my_address;
    t = timeout;
    r = retries;
    v = version;
    return 1;
}

int CTarget::get_address(GenAddress &address) const
{
    // Unlike resolve_to_C, this returns 1 even for an invalid target.
    address = my_address;
    return 1;
}

int CTarget::set_address(Address &address)
{
    // A refused address still replaces the earlier one, leaving the target invalid.
    my_address = GenAddress(address);
    validity = my_address.valid() ? 1 : 0;
    return validity;
}

const char *CTarget::get_readcommunity() { return read_community.get_printable(); }

const char *CTarget::get_writecommunity() { return write_community.get_printable(); }

bool CTarget::operator==(const CTarget &other) const
{
    return read_community == other.read_community && write_community == other.write_community &&
           my_address == other.my_address && timeout == other.timeout && retries == other.retries;
}

}  // namespace palvex
