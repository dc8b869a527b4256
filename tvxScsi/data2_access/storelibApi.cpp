// Access to storelib: the library loaded at run time from the agent
// directory, its one entry point, and one wrapper per command the model
// uses. Every command block is zero except for the fields a command fills.
#include "tvxScsi/data2_access/storelibApi.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>

// Brings the controller library into the process and turns the model's queries into command blocks
// for it. initStorLib has to succeed first: it sets the entry pointer and fills the controller
// list below, from which zero_block turns a controller's position into the library's own id. The
// wrappers build a block and pass it through ProcessLibCommandCall, which answers with an error
// code while no entry point is set. unloadDLL ends the session and puts the state back to not
// loaded.
SL_CTRL_LIST_T gCtrlList;

namespace {

void *storelib_handle = nullptr;
ProcessLibCommand_t storelib_entry = nullptr;
ProcessLibCommand_t test_entry = nullptr;
int storelib_present = 0;

// Code loaded into the agent must be root's alone: the file itself (not a
// link) and the directory it stands in.
bool trusted_library(const char *dir, const char *path)
{
    // lstat does not follow links, so a link fails the type tests here and below. 022 is the write
    // permission of group and others: mode 0755 passes, while 0775 leaves 020 and is refused.
    struct stat st;
    if (lstat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != 0 || (st.st_mode & 022) != 0)
        return false;
    return lstat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0 && (st.st_mode & 022) == 0;
}

void zero_block(SL_LIB_CMD_PARAM_T *block, U8 type, U8 cmd, int i, void *data, U32 size)
{
    memset(block, 0, sizeof(*block));
    block->cmdType = type;
    block->cmd = cmd;
    // i is a position in gCtrlList, not an id; -1, for library-wide commands, and positions out of
    // range give id 0.
    block->ctrlId = i >= 0 && i < SL_MAX_CONTROLLERS ? gCtrlList.ctrlId[i] : 0;
    block->dataSize = size;
    block->pData = data;
}

// A controller query answered into a local buffer, copied to the caller's
// record only on success (the caller's stays zero otherwise).
U32 ctrl_query(U8 cmd, void *out, U32 size, int i)
{
    // size may not exceed this buffer: the library is told that it has size bytes, and the copy
    // below reads as many.
    unsigned char local[sizeof(MR_CTRL_INFO)];
    memset(out, 0, size);
    memset(local, 0, sizeof(local));
    SL_LIB_CMD_PARAM_T block;
    zero_block(&block, SL_CTRL_CMD, cmd, i, local, size);
    U32 status = ProcessLibCommandCall(&block, i);
    if (status == SL_SUCCESS)
        memcpy(out, local, size);
    return status;
}

}  // namespace

void storelib_use_entry(ProcessLibCommand_t entry)
{
    // Takes effect at the next initStorLib, because commands go through storelib_entry and not
    // through this pointer.
    test_entry = entry;
}

U32 ProcessLibCommandCall(SL_LIB_CMD_PARAM_T *block, int i)
{
    if (storelib_entry == nullptr)
        return SL_ERR_LIB_NOT_LOADED;
    return storelib_entry(block);
}

U32 initStorLib(SL_CTRL_LIST_T *copy)
{
    storelib_present = 0;
    gCtrlList.count = 0;
    gCtrlList.flags = 0;
    prctl(PR_SET_NAME, "tlxd-sas", 0, 0, 0);

    if (test_entry != nullptr) {
        storelib_entry = test_entry;
    } else {
        char path[256];
        snprintf(path, sizeof(path), "%s/%s", STORELIB_DIR, STORELIB_NAME);
        if (!trusted_library(STORELIB_DIR, path))
            return SL_ERR_LIB_NOT_LOADED;
        storelib_handle = dlopen(path, RTLD_LAZY);
        if (storelib_handle == nullptr)
            return SL_ERR_LIB_NOT_LOADED;
        storelib_present = 1;
        storelib_entry = reinterpret_cast<ProcessLibCommand_t>(dlsym(storelib_handle, SL_ENTRY_POINT));
        if (storelib_entry == nullptr) {
            // Nothing can be asked of a library without its entry point.
            dlclose(storelib_handle);
            storelib_handle = nullptr;
            storelib_present = 0;
            return SL_ERR_LIB_NOT_LOADED;
        }
    }
    storelib_present = 1;

    memset(&gCtrlList, 0, sizeof(gCtrlList));
    SL_LIB_CMD_PARAM_T block;
    zero_block(&block, SL_LIB_CMD, SL_INIT_LIB, -1, &gCtrlList, sizeof(gCtrlList));
    U32 status = ProcessLibCommandCall(&block, -1);
    // copy is written only on success. After a failed command the library stays loaded, and
    // unloadDLL still sends it the uninitialise command.
    if (status != SL_SUCCESS)
        return status;
    // The count is the library's answer; the cap keeps it within the positions that zero_block
    // accepts.
    if (gCtrlList.count > SL_MAX_CONTROLLERS)
        gCtrlList.count = SL_MAX_CONTROLLERS;
    memcpy(copy, &gCtrlList, sizeof(gCtrlList));
    return SL_SUCCESS;
}

void unloadDLL(void)
{
    if (!storelib_present || storelib_entry == nullptr)
        return;
    SL_LIB_CMD_PARAM_T block;
    zero_block(&block, SL_LIB_CMD, SL_UNINIT_LIB, -1, nullptr, 0);
    // The command has to go out before dlclose, because the entry point lies in the library. With
    // a test entry there is no handle to close.
    ProcessLibCommandCall(&block, -1);
    if (storelib_handle != nullptr)
        dlclose(storelib_handle);
    storelib_handle = nullptr;
    storelib_entry = nullptr;
    storelib_present = 0;
}

void deinitStoreLib(void)
{
    unloadDLL();
}

U32 GetCtrlInfoFunc(MR_CTRL_INFO *info, int i)
{
    return ctrl_query(SL_GET_CTRL_INFO, info, sizeof(*info), i);
}

U32 GetPCIInfo(MR_DRV_PCI_INFORMATION *pci, int i)
{
    return ctrl_query(SL_GET_PCI_INFO, pci, sizeof(*pci), i);
}

U32 GetDriverVersion(MR_DRV_DRIVER_VERSION *driver, int i)
{
    return ctrl_query(SL_GET_DRIVER_VERSION, driver, sizeof(*driver), i);
}

U32 GetPDListFunc(MR_PD_LIST *list, U32 size, int i)
{
    memset(list, 0, size);
    SL_LIB_CMD_PARAM_T block;
    zero_block(&block, SL_CTRL_CMD, SL_GET_PD_LIST, i, list, size);
    return ProcessLibCommandCall(&block, i);
}

U32 GetPDInfo(MR_PD_INFO *info, U16 deviceId, int i)
{
    // Unlike ctrl_query, this lets the library write straight into the caller's record, so the
    // status has to be looked at before the content.
    memset(info, 0, sizeof(*info));
    SL_LIB_CMD_PARAM_T block;
    zero_block(&block, SL_PD_CMD, SL_GET_PD_INFO, i, info, sizeof(*info));
    block.pdRef.deviceId = deviceId;
    return ProcessLibCommandCall(&block, i);
}

int GetLDOfPD(int i, U16 deviceId)
{
    SL_LD_OF_PD_T lds;
    memset(&lds, 0, sizeof(lds));
    SL_LIB_CMD_PARAM_T block;
    zero_block(&block, SL_PD_CMD, SL_GET_LD_OF_PD, i, &lds, sizeof(lds));
    block.pdRef.deviceId = deviceId;
    if (ProcessLibCommandCall(&block, i) != SL_SUCCESS)
        return 0;
    // The count is the library's answer too, and is capped at the size of targetId.
    return lds.count > sizeof(lds.targetId) ? static_cast<int>(sizeof(lds.targetId)) : static_cast<int>(lds.count);
}

U32 SendDCMDPassThru(SL_DCMD_INPUT_T *dcmd, int i)
{
    SL_LIB_CMD_PARAM_T block;
    zero_block(&block, SL_PASSTHRU_CMD, SL_DCMD_PASSTHRU, i, dcmd, sizeof(*dcmd));
    return ProcessLibCommandCall(&block, i);
}

namespace {

U32 dcmd_read(U32 opcode, U8 mbox0, void *out, U32 size, int i)
{
    memset(out, 0, size);
    SL_DCMD_INPUT_T dcmd;
    // Two layers: this inner record carries the opcode and the caller's buffer, and the block that
    // SendDCMDPassThru builds carries the inner record as its data.
    memset(&dcmd, 0, sizeof(dcmd));
    dcmd.dataTransferLength = size;
    dcmd.opCode = opcode;
    dcmd.flags = MR_DCMD_FLAG_READ;
    dcmd.mbox[0] = mbox0;
    dcmd.pData = out;
    return SendDCMDPassThru(&dcmd, i);
}

}  // namespace

U32 GetSASConnectorFunc(MR_SAS_CONNECTORS *connectors, int i)
{
    return dcmd_read(MR_DCMD_SAS_CONNECTORS, 0, connectors, sizeof(*connectors), i);
}

U32 GetEnclListExt(MR_ENCL_LIST_EXT *list, int i, U32 size)
{
    return dcmd_read(MR_DCMD_ENCL_LIST_EXT, 1, list, size, i);
}
