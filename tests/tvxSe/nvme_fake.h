// A fake NVMe driver behind the kernel management library's user calls:
// adapters with their Identify data, SMART / Health log and temperature
// threshold, and a record of every request the agent sent.
#ifndef TLX_TESTS_TVXSE_NVME_FAKE_H
#define TLX_TESTS_TVXSE_NVME_FAKE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "tvxSe/data_access/nvme_mgmt.h"

namespace nvmefake {

struct Disk {
    std::string name;       // vmhba name
    std::string signature;  // its management signature
    uint64_t status = 1;
    std::vector<unsigned char> identify = std::vector<unsigned char>(4096);
    std::vector<unsigned char> ns = std::vector<unsigned char>(4096);
    std::vector<unsigned char> smart = std::vector<unsigned char>(512);
    uint32_t threshold_k = 343;
    uint32_t admin_status = 0;  // the driver's status of every admin request
    bool refuse_open = false;
};

struct Driver {
    std::vector<Disk> disks;
    int64_t reported_count = -1;  // the count the driver claims; -1 the real one
    int list_rc = 0;              // non-zero: the driver-wide invoke fails
    std::vector<usr_io> requests;
    std::vector<std::string> names;  // adapter of each request
    int handles = 0;                 // open handles
};

Driver &driver();
// A fresh driver with no adapters.
void reset();
// An online disk with these Identify texts (blank-padded), identifiers and
// health: temperature in kelvin, percentage used, critical warning.
Disk disk(const std::string &name, const std::string &serial, const std::string &model, unsigned temp_k,
          unsigned percent = 0, unsigned warning = 0);

}  // namespace nvmefake

#endif
