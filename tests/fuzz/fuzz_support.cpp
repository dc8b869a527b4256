#include "tests/fuzz/fuzz_support.h"

#include <dlfcn.h>
#include <errno.h>
#include <spawn.h>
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

// ---- The platform's pauses, processes and log, quiet while an input runs.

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

// No process is started while an input runs: the code under test would run
// host commands (a shutdown timer even reboots). libFuzzer's own system()
// calls pass.
pid_t fork(void)
{
    if (fuzz::quiet_depth > 0) {
        errno = EAGAIN;
        return -1;
    }
    static auto real = reinterpret_cast<pid_t (*)(void)>(dlsym(RTLD_NEXT, "fork"));
    return real();
}

int posix_spawn(pid_t *pid, const char *path, const posix_spawn_file_actions_t *actions,
                const posix_spawnattr_t *attr, char *const argv[], char *const envp[])
{
    if (fuzz::quiet_depth > 0)
        return EAGAIN;
    static auto real = reinterpret_cast<decltype(&posix_spawn)>(dlsym(RTLD_NEXT, "posix_spawn"));
    return real(pid, path, actions, attr, argv, envp);
}

int posix_spawnp(pid_t *pid, const char *file, const posix_spawn_file_actions_t *actions,
                 const posix_spawnattr_t *attr, char *const argv[], char *const envp[])
{
    if (fuzz::quiet_depth > 0)
        return EAGAIN;
    static auto real = reinterpret_cast<decltype(&posix_spawnp)>(dlsym(RTLD_NEXT, "posix_spawnp"));
    return real(pid, file, actions, attr, argv, envp);
}

int system(const char *command)
{
    if (fuzz::quiet_depth > 0)
        return -1;
    static auto real = reinterpret_cast<int (*)(const char *)>(dlsym(RTLD_NEXT, "system"));
    return real(command);
}

FILE *popen(const char *command, const char *type)
{
    if (fuzz::quiet_depth > 0) {
        errno = EAGAIN;
        return nullptr;
    }
    static auto real = reinterpret_cast<FILE *(*)(const char *, const char *)>(dlsym(RTLD_NEXT, "popen"));
    return real(command, type);
}

void openlog(const char *, int, int) {}
void closelog(void) {}
void syslog(int, const char *, ...) {}
void vsyslog(int, const char *, va_list) {}
void __syslog_chk(int, int, const char *, ...) {}
void __vsyslog_chk(int, int, const char *, va_list) {}

}  // extern "C"
