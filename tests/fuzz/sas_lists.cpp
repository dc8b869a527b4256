// The collector's SAS set as the SAS module reads it: the adapter list
// (a record of the input) gives each controller its hypervisor identifier,
// and the path list (the rest) names the drives. The controllers stand at
// the addresses the list names (and one at none); the drives have the
// target addresses the path list names. Built for both agents: sas_lists
// on tlxd's storelib model (the name search over the parsed paths and over
// the file must agree), sas_lists_h on the direct agent's CSMI lists.
// Identifiers and names end within their fields, and a drive's name is a
// plain node name under the disk directory.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "tvxScsi/sas_rows.h"
#ifdef TLX_HELPER
#include "tvxScsi/data_access/sas_vmware.h"
#else
#include "tvxScsi/data2_access/sas_vmware.h"
#endif

namespace {

const size_t kMaxControllers = 4;
const size_t kMaxDrives = 16;
const char kDisks[] = "/vmfs/devices/disks/";

// The target addresses of the path lines, as the two agents compare them:
// the text between the first two '-' less its "sas." (tlxd), in upper case
// (the direct agent).
std::vector<std::string> targets_of(const fuzz::Bytes &text, bool upper)
{
    std::vector<std::string> out;
    for (const std::string &line : fuzz::lines_of(text)) {
        if (out.size() >= kMaxDrives)
            break;
        size_t d1 = line.find('-');
        size_t d2 = d1 == std::string::npos ? d1 : line.find('-', d1 + 1);
        if (line.find("sas.") == std::string::npos || d2 == std::string::npos || d2 < d1 + 5)
            continue;
        std::string t = line.substr(d1 + 5, d2 - d1 - 5);
        if (upper)
            for (char &c : t)
                c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        out.push_back(t);
    }
    return out;
}

void check_name(const char *os_name, size_t size)
{
    fuzz::check_terminated(os_name, size, "name");
    if (os_name[0] == '\0')
        return;
    FUZZ_CHECK(strncmp(os_name, kDisks, sizeof(kDisks) - 1) == 0, "name %s outside the disk directory", os_name);
    const char *node = os_name + sizeof(kDisks) - 1;
    FUZZ_CHECK(node[0] != '\0' && strchr(node, '/') == nullptr && strcmp(node, "..") != 0 && strcmp(node, ".") != 0,
               "node name %s", node);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Quiet quiet;
    if (size > 1 << 18)
        return 0;
    fuzz::Input in(data, size);
    const int release_class = in.u8() & 1 ? 4 : 2;
    const fuzz::Bytes adapter_text = in.record();
    const fuzz::Bytes path_text = in.rest();

    fuzz::Stream adapters(adapter_text);
    std::vector<sas_adapter> listed = sas_read_adapters(adapters, release_class);
    for (const sas_adapter &a : listed) {
        FUZZ_CHECK(a.bus <= 0xff && a.device <= 0x1f && a.function <= 7, "address %u:%u.%u", a.bus, a.device,
                   a.function);
        FUZZ_CHECK(a.uid.compare(0, 4, "sas.") == 0, "identifier %s", a.uid.c_str());
    }
    // Controllers at the listed addresses, and one at an address none has.
    const size_t nctl = (listed.size() < kMaxControllers ? listed.size() : kMaxControllers) + 1;
    fuzz::Stream paths(path_text);

#ifdef TLX_HELPER
    std::vector<SAS_LL_HBA> hbas(nctl);
    std::vector<std::vector<SAS_LL_PHYDRV>> drives(nctl);
    const std::vector<std::string> targets = targets_of(path_text, true);
    for (size_t k = 0; k < nctl; ++k) {
        memset(&hbas[k], 0, sizeof(SAS_LL_HBA));
        hbas[k].Data.bus = k < listed.size() ? static_cast<uint8_t>(listed[k].bus) : 0xff;
        hbas[k].Data.dev = k < listed.size() ? static_cast<uint8_t>(listed[k].device) : 0xff;
        hbas[k].Data.func = k < listed.size() ? static_cast<uint8_t>(listed[k].function) : 0xff;
        hbas[k].pNext = k + 1 < nctl ? &hbas[k + 1] : nullptr;
        drives[k].resize(targets.size() + 1);
        for (size_t d = 0; d < drives[k].size(); ++d) {
            SAS_LL_PHYDRV &drv = drives[k][d];
            memset(&drv, 0, sizeof(drv));
            snprintf(drv.Data.szSASAddress, sizeof(drv.Data.szSASAddress), "%s",
                     d < targets.size() ? targets[d].c_str() : "5000C500A1B2C3D4");
            snprintf(drv.Data.SerialNumber, sizeof(drv.Data.SerialNumber), "SN%zu", d);
            drv.pNext = d + 1 < drives[k].size() ? &drives[k][d + 1] : nullptr;
        }
        hbas[k].pPhyDrvHead = &drives[k][0];
    }
    SAS_LL_HEAD head;
    memset(&head, 0, sizeof(head));
    head.pHead = &hbas[0];
    sas_read_hba_uids(adapters, &head, release_class);
    sas_name_drives(paths, &head);
    for (size_t k = 0; k < nctl; ++k) {
        fuzz::check_terminated(hbas[k].Data.OS_HBA_UID, "controller identifier");
        FUZZ_CHECK(k < listed.size() || hbas[k].Data.OS_HBA_UID[0] == '\0', "an identifier for no adapter");
        for (const SAS_LL_PHYDRV &drv : drives[k]) {
            check_name(drv.Data.OsName, sizeof(drv.Data.OsName));
            FUZZ_CHECK(hbas[k].Data.OS_HBA_UID[0] != '\0' || drv.Data.OsName[0] == '\0',
                       "a drive named on a controller without identifier");
        }
    }
#else
    std::vector<SASHBA> hbas(nctl);
    for (size_t k = 0; k < nctl; ++k) {
        memset(&hbas[k], 0, sizeof(SASHBA));
        hbas[k].busNumber = k < listed.size() ? listed[k].bus : 0x1ff;
        hbas[k].deviceNumber = k < listed.size() ? static_cast<U8>(listed[k].device) : 0xff;
        hbas[k].functionNumber = k < listed.size() ? static_cast<U8>(listed[k].function) : 0xff;
    }
    SAS_HEAD head = {static_cast<U32>(nctl), &hbas[0]};
    sas_read_hba_uids(adapters, &head, release_class);
    std::vector<sas_path> parsed = sas_read_paths(paths);
    std::vector<std::string> targets = targets_of(path_text, false);
    for (const sas_path &p : parsed) {
        if (p.named && targets.size() < kMaxDrives)
            targets.push_back(p.target);
    }
    for (size_t k = 0; k < nctl; ++k) {
        const SASHBA &h = hbas[k];
        fuzz::check_terminated(h.OS_HBA_UID, "controller identifier");
        FUZZ_CHECK(k < listed.size() || h.OS_HBA_UID[0] == '\0', "an identifier for no adapter");
        for (const std::string &t : targets) {
            char name[256], again[256];
            memset(name, 'x', sizeof(name));
            memset(again, 'y', sizeof(again));
            const int found = sas_find_path_name(parsed, &h, t.c_str(), name, sizeof(name));
            const int refound = sas_find_os_name(paths, &h, t.c_str(), again, sizeof(again));
            FUZZ_CHECK(found == refound, "the parsed paths and the file disagree");
            if (!found)
                continue;
            FUZZ_CHECK(strcmp(name, again) == 0, "two names for one address");
            char os_name[sizeof(PHYDRV::OsName)];
            snprintf(os_name, sizeof(os_name), "%s%s", kDisks, name);
            check_name(os_name, sizeof(os_name));
            FUZZ_CHECK(h.OS_HBA_UID[0] != '\0', "a drive named on a controller without identifier");
        }
    }
#endif
    return 0;
}
