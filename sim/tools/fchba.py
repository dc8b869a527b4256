"""The host's FC-HBA API vendor libraries (run by boot.py before anything
else starts).

The profile keys fc.list= (the library list file the agent reads, e.g.
/opt/wexo/hba.conf) and fc.libraries= (comma-separated builds of the
simulated vendor library, sim/libs/fchba.c: fcsim, fcsim-noext) install each
library as lib<NAME>.so in the list file's folder's lib/ and list it there
under its name, as a vendor's package does. Without fc.list= the host has no
list file. The libraries answer from /sim/profile/fc/NAME/ (one file per
adapter) and /sim/state/fc/NAME/ (see sim/README.md, "Fibre Channel")."""

import os
import shutil

from nics import read_conf

PROFILE_CONF = "/sim/profile/profile.conf"
BUILDS = ("fcsim", "fcsim-noext")


class FcError(Exception):
    pass


def setup(build):
    conf = read_conf(PROFILE_CONF)
    listfile = conf.get("fc.list", "")
    if not listfile:
        return
    if not listfile.startswith("/opt/"):
        raise FcError("fc.list=%s: the list file must lie under /opt" % listfile)
    libdir = os.path.join(os.path.dirname(listfile), "lib")
    os.makedirs(libdir, mode=0o755, exist_ok=True)
    lines = ["# FC-HBA API libraries of the simulated host"]
    for name in filter(None, (n.strip() for n in conf.get("fc.libraries", "").split(","))):
        if name not in BUILDS:
            raise FcError("fc.libraries: %s is not one of %s" % (name, ", ".join(BUILDS)))
        target = os.path.join(libdir, "lib%s.so" % name)
        built = os.path.join(build, "simlib", "lib%s.so" % name)
        # A build without it lists a library that does not load, as a host
        # with a broken package would.
        if os.path.isfile(built):
            shutil.copyfile(built, target)
            os.chmod(target, 0o755)
        lines.append("%s\t%s" % (name, target))
    with open(listfile, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    os.chmod(listfile, 0o644)
