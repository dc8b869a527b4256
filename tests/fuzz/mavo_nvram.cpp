// The Mavo's NVRAM replies, through the IPMI request that carries them:
// reading and writing a variable of the fuzzer's name and room, and the
// agent's interval variables. A value is copied only when it arrived whole
// and fits the caller's room.
#include <string.h>

#include <string>

#include "common/ipmi.h"
#include "common/nvram.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet_stdout();  // the interval routines print their failures
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Quiet quiet;
    if (size > 1 << 16)
        return 0;
    fuzz::Input in(data, size);
    const uint8_t mode = in.u8();
    msg_seqno = 0;
    fuzz::Channel ch(in);
    switch (mode % 4) {
    case 0: {
        std::string name(8, 'Z');
        const unsigned room = in.u16() % 700;
        uint8_t *value = static_cast<uint8_t *>(malloc(room ? room : 1));
        unsigned char status = 0xAA;
        int len = -5;
        const int fd = openMP();
        const int rc = OsGetEV(fd, name.c_str(), value, room, &status, &len);
        closeMP(fd);
        FUZZ_CHECK(rc == 0 || rc == 1, "result %d", rc);
        FUZZ_CHECK(len >= 0 && static_cast<unsigned>(len) <= room, "value of %d bytes in %u", len, room);
        FUZZ_CHECK(len == 0 || (rc == 0 && status == NVRAM_STATUS_OK), "a value copied with status %u", status);
        free(value);
        break;
    }
    case 1: {
        fuzz::Bytes value = in.bytes(in.u16() % 520);
        unsigned char status = 0xAA;
        const int fd = openMP();
        const int rc = OsSetEV(fd, "ZRHVM6", value.data(), static_cast<unsigned>(value.size()), &status);
        closeMP(fd);
        FUZZ_CHECK(rc == 0 || rc == 1, "result %d", rc);
        break;
    }
    case 2:
        for (int ev = TLX_EV_TRAP_INTERVAL; ev <= TLX_EV_UVL_VOL_USAGE; ++ev)
            getIntervalEV(ev);
        break;
    default:
        FUZZ_CHECK(setIntervalEV(TLX_EV_TRAP_INTERVAL + mode / 4 % 3, in.u32()) <= 1, "set");
        break;
    }
    FUZZ_CHECK(ch.open_nodes() == 0, "node left open");
    return 0;
}
