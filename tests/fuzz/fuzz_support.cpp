#include "tests/fuzz/fuzz_support.h"

#include <errno.h>
#include <stdarg.h>
#include <string.h>
#include <time.h>
#include <unistd.h>


namespace fuzz {

namespace {

// Inputs of this thread running now; libFuzzer's own threads keep their
// real pauses.
thread_local int quiet_depth = 0;

int real_pause(time_t sec, long nsec)
{
    struct timespec ts = {sec, nsec};
    return clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, nullptr);
}

}  // namespace

uint8_t Input::u8()
{
    if (left_ == 0)
        return 0;
    --left_;
    return *p_++;
}

uint16_t Input::u16()
{
    uint16_t lo = u8();
    return static_cast<uint16_t>(lo | u8() << 8);
}

uint32_t Input::u32()
{
    uint32_t lo = u16();
    return lo | static_cast<uint32_t>(u16()) << 16;
}

Bytes Input::bytes(size_t n)
{
    if (n > left_)
        n = left_;
    Bytes out(p_, p_ + n);
    p_ += n;
    left_ -= n;
    return out;
}

Bytes Input::record()
{
    return bytes(u16());
}

FILE *open_bytes(const uint8_t *data, size_t size)
{
    if (size == 0)
        return nullptr;
    return fmemopen(const_cast<uint8_t *>(data), size, "r");
}

void quiet_stdout()
{
    if (!freopen("/dev/null", "w", stdout))
        abort();
}

Quiet::Quiet()
{
    ++quiet_depth;
}

Quiet::~Quiet()
{
    --quiet_depth;
}

}  // namespace fuzz

// ---- The platform's pauses and log, quiet while an input runs.

extern "C" {

unsigned int sleep(unsigned int seconds)
{
    if (fuzz::quiet_depth == 0)
        fuzz::real_pause(static_cast<time_t>(seconds), 0);
    return 0;
}

int usleep(useconds_t usec)
{
    if (fuzz::quiet_depth == 0)
        return fuzz::real_pause(static_cast<time_t>(usec / 1000000), static_cast<long>(usec % 1000000) * 1000);
    return 0;
}

void openlog(const char *, int, int) {}
void closelog(void) {}
void syslog(int, const char *, ...) {}
void vsyslog(int, const char *, va_list) {}
void __syslog_chk(int, int, const char *, ...) {}
void __vsyslog_chk(int, int, const char *, va_list) {}

}  // extern "C"
