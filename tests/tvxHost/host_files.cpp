/*
 * Writes, reads and clears the files that the host tests work on, and makes and empties their
 * table containers; put() aborts if it can't set owner and mode.
 */
#include "tests/tvxHost/host_files.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "common/collector.h"

namespace hostfiles {

void put(const char *path, const std::string &text, uid_t owner)
{
    unlink(path);
    std::ofstream(path) << text;
    if (chown(path, owner, 0) != 0 || chmod(path, 0644) != 0)
        abort();
}

bool exists(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

std::string sample(const char *name)
{
    std::ifstream f(std::string(TLX_SAMPLES_DIR) + "/" + name);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void clear()
{
    for (const char *p : {hostFsysFile, HFSYSdone, hostMemFile, hostMemFile2, MEMdone, hostSwrunFile,
                          HCSWdone, hrSwrunFile, HHSWdone, sysModFile, SYSMDdone, hostDistroFile})
        unlink(p);
}

netsnmp_container *container()
{
    static bool ready = false;
    // The container types must be registered before the lookup, and once is enough for the
    // process.
    if (!ready) {
        netsnmp_container_init_list();
        ready = true;
    }
    return netsnmp_container_find("table_container");
}

void drop(netsnmp_container *c)
{
    // CONTAINER_FREE leaves the rows alone, so they are freed here first and must come from
    // malloc().
    CONTAINER_CLEAR(c, [](void *row, void *) { free(row); }, nullptr);
    CONTAINER_FREE(c);
}

}  // namespace hostfiles
