// Waits of the tests that run inside the simulated host: a condition polled
// with a generous bound in real time, looked at every 10 real ms. Under
// --speed (TLX_SIM_SPEED) the host's clocks and sleeps run that many times
// faster, so both are scaled by it.
#ifndef TLX_TESTS_COMMON_WAIT_H
#define TLX_TESTS_COMMON_WAIT_H

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

namespace tlxtest {

inline double sim_speed()
{
    const char *text = getenv("TLX_SIM_SPEED");
    double speed = text != nullptr ? atof(text) : 1.0;
    return speed > 0 ? speed : 1.0;
}

// True once done() holds; false when real_seconds have passed first.
template <typename F> bool wait_until(F done, double real_seconds = 60)
{
    double speed = sim_speed();
    struct timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        if (done())
            return true;
        clock_gettime(CLOCK_MONOTONIC, &now);
        double spent = static_cast<double>(now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) / 1e9;
        if (spent >= real_seconds * speed)
            return done();
        usleep(static_cast<useconds_t>(10000 * speed));
    }
}

}  // namespace tlxtest

#endif
