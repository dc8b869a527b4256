#!/usr/bin/python3
"""The simulated host's stand-in for a host tool (localcli, ...).

Installed under the tool's name in the sandbox's /bin and /sbin. It looks up
its exact argument vector, tool name first, in

    /sim/state/commands/index    (written by tests while the host runs)
    /sim/profile/commands/index  (the host's profile, merged at start)

and prints the answer of the first line that matches. Index lines:

    ARGV<TAB>FILE[<TAB>EXIT[<TAB>STDERR_FILE]]

ARGV is split like a shell line ("localcli hardware pci list"); FILE and
STDERR_FILE are relative to the index's folder, "-" for no output; EXIT
defaults to 0. Every call is appended to /sim/commands.log. As dd, the
answer goes where of= says (at most bs*count bytes), as dd copies it. A tool
of REAL_TOOLS that has no answer runs the real program instead, so that
scripts inside the host keep using it on the host's own files.
"""

import os
import shlex
import sys

SIM_DIR = "/sim"
INDEXES = [
    os.path.join(SIM_DIR, "state", "commands"),
    os.path.join(SIM_DIR, "profile", "commands"),
]
CALL_LOG = os.path.join(SIM_DIR, "commands.log")
REAL_TOOLS = {"stat": "/usr/bin/stat"}


class AnswerTableError(Exception):
    pass


def log_call(argv):
    line = (" ".join(argv) + "\n").encode("utf-8", "surrogateescape")
    fd = os.open(CALL_LOG, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
    try:
        os.write(fd, line)  # one write: concurrent callers do not interleave
    finally:
        os.close(fd)


def find_answer(argv):
    """(folder, fields) of the first index line for argv, or None."""
    for folder in INDEXES:
        index = os.path.join(folder, "index")
        try:
            with open(index, encoding="utf-8") as f:
                lines = f.read().splitlines()
        except FileNotFoundError:
            continue
        for number, line in enumerate(lines, 1):
            if not line.strip() or line.startswith("#"):
                continue
            fields = line.split("\t")
            if len(fields) < 2 or len(fields) > 4:
                raise AnswerTableError("%s:%d: expected ARGV<TAB>FILE[<TAB>EXIT[<TAB>STDERR_FILE]]"
                                  % (index, number))
            try:
                if shlex.split(fields[0]) == argv:
                    return folder, fields
            except ValueError as err:
                raise AnswerTableError("%s:%d: %s" % (index, number, err))
    return None


def dd_output(argv):
    """(path, byte limit) that dd would copy to, or (None, None) for stdout."""
    if argv[0] != "dd":
        return None, None
    operands = dict(arg.split("=", 1) for arg in argv[1:] if "=" in arg)
    limit = None
    if operands.get("bs", "").isdigit() and operands.get("count", "").isdigit():
        limit = int(operands["bs"]) * int(operands["count"])
    return operands.get("of"), limit


def emit(folder, name, stream, path=None, limit=None):
    if name in ("", "-"):
        return
    with open(os.path.join(folder, name), "rb") as f:
        data = f.read()
    if limit is not None:
        data = data[:limit]
    if path is not None:
        with open(path, "wb") as out:
            out.write(data)
        return
    stream.buffer.write(data)
    stream.flush()


def main():
    argv = [os.path.basename(sys.argv[0])] + sys.argv[1:]
    log_call(argv)
    try:
        found = find_answer(argv)
    except AnswerTableError as err:
        sys.stderr.write("%s: bad simulated answer table: %s\n" % (argv[0], err))
        return 2
    if found is None and argv[0] in REAL_TOOLS:
        os.execv(REAL_TOOLS[argv[0]], [REAL_TOOLS[argv[0]]] + argv[1:])
    if found is None:
        sys.stderr.write("%s: the simulated host has no answer for: %s\n"
                         % (argv[0], shlex.join(argv)))
        return 1
    folder, fields = found
    status = fields[2].strip() if len(fields) > 2 else ""
    if status and not (status.isdigit() and int(status) < 256):
        sys.stderr.write("%s: bad exit status %r in the simulated answer table\n"
                         % (argv[0], status))
        return 2
    emit(folder, fields[1], sys.stdout, *dd_output(argv))
    if len(fields) > 3:
        emit(folder, fields[3], sys.stderr)
    return int(status or 0)


if __name__ == "__main__":
    sys.exit(main())
