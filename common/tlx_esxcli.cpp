// tlx_esxcli: the interval tool that the hypervisor's esxcli framework runs.
#include <stdlib.h>

#include "common/esxcli.h"

int main(int argc, char **argv)
{
    exit(tlx_esxcli_main(argc, argv) & 0xff);
}
