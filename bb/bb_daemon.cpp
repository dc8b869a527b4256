// The black-box process: configuration records at start and after each
// re-registration, a status check every 15 s, usage records on the two
// intervals, and the OS shutdown record at the end.
#include "bb/bb.h"

#include <unistd.h>

#include "bb/bb_records.h"
#include "common/collector.h"
#include "common/nvram.h"
#include "common/util.h"

unsigned procUsageLogInterval = 0;
unsigned volUsageLogInterval = 0;
int osUsageLogged = 0;
int memUsageLogged = 0;
int procUsageLogged = 0;
int volUsageLogged = 0;

namespace {

const unsigned kTick = 15;
const unsigned kStartDelay = 300;
const unsigned kStatusPause = 60;

// The period of one kind of usage report: its counter and start delay.
struct Period {
    unsigned interval;
    unsigned counter;
    unsigned delay;
};

void tick(Period &p)
{
    if (p.interval == 0)
        return;
    p.counter += kTick;
    if (p.delay != 0)
        p.delay -= kTick;
}

bool due(const Period &p)
{
    return p.interval != 0 && p.delay == 0 && p.counter >= p.interval;
}

}  // namespace

void bb_run_process(void)
{
    osUsageLogged = memUsageLogged = procUsageLogged = volUsageLogged = 0;
    procUsageLogInterval = getIntervalEV(TLX_EV_UVL_LOG_INTERVAL);
#ifdef TLX_HELPER
    // The direct-channel agent logs processor and memory usage only.
    volUsageLogInterval = 0;
#else
    volUsageLogInterval = getIntervalEV(TLX_EV_UVL_VOL_USAGE);
#endif
    uvl_syslog("Uvlane Logger is running...\n");
    bb_reset = 0;

    LOG_STATIC_DATA();

    if (procUsageLogInterval != 0)
        uvl_syslog("Current CPU and Memory Usage periodic logging interval to UVL is [%d] seconds.\n",
                   static_cast<int>(procUsageLogInterval));
    if (volUsageLogInterval != 0)
        uvl_syslog("Current Logical Disk Usage periodic logging interval to UVL is [%d] seconds.\n",
                   static_cast<int>(volUsageLogInterval));

    Period cpu = {procUsageLogInterval, 0, kStartDelay};
    Period vol = {volUsageLogInterval, 0, kStartDelay};
    while (tlx_running) {
        if (tlx_child_sleep(kTick) != 0)
            break;
        tick(cpu);
        tick(vol);
        if (GET_BB_STATUS() == 1) {
            uvl_syslog("Mavo UVL status check failed.\n");
            if (tlx_child_sleep(kStatusPause) != 0)
                break;
            uvl_syslog("Attempting to re-register with Mavo UVL...\n");
            // After a transport failure the client has forgotten its class
            // and handle, and the records allocate and register anew; a
            // refused status keeps both and the records go out under them.
            if (bb_reset) {
                bb_reset = 0;
#ifndef TLX_HELPER
                freeVolumes();
#endif
            }
            LOG_STATIC_DATA();
            cpu.counter = 0;
            vol.counter = 0;
        }
        if (due(cpu)) {
            LOG_OS_USAGE();
            LOG_MEMORY_USAGE();
            LOG_PROCESSOR_USAGE();
            cpu.counter = 0;
        }
        if (due(vol)) {
            LOG_VOL_INFORMATION();
            LOG_VOLUME_USAGE();
            vol.counter = 0;
        }
    }
#ifndef TLX_HELPER
    freeVolumes();
#endif
    uvl_syslog("Uvlane Logger:  Shutting down....\n");
    LOG_OS_SHUTDOWN();
}

void bb_main_daemon(void)
{
    tlx_fork_child(bb_run_process);
}
