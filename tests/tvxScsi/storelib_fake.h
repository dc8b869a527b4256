// A storelib stand-in in the test process: controllers, enclosures and
// drives described as values, answered as the library's replies, every
// command named in calls.
#ifndef TLX_TESTS_TVXSCSI_STORELIB_FAKE_H
#define TLX_TESTS_TVXSCSI_STORELIB_FAKE_H

#include <stdint.h>

#include <set>
#include <string>
#include <vector>

#include "common/tlx_ids.h"
#include "tvxScsi/data2_access/storelibApi.h"

namespace sasfake {

struct FakeDrive {
    U16 id;
    U16 encl;
    U8 slot;
    uint64_t sas;
    std::string model = "ST1200MM0007";
    uint64_t blocks = 585937500;
    U16 block_size = 512;
    U8 temperature = 30;
    int lds = 0;
    uint32_t properties = 0;
    U8 ssd = 0;
    bool present = true;
};

struct FakeEncl {
    U16 id;
    U16 slots = 8;
    U8 type = 2;
    U8 connector = 0;
    uint64_t sas = 0x500605b0000272bdULL;
};

struct FakeCtrl {
    U32 id = 100;
    std::vector<std::string> connectors{"Port 1I", "Port 2I"};
    U32 connector_count = 2;
    std::vector<FakeEncl> encls;
    std::vector<FakeDrive> drives;
    std::set<std::string> fail;
    std::vector<uint8_t> encl_raw;  // answered as it stands when not empty
    uint32_t pd_count = UINT32_MAX;  // a count the list claims, when set
    U16 subvendor = TLX_PCI_VENDOR_MAKER_NEW;
};

extern std::vector<FakeCtrl> ctrls;
extern std::vector<std::string> calls;

uint32_t fake_entry(SL_LIB_CMD_PARAM_T *b);
// A healthy SAS hard disk in slot of enclosure 252, in no logical drive.
FakeDrive drive(U16 id, U8 slot, uint64_t sas);

}  // namespace sasfake

#endif
