// How long the agent's child processes (collector and health log) live.
//
// A child ends once the main process that started it is gone, however it
// ended: the main process holds the only write end of a pipe, and the pipe
// reads as ended in the child when the last one is closed. A file of the
// agent directory marks the current start: each child holds a shared lock
// on it, and a newer start puts a new file in its place, which tells the
// children of the earlier start to end; the newer start then waits until
// their locks are gone. No process is ever signalled, so a reused process
// id cannot make another process a target, and only root can write the
// directory or open the file.
#ifndef TLX_COMMON_LIFELINE_H
#define TLX_COMMON_LIFELINE_H

// The file's name within the agent directory.
#define TLX_RUNNING_MARK "running.lock"

// How long a start waits for the children of an earlier one, and the
// shutdown for its own, in seconds.
#define TLX_CHILDREN_WAIT 60

// Main process, before its first fork: tells the children of an earlier
// start that still run to end and waits up to wait_seconds until they have,
// then makes this start's pipe and file in dir. Returns 1 when such
// children were found, else 0.
int tlx_children_claim(const char *dir, int wait_seconds);

// Main process, at shutdown: tells its children to end and waits up to
// wait_seconds until they have; removes this start's file.
void tlx_children_end(int wait_seconds);

// How the agent's child processes start: while tlx_running is set, fork; the
// child leaves the session, takes its share of the start's file, drops the
// pipe's write end, runs body and exits with status 0. Returns at once in
// the parent, also when the fork fails.
void tlx_fork_child(void (*body)(void));

// Child: 1 (and tlx_running cleared) when its main process is gone or a
// newer start has begun, else 0.
int tlx_child_orphaned(void);

// Child: sleeps `seconds`, looking once a second whether it is orphaned;
// returns 1 at once when it is. A signal ends the sleep early with 0, as it
// ends sleep().
int tlx_child_sleep(unsigned seconds);

#endif
