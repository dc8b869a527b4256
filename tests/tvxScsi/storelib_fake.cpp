/*
 * Answers the storage library's commands from plain data that a test sets up, and records which
 * ones were sent. fake_entry takes a command block, has answer() fill the caller's buffer from the
 * matching controller, and adds the command's name to calls. Naming a command in a controller's
 * fail set makes it return 1. Both ctrls and calls last for the whole process, so a test must set
 * them up afresh before it sends anything.
 */
#include "tests/tvxScsi/storelib_fake.h"

#include <string.h>

namespace sasfake {

std::vector<FakeCtrl> ctrls;
std::vector<std::string> calls;

namespace {

// Returns a pointer into ctrls, valid until that vector is changed, or null for an unknown id.
FakeCtrl *ctrl_of(U32 id)
{
    for (FakeCtrl &c : ctrls) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

void encl_list(const FakeCtrl &c, uint8_t *out, U32 size)
{
    // Raw bytes set by a test replace the built list completely, which allows for lists that the
    // code below would not produce.
    std::vector<uint8_t> buf = c.encl_raw;
    if (buf.empty()) {
        buf.resize(8);
        uint32_t count = 0;
        for (const FakeEncl &e : c.encls) {
            // A record is 30 fixed bytes and a 2-byte device id per slot, so 4 slots take 38
            // bytes.
            size_t rec = 30 + 2 * e.slots;
            std::vector<uint8_t> r(rec, 0);
            uint32_t sz = static_cast<uint32_t>(rec);
            memcpy(&r[0], &sz, 4);
            memcpy(&r[6], &e.id, 2);
            memcpy(&r[8], &e.slots, 2);
            r[17] = e.type;
            r[20] = e.connector;
            uint16_t pd = 0;
            for (U16 s = 0; s < e.slots; ++s) {
                // Marks an empty slot. Drives that are not present leave it in place and are not
                // counted in pd.
                uint16_t id = 0xFFFF;
                for (const FakeDrive &d : c.drives) {
                    if (d.present && d.encl == e.id && d.slot == s)
                        id = d.id;
                }
                pd += id != 0xFFFF;
                memcpy(&r[30 + 2 * s], &id, 2);
            }
            memcpy(&r[28], &pd, 2);
            buf.insert(buf.end(), r.begin(), r.end());
            ++count;
        }
        // The total includes the 8-byte header: one enclosure with 4 slots gives 46.
        uint32_t total = static_cast<uint32_t>(buf.size());
        memcpy(&buf[0], &total, 4);
        memcpy(&buf[4], &count, 4);
    }
    // Copies no more than the caller has room for, while the total in the header still gives the
    // full size.
    memcpy(out, buf.data(), buf.size() < size ? buf.size() : size);
}

uint32_t answer(SL_LIB_CMD_PARAM_T *b, std::string *what)
{
    if (b->cmdType == SL_LIB_CMD) {
        *what = b->cmd == SL_INIT_LIB ? "init" : "uninit";
        if (b->cmd == SL_INIT_LIB) {
            SL_CTRL_LIST_T *list = static_cast<SL_CTRL_LIST_T *>(b->pData);
            list->count = static_cast<uint16_t>(ctrls.size());
            for (size_t k = 0; k < ctrls.size(); ++k)
                list->ctrlId[k] = ctrls[k].id;
        }
        return 0;
    }
    // Library commands have returned by now, as they concern no single controller. An unknown id
    // fails with 1 and leaves the name as "unknown".
    FakeCtrl *c = ctrl_of(b->ctrlId);
    if (c == nullptr)
        return 1;
    if (b->cmdType == SL_CTRL_CMD && b->cmd == SL_GET_CTRL_INFO) {
        *what = "ctrl_info";
        MR_CTRL_INFO *ci = static_cast<MR_CTRL_INFO *>(b->pData);
        ci->subVendorId = c->subvendor;
        ci->subDevId = TLX_PCI_SUBDEVICE_SAS;
        strcpy(ci->serialNo, "SK91234567");
        strcpy(ci->imageComponent[0].version, "6.36.00.3_4.19.08.00_0x06180203");
        memset(ci->productName, 'P', sizeof(ci->productName));  // no terminator
        ci->adapterOperations = MR_ADAPTER_OPS_ENCL_ENUMERATION;
        uint16_t n = 0;
        for (const FakeDrive &d : c->drives)
            n += d.present;
        ci->pdDiskPresentCount = n;
    } else if (b->cmdType == SL_CTRL_CMD && b->cmd == SL_GET_PCI_INFO) {
        *what = "pci_info";
        // Bus numbers follow the position in ctrls, so the first controller is on bus 3 and the
        // second on 4.
        static_cast<MR_DRV_PCI_INFORMATION *>(b->pData)->busNumber = 3 + (c - &ctrls[0]);
    } else if (b->cmdType == SL_CTRL_CMD && b->cmd == SL_GET_DRIVER_VERSION) {
        *what = "driver_version";
        MR_DRV_DRIVER_VERSION *dv = static_cast<MR_DRV_DRIVER_VERSION *>(b->pData);
        strcpy(dv->driverName, "lsi_mr3");
        strcpy(dv->driverVersion, "7.708.07.00");
    } else if (b->cmdType == SL_CTRL_CMD && b->cmd == SL_GET_PD_LIST) {
        *what = "pd_list";
        MR_PD_LIST *pl = static_cast<MR_PD_LIST *>(b->pData);
        uint32_t n = 0;
        // Enclosures come first and carry their own id as enclosure id, which sets them apart from
        // the drives that follow.
        for (const FakeEncl &e : c->encls) {
            pl->addr[n].deviceId = pl->addr[n].enclDeviceId = e.id;
            pl->addr[n++].sasAddr[0] = e.sas;
        }
        for (const FakeDrive &d : c->drives) {
            if (!d.present)
                continue;
            pl->addr[n].deviceId = d.id;
            pl->addr[n].enclDeviceId = d.encl;
            pl->addr[n].slotNumber = d.slot;
            pl->addr[n++].sasAddr[0] = d.sas;
        }
        // UINT32_MAX means the true count. Another value is reported as it stands, without
        // changing the entries.
        pl->count = c->pd_count != UINT32_MAX ? c->pd_count : n;
    } else if (b->cmdType == SL_PD_CMD && b->cmd == SL_GET_PD_INFO) {
        *what = "pd_info";
        MR_PD_INFO *pi = static_cast<MR_PD_INFO *>(b->pData);
        for (const FakeDrive &d : c->drives) {
            if (d.id != b->pdRef.deviceId)
                continue;
            // Blanks out bytes 16 to 67 first, so that a short model name is padded as in real
            // INQUIRY data.
            memset(pi->inquiryData + 16, ' ', 52);
            memcpy(pi->inquiryData + 16, d.model.data(), d.model.size());
            memcpy(pi->inquiryData + 32, "LS0A", 4);
            memcpy(pi->inquiryData + 36, "  Z1Z2Z3Z4", 10);
            pi->ddfType = 2 << 12;
            pi->rawSize = d.blocks;
            pi->userDataBlockSize = d.block_size;
            pi->temperature = d.temperature;
            pi->properties = d.properties;
            pi->mediaType = d.ssd;
            pi->boxNumber = 1;
        }
    } else if (b->cmdType == SL_PD_CMD && b->cmd == SL_GET_LD_OF_PD) {
        *what = "ld_of_pd";
        for (const FakeDrive &d : c->drives) {
            if (d.id == b->pdRef.deviceId)
                static_cast<SL_LD_OF_PD_T *>(b->pData)->count = static_cast<uint32_t>(d.lds);
        }
    } else if (b->cmdType == SL_PASSTHRU_CMD && b->cmd == SL_DCMD_PASSTHRU) {
        // Only the connector request is told apart by its code; other codes get the enclosure
        // list.
        SL_DCMD_INPUT_T *in = static_cast<SL_DCMD_INPUT_T *>(b->pData);
        if (in->opCode == MR_DCMD_SAS_CONNECTORS) {
            *what = "connectors";
            MR_SAS_CONNECTORS *conn = static_cast<MR_SAS_CONNECTORS *>(in->pData);
            conn->count = c->connector_count;
            for (size_t k = 0; k < c->connectors.size() && k < MR_MAX_CONNECTORS; ++k)
                memcpy(conn->connectors[k].name, c->connectors[k].data(), c->connectors[k].size());
        } else {
            *what = "encl_list";
            encl_list(*c, static_cast<uint8_t *>(in->pData), in->dataTransferLength);
        }
    }
    // The buffer has been filled even when the command is made to fail, so callers must go by the
    // status.
    return c->fail.count(*what) ? 1 : 0;
}

}  // namespace

uint32_t fake_entry(SL_LIB_CMD_PARAM_T *b)
{
    // Stays in the log for a command that answer() does not know.
    std::string what = "unknown";
    uint32_t status = answer(b, &what);
    calls.push_back(what);
    return status;
}

FakeDrive drive(U16 id, U8 slot, uint64_t sas)
{
    FakeDrive d;
    d.id = id;
    // The drive shows up in an enclosure's slot only if the test also adds an enclosure with this
    // id.
    d.encl = 252;
    d.slot = slot;
    d.sas = sas;
    return d;
}

}  // namespace sasfake
