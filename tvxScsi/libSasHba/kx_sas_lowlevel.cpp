// Lowest layer of the CSMI SAS library: controller enumeration through
// "/proc/mpt" and the two mpt control devices, the descriptor map that
// gives each request its driver controller number, and the one routine
// every request goes through. Process-global state, no locks: the SAS
// data access calls it from the main process only.
#include "tvxScsi/libSasHba/sashba.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "common/textin.h"

const char *const mpt_devname[2] = {"/dev/mptctl_sas", "/dev/mpt2ctl"};

namespace {

int os_open(const char *path, int flags)
{
    return ::open(path, flags);
}

int os_close(int fd)
{
    return ::close(fd);
}

int os_ioctl(int fd, unsigned long code, void *buffer)
{
    return ::ioctl(fd, code, buffer);
}

int os_list_dir(const char *path, char ***names)
{
    *names = NULL;
    DIR *dir = opendir(path);
    if (!dir)
        return -1;
    int count = 0, room = 0;
    char **list = NULL;
    for (struct dirent *e; (e = readdir(dir)) != NULL;) {
        if (count == room) {
            room = room ? room * 2 : 16;
            char **grown = (char **)realloc(list, sizeof(char *) * (size_t)room);
            if (!grown)
                break;
            list = grown;
        }
        list[count] = strdup(e->d_name);
        if (list[count])
            count++;
    }
    closedir(dir);
    *names = list;
    return count;
}

const SAS_OS_OPS host_ops = {os_open, os_close, os_ioctl, os_list_dir};
const SAS_OS_OPS *ops = &host_ops;

HBA_INDEX_MAP mapper[SAS_MAX_HBA];
int mapper_array_cnt;
// Its HbaIndex is the controller number of the last request issued or of
// the controller being opened.
LX_SAS_HANDLE iocNum;

// Enumeration state, kept between the enumerator's calls.
int enum_expected = -1;  // remembered at the first call that counts
int enum_step = -1;
int enum_last_result;
char **enum_names;  // the "ioc" entries of /proc/mpt, sorted
int enum_mpt_count;
bool enum_dir_held;

void release_dir()
{
    for (int i = 0; i < enum_mpt_count; i++)
        free(enum_names[i]);
    free(enum_names);
    enum_names = NULL;
    enum_mpt_count = 0;
    enum_dir_held = false;
}

int by_name(const void *a, const void *b)
{
    return strcmp(*(char *const *)a, *(char *const *)b);
}

// The "ioc" entries of /proc/mpt in alphabetical order.
void scan_proc_mpt()
{
    char **names = NULL;
    int n = ops->list_dir(SAS_PROC_MPT, &names);
    enum_names = NULL;
    enum_mpt_count = 0;
    if (n > 0 && names) {
        enum_names = (char **)calloc((size_t)n, sizeof(char *));
        for (int i = 0; i < n; i++) {
            if (enum_names && strncmp(names[i], "ioc", 3) == 0)
                enum_names[enum_mpt_count++] = names[i];
            else
                free(names[i]);
        }
        if (enum_mpt_count > 1)
            qsort(enum_names, (size_t)enum_mpt_count, sizeof(char *), by_name);
    } else if (names) {
        for (int i = 0; i < n; i++)
            free(names[i]);
    }
    free(names);
    enum_dir_held = true;
}

// The controller number of an "ioc<N>" entry; false when it names none.
bool ioc_number(const char *name, int *number)
{
    const char *digits = name + 3;
    const char *end = NULL;
    if (*digits < '0' || *digits > '9')
        return false;
    return tlx_parse_i32(digits, 0, INT_MAX, number, &end) && *end == '\0';
}

// The map's controller number of fd (the last match), or iocNum's when fd
// is not mapped; iocNum takes it as the current number.
int current_controller(int fd)
{
    for (int i = 0; i < mapper_array_cnt; i++)
        if (mapper[i].fd == fd)
            iocNum.HbaIndex = mapper[i].controller;
    return iocNum.HbaIndex;
}

}  // namespace

const SAS_OS_OPS *SasSetOsOps(const SAS_OS_OPS *next)
{
    const SAS_OS_OPS *previous = ops;
    ops = next ? next : &host_ops;
    return previous;
}

void SasResetLowLevelState(void)
{
    release_dir();
    memset(mapper, 0, sizeof(mapper));
    mapper_array_cnt = 0;
    memset(&iocNum, 0, sizeof(iocNum));
    enum_expected = -1;
    enum_step = -1;
    enum_last_result = 0;
}

int SasGetMemory(uint32_t size, void **ppMem)
{
    if (!ppMem)
        return -1;
    *ppMem = calloc(1, size ? size : 1);
    return *ppMem ? 0 : -1;
}

int SasFreeMemory(void *pMem)
{
    free(pMem);
    return 0;
}

// Result: the ioctl's when non-zero; -1 when the driver's ReturnCode is
// not 0; else 0.
int SasDeviceIoControl(SAS_HANDLE hHBA, uint32_t code, void *buffer)
{
    if (!hHBA || !buffer)
        return -1;
    int fd = hHBA->LxHandle;
    IOCTL_HEADER *header = (IOCTL_HEADER *)buffer;
    header->IOControllerNumber = (uint32_t)current_controller(fd);
    header->Direction = 0;
    int rc = ops->ioctl(fd, code, buffer);
    if (rc != 0)
        return rc;
    return header->ReturnCode != 0 ? -1 : 0;
}

// 0 and the handle, or -1 and none.
int OpenSasHandle(int selector, SAS_HANDLE *phHBA)
{
    if (!phHBA)
        return -1;
    *phHBA = NULL;
    if (selector < 0 || selector > 1)
        return -1;
    void *memory = NULL;
    if (SasGetMemory(sizeof(LX_SAS_HANDLE), &memory) != 0)
        return -1;
    SAS_HANDLE h = (SAS_HANDLE)memory;
    h->LxHandle = ops->open(mpt_devname[selector], O_RDONLY);
    if (h->LxHandle < 0) {
        SasFreeMemory(h);
        return -1;
    }
    h->HbaIndex = iocNum.HbaIndex;
    // The new descriptor is not mapped yet: the request takes iocNum's number.
    if (CsmiSasGetControllerConfig(h, &h->CsmiConfig) != 0) {
        ops->close(h->LxHandle);
        SasFreeMemory(h);
        return -1;
    }
    *phHBA = h;
    return 0;
}

int CloseSasHandle(SAS_HANDLE hHBA)
{
    if (hHBA) {
        if (hHBA->LxHandle >= 0)
            ops->close(hHBA->LxHandle);
        SasFreeMemory(hHBA);
    }
    return 0;
}

// One enumeration step per call: 0 with a handle and its index, or, once
// the expected count of steps is done, the last open's result and no
// handle. The steps are never restarted in a process.
int SasGetNextHba(SAS_HANDLE hCurrent, SAS_HANDLE *phNext, uint32_t *pIndex, int expected)
{
    (void)hCurrent;
    if (phNext)
        *phNext = NULL;
    if (!phNext || expected <= 0)
        return 0;
    if (enum_expected < 0)
        enum_expected = expected;
    for (;;) {
        if (!enum_dir_held)
            scan_proc_mpt();
        enum_step++;
        if (enum_step >= enum_expected) {
            enum_step = enum_expected;  // stays over: no wrap after many calls
            release_dir();
            return enum_last_result;
        }
        int selector, number;
        if (enum_step < enum_mpt_count) {
            selector = 0;
            if (!ioc_number(enum_names[enum_step], &number)) {
                enum_last_result = -1;
                continue;
            }
        } else {
            selector = 1;
            number = enum_step - enum_mpt_count;
        }
        iocNum.HbaIndex = number;
        SAS_HANDLE h = NULL;
        enum_last_result = OpenSasHandle(selector, &h);
        if (enum_last_result != 0)
            continue;
        // The map has room for SAS_MAX_HBA controllers; a further one could
        // not be told apart from the others' numbers, so it is left out.
        if (mapper_array_cnt >= SAS_MAX_HBA) {
            CloseSasHandle(h);
            enum_last_result = -1;
            continue;
        }
        mapper[mapper_array_cnt].fd = h->LxHandle;
        mapper[mapper_array_cnt].controller = number;
        mapper_array_cnt++;
        *phNext = h;
        if (pIndex)
            *pIndex = (uint32_t)enum_step;
        return 0;
    }
}

// The mpt host-information request: 0 and the controller's SCSI host
// number, or the failing result.
int SasGetHostNumber(SAS_HANDLE hHBA, uint16_t *host_no)
{
    if (!hHBA || !host_no)
        return -1;
    kx_host_info_t info;
    memset(&info, 0, sizeof(info));
    info.hdr.iocnum = (uint32_t)current_controller(hHBA->LxHandle);
    int rc = ops->ioctl(hHBA->LxHandle, KX_MPT_HOST_INFO, &info);
    if (rc != 0)
        return rc;
    *host_no = info.host_no;
    return 0;
}
