// Lines of an outside text file read in fixed chunks: a line longer than
// the buffer is passed over whole, since its tail is no line of its own.
#ifndef TLX_TVXFCA_DATA_ACCESS_FCA_LINES_H
#define TLX_TVXFCA_DATA_ACCESS_FCA_LINES_H

#include <stdio.h>
#include <string.h>

// The next whole line into buf; 0 at the end of the file.
inline int fca_next_line(FILE *f, char *buf, int size)
{
    bool continued = false;
    while (fgets(buf, size, f) != nullptr) {
        bool whole = strchr(buf, '\n') != nullptr || feof(f);
        bool skip = continued;
        continued = !whole;
        if (!skip && whole)
            return 1;
    }
    return 0;
}

#endif
