// The NVMe driver's management interface through the kernel management
// library: the driver's adapter list and admin commands to one adapter.
#ifndef TLX_TVXSE_DATA_ACCESS_NVME_MGMT_H
#define TLX_TVXSE_DATA_ACCESS_NVME_MGMT_H

#include <stddef.h>
#include <stdint.h>

#include "platform/vmkMgmt.h"

#define NVME_MAX_ADAPTERS 64
#define NVME_NAME_LEN 32
#define NVME_MGMT_VERSION 0x01000000
#define NVME_MGMT_SIGNATURE "nvmeMgmt"
#define NVME_MGMT_VENDOR "VMware"
#define NVME_CB_ADAPTER_LIST 16  // driver-wide: count and adapter records
#define NVME_CB_IOCTL 17         // per adapter: command and request
#define NVME_IOCTL_ADMIN_CMD 1
#define NVME_IDENTIFY_LEN 4096
#define NVME_SMART_LOG_LEN 512
#define NVME_TIMEOUT_US 2000000ULL

#pragma pack(push, 1)

// One adapter of the driver's list.
typedef struct _nvmeAdapterInfo {
    char name[NVME_NAME_LEN];       // vmhba name, NUL-terminated
    char signature[NVME_NAME_LEN];  // the adapter's management signature
    uint64_t status;                // 1 online
    uint64_t cookie;
} nvmeAdapterInfo;
static_assert(sizeof(nvmeAdapterInfo) == 80, "adapter record is 80 bytes");

typedef struct _nvme_adapter_list {
    uint32_t count;  // as the driver reported it, possibly above 64
    nvmeAdapterInfo adapters[NVME_MAX_ADAPTERS];
} nvme_adapter_list;
static_assert(sizeof(nvme_adapter_list) == 5124, "adapter list is 5124 bytes");

// Submission queue entry: dwords 0 to 9, then 10 to 15.
typedef struct _nvme_cmd_hdr {
    uint8_t opCode;
    uint8_t flags;
    uint16_t cmdID;
    uint32_t namespaceID;
    uint32_t reserved[2];
    uint64_t metadataPtr;
    uint64_t prp1;
    uint64_t prp2;
} nvme_cmd_hdr;
static_assert(sizeof(nvme_cmd_hdr) == 40, "command dwords 0 to 9");

typedef struct _nvme_cmd {
    nvme_cmd_hdr header;
    uint32_t cdw10;
    uint32_t cdw11;
    uint32_t cdw12;
    uint32_t cdw13;
    uint32_t cdw14;
    uint32_t cdw15;
} nvme_cmd;
static_assert(sizeof(nvme_cmd) == 64, "submission queue entry is 64 bytes");

// Completion queue entry as the driver returns it.
typedef struct _nvme_comp {
    uint32_t param;  // dword 0, command specific
    uint32_t reserved;
    uint16_t sqHdPtr;
    uint16_t sqID;
    uint16_t cmdID;
    uint16_t statusField;  // phase bit 0, code bits 1-8, code type bits 9-11
} nvme_comp;
static_assert(sizeof(nvme_comp) == 16, "completion queue entry is 16 bytes");

// The admin request of the per-adapter ioctl callback.
typedef struct _usr_io {
    nvme_cmd cmd;
    nvme_comp comp;
    uint8_t namespace_;  // "namespace" on the wire; a keyword here
    uint8_t direction;   // 1: from the device into the buffer
    uint16_t reserved;
    uint32_t status;  // the driver's result, 0 success
    uint32_t length;
    uint32_t meta_length;
    uint64_t timeoutUs;
    uint64_t addr;
    uint64_t meta_addr;
} usr_io;
static_assert(sizeof(usr_io) == 120, "request is 120 bytes");
static_assert(offsetof(usr_io, status) == 84 && offsetof(usr_io, addr) == 104, "request layout");

#pragma pack(pop)

typedef struct _nvme_handle {
    char name[NVME_NAME_LEN];
    vmk_MgmtUserHandle handle;
} nvme_handle;

// 0 with the list filled, else the failing platform call's non-zero code.
int Nvme_GetAdapterList(nvme_adapter_list *list);
// A new handle for the named adapter of the list; NULL when the name is not
// there, memory runs out or the platform refuses its signature.
nvme_handle *Nvme_Open(const nvme_adapter_list *list, const char *name);
// Destroys and frees the handle; nothing for NULL.
void Nvme_Close(nvme_handle *handle);
// The result of invoking the ioctl callback with cmd and the request.
int Nvme_Ioctl(nvme_handle *handle, uint32_t cmd, usr_io *uio);
// The ioctl's result, or when it is 0 the driver's status of the request.
int Nvme_AdminPassthru(nvme_handle *handle, usr_io *uio);
// The ioctl's result; the caller's request with any command, status not consulted.
int Nvme_AdminPassthru_error(nvme_handle *handle, uint32_t cmd, usr_io *uio);
// Identify into a 4096-byte buffer: controller data for ns < 0, else that
// namespace's data. The pass-through result.
int Nvme_Identify(nvme_handle *handle, int ns, void *buffer);

// The disk collection's two requests: the SMART / Health log page into a
// 512-byte buffer, and the current temperature threshold (completion
// dword 0). The pass-through result.
int nvme_smart_log(nvme_handle *handle, void *buffer);
int nvme_temp_threshold(nvme_handle *handle, uint32_t *dword0);

// Requests the agent offers and never sends.
int Nvme_CreateNamespace_IDT(nvme_handle *handle, int ns, uint32_t snu, uint32_t nnu);
int Nvme_DeleteNamespace_IDT(nvme_handle *handle, int ns);
// 0 after the last piece, the first failing piece's result, -12 without memory.
int Nvme_FWDownload(nvme_handle *handle, int slot, const unsigned char *rom_buf, uint32_t rom_size);
// -5 failed, 1 when a reset is needed to activate, else 0.
int Nvme_FWActivate(nvme_handle *handle, int slot, int action);
// The pass-through result when non-zero, else code type * 256 + code.
int Nvme_FormatNvm(nvme_handle *handle, int ses, int pil, int pi, int ms, int lbaf, int ns);

#endif
