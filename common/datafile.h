// Data files under /tmp that one process of the system writes and another
// reads: how they are made, so that nothing planted at their names is
// followed, and how they are opened, so that only files that root alone can
// have written are believed.
#ifndef TLX_COMMON_DATAFILE_H
#define TLX_COMMON_DATAFILE_H

#include <stdio.h>
#include <sys/types.h>

#include "common/util.h"

// Clears the name path and creates an empty regular file there with exactly
// this mode, ready for a command's redirection to fill. Whatever stood there
// is removed (a planted link included, never its target), or moved aside
// to "PATH.moved-" and 16 random hex digits when it is a directory, so a planted tree keeps its
// files. Returns 0, or -1 with errno when the name cannot be cleared or the
// file made.
int tlx_datafile_create(const char *path, mode_t mode);

// tlx_datafile_create with a failure logged through log as "Failed to
// create " what, path and ".": the same 0 or -1.
int tlx_datafile_fresh(const char *path, mode_t mode, const char *what, tlx_log_fn log);

// Opens path for reading when it is a regular file owned by root and not
// writable by group or others; the checks are made on the opened file.
// Returns the stream, or NULL (errno EPERM when the file is not trusted).
FILE *tlx_datafile_open(const char *path);

// 1 when path itself (not a link's target) is a regular file owned by
// root, else 0: switch files that count only when root made them.
int tlx_root_file_exists(const char *path);

// Whether path is a directory that only root can write: owned by root and
// not writable by group or others (0700 and 0755 alike). A symbolic link
// at path counts when its target is such a directory. 0 when it is;
// otherwise -1 with errno ENOENT when nothing is there (or the link
// dangles), EPERM for anything else, and in why (when not NULL) a text
// naming path and the reason, for the caller's log line.
int tlx_root_dir_check(const char *path, char *why, size_t whysize);

// 1 when name can stand as one entry under a fixed directory: not empty,
// no '/', no "..", not "."; else 0.
int tlx_is_plain_name(const char *name);

#endif
