// The installed-software table: one record per package descriptor (VIB) of
// the host's package databases, rebuilt from the files at every request and
// guarded by a per-process error-checking lock.
#ifndef TLX_COMMON_SWTABLE_H
#define TLX_COMMON_SWTABLE_H

#include <dirent.h>
#include <stdio.h>

// One package; every field a NUL-terminated text, empty when the
// descriptor lacks it.
typedef struct _sw_table {
    char name[128];
    char version[128];
    char installdate[128];
    char releasedate[128];
    char vendor[128];
    char acceptancelevel[128];
    char summary[256];
    char description[256];
    char swtag[64];  // "module", "driver" or empty
} sw_table, *Psw_table;

// Creates the lock and builds the table once; returns the table (NULL when
// there is no package).
sw_table *init_sw_installed_table(void);

// Return the lock call's result: 0, or an error number (EDEADLK when this
// process already holds the lock).
int lock_swtbl_mutex(void);
int unlock_swtbl_mutex(void);

// Rebuilds the table and returns it with its record count in *pVibCount
// (when given); NULL and 0 when there is no package. The caller holds the
// lock while it reads the table; the next call invalidates the pointer.
sw_table *get_software_installed_table(int *pVibCount);

// Copies the first package named exactly pSwName from the table as the last
// rebuild left it. Takes the lock itself. Returns 1 when found, else 0.
int get_sw_entry(const char *pSwName, sw_table *pSwEntry);

void free_software_installed_table(void);
// Frees the table and destroys the lock.
void deinit_sw_installed_table(void);

// One package descriptor into record: for each element, the text between
// its open tag and the first close tag after it on the same line, the last
// such line winning, each cut to its field; the swtag from the "<tag>module"
// and "<tag>driver" lines. Lines of any length are read.
void tlx_parse_vib(FILE *fp, sw_table *record);

// Parses the listed descriptor files of directory pathname (ending in '/')
// into the records from pSWTbl on, one per file that opens, and adds their
// number to the table's count. Returns 0.
int get_vib_list(struct dirent **filelist, int vibcount, sw_table *pSWTbl, const char *pathname);

#endif
