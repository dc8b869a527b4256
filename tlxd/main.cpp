/*
 * Passes the command line unchanged to tlxd_main, which runs the daemon.
 */
#include "tlxd/tlxd.h"

int main(int argc, char **argv)
{
    return tlxd_main(argc, argv);
}
