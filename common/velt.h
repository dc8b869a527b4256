// The VELT channel to the Mavo: its device nodes, the packet header that
// every packet starts with, the service numbers, and the exchange of one
// request and one reply.
#ifndef TLX_COMMON_VELT_H
#define TLX_COMMON_VELT_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

// Node N is this prefix followed by N in decimal, 0 to 15.
#define KXMAVO_DEV_PREFIX "/vmfs/devices/char/vmkdriver/kxmavo-d0ccb"
#define KXMAVO_NODES 16
// The driver's read request: one reply packet into a 4096-byte buffer.
#define KXMAVO_READ_IOCTL 0x100
#define KXMAVO_BUFSIZE 4096

// Service numbers (pkt_hdr.svc).
#define VELT_SVC_NET 0     // network-settings queries
#define VELT_SVC_IPMI 1    // IPMI pass-through
#define VELT_SVC_BIX 13    // the channel proxy's AgentX relay
#define VELT_SVC_UVL 0x11  // the health log

// A reply carries its request's command with this bit set.
#define VELT_REPLY_BIT 0x8000
// getResponse sends the caller's header unchanged for this command.
#define VELT_CMD_RAW 0xFF
// Sequence number of the network-settings queries.
#define VELT_SEQ_NET 0xDEAD

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "channel fields are little-endian");

typedef struct __attribute__((packed)) _pkt_hdr {
    uint16_t pktsize;  // whole packet, header included
    uint16_t seqno;
    uint16_t cmdno;
    uint16_t svc;
} pkt_hdr, *Ppkt_hdr;
static_assert(sizeof(pkt_hdr) == 8, "pkt_hdr");

// The driver, as the channel code calls it; tests put a fake Mavo here.
typedef struct _velt_driver {
    int (*open_node)(const char *path);  // read-write and exclusive
    ssize_t (*write_packet)(int fd, const void *packet, size_t len);
    int (*read_packet)(int fd, void *buf);  // buf holds KXMAVO_BUFSIZE bytes
    int (*close_node)(int fd);
} velt_driver;

// Installs a driver; NULL puts the real one back.
void velt_set_driver(const velt_driver *driver);
// The driver in use, for a client that picks its node itself.
const velt_driver *velt_get_driver(void);

// Descriptor of the first node, 0 to 15, that opens; -1 when none does.
int openMP(void);
// Closes _fd unless it is -1.
void closeMP(int _fd);
// Reads one reply into a zeroed 4096-byte buffer and copies its first len
// bytes (at most 4096) to buffer, also when the read fails. Returns the
// read request's result (at most 4096; negative on failure), or 0 when the
// buffer cannot be allocated.
int kxmavo_read(int fd, void *buffer, int len);
// One exchange: unless the low 16 bits of cmd are VELT_CMD_RAW, fills the
// header of inBuf (pktsize inSz, seqno 0xDEAD, cmdno cmd, svc 0); writes
// inSz bytes as one packet, waits 100 us and reads the reply into outBuf
// (at most outSz bytes). Returns 0 with the reply's length in *resp_len
// (when given), or -1 when the write or the read fails.
int getResponse(int _fd, unsigned cmd, void *inBuf, unsigned inSz, void *outBuf, unsigned outSz,
                int *resp_len);

#endif
