/*
 * Hands the whole command line to bixd_main, whose result becomes the exit status.
 */
#include "bixd/bixd.h"

int main(int argc, char **argv)
{
    return bixd_main(argc, argv);
}
