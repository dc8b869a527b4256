// What the fuzz targets share: a reader over the fuzzer's bytes, a quiet
// process while an input runs (no syslog lines, no pauses), and a Mavo
// behind the channel driver that answers every read with the next packet
// of the input.
#ifndef TLX_TESTS_FUZZ_SUPPORT_H
#define TLX_TESTS_FUZZ_SUPPORT_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace fuzz {

using Bytes = std::vector<uint8_t>;

// A copy of n bytes at p (none for a null p).
inline Bytes bytes_of(const void *p, size_t n)
{
    const uint8_t *b = static_cast<const uint8_t *>(p);
    return n > 0 && p ? Bytes(b, b + n) : Bytes();
}

// The fuzzer's bytes, taken from the front; an exhausted input gives zeros
// and empty records.
class Input {
public:
    Input(const uint8_t *data, size_t size) : p_(data), left_(size) {}
    bool empty() const { return left_ == 0; }
    size_t left() const { return left_; }
    uint8_t u8();
    uint16_t u16();  // little-endian
    uint32_t u32();
    // Up to n bytes: fewer when the input ends first.
    Bytes bytes(size_t n);
    // A record: a u16 length, then that many bytes (fewer at the end).
    Bytes record();
    Bytes rest() { return bytes(left_); }
    // n files of one input: n - 1 records, then the rest.
    void files(Bytes *out, size_t n);

private:
    const uint8_t *p_;
    size_t left_;
};

// While one lives (one input), sleep() and usleep() of this thread return
// at once and it starts no process (fork, posix_spawn, system and popen
// fail); syslog() never writes. The code under test pauses, logs a great
// deal, and would run host commands.
class Quiet {
public:
    Quiet();
    ~Quiet();
    Quiet(const Quiet &) = delete;
    Quiet &operator=(const Quiet &) = delete;
};

// fmemopen() of the bytes for reading, or NULL: a reader of files on the
// fuzzer's bytes.
FILE *open_bytes(const uint8_t *data, size_t size);
// The same for a record of the input; an empty one gives a stream at its
// end (never NULL).
FILE *open_bytes(const Bytes &b);
// The stream reads the record's own bytes: a temporary would be gone.
FILE *open_bytes(Bytes &&b) = delete;

// A stream of open_bytes() closed when it goes: `read(fuzz::Stream(b))`
// reads the record and closes the stream at the end of the statement.
class Stream {
public:
    explicit Stream(const Bytes &b) : f_(open_bytes(b)) {}
    Stream(const uint8_t *data, size_t size) : f_(open_bytes(data, size)) {}
    explicit Stream(Bytes &&b) = delete;
    ~Stream()
    {
        if (f_)
            fclose(f_);
    }
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;
    operator FILE *() const { return f_; }

private:
    FILE *f_;
};

// The lines of b, at most max of them, their line ends left out (a last
// line without one counts).
std::vector<std::string> lines_of(const Bytes &b, size_t max = 1024);

// A directory of this process's own in the system's temporary directory,
// made at the first call (make it before the first input) and removed with
// what it holds at exit. While an input runs it is the only place where
// the code under test may create, write, remove or rename anything: any
// other path aborts the run, naming it (a path that is not there may be
// tried for writing without creating it: the hypervisor's device nodes).
const char *scratch_dir();
// The path of name in it.
std::string scratch_path(const char *name);
// Writes the bytes to a file of the scratch directory (replacing it), or
// removes it when b is NULL.
void put_scratch_file(const char *name, const Bytes *b);

// Points stdout at /dev/null, for targets whose code prints dumps.
void quiet_stdout();

// Fails the run (a crash libFuzzer reports) with the message when cond is
// false: a target's own check of what the code under test returned.
#define FUZZ_CHECK(cond, ...)                                                 \
    do {                                                                      \
        if (!(cond)) {                                                        \
            fprintf(stderr, "fuzz check failed: %s (%s:%d): ", #cond,         \
                    __FILE__, __LINE__);                                      \
            fprintf(stderr, __VA_ARGS__);                                     \
            fputc('\n', stderr);                                              \
            abort();                                                          \
        }                                                                     \
    } while (0)

// A text of size bytes must end within them.
inline void check_terminated(const void *field, size_t size, const char *what)
{
    FUZZ_CHECK(memchr(field, 0, size) != nullptr, "%s not terminated", what);
}

// A fixed-size text field must end within its size.
template <typename T, size_t N>
void check_terminated(const T (&field)[N], const char *what)
{
    check_terminated(field, N, what);
}

// The channel driver of common/velt.h, installed while one lives: every
// node opens (a descriptor that polls readable), every write is taken
// whole, and each read answers with the next record of the input (at most
// 4096 bytes). A record of length 0xFFFF is a failed read: the next byte
// picks its errno (0 EAGAIN, 1 ENODEV, 2 EINTR, else EIO). Past the input's
// end a read fails with EAGAIN.
class Channel {
public:
    explicit Channel(Input &in);
    ~Channel();
    Channel(const Channel &) = delete;
    Channel &operator=(const Channel &) = delete;

    // The last packet a read answered with (empty after a failed read).
    const Bytes &last_read() const { return last_read_; }
    // The last packet written, and how many were.
    const Bytes &last_written() const { return last_written_; }
    int writes() const { return writes_; }
    // Nodes opened and not closed yet.
    int open_nodes() const { return open_; }
    // Reads answered, failed ones included.
    int reads() const { return reads_; }

private:
    friend struct ChannelDriver;
    Input &in_;
    Bytes last_read_;
    Bytes last_written_;
    int writes_ = 0;
    int open_ = 0;
    int reads_ = 0;
};

}  // namespace fuzz

#endif
