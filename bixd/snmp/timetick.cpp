/*
 * Renders a count of hundredths of a second as text in the object's own buffer, so the returned
 * pointer shows the result of the latest call.
 */
#include "bixd/snmp/timetick.h"

#include <cstdio>

namespace palvex {

const char *TimeTicks::get_printable()
{
    unsigned long v = smival.value.uNumber;
    // A day is 8640000 hundredths: 8640150 gives days = 1 and r = 150, printed as "1 day
    // 0:00:01.50".
    unsigned long days = v / 8640000, r = v % 8640000;
    unsigned long hours = r / 360000, minutes = r % 360000 / 6000, rest = r % 6000;
    unsigned long seconds = rest / 100, hundredths = rest % 100;
    if (days == 0)
        snprintf(output_buffer, sizeof(output_buffer), "%lu:%02lu:%02lu.%02lu", hours, minutes, seconds,
                 hundredths);
    else if (days == 1)
        snprintf(output_buffer, sizeof(output_buffer), "1 day %lu:%02lu:%02lu.%02lu", hours, minutes, seconds,
                 hundredths);
    else
        snprintf(output_buffer, sizeof(output_buffer), "%lu days, %lu:%02lu:%02lu.%02lu", days, hours,
                 minutes, seconds, hundredths);
    return output_buffer;
}

}  // namespace palvex
