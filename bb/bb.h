// The black-box process "tlxd-uvl": keeps the Mavo's health log informed
// about the operating system.
#ifndef TLX_BB_BB_H
#define TLX_BB_BB_H

// Forks the black-box process while tlx_running is set and returns at once
// in the caller (also when the fork fails: then there is none). The child
// writes the configuration records, checks its registration every 15 s,
// writes the usage records on their intervals and, once tlx_running is
// cleared, the OS shutdown record; then it exits with status 0.
void bb_main_daemon(void);

// The child's work, from the configuration records to the shutdown record.
void bb_run_process(void);

#endif
