/*
 * Answers the kernel management library's user calls from one Driver value inside the test
 * process. A client opens a handle by signature, lists adapters through the driver-wide one and
 * sends admin commands through a disk's own one. Each admin command that reaches a disk is
 * recorded before it is answered. A disk handle holds only an index into the disk list, so the
 * list must keep its order while such a handle is open. All of this state is one unlocked object
 * shared by every call.
 */
#include "tests/tvxSe/nvme_fake.h"

#include <stdarg.h>
#include <string.h>

struct vmk_MgmtUserHandleInt {
    int disk;  // -1 the driver-wide signature
};

namespace nvmefake {

Driver &driver()
{
    static Driver d;
    return d;
}

void reset()
{
    driver() = Driver();
}

namespace {

// The field is filled with blanks first and gets no terminator, so a reader has to stop at the
// field's size. Text longer than the field is cut, and b must already hold at + size bytes.
void text(std::vector<unsigned char> &b, size_t at, size_t size, const std::string &s)
{
    memset(&b[at], ' ', size);
    memcpy(&b[at], s.data(), s.size() < size ? s.size() : size);
}

}  // namespace

Disk disk(const std::string &name, const std::string &serial, const std::string &model, unsigned temp_k,
          unsigned percent, unsigned warning)
{
    Disk d;
    d.name = name;
    d.signature = "nvmeMgmt-" + name;
    d.identify[0] = 0x86;
    d.identify[1] = 0x80;
    d.identify[2] = 0x86;
    d.identify[3] = 0x80;
    text(d.identify, 4, 20, serial);
    text(d.identify, 24, 40, model);
    text(d.identify, 64, 8, "FW01");
    d.smart[0] = static_cast<unsigned char>(warning);
    // The temperature is two bytes, low byte first: 318 K is 0x013E, stored as 0x3E and then 0x01.
    d.smart[1] = static_cast<unsigned char>(temp_k);
    d.smart[2] = static_cast<unsigned char>(temp_k >> 8);
    d.smart[5] = static_cast<unsigned char>(percent);
    return d;
}

}  // namespace nvmefake

using nvmefake::driver;

extern "C" {

vmk_ReturnStatus vmk_MgmtUserInit(vmk_MgmtApiSignature *signature, vmk_uint64 cookie, vmk_MgmtUserHandle *handle)
{
    std::string name(signature->name, strnlen(signature->name, sizeof(signature->name)));
    // -2 means nothing matched yet, -1 the driver-wide signature, and 0 or more a disk's index.
    // The number of callbacks must fit too: 1 for the driver, 2 for a disk.
    int found = -2;
    if (name == NVME_MGMT_SIGNATURE && signature->numCallbacks == 1)
        found = -1;
    for (size_t i = 0; i < driver().disks.size() && found == -2; ++i) {
        if (driver().disks[i].signature == name && !driver().disks[i].refuse_open && signature->numCallbacks == 2)
            found = static_cast<int>(i);
    }
    if (found == -2)
        return 1;
    *handle = new vmk_MgmtUserHandleInt{found};
    ++driver().handles;
    return 0;
}

vmk_ReturnStatus vmk_MgmtUserDestroy(vmk_MgmtUserHandle handle)
{
    delete handle;
    --driver().handles;
    return 0;
}

vmk_ReturnStatus vmk_MgmtUserCallbackInvokeInt(vmk_MgmtUserHandle handle, vmk_uint64 instanceId,
                                               vmk_uint64 callbackId, vmk_uint32 numParms, ...)
{
    va_list ap;
    va_start(ap, numParms);
    void *p1 = va_arg(ap, void *);
    void *p2 = va_arg(ap, void *);
    va_end(ap);
    if (handle->disk < 0) {
        if (callbackId != NVME_CB_ADAPTER_LIST || driver().list_rc != 0)
            return driver().list_rc != 0 ? driver().list_rc : 1;
        auto *records = static_cast<nvmeAdapterInfo *>(p2);
        // Only the records are capped, not the count reported below: 70 disks fill 64 records and
        // still report 70, so the client has to bound its own loop.
        size_t n = driver().disks.size() < NVME_MAX_ADAPTERS ? driver().disks.size() : NVME_MAX_ADAPTERS;
        for (size_t i = 0; i < n; ++i) {
            memset(&records[i], 0, sizeof(records[i]));
            strncpy(records[i].name, driver().disks[i].name.c_str(), NVME_NAME_LEN - 1);
            strncpy(records[i].signature, driver().disks[i].signature.c_str(), NVME_NAME_LEN - 1);
            records[i].status = driver().disks[i].status;
        }
        *static_cast<uint32_t *>(p1) = driver().reported_count >= 0 ? static_cast<uint32_t>(driver().reported_count)
                                                                    : static_cast<uint32_t>(driver().disks.size());
        return 0;
    }
    if (callbackId != NVME_CB_IOCTL || *static_cast<uint32_t *>(p1) != NVME_IOCTL_ADMIN_CMD)
        return 2;
    nvmefake::Disk &d = driver().disks[static_cast<size_t>(handle->disk)];
    auto *uio = static_cast<usr_io *>(p2);
    // The copy is taken before the answer is written, so it shows the request as sent, without
    // result or status.
    driver().requests.push_back(*uio);
    driver().names.push_back(d.name);
    unsigned char *data = reinterpret_cast<unsigned char *>(static_cast<uintptr_t>(uio->addr));
    switch (uio->cmd.header.opCode) {
    case 0x06:
        memcpy(data, uio->cmd.cdw10 == 1 ? d.identify.data() : d.ns.data(), 4096);
        break;
    case 0x02:
        memcpy(data, d.smart.data(), 512);
        break;
    case 0x0A:
        uio->comp.param = d.threshold_k;
        break;
    default:
        break;
    }
    // A failed command is reported here while the call itself still returns 0, so a client must
    // check both.
    uio->status = d.admin_status;
    return 0;
}

}  // extern "C"
