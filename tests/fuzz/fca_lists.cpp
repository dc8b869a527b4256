// The Fibre Channel module's two texts: the collector's adapter lines (a
// record of the input) with the link correction of ports named by their
// identifiers and drivers, then the at-boot rule; and the FC-HBA library
// list (the rest), line by line as the loader filters it. A port's state
// stays one of the standard's, and a library line gives a name and a
// path within their fields or nothing.
#include <string.h>

#include <string>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "tvxFca/data_access/FcHbaApi.h"
#include "tvxFca/data_access/fca_vmware.h"

namespace {

bool standard_state(int state)
{
    return state >= HBA_PORTSTATE_UNKNOWN && state <= HBA_PORTSTATE_LOOPBACK;
}

// A port of each listed line's own driver and name, and one of no line.
void correct_ports(const std::vector<fca_os_link> &links, int state)
{
    std::vector<std::pair<std::string, std::string>> ports;
    for (size_t k = 0; k < links.size() && k < 8; ++k) {
        const char *colon = strchr(links[k].uid, ':');
        ports.emplace_back(links[k].driver, colon != nullptr ? colon + 1 : links[k].uid);
    }
    ports.emplace_back("lpfc", "10000090fa1b2c3d");
    for (const auto &p : ports) {
        FCHBA_ADAPTER record;
        memset(&record, 0, sizeof(record));
        snprintf(record.driverName, sizeof(record.driverName), "%s", p.first.c_str());
        record.port.portState = state;
        record.port.portState_at_boot = -1;
        fca_apply_os_link(&record, p.second.c_str(), links);
        FUZZ_CHECK(standard_state(record.port.portState) || record.port.portState == state,
                   "state %d became %d", state, record.port.portState);
        fca_boot_state(&record);
        fca_boot_state(&record);
        const int status = decodeFcHostStatus(record.port.portState);
        FUZZ_CHECK(status >= 0 && status <= 7, "status %d", status);
        const int condition = updateFcaHostCondition(status);
        FUZZ_CHECK(condition >= 1 && condition <= 4, "condition %d", condition);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Quiet quiet;
    if (size > 1 << 18)
        return 0;
    fuzz::Input in(data, size);
    const int state = static_cast<int8_t>(in.u8());
    const fuzz::Bytes lines = in.record();
    const fuzz::Bytes list = in.rest();

    const std::vector<fca_os_link> links = fca_read_os_links(fuzz::Stream(lines));
    for (const fca_os_link &l : links) {
        fuzz::check_terminated(l.name, "adapter");
        fuzz::check_terminated(l.driver, "driver");
        fuzz::check_terminated(l.link, "link state");
        fuzz::check_terminated(l.uid, "identifier");
        FUZZ_CHECK(l.name[0] && l.driver[0] && l.link[0] && l.uid[0], "a line without its four fields");
    }
    correct_ports(links, state);

    for (std::string line : fuzz::lines_of(list, 64)) {
        line += '\n';
        char name[64], path[256];
        memset(name, 'n', sizeof(name));
        memset(path, 'p', sizeof(path));
        const int named = hba_parse_list_line(line.c_str(), name, sizeof(name), path, sizeof(path));
        FUZZ_CHECK(named == 0 || named == 1, "line result %d", named);
        if (!named)
            continue;
        fuzz::check_terminated(name, "library name");
        fuzz::check_terminated(path, "library path");
        FUZZ_CHECK(name[0] != '\0' && path[0] != '\0', "an empty name or path");
        FUZZ_CHECK(strpbrk(path, " \t\n") == nullptr, "path %s holds a blank", path);
    }
    return 0;
}
