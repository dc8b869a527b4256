// A scratch copy of the collector's iSCSI data set for one test, read by
// the module's parsers in place of the files in /tmp; the lists are freed
// and the refresh gate reopened around each test.
#ifndef TLX_TESTS_TVXISCSI_ISCSI_SET_FIXTURE_H
#define TLX_TESTS_TVXISCSI_ISCSI_SET_FIXTURE_H

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/common/temp_dir.h"
#include "tvxiScsi/data_access/iScsi_vmware.h"

class IscsiSet {
public:
    IscsiSet()
        : list_(dir_.file("tlx-iscsi1.txt")), detail_(dir_.file("tlx-iscsi3.txt")),
          portal_(dir_.file("tlx-iscsiP1.txt")), session_(dir_.file("tlx-iscsiS1.txt")),
          connection_(dir_.file("tlx-iscsiC1.txt")), done_(dir_.file("tlxiscsi.done"))
    {
        files_ = {list_.c_str(), detail_.c_str(), portal_.c_str(), session_.c_str(), connection_.c_str(),
                  done_.c_str()};
        uninitialize_iScsi();
        timeToRefreshiScsi = 0;
        iscsi_use_files(&files_);
    }
    ~IscsiSet()
    {
        uninitialize_iScsi();
        timeToRefreshiScsi = 0;
        iscsi_use_files(nullptr);
    }
    IscsiSet(const IscsiSet &) = delete;
    IscsiSet &operator=(const IscsiSet &) = delete;

    static std::string read_text(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    static std::string profile(const std::string &command)
    {
        return read_text(std::string(TLX_SOURCE_DIR) + "/sim/profiles/default/commands/localcli/" + command +
                         ".txt");
    }
    static std::string sample(const std::string &name)
    {
        return read_text(std::string(TLX_SAMPLES_DIR) + "/" + name);
    }
    // Lines of a listing, as "wc -l" counts them.
    static int lines(const std::string &text)
    {
        int n = 0;
        for (char c : text)
            n += c == '\n';
        return n;
    }
    static int anchors(const std::string &text)
    {
        int n = 0;
        for (size_t at = text.find("Adapter"); at != std::string::npos; at = text.find("Adapter", at + 1))
            ++n;
        return n;
    }

    // Files as the collector writes them: root's, not writable by others.
    void put(const std::string &path, const std::string &text) const
    {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        chmod(path.c_str(), 0644);
    }
    // A list file: its count line, then the listing.
    void put_counted(const std::string &path, int count, const std::string &listing) const
    {
        put(path, std::to_string(count) + "\n" + listing);
    }
    void put_table(const std::string &path, const std::string &listing) const
    {
        put_counted(path, lines(listing), listing);
    }
    void put_blocks(const std::string &path, const std::string &listing) const
    {
        put_counted(path, anchors(listing), listing);
    }
    // The default profile's whole set, with its done file.
    void put_default_profile() const
    {
        put_table(list_, profile("iscsi-adapter-list"));
        put(detail_, profile("iscsi-adapter-get-vmhba64"));
        put_table(portal_, profile("iscsi-adapter-target-portal-list"));
        put_blocks(session_, profile("iscsi-session-list"));
        put_blocks(connection_, profile("iscsi-session-connection-list"));
        put(done_, "");
    }
    bool exists(const std::string &path) const
    {
        struct stat st;
        return stat(path.c_str(), &st) == 0;
    }

    TempDir dir_;
    std::string list_, detail_, portal_, session_, connection_, done_;
    IscsiFiles files_;
};

#endif
