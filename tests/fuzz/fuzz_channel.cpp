/*
 * Stands in for the velt driver and serves packets from a fuzz input. Constructing a Channel makes
 * it current and installs kDriver, whose static functions find the object through that pointer and
 * keep its counts and last packets. Only one Channel can be current at a time, and its destructor
 * clears both driver and pointer.
 */
#include "tests/fuzz/fuzz_support.h"

#include <errno.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "common/velt.h"

namespace fuzz {

namespace {

Channel *current = nullptr;

}  // namespace

struct ChannelDriver {
    static int open_node(const char *)
    {
        // Readable at once and for ever: the code polls before it reads.
        int fd = eventfd(1, EFD_CLOEXEC);
        if (fd >= 0 && current)
            ++current->open_;
        return fd;
    }
    static ssize_t write_packet(int, const void *packet, size_t len)
    {
        if (current) {
            ++current->writes_;
            const uint8_t *p = static_cast<const uint8_t *>(packet);
            current->last_written_.assign(p, p + len);
        }
        return static_cast<ssize_t>(len);
    }
    static int read_packet(int, void *buf)
    {
        Channel *c = current;
        if (!c)
            return -1;
        ++c->reads_;
        c->last_read_.clear();
        // An input that has run out looks like a channel with nothing to read.
        if (c->in_.empty()) {
            errno = EAGAIN;
            return -1;
        }
        uint16_t len = c->in_.u16();
        // The length 0xFFFF stands for a failed read; the next byte picks the error: 0 EAGAIN, 1
        // ENODEV, 2 EINTR, others EIO.
        if (len == 0xFFFF) {
            static const int kErrors[] = {EAGAIN, ENODEV, EINTR};
            uint8_t pick = c->in_.u8();
            errno = pick < 3 ? kErrors[pick] : EIO;
            return -1;
        }
        c->last_read_ = c->in_.bytes(len < KXMAVO_BUFSIZE ? len : KXMAVO_BUFSIZE);
        if (!c->last_read_.empty())
            memcpy(buf, c->last_read_.data(), c->last_read_.size());
        return static_cast<int>(c->last_read_.size());
    }
    static int close_node(int fd)
    {
        if (current)
            --current->open_;
        return close(fd);
    }
};

namespace {

const velt_driver kDriver = {ChannelDriver::open_node, ChannelDriver::write_packet, ChannelDriver::read_packet,
                             ChannelDriver::close_node};

}  // namespace

Channel::Channel(Input &in) : in_(in)
{
    current = this;
    velt_set_driver(&kDriver);
}

Channel::~Channel()
{
    velt_set_driver(nullptr);
    current = nullptr;
}

}  // namespace fuzz
