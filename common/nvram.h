// The Mavo's NVRAM variables, read and written through an IPMI request,
// and the agent's three interval variables.
#ifndef TLX_COMMON_NVRAM_H
#define TLX_COMMON_NVRAM_H

#include <stdint.h>

#define NVRAM_NETFN 0x36
#define NVRAM_CMD 2
#define NVRAM_SUB_READ 4
#define NVRAM_SUB_WRITE 5
#define NVRAM_STATUS_OK 0
#define NVRAM_STATUS_MISSING 0x88

typedef struct __attribute__((packed)) _NVRAM_ACCESS_REQUEST {
    uint8_t ucSubType;
    uint16_t usSize;    // read: the caller's capacity; write: the data length
    uint8_t ucData[];  // the name, a NUL, and for a write the data
} NVRAM_ACCESS_REQUEST, *PNVRAM_ACCESS_REQUEST;
static_assert(sizeof(NVRAM_ACCESS_REQUEST) == 3, "NVRAM_ACCESS_REQUEST");

typedef struct __attribute__((packed)) _NVRAM_ACCESS_RESPONSE {
    uint8_t ucSubType;
    uint8_t ucStatus;
    uint16_t usSize;    // length of the value
    uint8_t ucData[];  // the value
} NVRAM_ACCESS_RESPONSE, *PNVRAM_ACCESS_RESPONSE;
static_assert(sizeof(NVRAM_ACCESS_RESPONSE) == 4, "NVRAM_ACCESS_RESPONSE");

// Interval variables 8, 9 and 10: unsigned 32-bit seconds, 0 = off.
#define TLX_EV_TRAP_INTERVAL 8
#define TLX_EV_UVL_LOG_INTERVAL 9
#define TLX_EV_UVL_VOL_USAGE 10
extern const char trapIntervalEV[];    // "ZRHVM8": periodic test trap
extern const char uvlLogIntervalEV[];  // "ZRHVM9": CPU and memory usage records
extern const char uvlVolUsgEV[];       // "ZRHVMA": logical-disk usage records

// Sends an NVRAM request of usNVRAMAccessRequestLen bytes with room for
// usNVRAMAccessResponseLen bytes of response. 0 when the exchange succeeded
// with completion code 0, else 1. *pReplyLen (when given) receives the
// number of response bytes actually there.
int OsExecuteOEMNVRAMAccessCommand(int _fd, void *pNVRAMAccessRequest,
                                   unsigned usNVRAMAccessRequestLen, void *pNVRAMAccessResponse,
                                   unsigned usNVRAMAccessResponseLen,
                                   unsigned *pReplyLen = nullptr);
// Writes a variable. 0 with the response's status in *pucStatus; 1 when
// memory runs out, the request fails or its response has no status.
int OsSetEV(int _fd, const char *szEVName, const void *pucEVData, unsigned usDataLength,
            unsigned char *pucStatus);
// Reads a variable into a buffer of usDataLength bytes. *pulEVDataLength
// is 0 unless the status is 0 and the whole value is there and fits, when
// it is copied. 0 with the status in *pucStatus; 1 when memory runs out,
// the request fails or its response has no status.
int OsGetEV(int _fd, const char *szEVName, void *pucEVData, unsigned usDataLength,
            unsigned char *pucStatus, int *pulEVDataLength);

// Writes interval variable 8, 9 or 10 on a node of its own. 0 on success
// (and for any other number, writing nothing); 1 when no node opens, the
// request fails or the status is not 0.
int setIntervalEV(int evnum, unsigned interval);
// Interval variable 8, 9 or 10; 0 when it cannot be read, for any other
// number, and for a missing variable, which is then created with 0.
unsigned getIntervalEV(int evnum);

#endif
