// The hypervisor's kernel management library (libvmkmgmt), as the agent
// uses it to reach a driver's management callbacks: a user-side handle
// bound to a signature that the driver registered in the kernel, and an
// invoke of one of its callbacks with two parameters. Our own declaration
// of what the agent relies on; the library itself belongs to the host.
#ifndef TLX_PLATFORM_VMKMGMT_H
#define TLX_PLATFORM_VMKMGMT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t vmk_uint32;
typedef uint64_t vmk_uint64;
typedef int vmk_ReturnStatus;  // 0 (VMK_OK) on success

#define VMK_MGMT_NAME_LEN 32
#define VMK_MGMT_MAX_CALLBACK_PARMS 4

typedef enum {
    VMK_MGMT_PARMTYPE_IN = 1,
    VMK_MGMT_PARMTYPE_OUT = 2,
    VMK_MGMT_PARMTYPE_INOUT = 3,
} vmk_MgmtParmType;

typedef enum {
    VMK_MGMT_CALLBACK_KERNEL = 1,
    VMK_MGMT_CALLBACK_USER = 2,
} vmk_MgmtCallbackLocation;

typedef struct {
    vmk_MgmtCallbackLocation location;
    void *callback;  // null on the user side
    int synchronous;
    vmk_uint32 numParms;
    vmk_uint32 parmSizes[VMK_MGMT_MAX_CALLBACK_PARMS];
    vmk_MgmtParmType parmTypes[VMK_MGMT_MAX_CALLBACK_PARMS];
    vmk_uint64 callbackId;
} vmk_MgmtCallbackInfo;

typedef struct {
    vmk_uint32 version;
    char name[VMK_MGMT_NAME_LEN];
    char vendor[VMK_MGMT_NAME_LEN];
    vmk_uint32 numCallbacks;
    vmk_MgmtCallbackInfo *callbacks;
} vmk_MgmtApiSignature;

typedef struct vmk_MgmtUserHandleInt *vmk_MgmtUserHandle;

// Binds a handle to the kernel side of the signature; 0 and *handle set,
// or a non-zero status and no handle.
vmk_ReturnStatus vmk_MgmtUserInit(vmk_MgmtApiSignature *signature, vmk_uint64 cookie,
                                  vmk_MgmtUserHandle *handle);
// Runs the kernel callback with numParms parameter pointers (sizes and
// directions as the signature declares them); 0 when it ran and the OUT
// and INOUT parameters hold its answer.
vmk_ReturnStatus vmk_MgmtUserCallbackInvokeInt(vmk_MgmtUserHandle handle, vmk_uint64 instanceId,
                                               vmk_uint64 callbackId, vmk_uint32 numParms, ...);
vmk_ReturnStatus vmk_MgmtUserDestroy(vmk_MgmtUserHandle handle);

#ifdef __cplusplus
}
#endif

#endif
