// A scratch copy of the collector's network data set for one test, read
// through the model's parsers in place of the files in /tmp.
#ifndef TLX_TESTS_TVXNIC_NIC_FILES_FIXTURE_H
#define TLX_TESTS_TVXNIC_NIC_FILES_FIXTURE_H

#include <sys/stat.h>

#include <string>

#include "tests/common/temp_dir.h"
#include "tvxNic/data_access/nic_files.h"

// The adapter list's two header lines as 6.x prints them.
const char kNicHead[] =
    "Name    PCI Device    Driver  Admin Status  Link Status  Speed  Duplex  MAC Address         MTU  Description\n"
    "------  ------------  ------  ------------  -----------  -----  ------  -----------------  ----  -----------\n";

class NicSet {
public:
    NicSet()
        : done_(dir_.file("tlxnic.done")), niclist_(dir_.file("tlx-nic-list.txt")), ipv4_(dir_.file("tlx-ipv4.txt")),
          ipv6_(dir_.file("tlx-ipv6.txt")), ip_(dir_.file("tlx-ip.txt")), vsw_(dir_.file("tlx-vsw.txt")),
          dvsw_(dir_.file("tlx-dvsw.txt")), route_(dir_.file("tlx-route.txt")), drivers_(dir_.file("vmkdriver") + "/")
    {
        mkdir(drivers_.c_str(), 0755);
        files_ = {done_.c_str(), niclist_.c_str(), ipv4_.c_str(), ipv6_.c_str(), ip_.c_str(),
                  vsw_.c_str(),  dvsw_.c_str(),    route_.c_str(), drivers_.c_str()};
        nic_use_files(&files_);
    }
    ~NicSet() { nic_use_files(nullptr); }
    NicSet(const NicSet &) = delete;
    NicSet &operator=(const NicSet &) = delete;

    // Files as the collector writes them: root's, not writable by others.
    void put(const std::string &path, const std::string &text) const
    {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        chmod(path.c_str(), 0644);
    }
    void put_profile(const std::string &path, const std::string &command) const
    {
        put(path, read_text(profile(command)));
    }
    void put_sample(const std::string &path, const std::string &sample) const
    {
        put(path, read_text(std::string(TLX_SAMPLES_DIR) + "/" + sample));
    }
    // Every file of the default profile's network set.
    void put_default_profile() const
    {
        put_profile(ipv4_, "network-ip-interface-ipv4-get");
        put_profile(ipv6_, "network-ip-interface-ipv6-address-list");
        put_profile(ip_, "network-ip-interface-list");
        put_profile(vsw_, "network-vswitch-standard-list");
        put_profile(dvsw_, "network-vswitch-dvs-vmware-list");
        put_profile(route_, "network-ip-route-ipv4-list");
        put_profile(niclist_, "network-nic-list");
    }
    void legacy_node(const std::string &name) const { put(drivers_ + name, ""); }
    static std::string profile(const std::string &command)
    {
        return std::string(TLX_SOURCE_DIR) + "/sim/profiles/default/commands/localcli/" + command + ".txt";
    }

    TempDir dir_;
    std::string done_, niclist_, ipv4_, ipv6_, ip_, vsw_, dvsw_, route_, drivers_;
    NicFiles files_;
};

#endif
