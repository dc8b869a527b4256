// The simulated host's Fibre Channel vendor library in a scratch folder:
// copies of it under names of their own (each a library of its own), its
// keys and adapter files, and the list file that names them.
#ifndef TLX_TESTS_TVXFCA_FCSIM_FIXTURE_H
#define TLX_TESTS_TVXFCA_FCSIM_FIXTURE_H

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "tests/common/temp_dir.h"
#include "tvxFca/data_access/FcHbaApi.h"

class FcSim {
public:
    FcSim()
    {
        setenv("FCSIM_ROOT", dir_.path().c_str(), 1);
        for (const char *d : {"lib", "profile", "profile/fc", "state", "state/fc"})
            mkdir(dir_.file(d).c_str(), 0755);
        list_path_ = dir_.file("hba.conf");
        lists_[0] = dir_.file("absent.conf");
        lists_[1] = list_path_;
        lists_[2] = dir_.file("second.conf");
        for (int i = 0; i < 3; i++)
            list_ptrs_[i] = lists_[i].c_str();
        hba_use_list_files(list_ptrs_, 3);
    }
    ~FcSim()
    {
        HBA_FreeLibrary();
        memset(librarytable, 0, sizeof(librarytable));
        memset(adaptertable, 0, sizeof(adaptertable));
        number_of_total_adapters = 0;
        hba_use_list_files(nullptr, 0);
        unsetenv("FCSIM_ROOT");
    }
    FcSim(const FcSim &) = delete;
    FcSim &operator=(const FcSim &) = delete;

    // A copy of the built library (fcsim, fcsim-noext) as lib<name>.so.
    std::string lib(const std::string &name, const std::string &variant = "fcsim") const
    {
        std::string to = dir_.file("lib/lib" + name + ".so");
        std::ifstream in(std::string(TLX_PLATFORM_LIB_DIR) + "/lib" + variant + ".so", std::ios::binary);
        std::ofstream(to, std::ios::binary) << in.rdbuf();
        chmod(to.c_str(), 0755);
        return to;
    }
    void lib_conf(const std::string &name, const std::string &text) const { put("profile/fc/" + name + ".conf", text); }
    void adapter(const std::string &lib, const std::string &name, const std::string &text) const
    {
        mkdir(dir_.file("profile/fc/" + lib).c_str(), 0755);
        put("profile/fc/" + lib + "/" + name, text);
    }
    void state(const std::string &lib, const std::string &name, const std::string &text) const
    {
        mkdir(dir_.file("state/fc/" + lib).c_str(), 0755);
        put("state/fc/" + lib + "/" + name, text);
    }
    // The list file read: the second of three, the first being absent.
    void list(const std::string &text) const { put("hba.conf", text); }
    std::string log() const { return read_text(dir_.file("fchba.log")); }
    std::string file(const std::string &name) const { return dir_.file(name); }
    void put(const std::string &name, const std::string &text) const
    {
        std::ofstream(dir_.file(name), std::ios::binary | std::ios::trunc) << text;
        chmod(dir_.file(name).c_str(), 0644);
    }

private:
    TempDir dir_;
    std::string list_path_;
    std::string lists_[3];
    const char *list_ptrs_[3];
};

#endif
