// The channel proxy program: command line, the reverse-mode flag kept in
// the Mavo's NVRAM, the control files and daemonizing.
#ifndef TLX_BIXD_BIXD_H
#define TLX_BIXD_BIXD_H

#define BIX_REV_MODE_EV "ZRHVM6"
#define BIX_REV_FILE "bix_rev.text"
#define BIX_STOP_REV_FILE "stop_bix_rev.text"

// "/opt/tlxd/bix_rev.text" and "/opt/tlxd/stop_bix_rev.text".
extern char bix_rev_file[256];
extern char stop_bix_rev_file[256];

// Writes the flag's byte on a node of its own: 0 on success, else non-zero.
int setRevModeConfig(unsigned char value);
// The flag's byte; 0 on any failure, and for a missing variable, which is
// then created with 0.
int getRevModeConfig(void);

// 1 when the reverse proxy's file exists, else 0.
int bix_rev_running(void);
// Creates that file unless it exists.
void make_bix_rev_file(void);

// Makes "/var/agentx" (mode 0700) when it is missing, or the target of a
// dangling link there. 0 when it is then a directory, or a link to one,
// that only root can write; else -1 (logged).
int bix_prepare_agentx_dir(void);

// The reverse daemon, entered after daemonizing for -E or -R.
void bixd_reverse(void) __attribute__((noreturn));

int bixd_main(int argc, char **argv);

#endif
