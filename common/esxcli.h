// The interval tool: shows, sets and clears the agent's three interval
// variables in the Mavo's NVRAM and asks for the agent's restart.
#ifndef TLX_COMMON_ESXCLI_H
#define TLX_COMMON_ESXCLI_H

#define ESXCLI_TRAP_MIN 30
#define ESXCLI_TRAP_MAX 604800  // 7 days
#define ESXCLI_RESTART_FILE "/opt/tlxd/ptrap.text"

typedef struct _EsxcliUnit {
    char letter;
    unsigned seconds;
    const char *text;
} EsxcliUnit;

// The unit named by the first character of word (S, M, H or D, case
// counts); NULL for any other, an empty word or none.
const EsxcliUnit *esxcli_unit(const char *word);

// The test-trap interval of a number and a unit word: 0 with *seconds set;
// -1 for a bad unit; -2 for a number that is not whole decimal digits or
// whose interval lies outside 30 s to 7 days.
int esxcli_trap_seconds(const char *number, const char *unit, unsigned *seconds);

// The seconds of preset 1, 2 or 3 of interval variable 9 or 10 (written
// as whole decimal digits); 0 for anything else.
unsigned esxcli_preset(int evnum, const char *word);

// Creates the restart request file through the shell.
void restart_tlx(void);

// The whole run; returns the exit status.
int tlx_esxcli_main(int argc, char **argv);

#endif
