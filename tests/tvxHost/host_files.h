// Fixture files at the collector's fixed names, written as the collector
// leaves them (root's, mode 0644) and removed again.
#ifndef TLX_TESTS_TVXHOST_HOST_FILES_H
#define TLX_TESTS_TVXHOST_HOST_FILES_H

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <string>
#include <vector>

#include "tests/common/text_stream.h"

namespace hostfiles {

void put(const char *path, const std::string &text, uid_t owner = 0);
bool exists(const char *path);
std::string sample(const char *name);
// Removes every data and done file the host module reads.
void clear();

// A fresh container and the rows in it, in index order.
netsnmp_container *container();
template <typename Row> std::vector<Row *> rows(netsnmp_container *c)
{
    std::vector<Row *> out;
    CONTAINER_FOR_EACH(c, [](void *row, void *v) { static_cast<std::vector<Row *> *>(v)->push_back(static_cast<Row *>(row)); }, &out);
    return out;
}
// Empties and frees a container whose rows were malloc'd.
void drop(netsnmp_container *c);

// A stream over a text of its own.
using Text = TextStream;

}  // namespace hostfiles

#endif
