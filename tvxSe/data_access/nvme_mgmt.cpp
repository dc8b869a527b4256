/*
 * Talks to the NVMe driver through the kernel management library. Nvme_GetAdapterList reads the
 * adapter list over a short-lived driver-wide handle; Nvme_Open picks one record from it and opens
 * a handle under that adapter's own signature. The admin functions then fill a usr_io with
 * request, add their command dwords and send it through Nvme_AdminPassthru and Nvme_Ioctl. Answers
 * come back in the caller's buffer or in the completion entry of the same usr_io. A handle lasts
 * until Nvme_Close.
 */
#include "tvxSe/data_access/nvme_mgmt.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

const uint8_t kOpGetLogPage = 0x02;
const uint8_t kOpIdentify = 0x06;
const uint8_t kOpFirmwareCommit = 0x10;
const uint8_t kOpFirmwareDownload = 0x11;
const uint8_t kOpFormatNvm = 0x80;
const uint8_t kOpVendorNamespace = 0xC1;
const uint32_t kAllNamespaces = 0xFFFFFFFF;
const uint32_t kDownloadPiece = 8192;

// The two output sizes, 4 bytes for the count and 64 records of 80 bytes, match the fields of
// nvme_adapter_list and must change with them.
vmk_MgmtCallbackInfo globalCallbacks[] = {
    {VMK_MGMT_CALLBACK_KERNEL, nullptr, 1, 2, {4, NVME_MAX_ADAPTERS * sizeof(nvmeAdapterInfo)},
     {VMK_MGMT_PARMTYPE_OUT, VMK_MGMT_PARMTYPE_OUT}, NVME_CB_ADAPTER_LIST},
};

vmk_MgmtApiSignature globalSignature = {NVME_MGMT_VERSION, NVME_MGMT_SIGNATURE, NVME_MGMT_VENDOR, 1,
                                        globalCallbacks};

// The ioctl's request is an in-out parameter, which is how the driver's status and the completion
// entry get back into the caller's usr_io.
vmk_MgmtCallbackInfo nvmeCallbacks[] = {
    {VMK_MGMT_CALLBACK_KERNEL, nullptr, 1, 2, {4, 208}, {VMK_MGMT_PARMTYPE_IN, VMK_MGMT_PARMTYPE_OUT},
     NVME_CB_ADAPTER_LIST},
    {VMK_MGMT_CALLBACK_KERNEL, nullptr, 1, 2, {4, sizeof(usr_io)},
     {VMK_MGMT_PARMTYPE_IN, VMK_MGMT_PARMTYPE_INOUT}, NVME_CB_IOCTL},
};

void copy_name(char *dst, const char *src)
{
    // Cuts at 31 characters, leaving room for the terminator.
    size_t n = strnlen(src, NVME_NAME_LEN - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

// A zeroed request with the fields every one of ours sets.
void request(usr_io *uio, uint8_t opcode, uint32_t nsid, uint8_t ns_byte, uint8_t direction)
{
    // Zeroing also clears length and addr, so commands without a data buffer need not set them.
    memset(uio, 0, sizeof(*uio));
    uio->cmd.header.opCode = opcode;
    uio->cmd.header.namespaceID = nsid;
    uio->namespace_ = ns_byte;
    uio->direction = direction;
    uio->timeoutUs = NVME_TIMEOUT_US;
}

int status_code(const usr_io &uio)
{
    // Drops the phase bit and keeps eight bits: a status field of 0x0216 gives code 0x0B, and
    // status_code_type gives 1.
    return (uio.comp.statusField >> 1) & 0xFF;
}

int status_code_type(const usr_io &uio)
{
    return (uio.comp.statusField >> 9) & 0x7;
}

}  // namespace

int Nvme_GetAdapterList(nvme_adapter_list *list)
{
    vmk_MgmtUserHandle handle = nullptr;
    int rc = vmk_MgmtUserInit(&globalSignature, 0, &handle);
    if (rc != 0)
        return rc;
    // Fills the list in place. The handle is destroyed whatever the result, since nothing later
    // needs it.
    rc = vmk_MgmtUserCallbackInvokeInt(handle, 0, NVME_CB_ADAPTER_LIST, 2, &list->count, list->adapters);
    vmk_MgmtUserDestroy(handle);
    return rc;
}

nvme_handle *Nvme_Open(const nvme_adapter_list *list, const char *name)
{
    if (list == nullptr || name == nullptr)
        return nullptr;
    const nvmeAdapterInfo *match = nullptr;
    // The driver may report more adapters than the array holds, so the search is bounded by the
    // array.
    uint32_t count = list->count < NVME_MAX_ADAPTERS ? list->count : NVME_MAX_ADAPTERS;
    for (uint32_t i = 0; i < count && match == nullptr; ++i) {
        if (strncmp(list->adapters[i].name, name, NVME_NAME_LEN) == 0)
            match = &list->adapters[i];
    }
    if (match == nullptr)
        return nullptr;
    nvme_handle *h = static_cast<nvme_handle *>(calloc(1, sizeof(nvme_handle)));
    if (h == nullptr)
        return nullptr;
    copy_name(h->name, name);
    vmk_MgmtApiSignature signature;
    memset(&signature, 0, sizeof(signature));
    signature.version = NVME_MGMT_VERSION;
    // The name from the matching record ties the handle to this adapter; the driver-wide signature
    // serves just the list.
    copy_name(signature.name, match->signature);
    copy_name(signature.vendor, NVME_MGMT_VENDOR);
    signature.numCallbacks = 2;
    signature.callbacks = nvmeCallbacks;
    if (vmk_MgmtUserInit(&signature, 0, &h->handle) != 0) {
        free(h);
        return nullptr;
    }
    return h;
}

void Nvme_Close(nvme_handle *handle)
{
    if (handle == nullptr || handle->handle == nullptr)
        return;
    vmk_MgmtUserDestroy(handle->handle);
    free(handle);
}

int Nvme_Ioctl(nvme_handle *handle, uint32_t cmd, usr_io *uio)
{
    // Needs an open handle. The two arguments must match the order and sizes declared for this
    // callback in nvmeCallbacks.
    return vmk_MgmtUserCallbackInvokeInt(handle->handle, 0, NVME_CB_IOCTL, 2, &cmd, uio);
}

int Nvme_AdminPassthru(nvme_handle *handle, usr_io *uio)
{
    int rc = Nvme_Ioctl(handle, NVME_IOCTL_ADMIN_CMD, uio);
    // Covers the transport and the driver's own result, not the completion's status field; callers
    // who need that read uio->comp afterwards.
    return rc != 0 ? rc : static_cast<int>(uio->status);
}

int Nvme_AdminPassthru_error(nvme_handle *handle, uint32_t cmd, usr_io *uio)
{
    return Nvme_Ioctl(handle, cmd, uio);
}

int Nvme_Identify(nvme_handle *handle, int ns, void *buffer)
{
    usr_io uio;
    request(&uio, kOpIdentify, ns < 0 ? 0 : static_cast<uint32_t>(ns), 0xFF, 1);
    // The selector in dword 10 is 1 for controller data and 0 for a namespace: ns -1 sends
    // selector 1 with namespace ID 0, ns 1 sends 0 with ID 1.
    uio.cmd.cdw10 = ns < 0 ? 1 : 0;
    uio.length = NVME_IDENTIFY_LEN;
    uio.addr = reinterpret_cast<uintptr_t>(buffer);
    return Nvme_AdminPassthru(handle, &uio);
}

int Nvme_CreateNamespace_IDT(nvme_handle *handle, int ns, uint32_t snu, uint32_t nnu)
{
    usr_io uio;
    request(&uio, kOpVendorNamespace, static_cast<uint32_t>(ns), static_cast<uint8_t>(ns), 0);
    // Dword 12 selects the operation under the shared vendor opcode: 3 here, 2 in the delete
    // request.
    uio.cmd.cdw12 = 3;
    uio.cmd.cdw13 = snu;
    uio.cmd.cdw14 = nnu;
    return Nvme_AdminPassthru(handle, &uio);
}

int Nvme_DeleteNamespace_IDT(nvme_handle *handle, int ns)
{
    usr_io uio;
    request(&uio, kOpVendorNamespace, static_cast<uint32_t>(ns), static_cast<uint8_t>(ns), 0);
    uio.cmd.cdw12 = 2;
    return Nvme_AdminPassthru(handle, &uio);
}

int Nvme_FWDownload(nvme_handle *handle, int slot, const unsigned char *rom_buf, uint32_t rom_size)
{
    unsigned char *work = static_cast<unsigned char *>(malloc(kDownloadPiece));
    if (work == nullptr) {
        printf("unable to malloc %d bytes\n", static_cast<int>(kDownloadPiece));
        return -12;
    }
    int rc = 0;
    // Sends the image in order and stops at the first failure. 20000 bytes go as pieces of 8192,
    // 8192 and 3616.
    for (uint32_t offset = 0; offset < rom_size && rc == 0; offset += kDownloadPiece) {
        uint32_t piece = rom_size - offset < kDownloadPiece ? rom_size - offset : kDownloadPiece;
        memcpy(work, rom_buf + offset, piece);
        usr_io uio;
        request(&uio, kOpFirmwareDownload, kAllNamespaces, 0, 0);
        // Both values count 4-byte dwords, the length less one: the last piece of that example has
        // length 903 and offset 4096.
        uio.cmd.cdw10 = piece / 4 - 1;
        uio.cmd.cdw11 = offset / 4;
        uio.length = piece;
        uio.addr = reinterpret_cast<uintptr_t>(work);
        rc = Nvme_AdminPassthru(handle, &uio);
    }
    free(work);
    return rc;
}

int Nvme_FWActivate(nvme_handle *handle, int slot, int action)
{
    usr_io uio;
    request(&uio, kOpFirmwareCommit, kAllNamespaces, 0, 1);
    // The slot fills bits 0 to 2 and the action bits 3 and 4: slot 2 with action 1 gives 10.
    uio.cmd.cdw10 = static_cast<uint32_t>((slot & 7) | ((action & 3) << 3));
    if (Nvme_AdminPassthru(handle, &uio) != 0)
        return -5;
    int sct = status_code_type(uio), sc = status_code(uio);
    // This pair means the image was accepted but takes effect after a reset, so it is reported
    // apart from failure.
    if (sct == 1 && sc == 0x0B)
        return 1;
    if (sct != 0 && sc != 0)
        return -5;
    return 0;
}

int Nvme_FormatNvm(nvme_handle *handle, int ses, int pil, int pi, int ms, int lbaf, int ns)
{
    usr_io uio;
    request(&uio, kOpFormatNvm, static_cast<uint32_t>(ns), static_cast<uint8_t>(ns), 0);
    // The arguments are not masked, so an oversized one would spill into its neighbour's bits;
    // lbaf has to stay within 0 to 15.
    uio.cmd.cdw10 = static_cast<uint32_t>(lbaf | (ms << 4) | (pi << 5) | (pil << 8) | (ses << 9));
    // Formatting gets twice the usual time, replacing the value request set.
    uio.timeoutUs = 2 * NVME_TIMEOUT_US;
    int rc = Nvme_AdminPassthru(handle, &uio);
    // Type 1 with code 0x0B returns 267.
    return rc != 0 ? rc : status_code_type(uio) * 256 + status_code(uio);
}

// The two requests of the disk collection that go through the pass-through.
int nvme_smart_log(nvme_handle *handle, void *buffer)
{
    usr_io uio;
    request(&uio, kOpGetLogPage, kAllNamespaces, 0, 1);
    // Page 2 in the low byte; the upper half is the dword count less one, so 0x7F asks for 128
    // dwords, the 512 bytes of the buffer.
    uio.cmd.cdw10 = 0x02 | (0x7F << 16);
    uio.length = NVME_SMART_LOG_LEN;
    uio.addr = reinterpret_cast<uintptr_t>(buffer);
    return Nvme_AdminPassthru(handle, &uio);
}

int nvme_temp_threshold(nvme_handle *handle, uint32_t *dword0)
{
    usr_io uio;
    // Opcode 0x0A is Get Features and feature 4 the temperature threshold. The value arrives in
    // completion dword 0, so no buffer is attached, and *dword0 stays untouched on failure.
    request(&uio, 0x0A, 0, 0, 1);
    uio.cmd.cdw10 = 0x04;
    int rc = Nvme_AdminPassthru(handle, &uio);
    if (rc == 0)
        *dword0 = uio.comp.param;
    return rc;
}
