// An SNMP agent inside the test process: the library's request handling
// and registrations as the daemon has them, queried through the library's
// in-process callback transport, with the log lines and notifications it
// produced kept for the test.
#ifndef TLX_TESTS_TLXD_MIB_AGENT_H
#define TLX_TESTS_TLXD_MIB_AGENT_H

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>

#include <string>
#include <vector>

namespace tlxtest {

// Starts the agent library once per process (no port, no configuration,
// no persistent state).
void agent_start();

// One varbind of an answer: its OID in dotted form and its value as the
// library prints it ("INTEGER: 35", "STRING: \"x\"", "Hex-STRING: 01 02 ",
// "No Such Object available on this agent at this OID", ...).
struct Answer {
    std::string oid;
    std::string value;
    std::string octets;  // the bytes of an OCTET STRING
};

// A GET (SNMP_MSG_GET) or GETNEXT (SNMP_MSG_GETNEXT) of one OID given in
// dotted form; the error status of a failed request is in `value` as
// "error N".
Answer query(int command, const std::string &dotted);

// Sends a request without waiting for it: the library reads the answer
// when it next processes input (answers come from take_answers()).
void send_async(int command, const std::string &dotted);
std::vector<Answer> take_answers();

// Every varbind of a walk below the dotted prefix.
std::vector<Answer> walk(const std::string &prefix);

// The library's log lines since the last call, joined.
std::string take_log();

// The varbinds (as "OID = value") of every notification sent since the
// last call, one vector per notification.
std::vector<std::vector<std::string>> take_notifications();

// "1.3.6.1.4.1.<enterprise>" followed by the tail.
std::string tolvex(const std::string &tail);

}  // namespace tlxtest

#endif
