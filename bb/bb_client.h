// The health-log (UVL) client: service 0x11 of the VELT channel. One node
// held open by the black-box process, a record class and a registration
// handle from the Mavo, and one request per message of the service.
#ifndef TLX_BB_BB_CLIENT_H
#define TLX_BB_BB_CLIENT_H

#include <stddef.h>
#include <stdint.h>

#include "common/velt.h"

// ------------------------------------------------------------ message codes

#define BB_TYPE_RECORD 2
#define BB_TYPE_CONTROL 3

// Subtypes of record messages.
#define BB_SUB_REGISTER 1
#define BB_SUB_CODE_SET 3
#define BB_SUB_DESCRIBE 4
#define BB_SUB_LOG 6
#define BB_SUB_LOG_ARRAY 7
#define BB_SUB_LOG_FIELD 8
#define BB_SUB_LOG_INSTANCE 9
#define BB_SUB_LOG_STATIC 11
#define BB_SUB_CLASS_ALLOC 13

// Sub-type of the status control message.
#define BB_CTL_STATUS 11

#define BB_MODIFY_CLASS 1
#define BB_MODIFY_CODE 2
#define BB_MODIFY_FLAGS 4

#define BB_SELECT_CLASS 1
#define BB_SELECT_CODE 2
#define BB_SELECT_FIELDS 3

#define BB_CLASS_NAME "TLX"
#define BB_REGISTER_FLAGS 0x2000000u

// The body's room: log data, descriptor records, whole descriptors.
#define BB_MAX_LOG_DATA 962
#define BB_MAX_DESCRIBE 966
#define BB_DESC_RECORD_SIZE 96
#define BB_DESC_PER_REQUEST 10
// Requests larger than this are refused without I/O.
#define BB_MAX_REQUEST 4096

// Bytes sent of each request.
#define BB_ALLOC_SIZE 52
#define BB_REGISTER_SIZE 64
#define BB_CODE_SET_SIZE 36
#define BB_DESCRIBE_HEAD 28
#define BB_LOG_HEAD 32

// ------------------------------------------------------------ descriptors

typedef enum _BB_DESC_SEVERITY {
    BB_DESC_SEVERITY_CRITICAL = 1,
    BB_DESC_SEVERITY_ERROR = 1,
    BB_DESC_SEVERITY_NONCRITICAL = 2,
    BB_DESC_SEVERITY_WARNING = 2,
    BB_DESC_SEVERITY_INFORMATIONAL = 3,
    BB_DESC_SEVERITY_STATE_CHANGE = 3,
    BB_DESC_SEVERITY_PERIODIC = 4,
    BB_DESC_SEVERITY_CONFIGURATION = 5,
} BB_DESC_SEVERITY;

typedef enum _BB_DESC_VISIBILITY {
    BB_DESC_VISIBILITY_RESERVED = 0,
    BB_DESC_VISIBILITY_CUSTOMER = 1,
    BB_DESC_VISIBILITY_SERVICE = 2,
    BB_DESC_VISIBILITY_ENGENEERING = 3,
} BB_DESC_VISIBILITY;

// Field types, in the high nibble of severity_type.
#define BB_FIELD_TEXT 0x10
#define BB_FIELD_NUMBER 0x20

#define BB_DESC_FLAGS_CODE 0x84
#define BB_DESC_FLAGS_FIELD 0x8C

typedef enum _BB_TLX_Codes {
    BB_CODE_TLX_OS_BOOT = 1,
    BB_CODE_TLX_OS_SHUTDOWN = 2,
    BB_CODE_TLX_OS_INFORMATION = 3,
    BB_CODE_TLX_HOST_NAME = 4,
    BB_CODE_TLX_DRIVER = 5,
    BB_CODE_TLX_SERVICE = 6,
    BB_CODE_TLX_SOFTWARE = 7,
    BB_CODE_TLX_OS_CRASH = 8,
    BB_CODE_TLX_OS_EVENT = 9,
    BB_CODE_TLX_DEVICE_EVENT = 10,
    BB_CODE_TLX_OS_USAGE = 11,
    BB_CODE_TLX_MEMORY_USAGE = 12,
    BB_CODE_TLX_PROCESSOR_USAGE = 13,
    BB_CODE_TLX_NIC_INFO = 14,
    BB_CODE_TLX_NIC_LINK = 15,
    BB_CODE_TLX_DRIVER_CHANGE = 16,
    BB_CODE_TLX_SERVICE_CHANGE = 17,
    BB_CODE_TLX_SOFTWARE_CHANGE = 18,
    BB_CODE_TLX_OS_UPDATE_LIST = 19,
    BB_CODE_TLX_OS_UPDATE_CHANGE = 20,
    BB_CODE_TLX_OS_LOGICAL_DISK = 21,
    BB_CODE_TLX_VOLUME_USAGE = 22,
} BB_TLX_Codes;

typedef struct __attribute__((packed)) _BLACKBOX_DESCRIPTOR_RECORD {
    uint8_t flags;
    uint8_t classs;
    uint8_t code;
    uint8_t field;
    uint8_t severity_type;
    uint8_t format;
    uint8_t visibility;
    uint8_t rsvd;
    char desc[88];  // NUL-padded, not terminated when 88 long
} BLACKBOX_DESCRIPTOR_RECORD, *PBLACKBOX_DESCRIPTOR_RECORD;
static_assert(sizeof(BLACKBOX_DESCRIPTOR_RECORD) == BB_DESC_RECORD_SIZE, "descriptor record");

// One entry of a record writer's field table, in record order.
typedef struct _field {
    uint8_t sz;      // size in bytes, 0 for a text
    uint8_t tp;      // BB_FIELD_TEXT or BB_FIELD_NUMBER
    const char *nm;
} field;

// ------------------------------------------------------------ packets

typedef struct __attribute__((packed)) _BB_REGISTER_MSG {
    char name[32];
    uint32_t classs;
    uint32_t flags;
    uint32_t size;
    uint32_t count;
} BB_REGISTER_MSG;
static_assert(sizeof(BB_REGISTER_MSG) == 48, "BB_REGISTER_MSG");

typedef struct __attribute__((packed)) _BB_DETAIL_MSG {
    int32_t handle;
    uint32_t modify_mask;
    uint32_t classs;
    uint32_t code;
    uint32_t flags;
} BB_DETAIL_MSG;
static_assert(sizeof(BB_DETAIL_MSG) == 20, "BB_DETAIL_MSG");

typedef struct __attribute__((packed)) _BB_DESCRIBE_MSG {
    int32_t handle;
    uint32_t selection;
    uint32_t size;
    uint8_t records[BB_MAX_DESCRIBE];
} BB_DESCRIBE_MSG;
static_assert(sizeof(BB_DESCRIBE_MSG) == 978, "BB_DESCRIBE_MSG");

typedef struct __attribute__((packed)) _BB_LOG_MSG {
    int32_t handle;
    uint32_t size;
    uint32_t instance;
    uint32_t field;
    uint8_t data[BB_MAX_LOG_DATA];
} BB_LOG_MSG;
static_assert(sizeof(BB_LOG_MSG) == 978, "BB_LOG_MSG");

typedef struct __attribute__((packed)) _BB_ALLOC_MSG {
    int32_t classs;
    char name[32];
} BB_ALLOC_MSG;
static_assert(sizeof(BB_ALLOC_MSG) == 36, "BB_ALLOC_MSG");

typedef struct __attribute__((packed)) _BB_RECORD_MSG {
    uint32_t subtype;
    union __attribute__((packed)) {
        BB_REGISTER_MSG registration;
        BB_DETAIL_MSG detail;
        BB_DESCRIBE_MSG describe;
        BB_LOG_MSG log;
        BB_ALLOC_MSG alloc;
    } u;
} BB_RECORD_MSG;
static_assert(sizeof(BB_RECORD_MSG) == 982, "BB_RECORD_MSG");

typedef struct __attribute__((packed)) _BB_CONTROL_MSG {
    uint32_t sub_type;
    uint32_t parameter;
    uint32_t option;
    char data[16];
    char start_date[10];
    char end_date[10];
    char source[32];
} BB_CONTROL_MSG;
static_assert(sizeof(BB_CONTROL_MSG) == 80, "BB_CONTROL_MSG");

typedef struct __attribute__((packed)) _bb_velt_req {
    pkt_hdr hdr;
    uint32_t type;
    union __attribute__((packed)) {
        BB_RECORD_MSG record;
        BB_CONTROL_MSG control;
    } u;
} bb_velt_req, *Pbb_velt_req;
static_assert(sizeof(bb_velt_req) == 994, "bb_velt_req");
static_assert(offsetof(bb_velt_req, u.record.u.registration.classs) == 48, "registration class");
static_assert(offsetof(bb_velt_req, u.record.u.describe.records) == BB_DESCRIBE_HEAD, "describe");
static_assert(offsetof(bb_velt_req, u.record.u.log.data) == BB_LOG_HEAD, "log data");
static_assert(offsetof(bb_velt_req, u.record.u.alloc.name) == 20, "alloc name");
static_assert(offsetof(bb_velt_req, u.control.source) == 60, "control source");

typedef struct __attribute__((packed)) _BB_INFO {
    uint32_t version;
    uint32_t sw_disable;
    uint32_t hw_disable;
    uint32_t dl_disable;
    uint32_t file_disable;
    uint32_t temp_hold;
    uint32_t option_bits;
    uint32_t zip_disable;
} BB_INFO;
static_assert(sizeof(BB_INFO) == 32, "BB_INFO");

typedef struct __attribute__((packed)) _bb_velt_resp {
    pkt_hdr hdr;
    int32_t rcode;
    union __attribute__((packed)) {
        int32_t handle;
        uint32_t bytes;
    } u;
    uint32_t parameter;
    uint32_t option;
    union __attribute__((packed)) {
        uint8_t data[512];
        BB_INFO info;
    } d;
} bb_velt_resp, *Pbb_velt_resp;
static_assert(sizeof(bb_velt_resp) == 536, "bb_velt_resp");

// A reply must hold its header and rcode; registration and status answers
// also the word after it.
#define BB_RESP_MIN 12
#define BB_RESP_MIN_WORD 16

// ------------------------------------------------------------ client state

extern int bb_fd;
extern int s_tlx_bb_class;
extern int s_tlx_bb_handle;
extern int bb_reset;
extern uint16_t s_sequence;

// ------------------------------------------------------------ transport

// Opens the highest free node, 15 down to 0, when none is held.
void init_bb(void);
// Closes the node; with reset nonzero also forgets class and handle and
// sets bb_reset. Returns 0.
int close_bb(int reset);
// Byte count written, or -1 (too large, no node, write failed).
int doWrite(void *req, int size);
// The read request's result, or -1 (no node, read failed).
int doRead(void *resp, int size);
// One request and its answer: the answer's rcode, or -1 on a transport
// failure (which resets the client) or a refused size.
int doWriteRead(void *req, int size, void *resp);

// ------------------------------------------------------------ requests
// Each returns the answer's rcode, or -1 when the exchange failed.

int bb_class_allocate(const char *name);
int bb_register(const char *name, int classs, unsigned flags, unsigned size, int *handle);
int bb_register_array(const char *name, int classs, unsigned flags, unsigned size, unsigned count,
                      int *handle);
int bb_descriptor_code(int handle, int size, const void *records);
int bb_descriptor_field(int handle, int size, const void *records);
int bb_descriptor_class(int handle, int size, const void *records);
int bb_code_set(int handle, int code);
int bb_log(int handle, const void *data, int size);
int bb_log_instance(int handle, int instance, const void *data, int size);
int bb_log_array(int handle, const void *data, int size);
int bb_log_static(int handle, const void *data, int size);
int bb_log_field(int handle, int instance, int field, const void *data, int size);
int bb_status(int handle, unsigned *status);

// Allocates the class and registers when not yet done: 1 when both are
// held afterwards, else 0.
int bb_init(void);

// Sends one code descriptor for s_tlx_bb_handle; bb_descriptor_code's result.
int doCodeDescriptor(int handle, int classs, int code, int field, int sev_type, int format, int vis,
                     const char *descripstr);

// Fills count field records for code at rec (count * 96 bytes, zeroed by
// the caller) from the table, numbering them from first.
void bb_fill_field_records(void *rec, int code, int severity, const field *fld, int count, int first);
// Sends the field records of rec in describe requests of at most ten
// records each. Returns 0, or the failing request's result and in *part 1
// when a full request failed, 2 when the last one did.
int bb_send_field_records(const void *rec, int count, int *part);

// Client state as at process start (tests and the process start).
void bb_client_reset_state(void);

#endif
