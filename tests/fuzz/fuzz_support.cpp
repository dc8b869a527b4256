/*
 * Supplies the fuzz targets with an input reader, scratch files and replacements for C library
 * calls. While a Quiet object lives, its thread's quiet_depth is above zero: pauses return at
 * once, process starts fail, and a file change outside the scratch directory aborts through
 * guard_change. At depth zero the file and process calls pass to the real functions and pauses
 * really wait. The scratch directory is made on first use, and the guards compare paths with its
 * name.
 */
#include "tests/fuzz/fuzz_support.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <stdarg.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>


namespace fuzz {

namespace {

// Inputs of this thread running now; libFuzzer's own threads keep their
// real pauses.
thread_local int quiet_depth = 0;

// Waits through clock_nanosleep() because sleep() and usleep() are replaced below and would call
// back into this function.
int real_pause(time_t sec, long nsec)
{
    struct timespec ts = {sec, nsec};
    return clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, nullptr);
}

// Empty until scratch_dir() makes the directory; until then in_scratch() accepts no path and
// remove_scratch() does nothing.
char scratch[256];

int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    ::remove(path);
    // Zero keeps nftw() going, so one entry that cannot be removed does not stop the rest.
    return 0;
}

void remove_scratch()
{
    // FTW_DEPTH visits a directory after its contents, when it can be removed. FTW_PHYS does not
    // follow symbolic links, so a link goes and its target stays.
    if (scratch[0] != '\0')
        nftw(scratch, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

// A path of the scratch directory: below it, with no ".." on the way.
bool in_scratch(const char *path)
{
    size_t n = strlen(scratch);
    // The slash after the prefix is required, so with a directory /tmp/s.ab the path /tmp/s.abc/x
    // is outside. The directory's own name is not accepted either.
    if (path == nullptr || n == 0 || strncmp(path, scratch, n) != 0 || path[n] != '/')
        return false;
    for (const char *p = path + n; (p = strstr(p, "/..")) != nullptr; ++p) {
        // Only a whole ".." component is refused: "/../x" and a final "/.." are, "/..x" is not.
        if (p[3] == '/' || p[3] == '\0')
            return false;
    }
    return true;
}

// What libFuzzer itself writes when an input fails (a crash, a leak, a
// time-out), from within the input's run.
bool fuzzer_artifact(const char *path)
{
    static const char *const kKinds[] = {"crash-", "leak-", "timeout-", "oom-", "slow-unit-", "mismatch-"};
    // Only the last component counts, so both crash-1 and out/crash-1 match.
    const char *slash = strrchr(path, '/');
    const char *name = slash != nullptr ? slash + 1 : path;
    for (const char *kind : kKinds) {
        if (strncmp(name, kind, strlen(kind)) == 0)
            return true;
    }
    return false;
}

}  // namespace

// The code under test changing the machine: it must not, whatever the input.
void guard_change(const char *what, const char *path)
{
    // The depth is tested first, so nothing is checked outside an input's run. During one, a null
    // path meets no exemption and aborts.
    if (quiet_depth == 0 || in_scratch(path) || (path != nullptr && (strcmp(path, "/dev/null") == 0 || fuzzer_artifact(path))))
        return;
    fprintf(stderr, "fuzz: %s of %s, outside the scratch directory %s\n", what, path ? path : "(null)",
            scratch[0] != '\0' ? scratch : "(none made)");
    quiet_depth = 0;  // the report of the finding goes ahead
    abort();
}

// Gives 0 once the input is used up, so callers may read on without checking the length.
uint8_t Input::u8()
{
    if (left_ == 0)
        return 0;
    --left_;
    return *p_++;
}

uint16_t Input::u16()
{
    // The low byte is read in a statement of its own to fix the order of the two reads. The bytes
    // 34 12 give 0x1234; a lone last byte gives a high half of 0.
    uint16_t lo = u8();
    return static_cast<uint16_t>(lo | u8() << 8);
}

uint32_t Input::u32()
{
    uint32_t lo = u16();
    return lo | static_cast<uint32_t>(u16()) << 16;
}

// Asking for more than is left gives what is left, possibly nothing.
Bytes Input::bytes(size_t n)
{
    if (n > left_)
        n = left_;
    Bytes out(p_, p_ + n);
    p_ += n;
    left_ -= n;
    return out;
}

// A two-byte length, then that many bytes. A length of 10 with 4 bytes left yields those 4.
Bytes Input::record()
{
    return bytes(u16());
}

void Input::files(Bytes *out, size_t n)
{
    // The last file has no length in front and takes all that remains: for n of 3, two records and
    // then the rest.
    for (size_t f = 0; f < n; ++f)
        out[f] = f + 1 < n ? record() : rest();
}

FILE *open_bytes(const uint8_t *data, size_t size)
{
    if (size == 0)
        return nullptr;
    // The stream reads the caller's buffer in place, so the buffer must outlive it. Mode "r" never
    // writes, which makes the const_cast harmless.
    return fmemopen(const_cast<uint8_t *>(data), size, "r");
}

FILE *open_bytes(const Bytes &b)
{
    // fmemopen() takes no empty buffer; an empty input reads as nothing.
    FILE *f = b.empty() ? fopen("/dev/null", "re") : open_bytes(b.data(), b.size());
    if (f == nullptr)
        abort();
    return f;
}

// Newlines are dropped and empty lines kept: "a\n\nb" gives "a", "" and "b", while "a\n" gives
// only "a". Whatever follows the first max lines is ignored.
std::vector<std::string> lines_of(const Bytes &b, size_t max)
{
    std::vector<std::string> out;
    const char *p = reinterpret_cast<const char *>(b.data());
    const char *end = p + b.size();
    while (p < end && out.size() < max) {
        const char *nl = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p)));
        const char *stop = nl != nullptr ? nl : end;
        out.emplace_back(p, stop);
        p = nl != nullptr ? nl + 1 : end;
    }
    return out;
}

const char *scratch_dir()
{
    if (scratch[0] == '\0') {
        const char *tmp = getenv("TMPDIR");
        // A relative TMPDIR is passed over, as the guards compare path texts. One too long for the
        // buffer loses the X's mkdtemp() needs, and the run aborts.
        snprintf(scratch, sizeof(scratch), "%s/fuzz-scratch.XXXXXX", tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp");
        if (mkdtemp(scratch) == nullptr)
            abort();
        atexit(remove_scratch);
    }
    return scratch;
}

std::string scratch_path(const char *name)
{
    return std::string(scratch_dir()) + "/" + name;
}

void put_scratch_file(const char *name, const Bytes *b)
{
    std::string path = scratch_path(name);
    // The old file goes first, since O_EXCL below fails on an existing name. With a null b this is
    // all that happens, and the file is absent.
    unlink(path.c_str());
    if (b == nullptr)
        return;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        abort();
    size_t done = 0;
    // write() may take only part of the data, so the loop goes on from where it stopped.
    while (done < b->size()) {
        ssize_t n = write(fd, b->data() + done, b->size() - done);
        if (n <= 0)
            abort();
        done += static_cast<size_t>(n);
    }
    close(fd);
}

void quiet_stdout()
{
    if (!freopen("/dev/null", "w", stdout))
        abort();
}

// A counter rather than a flag, so nested Quiet objects on a thread work and the outermost one
// ends the quiet.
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

// The real calls behind the guards below.
namespace {

template <typename Fn> Fn real_of(const char *name)
{
    // RTLD_NEXT looks past this object's own definitions; a plain lookup could find the
    // replacement again and recurse. Callers keep the result in a static, so each looks it up
    // once.
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// Opening may make or empty a file.
bool creates(int flags)
{
    return (flags & (O_CREAT | O_TRUNC | O_TMPFILE)) != 0;
}

bool creates(const char *mode)
{
    return mode == nullptr || strpbrk(mode, "wa") != nullptr;
}

// Opening for writing without making anything changes nothing yet: a path
// that is not there (a device node of the hypervisor) may be tried.
bool writes(int flags)
{
    return (flags & O_ACCMODE) != O_RDONLY;
}

bool writes(const char *mode)
{
    // The modes with "w" or "a" already count as creating, so "r+" is what is left to find here.
    return strchr(mode, '+') != nullptr;
}

mode_t mode_arg(int flags, va_list ap)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(ap, int)) : 0;
}

// This pair of overloads lets open_guarded() serve calls that return a descriptor and calls that
// return a stream.
bool failed(int fd)
{
    return fd < 0;
}

bool failed(FILE *f)
{
    return f == nullptr;
}

// An open of path with flags (or an fopen mode): what it may make is
// refused before, what it opened for writing after.
template <typename How, typename Call> auto open_guarded(const char *path, How how, Call call) -> decltype(call())
{
    if (creates(how))
        fuzz::guard_change("open to create", path);
    auto opened = call();
    // An O_RDWR open of a missing node just returns its error, with errno untouched by the guard;
    // if the open succeeds outside the scratch directory, the run aborts.
    if (!failed(opened) && writes(how))
        fuzz::guard_change("open for writing", path);
    return opened;
}

}  // namespace

extern "C" {

unsigned int sleep(unsigned int seconds)
{
    if (fuzz::quiet_depth == 0)
        fuzz::real_pause(static_cast<time_t>(seconds), 0);
    return 0;
}

int usleep(useconds_t usec)
{
    // The split keeps the nanoseconds below one second: 2500000 becomes 2 s and 500000000 ns.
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
    static auto real = real_of<pid_t (*)(void)>("fork");
    return real();
}

int posix_spawn(pid_t *pid, const char *path, const posix_spawn_file_actions_t *actions,
                const posix_spawnattr_t *attr, char *const argv[], char *const envp[])
{
    // The spawn calls return the error number itself and do not report through errno, unlike
    // fork() and popen().
    if (fuzz::quiet_depth > 0)
        return EAGAIN;
    static auto real = real_of<decltype(&posix_spawn)>("posix_spawn");
    return real(pid, path, actions, attr, argv, envp);
}

int posix_spawnp(pid_t *pid, const char *file, const posix_spawn_file_actions_t *actions,
                 const posix_spawnattr_t *attr, char *const argv[], char *const envp[])
{
    if (fuzz::quiet_depth > 0)
        return EAGAIN;
    static auto real = real_of<decltype(&posix_spawnp)>("posix_spawnp");
    return real(pid, file, actions, attr, argv, envp);
}

int system(const char *command)
{
    if (fuzz::quiet_depth > 0)
        return -1;
    static auto real = real_of<int (*)(const char *)>("system");
    return real(command);
}

FILE *popen(const char *command, const char *type)
{
    if (fuzz::quiet_depth > 0) {
        errno = EAGAIN;
        return nullptr;
    }
    static auto real = real_of<FILE *(*)(const char *, const char *)>("popen");
    return real(command, type);
}


// Files: while an input runs, only the scratch directory may change.
int open(const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = mode_arg(flags, ap);
    va_end(ap);
    static auto real = real_of<int (*)(const char *, int, ...)>("open");
    return open_guarded(path, flags, [&] { return real(path, flags, mode); });
}

int open64(const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = mode_arg(flags, ap);
    va_end(ap);
    static auto real = real_of<int (*)(const char *, int, ...)>("open64");
    return open_guarded(path, flags, [&] { return real(path, flags, mode); });
}

int openat(int dirfd, const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = mode_arg(flags, ap);
    va_end(ap);
    static auto real = real_of<int (*)(int, const char *, int, ...)>("openat");
    // The path is judged without dirfd, so a relative path does not count as inside the scratch
    // directory.
    return open_guarded(path, flags, [&] { return real(dirfd, path, flags, mode); });
}

int creat(const char *path, mode_t mode)
{
    // creat() makes or empties the file by definition, so there are no flags to look at.
    fuzz::guard_change("creat", path);
    static auto real = real_of<int (*)(const char *, mode_t)>("creat");
    return real(path, mode);
}

FILE *fopen(const char *path, const char *mode)
{
    static auto real = real_of<FILE *(*)(const char *, const char *)>("fopen");
    return open_guarded(path, mode, [&] { return real(path, mode); });
}

FILE *fopen64(const char *path, const char *mode)
{
    static auto real = real_of<FILE *(*)(const char *, const char *)>("fopen64");
    return open_guarded(path, mode, [&] { return real(path, mode); });
}

int unlink(const char *path)
{
    fuzz::guard_change("unlink", path);
    static auto real = real_of<int (*)(const char *)>("unlink");
    return real(path);
}

int unlinkat(int dirfd, const char *path, int flags)
{
    fuzz::guard_change("unlinkat", path);
    static auto real = real_of<int (*)(int, const char *, int)>("unlinkat");
    return real(dirfd, path, flags);
}

int remove(const char *path)
{
    fuzz::guard_change("remove", path);
    static auto real = real_of<int (*)(const char *)>("remove");
    return real(path);
}

int rmdir(const char *path)
{
    fuzz::guard_change("rmdir", path);
    static auto real = real_of<int (*)(const char *)>("rmdir");
    return real(path);
}

int mkdir(const char *path, mode_t mode)
{
    fuzz::guard_change("mkdir", path);
    static auto real = real_of<int (*)(const char *, mode_t)>("mkdir");
    return real(path, mode);
}

int rename(const char *from, const char *to)
{
    // Both names are checked: the move removes one and may replace the other.
    fuzz::guard_change("rename", from);
    fuzz::guard_change("rename", to);
    static auto real = real_of<int (*)(const char *, const char *)>("rename");
    return real(from, to);
}

int renameat(int fromfd, const char *from, int tofd, const char *to)
{
    fuzz::guard_change("renameat", from);
    fuzz::guard_change("renameat", to);
    static auto real = real_of<int (*)(int, const char *, int, const char *)>("renameat");
    return real(fromfd, from, tofd, to);
}

int renameat2(int fromfd, const char *from, int tofd, const char *to, unsigned int flags)
{
    fuzz::guard_change("renameat2", from);
    fuzz::guard_change("renameat2", to);
    static auto real = real_of<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2");
    return real(fromfd, from, tofd, to, flags);
}

int chmod(const char *path, mode_t mode)
{
    fuzz::guard_change("chmod", path);
    static auto real = real_of<int (*)(const char *, mode_t)>("chmod");
    return real(path, mode);
}

int chown(const char *path, uid_t owner, gid_t group)
{
    fuzz::guard_change("chown", path);
    static auto real = real_of<int (*)(const char *, uid_t, gid_t)>("chown");
    return real(path, owner, group);
}

// The log calls do nothing at any depth, unlike the calls above.
void openlog(const char *, int, int) {}
void closelog(void) {}
void syslog(int, const char *, ...) {}
void vsyslog(int, const char *, va_list) {}
// Fortified glibc builds turn syslog() and vsyslog() into these two, so they need replacing as
// well.
void __syslog_chk(int, int, const char *, ...) {}
void __vsyslog_chk(int, int, const char *, va_list) {}

}  // extern "C"
