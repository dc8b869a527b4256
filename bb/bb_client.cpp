/*
 * Turns each health-log call into one packet to the Mavo and one reply read back. A request
 * function builds a zeroed message, fills in its own part and hands it to exchange, which opens a
 * node if none is held, writes, waits, reads and returns the reply's rcode. Node, class, handle
 * and sequence number are process-wide state without locking. A transport failure in exchange
 * closes the node, forgets class and handle and sets bb_reset. bb_init must have succeeded before
 * descriptors or logs are sent, since they need its handle.
 */
#include "bb/bb_client.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "common/util.h"

// For the first three, -1 means not held. In this file bb_reset is set by close_bb and cleared
// only by bb_client_reset_state.
int bb_fd = -1;
int s_tlx_bb_class = -1;
int s_tlx_bb_handle = -1;
int bb_reset = 0;
uint16_t s_sequence = 0;

namespace {

// Both pauses are in microseconds: 1 ms after an attempt to open a node, 5 ms between a request
// and the read of its answer.
const useconds_t kOpenPause = 1000;
const useconds_t kAnswerPause = 5000;

void copy_name(char *to, size_t size, const char *name)
{
    // A null name leaves the field as record_request zeroed it; a name over 31 characters is cut
    // to fit the 32 bytes with its NUL.
    if (name != nullptr)
        snprintf(to, size, "%s", name);
}

// A record message with the next sequence number.
void record_request(bb_velt_req *req, uint32_t subtype)
{
    // Clears the whole message, so this must run before the caller fills in its part; fields left
    // unset go out as zero.
    memset(req, 0, sizeof(*req));
    // Counted up before use: the first request carries 1, and after 65535 the number wraps to 0.
    ++s_sequence;
    req->hdr.seqno = s_sequence;
    req->hdr.svc = VELT_SVC_UVL;
    req->type = BB_TYPE_RECORD;
    req->u.record.subtype = subtype;
}

// doWriteRead with the reply length its request needs: a reply that lacks
// the fields its request is answered with is no answer (the zeroed rest
// would read as success). The reply's header is not examined.
int exchange(void *req, int size, bb_velt_resp *resp, int need)
{
    // The cast keeps the comparison signed. Against a plain sizeof, a size of -1 would convert to
    // a huge unsigned value and pass.
    if (size > BB_MAX_REQUEST || size < static_cast<int>(sizeof(pkt_hdr)))
        return -1;
    init_bb();
    if (bb_fd == -1)
        return -1;
    ssize_t written = velt_get_driver()->write_packet(bb_fd, req, static_cast<size_t>(size));
    // A short write counts as a failure too. The reset makes the caller register again before it
    // can log.
    if (written != size) {
        close_bb(1);
        return -1;
    }
    usleep(kAnswerPause);
    memset(resp, 0, sizeof(*resp));
    int got = kxmavo_read(bb_fd, resp, sizeof(*resp));
    // Covers read errors as well as short replies. A 12-byte reply to a registration holds an
    // rcode but no handle, so with need at 16 it is refused.
    if (got < need) {
        close_bb(1);
        return -1;
    }
    return resp->rcode;
}

int describe(int handle, uint32_t selection, int size, const void *records)
{
    // Checked before a sequence number is used and before the copy, which must stay within the 966
    // bytes of records. Ten descriptors take 960.
    if (size < 0 || size > BB_MAX_DESCRIBE || (size > 0 && records == nullptr))
        return -1;
    bb_velt_req req;
    record_request(&req, BB_SUB_DESCRIBE);
    BB_DESCRIBE_MSG &m = req.u.record.u.describe;
    m.handle = handle;
    m.selection = selection;
    m.size = static_cast<uint32_t>(size);
    if (size > 0)
        memcpy(m.records, records, static_cast<size_t>(size));
    bb_velt_resp resp;
    return exchange(&req, BB_DESCRIBE_HEAD + size, &resp, BB_RESP_MIN);
}

int log_request(uint32_t subtype, int handle, int instance, int fieldno, const void *data, int size)
{
    // An empty record, null data with size 0, is valid. The largest one fills the message exactly:
    // 32 + 962 = 994 bytes.
    if (size < 0 || size > BB_MAX_LOG_DATA || (size > 0 && data == nullptr))
        return -1;
    bb_velt_req req;
    record_request(&req, subtype);
    BB_LOG_MSG &m = req.u.record.u.log;
    m.handle = handle;
    m.size = static_cast<uint32_t>(size);
    m.instance = static_cast<uint32_t>(instance);
    m.field = static_cast<uint32_t>(fieldno);
    if (size > 0)
        memcpy(m.data, data, static_cast<size_t>(size));
    bb_velt_resp resp;
    return exchange(&req, BB_LOG_HEAD + size, &resp, BB_RESP_MIN);
}

}  // namespace

void bb_client_reset_state(void)
{
    // Only forgets the descriptor; a node still open has to go through close_bb first or it stays
    // open.
    bb_fd = -1;
    s_tlx_bb_class = -1;
    s_tlx_bb_handle = -1;
    bb_reset = 0;
    s_sequence = 0;
}

void init_bb(void)
{
    if (bb_fd != -1)
        return;
    char path[64];
    // The first node that opens is kept. If none does, bb_fd stays -1, and that is what callers
    // test, as nothing is returned.
    for (int n = KXMAVO_NODES - 1; n >= 0; --n) {
        snprintf(path, sizeof(path), "%s%d", KXMAVO_DEV_PREFIX, n);
        int fd = velt_get_driver()->open_node(path);
        if (fd >= 0) {
            bb_fd = fd;
            usleep(kOpenPause);
            return;
        }
    }
    uvl_syslog("init_bb: Failed: no available KX Mavo channels\n");
    usleep(kOpenPause);
}

int close_bb(int reset)
{
    if (bb_fd != -1)
        closeMP(bb_fd);
    bb_fd = -1;
    // Without reset, class and handle survive the close and are used again on the next node
    // opened.
    if (reset) {
        bb_reset = 1;
        s_tlx_bb_class = -1;
        s_tlx_bb_handle = -1;
    }
    return 0;
}

int doWrite(void *req, int size)
{
    if (size > BB_MAX_REQUEST || size < static_cast<int>(sizeof(pkt_hdr)))
        return -1;
    init_bb();
    if (bb_fd == -1)
        return -1;
    // Writes into the caller's buffer, which must therefore begin with a pkt_hdr. The limit of
    // 4096 keeps the size within 16 bits.
    static_cast<pkt_hdr *>(req)->pktsize = static_cast<uint16_t>(size);
    ssize_t written = velt_get_driver()->write_packet(bb_fd, req, static_cast<size_t>(size));
    return written == size ? size : -1;
}

int doRead(void *resp, int size)
{
    init_bb();
    if (bb_fd == -1)
        return -1;
    // The count may be smaller than size, so the caller has to check that its fields arrived.
    int got = kxmavo_read(bb_fd, resp, size);
    return got < 0 ? -1 : got;
}

int doWriteRead(void *req, int size, void *resp)
{
    // resp needs room for a whole bb_velt_resp, 536 bytes, because exchange clears and reads that
    // much whatever the answer's length.
    return exchange(req, size, static_cast<bb_velt_resp *>(resp), BB_RESP_MIN);
}

int bb_class_allocate(const char *name)
{
    bb_velt_req req;
    record_request(&req, BB_SUB_CLASS_ALLOC);
    req.u.record.u.alloc.classs = 0;
    copy_name(req.u.record.u.alloc.name, sizeof(req.u.record.u.alloc.name), name);
    // Goes through doWrite and doRead instead of exchange, so a failure here neither closes the
    // node nor sets bb_reset.
    if (doWrite(&req, BB_ALLOC_SIZE) <= 0)
        return -1;
    bb_velt_resp resp;
    memset(&resp, 0, sizeof(resp));
    int got = doRead(&resp, sizeof(resp));
    if (got < BB_RESP_MIN)
        return -1;
    return resp.rcode;
}

int bb_register_array(const char *name, int classs, unsigned flags, unsigned size, unsigned count,
                      int *handle)
{
    bb_velt_req req;
    record_request(&req, BB_SUB_REGISTER);
    BB_REGISTER_MSG &m = req.u.record.u.registration;
    copy_name(m.name, sizeof(m.name), name);
    m.classs = static_cast<uint32_t>(classs);
    m.flags = flags;
    m.size = size;
    m.count = count;
    bb_velt_resp resp;
    int rc = exchange(&req, BB_REGISTER_SIZE, &resp, BB_RESP_MIN_WORD);
    // The handle is stored only on success; otherwise the caller's value stands, which is why
    // bb_init presets -1.
    if (rc == 0 && handle != nullptr)
        *handle = resp.u.handle;
    return rc;
}

int bb_register(const char *name, int classs, unsigned flags, unsigned size, int *handle)
{
    return bb_register_array(name, classs, flags, size, 0, handle);
}

int bb_descriptor_code(int handle, int size, const void *records)
{
    return describe(handle, BB_SELECT_CODE, size, records);
}

int bb_descriptor_field(int handle, int size, const void *records)
{
    return describe(handle, BB_SELECT_FIELDS, size, records);
}

int bb_descriptor_class(int handle, int size, const void *records)
{
    return describe(handle, BB_SELECT_CLASS, size, records);
}

int bb_code_set(int handle, int code)
{
    bb_velt_req req;
    record_request(&req, BB_SUB_CODE_SET);
    BB_DETAIL_MSG &m = req.u.record.u.detail;
    m.handle = handle;
    // The mask selects the code alone; class and flags stay zero.
    m.modify_mask = BB_MODIFY_CODE;
    m.code = static_cast<uint32_t>(code);
    bb_velt_resp resp;
    return exchange(&req, BB_CODE_SET_SIZE, &resp, BB_RESP_MIN);
}

int bb_log(int handle, const void *data, int size)
{
    return log_request(BB_SUB_LOG, handle, 0, 0, data, size);
}

int bb_log_instance(int handle, int instance, const void *data, int size)
{
    return log_request(BB_SUB_LOG_INSTANCE, handle, instance, 0, data, size);
}

int bb_log_array(int handle, const void *data, int size)
{
    return log_request(BB_SUB_LOG_ARRAY, handle, 0, 0, data, size);
}

int bb_log_static(int handle, const void *data, int size)
{
    return log_request(BB_SUB_LOG_STATIC, handle, 0, 0, data, size);
}

int bb_log_field(int handle, int instance, int field, const void *data, int size)
{
    return log_request(BB_SUB_LOG_FIELD, handle, instance, field, data, size);
}

int bb_status(int handle, unsigned *status)
{
    bb_velt_req req;
    memset(&req, 0, sizeof(req));
    // The status request carries sequence 0 and leaves the count alone.
    req.hdr.svc = VELT_SVC_UVL;
    req.type = BB_TYPE_CONTROL;
    req.u.control.sub_type = BB_CTL_STATUS;
    req.u.control.parameter = static_cast<uint32_t>(handle);
    bb_velt_resp resp;
    int rc = exchange(&req, sizeof(req), &resp, BB_RESP_MIN_WORD);
    if (rc == 0 && status != nullptr)
        *status = resp.u.bytes;
    return rc;
}

int bb_init(void)
{
    // Each step is skipped once its result is held, so repeated calls cost no I/O. If the Mavo
    // refuses the registration, the class is kept for the next try; a transport failure there
    // drops it too.
    if (s_tlx_bb_class < 0) {
        int classs = bb_class_allocate(BB_CLASS_NAME);
        if (classs < 0) {
            s_tlx_bb_class = -1;
            uvl_syslog("bb_init: bb_class_allocate()  Failed \n");
            return 0;
        }
        s_tlx_bb_class = classs;
    }
    if (s_tlx_bb_handle == -1) {
        int handle = -1;
        int rc = bb_register(BB_CLASS_NAME, s_tlx_bb_class, BB_REGISTER_FLAGS, BB_MAX_LOG_DATA,
                             &handle);
        // A handle of -1 is refused even with rcode 0, as that value marks "not registered".
        if (rc != 0 || handle == -1) {
            uvl_syslog("bb_init: bb_register()  Failed \n");
            return 0;
        }
        s_tlx_bb_handle = handle;
    }
    return 1;
}

int doCodeDescriptor(int handle, int classs, int code, int field, int sev_type, int format, int vis,
                     const char *descripstr)
{
    (void)handle;
    BLACKBOX_DESCRIPTOR_RECORD rec;
    memset(&rec, 0, sizeof(rec));
    rec.flags = BB_DESC_FLAGS_CODE;
    rec.classs = static_cast<uint8_t>(classs & 0xFF);
    rec.code = static_cast<uint8_t>(code);
    rec.field = static_cast<uint8_t>(field);
    rec.severity_type = static_cast<uint8_t>(sev_type);
    rec.format = static_cast<uint8_t>(format);
    rec.visibility = static_cast<uint8_t>(vis);
    // strncpy pads short texts with NULs; a text of 88 characters or more fills the field without
    // a terminator.
    if (descripstr != nullptr)
        strncpy(rec.desc, descripstr, sizeof(rec.desc));
    return bb_descriptor_code(s_tlx_bb_handle, sizeof(rec), &rec);
}

void bb_fill_field_records(void *rec, int code, int severity, const field *fld, int count, int first)
{
    BLACKBOX_DESCRIPTOR_RECORD *r = static_cast<BLACKBOX_DESCRIPTOR_RECORD *>(rec);
    for (int i = 0; i < count; ++i) {
        r[i].flags = BB_DESC_FLAGS_FIELD;
        r[i].classs = static_cast<uint8_t>(s_tlx_bb_class & 0xFF);
        r[i].code = static_cast<uint8_t>(code);
        r[i].field = static_cast<uint8_t>(first + i);
        // Type and severity share the byte: a number field (0x20) of configuration severity (5)
        // gives 0x25.
        r[i].severity_type = static_cast<uint8_t>(fld[i].tp | severity);
        r[i].format = fld[i].sz;
        r[i].visibility = BB_DESC_VISIBILITY_CUSTOMER;
        if (fld[i].nm != nullptr)
            strncpy(r[i].desc, fld[i].nm, sizeof(r[i].desc));
    }
}

int bb_send_field_records(const void *rec, int count, int *part)
{
    const uint8_t *p = static_cast<const uint8_t *>(rec);
    int remaining = count * BB_DESC_RECORD_SIZE;
    const int full = BB_DESC_PER_REQUEST * BB_DESC_RECORD_SIZE;
    // Eleven records are 1056 bytes: 960 go out here and 96 below. Exactly ten are 960, not above
    // 962, so they go out below as the last request and a failure reports part 2.
    while (remaining > BB_MAX_LOG_DATA) {
        int rc = bb_descriptor_field(s_tlx_bb_handle, full, p);
        if (rc != 0) {
            if (part != nullptr)
                *part = 1;
            return rc;
        }
        p += full;
        remaining -= full;
    }
    if (remaining <= 0)
        return 0;
    int rc = bb_descriptor_field(s_tlx_bb_handle, remaining, p);
    if (rc != 0 && part != nullptr)
        *part = 2;
    return rc;
}
