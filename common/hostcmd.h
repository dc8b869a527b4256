// The one place where the programs run host commands: a shell line through
// /bin/sh, ended with its whole process group when it outlives its time
// limit, so a hung host tool cannot stall the process that asked.
#ifndef TLX_COMMON_HOSTCMD_H
#define TLX_COMMON_HOSTCMD_H

#include "common/util.h"

// Seconds a host command may run: the build setting TLX_CMD_TIME_LIMIT.
unsigned tlx_cmd_time_limit(void);

// Runs cmd with "/bin/sh -c" in a process group of its own, with the
// standard streams and environment of the caller and no other descriptor.
// Returns the status in system()'s form (WIFEXITED, WEXITSTATUS, ...): -1
// when no child could be made or its status is lost (SIGCHLD ignored). A
// command still running after limit_s seconds has its group killed, one
// line naming it goes to log, and the result is that of a command the
// shell cannot find (exit status 127). A NULL cmd asks, as system(NULL)
// does, whether a shell is there.
int tlx_run_command(const char *cmd, unsigned limit_s, tlx_log_fn log);

// The exit status a command that was ended at its limit reports.
#define TLX_CMD_ENDED_STATUS 127

#endif
