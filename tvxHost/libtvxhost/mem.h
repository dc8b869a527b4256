// The memory values of tvxHostOsMem, from the collector's memory data set.
#ifndef TLX_TVXHOST_MEM_H
#define TLX_TVXHOST_MEM_H

// Megabytes; 0 until a memory set has been read, then kept until a later
// set changes them. Written only by update_mem_info.
extern int TotalPhysMemSz;
extern int FreePhysMemSz;
extern int TotalPagingMemSz;
extern int FreePagingMemSz;

// While "/tmp/tlxmem.done" exists: reads each of the two memory files that
// root made, removes it, then removes the done file.
void update_mem_info(void);

#endif
