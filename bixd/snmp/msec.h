// A point in time or a delay with millisecond resolution; infinite is
// later than every finite value.
#pragma once

#include <sys/time.h>

namespace palvex {

class msec {
public:
    // The current time.
    msec() : m_time(), m_output_buffer() { refresh(); }
    msec(long seconds, long milliseconds) : m_time(), m_output_buffer()
    {
        m_time.tv_sec = seconds;
        m_time.tv_usec = milliseconds;
    }
    msec(const msec &other) : m_time(other.m_time), m_output_buffer() {}
    msec &operator=(const msec &other)
    {
        m_time = other.m_time;
        return *this;
    }

    void refresh();
    void SetInfinite()
    {
        m_time.tv_sec = -1;
        m_time.tv_usec = 0;
    }
    int IsInfinite() const { return m_time.tv_sec == -1 && m_time.tv_usec == 0; }

    // Milliseconds.
    operator unsigned long() const;
    msec &operator+=(long milliseconds);
    msec &operator+=(const timeval &t);
    msec &operator-=(long milliseconds);
    msec &operator-=(const timeval &t);

    // The delay to future (0 when it is not later; 1000000000 s when infinite).
    void GetDelta(const msec &future, timeval &out) const;
    // The delay from now to this value.
    void GetDeltaFromNow(timeval &out) const;
    // The local time of day with milliseconds.
    const char *get_printable();

    long seconds() const { return m_time.tv_sec; }
    long millis() const { return m_time.tv_usec; }

    friend bool operator==(const msec &a, const msec &b);
    friend bool operator<(const msec &a, const msec &b);

private:
    void add(long seconds, long milliseconds);
    void subtract(long seconds, long milliseconds);

    // Seconds, and milliseconds (0 to 999) in the microseconds member.
    timeval m_time;
    char m_output_buffer[20];
};

bool operator==(const msec &a, const msec &b);
bool operator<(const msec &a, const msec &b);
inline bool operator!=(const msec &a, const msec &b) { return !(a == b); }
inline bool operator>(const msec &a, const msec &b) { return b < a; }
inline bool operator<=(const msec &a, const msec &b) { return a < b || a == b; }
inline bool operator>=(const msec &a, const msec &b) { return b < a || a == b; }

}  // namespace palvex
