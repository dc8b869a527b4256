/*
 * Does arithmetic and ordering on times kept as seconds plus milliseconds, although the fields are
 * those of a timeval. The compound operators lead to add and subtract, which carry or borrow one
 * second, and GetDelta converts its result back to a real timeval with microseconds. Infinity is
 * stored as -1 s and 0 ms, so arithmetic and ordering test for it before they use the fields.
 */
#include "bixd/snmp/msec.h"

#include <stdio.h>
#include <time.h>

namespace palvex {

void msec::refresh()
{
    timeval now;
    gettimeofday(&now, nullptr);
    m_time.tv_sec = now.tv_sec;
    m_time.tv_usec = now.tv_usec / 1000;
}

msec::operator unsigned long() const
{
    return static_cast<unsigned long>(m_time.tv_sec) * 1000 + static_cast<unsigned long>(m_time.tv_usec);
}

void msec::add(long seconds, long milliseconds)
{
    if (IsInfinite())
        return;
    // One carry is enough because both millisecond parts are below 1000: 5 s 700 ms plus 1500 ms
    // gives 6 s 1200 ms, then 7 s 200 ms.
    m_time.tv_sec += seconds + milliseconds / 1000;
    m_time.tv_usec += milliseconds % 1000;
    if (m_time.tv_usec >= 1000) {
        m_time.tv_usec -= 1000;
        m_time.tv_sec += 1;
    }
}

void msec::subtract(long seconds, long milliseconds)
{
    if (IsInfinite())
        return;
    m_time.tv_sec -= seconds + milliseconds / 1000;
    milliseconds %= 1000;
    // Borrows a second when the remainder is larger than the stored part: 5 s 200 ms less 1500 ms
    // goes to 4 s 200 ms, then 3 s 1200 ms, and ends at 3 s 700 ms.
    if (milliseconds > m_time.tv_usec) {
        m_time.tv_usec += 1000;
        m_time.tv_sec -= 1;
    }
    m_time.tv_usec -= milliseconds;
}

msec &msec::operator+=(long milliseconds)
{
    add(0, milliseconds);
    return *this;
}

msec &msec::operator+=(const timeval &t)
{
    add(t.tv_sec, t.tv_usec / 1000);
    return *this;
}

msec &msec::operator-=(long milliseconds)
{
    subtract(0, milliseconds);
    return *this;
}

msec &msec::operator-=(const timeval &t)
{
    subtract(t.tv_sec, t.tv_usec / 1000);
    return *this;
}

void msec::GetDelta(const msec &future, timeval &out) const
{
    if (future.IsInfinite()) {
        out.tv_sec = 1000000000;
        out.tv_usec = 0;
        return;
    }
    if (future > *this) {
        msec d(future);
        d.subtract(m_time.tv_sec, m_time.tv_usec);
        out.tv_sec = d.m_time.tv_sec;
        // From 10 s 900 ms to 12 s 150 ms the difference is 1 s 250 ms, so tv_usec becomes 250000.
        out.tv_usec = d.m_time.tv_usec * 1000;
        return;
    }
    out.tv_sec = 0;
    out.tv_usec = 0;
}

void msec::GetDeltaFromNow(timeval &out) const
{
    msec now;
    now.GetDelta(*this, out);
}

const char *msec::get_printable()
{
    time_t seconds = m_time.tv_sec;
    struct tm local;
    char clock[12] = "";
    if (localtime_r(&seconds, &local) != nullptr)
        strftime(clock, sizeof(clock), "%H:%M:%S.", &local);
    snprintf(m_output_buffer, sizeof(m_output_buffer), "%s%.3d", clock, static_cast<int>(m_time.tv_usec));
    return m_output_buffer;
}

bool operator==(const msec &a, const msec &b)
{
    return a.m_time.tv_sec == b.m_time.tv_sec && a.m_time.tv_usec == b.m_time.tv_usec;
}

bool operator<(const msec &a, const msec &b)
{
    // Compared by its fields, infinity would sort before the present because of its -1 seconds.
    // Two infinite values are not less than each other.
    if (a.IsInfinite())
        return false;
    if (b.IsInfinite())
        return true;
    return a.m_time.tv_sec < b.m_time.tv_sec ||
           (a.m_time.tv_sec == b.m_time.tv_sec && a.m_time.tv_usec < b.m_time.tv_usec);
}

}  // namespace palvex
