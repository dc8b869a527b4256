#include <stdlib.h>

#include "bixd/bixd.h"
#include "bixd/bixlog.h"

// The reverse daemon's channel loop and socket process come with the trap
// relay; until then the daemon started for -E or -R ends here.
void bixd_reverse(void)
{
    debuglog("reverse daemon: nothing to run in this build\n");
    exit(0);
}
