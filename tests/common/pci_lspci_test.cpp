// Our pci.ids naming against lspci's on the same identities: a sample of
// the devices and subsystems of Debian's pci.ids, given to lspci as a
// configuration dump (-F) with that list (-i).
#include "common/pci.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/common/inventory_fixture.h"

namespace {

const char kLspci[] = "/usr/bin/lspci";
const char kPciIds[] = "/usr/share/misc/pci.ids";

// Both subsystem fields are -1 for a plain device. Zero would not do as the mark, because it is a
// value that subsystem lines can hold.
struct Id {
    int ven, dev, subven, subdev;  // subven -1: a device without subsystem
};

bool exists(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

// Every device and subsystem line of the list, in file order.
void read_ids(std::vector<Id> *devices, std::vector<Id> *subsystems,
              std::set<std::tuple<int, int, int, int>> *known)
{
    // The list is nested by tabs: vendor, then device, then subsystem. A line carries just its own
    // number, so ven and dev remember the lines it belongs under.
    std::ifstream f(kPciIds);
    std::string line;
    int ven = -1, dev = -1;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        // Without this stop a class line such as "C 02" would be read as vendor 0x000c, since C is
        // a hex digit.
        if (line.compare(0, 2, "C ") == 0)
            break;  // the class section
        unsigned a, b;
        if (line[0] != '\t' && sscanf(line.c_str(), "%4x", &a) == 1) {
            ven = static_cast<int>(a);
            // Forgetting the device keeps a stray subsystem line from being attached to the
            // previous vendor's last device.
            dev = -1;
        } else if (line.compare(0, 2, "\t\t") == 0 && dev >= 0 &&
                   sscanf(line.c_str() + 2, "%4x %4x", &a, &b) == 2) {
            // lspci shows no subsystem for a subsystem vendor of 0 or ffff
            if (a != 0 && a != 0xffff)
                subsystems->push_back({ven, dev, static_cast<int>(a), static_cast<int>(b)});
            // Pairs that were kept out of the sample are still recorded, so `known` tells what the
            // list holds and not what is tested.
            known->insert({ven, dev, static_cast<int>(a), static_cast<int>(b)});
        } else if (line[0] == '\t' && line[1] != '\t' && sscanf(line.c_str() + 1, "%4x", &a) == 1) {
            dev = static_cast<int>(a);
            devices->push_back({ven, dev, -1, -1});
        }
    }
}

// Takes entries at an even distance over the whole list, at most `want` of them. With 2000 entries
// and want 800 the step is 3, which gives 667. want must not be 0; an empty list gives an empty
// sample.
std::vector<Id> every(const std::vector<Id> &all, size_t want)
{
    std::vector<Id> out;
    size_t step = all.size() / want + 1;
    for (size_t i = 0; i < all.size(); i += step)
        out.push_back(all[i]);
    return out;
}

// lspci's configuration dump: the 64-byte header of each function.
std::string dump(const std::vector<Id> &ids)
{
    std::string s;
    for (size_t i = 0; i < ids.size(); ++i) {
        // The bytes left at zero matter too: header type 0 at 0x0e is the layout that has its
        // subsystem fields at 0x2c to 0x2f.
        unsigned char cfg[64] = {};
        const Id &id = ids[i];
        // Configuration space is little-endian, so vendor 0x8086 is stored as 86 80.
        cfg[0] = static_cast<unsigned char>(id.ven);
        cfg[1] = static_cast<unsigned char>(id.ven >> 8);
        cfg[2] = static_cast<unsigned char>(id.dev);
        cfg[3] = static_cast<unsigned char>(id.dev >> 8);
        cfg[0x0b] = 0x02;  // network: any class with a header of type 0
        // A device without a subsystem keeps zeros there, which lspci treats as none.
        if (id.subven >= 0) {
            cfg[0x2c] = static_cast<unsigned char>(id.subven);
            cfg[0x2d] = static_cast<unsigned char>(id.subven >> 8);
            cfg[0x2e] = static_cast<unsigned char>(id.subdev);
            cfg[0x2f] = static_cast<unsigned char>(id.subdev >> 8);
        }
        char head[32];
        // The index in the sample becomes the address, 32 devices to a bus: entry 33 is 01:01.0.
        // The test builds the same text to find the record again.
        snprintf(head, sizeof(head), "%02zx:%02zx.0 x\n", i / 32, i % 32);
        s += head;
        for (int row = 0; row < 4; ++row) {
            char line[80];
            int n = snprintf(line, sizeof(line), "%02x:", row * 16);
            // Each byte is appended at offset n. A row takes 3 + 16 * 3 = 51 characters, which
            // fits the buffer.
            for (int k = 0; k < 16; ++k)
                n += snprintf(line + n, sizeof(line) - static_cast<size_t>(n), " %02x", cfg[row * 16 + k]);
            s += std::string(line) + "\n";
        }
        s += "\n";
    }
    return s;
}

// lspci -vmm records by slot: label -> text.
std::map<std::string, std::map<std::string, std::string>> run_lspci(const std::string &dump_path)
{
    std::string cmd = std::string(kLspci) + " -F '" + dump_path + "' -i '" + kPciIds + "' -vmm";
    std::map<std::string, std::map<std::string, std::string>> out;
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr)
        return out;
    char buf[1024];
    std::map<std::string, std::string> rec;
    // Stores the record under its slot and starts a new one. A record without a slot, as two blank
    // lines in a row would give, is dropped.
    auto flush = [&]() {
        if (rec.count("Slot"))
            out[rec["Slot"]] = rec;
        rec.clear();
    };
    while (fgets(buf, sizeof(buf), p) != nullptr) {
        std::string line(buf);
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        if (line.empty()) {
            flush();
            continue;
        }
        // The tab is part of the separator, so the colons inside a slot address stay in the value.
        size_t tab = line.find(":\t");
        if (tab != std::string::npos)
            rec[line.substr(0, tab)] = line.substr(tab + 2);
    }
    // The last record need not be followed by a blank line, so it is stored here.
    flush();
    pclose(p);
    return out;
}

TEST(PciNamesAgainstLspci, SameNamesForTheSameIdentities)
{
    if (!exists(kLspci) || !exists(kPciIds))
        GTEST_SKIP() << "needs lspci (pciutils) and pci.ids";

    std::vector<Id> devices, subsystems;
    std::set<std::tuple<int, int, int, int>> known;
    read_ids(&devices, &subsystems, &known);
    // Guards against a list that was read wrongly: a nearly empty sample would compare next to
    // nothing.
    ASSERT_GT(devices.size(), 1000u);
    ASSERT_GT(subsystems.size(), 1000u);

    std::vector<Id> sample = every(devices, 800);
    std::vector<Id> subs = every(subsystems, 800);
    sample.insert(sample.end(), subs.begin(), subs.end());
    // Known devices with a subsystem that the list does not hold: the
    // device's own name.
    for (const Id &d : every(devices, 100)) {
        // The pair is left out where the list does hold it, since the expected name would then be
        // the subsystem's.
        if (!known.count({d.ven, d.dev, 0xfffe, 0xfffd}))
            sample.push_back({d.ven, d.dev, 0xfffe, 0xfffd});
    }
    // The dump has room for 256 buses of 32 devices, and a larger index would need a third hex
    // digit for its bus.
    ASSERT_LT(sample.size(), 256u * 32u);

    fixture::TempDir dir;
    std::string dump_path = dir.write("lspci.dump", dump(sample));
    auto lspci = run_lspci(dump_path);
    // One record for each entry is needed before the loop, where indexing a missing slot would
    // quietly give empty names.
    ASSERT_EQ(lspci.size(), sample.size()) << "lspci did not read the dump";

    // No name list is put in the temporary directory and the three list directories are null, so
    // the names have to come from the same pci.ids that lspci was given.
    const PCI_SOURCES src = {dir.path().c_str(), {nullptr, nullptr, nullptr}, kPciIds};
    int compared = 0;
    // The lists stay loaded until the matching end call. The loop uses EXPECT and not ASSERT, so a
    // wrong name can't leave the test before that call.
    pci_names_batch_begin();
    for (size_t i = 0; i < sample.size(); ++i) {
        const Id &id = sample[i];
        char slot[32];
        snprintf(slot, sizeof(slot), "%02zx:%02zx.0", i / 32, i % 32);
        auto &rec = lspci[slot];
        char vendor[256] = "", product[256] = "";
        // A single size is passed for both buffers, so they must be equally large.
        int rc = pci_get_device_name(&src, id.ven, id.dev, id.subven, id.subdev, vendor, product,
                                     sizeof(vendor));
        // lspci gives the subsystem's name in a field of its own, while ours replaces the
        // device's. The expected text therefore depends on whether the list holds this exact
        // subsystem.
        bool sub = id.subven >= 0 && known.count({id.ven, id.dev, id.subven, id.subdev});
        const std::string &want = sub ? rec["SDevice"] : rec["Device"];
        SCOPED_TRACE(testing::Message() << std::hex << id.ven << ":" << id.dev << " " << id.subven
                                        << ":" << id.subdev);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(vendor, rec["Vendor"]);
        EXPECT_EQ(product, want);
        ++compared;
    }
    pci_names_batch_end();
    // The sample has at most 800 + 800 + 100 entries, so this asks for nearly all of them.
    EXPECT_GT(compared, 1500);
}

}  // namespace
