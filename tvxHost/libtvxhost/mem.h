// The memory values of tvxHostOsMem, from the collector's memory data set.
#ifndef TLX_TVXHOST_MEM_H
#define TLX_TVXHOST_MEM_H

#include <stdio.h>

// Megabytes; 0 until a memory set has been read, then kept until a later
// set changes them. Written only by update_mem_info.
extern int TotalPhysMemSz;
extern int FreePhysMemSz;
extern int TotalPagingMemSz;
extern int FreePagingMemSz;

// The two values of one memory listing (name for the log): the numbers of
// its "Label:N KB" lines in megabytes into *total_mb and *free_mb; a label the
// listing lacks leaves its value as it was.
void tvxho_mem_parse(FILE *fp, const char *name, const char *total_label, const char *free_label, int *total_mb,
                     int *free_mb);

// While "/tmp/tlxmem.done" exists: reads each of the two memory files that
// root made, removes it, then removes the done file.
void update_mem_info(void);

#endif
