// One SNMP message in its encoded form: a Pdu with a community and a
// version turned into BER, and received bytes turned back into a Pdu.
#pragma once

#include "bixd/snmp/octet.h"
#include "bixd/snmp/pdu.h"
#include "bixd/snmp/smival.h"

// The host's vmk0 IPv4 address as dotted text, "" when unknown: the agent
// address of every SNMPv1 trap. The trap relay fills it.
extern char host_ipaddr[32];

namespace palvex {

struct snmp_value;

enum snmp_version { version1 = 0, version2c = 1 };

const int SNMP_MSG_MAX = 1500;

// SNMP error-status values the message reports.
const int SNMP_ERROR_WRONG_LENGTH = 8;
const int SNMP_ERROR_WRONG_ENCODING = 9;
// Library codes.
const int SNMP_CLASS_RESOURCE_UNAVAIL = -2;
const int SNMP_CLASS_INTERNAL_ERROR = -3;
const int SNMP_CLASS_INVALID_NOTIFYID = -15;

class SnmpMessage {
public:
    // The buffer is written before it is read.
    SnmpMessage() : bufflen(0), valid_flag(0) {}

    // 0, or the code of the failure: -15 for a v1 trap without a usable
    // identifier, -2/-3 from a value, 9 when the codec cannot build it.
    int load(const Pdu &pdu, const OctetStr &community, snmp_version version);
    // 0 after copying received bytes; 8 when they are over 1500.
    int load(const unsigned char *data, unsigned long length);
    // 0, -10 without a valid message, -3 when it does not parse.
    int unload(Pdu &pdu, OctetStr &community, snmp_version &version);

    const unsigned char *data() const { return databuff; }
    unsigned long len() const { return bufflen; }
    int valid() const { return valid_flag; }

private:
    // The value of one received binding, or null for none.
    static SnmpSyntax *value_of(const snmp_value &v);

    unsigned char databuff[SNMP_MSG_MAX];
    uint32_t bufflen;
    int valid_flag;
};

// Fills a value record from a binding (arrays new, the caller's): 0, -2 on
// allocation failure, -3 for a syntax the codec does not carry.
int convertVbToSmival(const Vb &vb, SmiVALUE *value);
// Frees a record's array and makes it Null.
void freeSmivalDescriptor(SmiVALUE *value);

}  // namespace palvex
