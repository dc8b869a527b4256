// Where a request or trap goes: the address, the communities, the version,
// the time-out (hundredths of a second) and the retries.
#pragma once

#include "bixd/snmp/address.h"
#include "bixd/snmp/octet.h"
#include "bixd/snmp/snmpmsg.h"

namespace palvex {

class SnmpTarget {
public:
    SnmpTarget() : validity(0), timeout(default_timeout), retries(default_retries) {}
    virtual ~SnmpTarget() {}
    // A new copy, deleted by the caller through this base.
    virtual SnmpTarget *clone() const = 0;
    // 1 with all six filled from a valid target, else 0.
    virtual int resolve_to_C(OctetStr &read, OctetStr &write, GenAddress &address,
                             unsigned long &t, int &r, snmp_version &v) const = 0;
    virtual int get_address(GenAddress &address) const = 0;
    virtual int set_address(Address &address) = 0;
    virtual snmp_version get_version() const = 0;

    int valid() const { return validity; }
    unsigned long get_timeout() const { return timeout; }
    void set_timeout(unsigned long t) { timeout = t; }
    int get_retry() const { return retries; }
    void set_retry(int r) { retries = r; }

    // For targets made afterwards.
    static void set_default_timeout(unsigned long t) { default_timeout = t; }
    static void set_default_retries(int r) { default_retries = r; }

protected:
    int validity;
    unsigned long timeout;
    int retries;

    static unsigned long default_timeout;
    static int default_retries;
};

class CTarget : public SnmpTarget {
public:
    CTarget();
    CTarget(const Address &address);
    CTarget(const Address &address, const char *read, const char *write);
    CTarget(const Address &address, const OctetStr &read, const OctetStr &write);
    CTarget(const CTarget &other);
    CTarget &operator=(const CTarget &other);
    ~CTarget() override {}

    SnmpTarget *clone() const override { return new CTarget(*this); }
    int resolve_to_C(OctetStr &read, OctetStr &write, GenAddress &address, unsigned long &t,
                     int &r, snmp_version &v) const override;
    int get_address(GenAddress &address) const override;
    // 1 and valid when the address is, else 0.
    int set_address(Address &address) override;
    snmp_version get_version() const override { return version; }
    void set_version(snmp_version v) { version = v; }

    const char *get_readcommunity();
    const char *get_writecommunity();
    void get_readcommunity(OctetStr &out) const { out = read_community; }
    void get_writecommunity(OctetStr &out) const { out = write_community; }
    void set_readcommunity(const char *text) { read_community = text; }
    void set_readcommunity(const OctetStr &text) { read_community = text; }
    void set_writecommunity(const char *text) { write_community = text; }
    void set_writecommunity(const OctetStr &text) { write_community = text; }

    // Equal communities, addresses, time-outs and retries (not the version).
    bool operator==(const CTarget &other) const;

    // The community of targets made without one; a build setting by default.
    static void set_default_community(const char *text);
    static const char *get_default_community();

private:
    OctetStr read_community;
    OctetStr write_community;
    GenAddress my_address;
    snmp_version version;
};

}  // namespace palvex
