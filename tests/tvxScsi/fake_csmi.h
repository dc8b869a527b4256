// A fake mpt SAS driver for the CSMI library's unit tests: controllers on
// the two control devices, their phys, and SAS targets by address that
// answer SSP (INQUIRY, RECEIVE DIAGNOSTIC RESULTS) and SMP requests.
#ifndef TLX_TESTS_FAKE_CSMI_H
#define TLX_TESTS_FAKE_CSMI_H

#include "tvxScsi/libSasHba/sashba.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

using SasAddress = std::array<uint8_t, 8>;

SasAddress sas_address(uint64_t value);

struct FakeTarget {
    std::vector<uint8_t> inquiry;  // standard INQUIRY data; empty: INQUIRY fails
    std::string serial;            // unit serial number page text
    std::map<uint8_t, std::vector<uint8_t>> vpd;    // other VPD pages by code
    std::map<uint8_t, std::vector<uint8_t>> pages;  // diagnostic pages by code
    // Expander: REPORT GENERAL and DISCOVER answers (response frames).
    bool expander = false;
    uint8_t phy_count = 0;
    std::map<int, std::vector<uint8_t>> discover;
    std::vector<uint8_t> manufacturer;  // REPORT MANUFACTURER INFORMATION response
    // Other SSP answers by (opcode << 8) | page (MODE SENSE and LOG SENSE
    // pages; 0 for other commands); 0x9E10 READ CAPACITY (16).
    std::map<uint16_t, std::vector<uint8_t>> replies;
    // ATA commands through STP by (command << 8) | log address.
    std::map<uint16_t, std::vector<uint8_t>> ata;
};

struct FakeRaidSet {
    uint32_t index = 0;
    uint8_t type = 1, status = 0, information = 0;
    uint32_t capacity = 0, stripe = 0;
    std::vector<CSMI_SAS_RAID_DRIVES> drives;
};

struct FakeController {
    std::string device;  // mpt_devname[0] or [1]
    int number = 0;      // the driver's controller number
    bool open_fails = false;
    uint32_t config_return_code = 0;
    CSMI_SAS_CNTLR_CONFIG_BUFFER config{};
    int status = 1;  // uStatus; -1: the request fails
    CSMI_SAS_DRIVER_INFO_BUFFER driver{};
    bool driver_fails = false;
    std::vector<CSMI_SAS_PHY_ENTITY> phys;  // put at these entries
    std::vector<int> phy_slots;            // entry of each phy (default: in order)
    int reported_phys = -1;                // bNumberOfPhys (default: phys.size())
    std::map<int, std::string> connectors;
    std::map<SasAddress, FakeTarget> targets;
    bool raid = false;  // answers GET RAID INFO
    uint32_t max_drives = 8;
    std::vector<FakeRaidSet> raid_sets;
};

class FakeCsmi {
public:
    FakeCsmi();
    ~FakeCsmi();

    std::vector<FakeController> controllers;
    bool have_proc_mpt = true;
    std::vector<std::string> proc_mpt;
    int list_dir_calls = 0;
    std::vector<std::string> opened;  // device of every open
    // Every request: device, controller number, control code.
    struct Request {
        std::string device;
        uint32_t controller;
        uint32_t code;
    };
    std::vector<Request> requests;
    // Overrides the answer of one control code (result of the ioctl).
    std::function<int(uint32_t code, void *buffer)> hook;

    FakeController &add(const std::string &device, int number);
    static FakeCsmi *current;

private:
    const SAS_OS_OPS *previous_;
};

// A phy entity with an attached device.
CSMI_SAS_PHY_ENTITY phy_entity(uint8_t phy, uint8_t device_type, uint8_t target_protocol,
                               uint64_t attached, uint64_t own = 0x5000000000000000ull);
// Standard INQUIRY data: peripheral byte, vendor, product, revision.
// READ CAPACITY (10) data.
std::vector<uint8_t> capacity10(uint32_t last, uint32_t block);
// A RAID configuration entry.
CSMI_SAS_RAID_DRIVES raid_drive(uint64_t address, const char *serial, uint8_t status, uint8_t usage);
std::vector<uint8_t> inquiry_data(uint8_t peripheral, const char *vendor, const char *product,
                                  const char *revision);

#endif
