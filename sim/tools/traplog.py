#!/usr/bin/python3
"""traplog.py TRAPS_LOG DAEMON_LOG -- SNMPTRAPD [ARGS...]

Runs snmptrapd and writes each notification it receives to TRAPS_LOG as one
line of tab-separated fields:

    <transport address>\t<security>\t<OID> = <TYPE>: <VALUE>\t...

one field per varbind, in the order received. Tabs, newlines and carriage
returns inside a field are written as \\t, \\n and \\r. snmptrapd's own
messages go to DAEMON_LOG.

snmptrapd prints each notification between markers that cannot occur in its
output otherwise (it shows control characters in values as hex), so that a
value with a newline cannot split a record.
"""

import codecs
import os
import signal
import subprocess
import sys

START, FIELD, END = "\x1d", "\x1f", "\x1e"
# %b transport address, %P security information, %V sets the varbind
# separator, %v the varbinds.
TRAP_FORMAT = START + "%b" + FIELD + "%P" + FIELD + "%V" + FIELD + "%v" + END + "\n"
# An SNMPv1 trap's own fields come after the security field: %N enterprise,
# %a agent address, %w generic, %q specific trap, %T time stamp.
TRAP1_FORMAT = (START + "%b" + FIELD + "%P" + FIELD
                + "enterprise %N agent %a generic %w specific %q uptime %T" + FIELD
                + "%V" + FIELD + "%v" + END + "\n")
TRAP1_CONF = "/run/traplog-snmptrapd.conf"


def with_v1_format(args):
    """The daemon's arguments with a configuration file of the v1 format
    added to the one given with -c (-F sets the v2 format only)."""
    with open(TRAP1_CONF, "w", encoding="utf-8") as f:
        f.write("format print1 %s\n" % TRAP1_FORMAT.replace("\n", "\\n"))
    args = list(args)
    if "-c" in args:
        i = args.index("-c") + 1
        args[i] += "," + TRAP1_CONF
    else:
        args += ["-c", TRAP1_CONF]
    return args


def escape(field):
    return field.replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")


def format_record(record):
    return "\t".join(escape(f) for f in record.split(FIELD)) + "\n"


def main(argv):
    if len(argv) < 5 or argv[3] != "--":
        sys.stderr.write("usage: traplog.py TRAPS_LOG DAEMON_LOG -- SNMPTRAPD [ARGS...]\n")
        return 2
    traps = open(argv[1], "a", encoding="utf-8")
    daemon_log = open(argv[2], "a", encoding="utf-8")
    # /dev/stdout is reopened by the file log handler, which flushes every
    # message; its plain stdout handler would buffer.
    cmd = argv[4:5] + ["-Lf", "/dev/stdout", "-F", "print2=" + TRAP_FORMAT] + with_v1_format(argv[5:])
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
    signal.signal(signal.SIGTERM, lambda *_: (proc.terminate(), sys.exit(0)))

    decoder = codecs.getincrementaldecoder("utf-8")("backslashreplace")
    pending = ""
    reader = os.fdopen(proc.stdout.fileno(), "rb", buffering=0)
    while True:
        chunk = reader.read(65536)
        if not chunk:
            break
        pending += decoder.decode(chunk)
        while True:
            start = pending.find(START)
            if start < 0:
                # Keep a possibly unfinished line of the daemon's own.
                cut = pending.rfind("\n") + 1
                daemon_log.write(pending[:cut])
                pending = pending[cut:]
                break
            end = pending.find(END, start)
            daemon_log.write(pending[:start])
            if end < 0:
                pending = pending[start:]
                break
            traps.write(format_record(pending[start + 1:end]))
            pending = pending[end + 1:].lstrip("\n")
        traps.flush()
        daemon_log.flush()
    return proc.wait()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
