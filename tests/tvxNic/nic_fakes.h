// Fakes at the platform edge of the network model: the NIC management
// library, the legacy driver requests, and a recorder of the link traps.
#ifndef TLX_TESTS_TVXNIC_NIC_FAKES_H
#define TLX_TESTS_TVXNIC_NIC_FAKES_H

#include <stdint.h>
#include <time.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/nicMgmtApi.h"
#include "tvxNic/data_access/nic_types.h"

namespace fake {

// One native adapter as the library answers for it.
struct Native {
    int props_rc = 0;
    int stats_rc = 0;
    int driver_rc = 0;
    std::string link = "Up";
    std::string duplex = "Full";
    std::string mac = "00:1b:21:aa:bb:cc";
    int64_t speed = 1000;
    uint32_t ports = 1;  // elements of the supported-ports list
    NicMgmtStats stats{};
    NicMgmtDriverInfo driver{};
};
extern std::map<std::string, Native> natives;
extern int properties_calls;

// One legacy adapter as its driver answers ethtool requests.
struct Legacy {
    bool opens = true;
    bool char_device = true;
    int drvinfo_errno = 0;
    int gset_errno = 0;
    int permaddr_errno = 0;
    int glink_errno = 0;
    std::string driver = "ixgbe";
    std::string version = "3.7.13";
    std::string firmware = "0x800003df";
    std::string bus = "0000:02:00.0";
    uint32_t link = 1;
    uint16_t speed = 10000;
    uint8_t duplex = 1;
    uint8_t autoneg = 0;
    uint8_t perm[6] = {0x90, 0xe2, 0xba, 0x8a, 0x4c, 0x10};
    uint8_t hw[6] = {0x90, 0xe2, 0xba, 0x8a, 0x4c, 0x10};
    std::vector<std::pair<std::string, uint64_t>> stats;
    bool strings_fail = false;
};
extern std::map<std::string, Legacy> legacies;
// Paths opened and descriptors closed, to prove nothing leaks.
extern std::vector<std::string> opened;
extern int open_fds;

// Installs the legacy driver fake (nic_use_io) and clears every table.
void reset();
// reset(), and a fresh model on a host of release 6.x with cleared status
// arrays and the refresh window on clock.
void reset_model(time_t (*clock)(void));

// Link traps the refresh sent: (specific, index), with the adapter's
// condition at that moment.
struct Trap {
    int specific;
    int index;
    int condition_then;
};
// Defined here: the recorder and the fakes are linked apart.
inline std::vector<Trap> traps;

}  // namespace fake

#endif
