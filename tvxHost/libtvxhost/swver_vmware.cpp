// The direct-channel agent's software version table lists a driver or
// module package only while its kernel module is loaded.
#include <stdio.h>
#include <string.h>

#include "tvxHost/libtvxhost/swinst.h"

namespace {

// The module of a package whose name holds the fragment; the first rule
// that matches counts.
struct ModuleRule {
    const char *fragment;
    const char *module;
    int exact;
};

const ModuleRule kModuleRules[] = {
    {"mr3", "mr3", 0},
    {"nmlx5", "nmlx5", 0},
    {"nmlx4-en", "nmlx4_en", 0},
    {"nmlx4-core", "nmlx4_core", 0},
    {"nmlx4-rdma", "nmlx4_rdma", 0},
    {"bnx2x", "bnx2x", 0},
    {"bnx2i", "bnx2i", 0},
    {"bnx2fc", "bnx2fc", 0},
    {"net-cnic", "cnic", 1},
    {"misc-cnic", "cnic_register", 0},
    // The maker's own RAID and array-controller drivers.
    {"tvx-swraid", "tvx_swraid", 0},
    {"tvxraid", "tvx_raid", 0},
    {"tvxsas", "tvx_sas", 0},
    {"net-tg3", "tg3", 0},
};

bool holds(const char *name, const char *fragment)
{
    return strstr(name, fragment) != nullptr;
}

}  // namespace

void tvxho_swver_module(const char *package, char *module, size_t size, int *exact)
{
    for (const ModuleRule &rule : kModuleRules) {
        if (holds(package, rule.fragment)) {
            snprintf(module, size, "%s", rule.module);
            *exact = rule.exact;
            return;
        }
    }
    snprintf(module, size < 128 ? size : 128, "%s", package);
    *exact = 0;
}

bool tvxho_swver_keep(const sw_table *sw, SwverLoadFlags *flags, const TvxhoModules *modules)
{
    char module[128];
    int exact = 0;
    tvxho_swver_module(sw->name, module, sizeof(module), &exact);
    int loaded = tvxho_module_listed(modules, module, exact);
    const char *name = sw->name;

    if (holds(name, "bnxtnet") && loaded == 1)
        flags->bnxtnet = 1;
    else if (holds(name, "bnxtroce") && flags->bnxtnet)
        loaded = 1;
    if (holds(name, "qedentv") && loaded == 1)
        flags->qedentv = 1;
    if ((holds(name, "qedrntv") || holds(name, "qedf") || holds(name, "qedil")) && flags->qedentv)
        loaded = 1;
    if (strcmp(name, "net-bnx2") == 0)
        loaded = 1;
    else if (holds(name, "qfle3") && loaded == 1)
        flags->qfle3 = 1;
    return loaded == 1 || ((holds(name, "qfle3f") || holds(name, "qfle3i")) && flags->qfle3);
}
