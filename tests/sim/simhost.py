"""Helpers of the simulated host's own checks: run a command in a fresh host
and poll for a condition inside one."""

import os
import subprocess
import sys

PYTHON = "/usr/bin/python3"
HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
HOST = os.environ.get("TLX_SIM_HOST") or os.path.join(REPO, "sim", "host")
BUILD = os.environ.get("TLX_BUILD_DIR") or os.path.join(REPO, "build")
WAIT_FOR = os.path.join(HERE, "wait_for.py")


def run(script, *options, timeout=300, env=None, argv=None):
    """Runs the shell line `script` (or the argument vector argv) in a fresh
    simulated host; returns the CompletedProcess with text output."""
    command = argv if argv is not None else ["/bin/sh", "-c", script]
    full_env = dict(os.environ, TLX_BUILD_DIR=BUILD)
    full_env.update(env or {})
    return subprocess.run([PYTHON, HOST, "run", *options, "--", *command],
                          capture_output=True, text=True, timeout=timeout, env=full_env)


# Real seconds a wait gives its condition unless told otherwise: generous,
# so that a busy machine passes where a quiet one does.
WAIT_SECONDS = 60


def wait_for(path, text, count=1, seconds=WAIT_SECONDS):
    """Shell line that waits until file `path` holds `text` `count` times
    (a number, or a shell expression such as "$((n + 1))")."""
    return "%s %s %s %s %s %s" % (PYTHON, WAIT_FOR, sh_quote(path), sh_quote(text), count,
                                  seconds)


def wait_file(path, seconds=WAIT_SECONDS):
    """Shell line that waits until `path` is a regular file (not a link)."""
    return "%s %s --file %s %s" % (PYTHON, WAIT_FOR, sh_quote(path), seconds)


def wait_gone(path, seconds=WAIT_SECONDS):
    """Shell line that waits until nothing is at `path`."""
    return "%s %s --gone %s %s" % (PYTHON, WAIT_FOR, sh_quote(path), seconds)


def wait_until(line, seconds=WAIT_SECONDS):
    """Shell line that runs the shell line `line` until it exits 0."""
    return "%s %s --until %s %s" % (PYTHON, WAIT_FOR, seconds, sh_quote(line))


def set_taken(files, rewritten, seconds=WAIT_SECONDS):
    """Shell line that prints "taken" once a module has taken a collector's
    set: its `files` are gone, or the shell test `rewritten` holds (a count of
    its commands in /sim/commands.log), since the collector writes the set
    again only once its done file is gone, and may do so at once."""
    gone = " && ".join("[ ! -e %s ]" % f for f in files)
    return "%s && echo taken" % wait_until("{ %s; } || { %s; }" % (gone, rewritten), seconds)


def read_watch(path, seconds=WAIT_SECONDS):
    """Shell lines (start, end) for "the program has looked at `path`" (and
    done nothing, say): `start` returns once a watch on `path` is set; `end`
    waits until a process has since opened it and closed it unwritten."""
    start = ("%s %s --read %s %s > /tmp/.read-watch & readwatch=$!; %s"
             % (PYTHON, WAIT_FOR, sh_quote(path), seconds, wait_for("/tmp/.read-watch", "watching")))
    return start, "wait $readwatch"


def trap_poll(turn, show="", seconds=2 * WAIT_SECONDS):
    """Shell function `poll TEXT COUNT NAME`: runs the shell line `turn` (a
    manager's request, which also turns the agent's main loop) once a second
    of the host's time until /sim/traps.log holds COUNT lines with TEXT, or
    `seconds` of real time have passed; then prints '== NAME', 'waited S'
    (the host's seconds it polled) and runs the shell line `show`."""
    return r"""
poll() {
  start=$(date +%%s); limit=$(awk "BEGIN { print int(%s * $TLX_SIM_SPEED) }")
  while [ "$(grep -c -- "$1" /sim/traps.log)" -lt "$2" ] && [ $(( $(date +%%s) - start )) -lt $limit ]; do
    %s >/dev/null; sleep 1
  done
  echo "== $3"; echo "waited $(( $(date +%%s) - start ))"; %s
}
""" % (seconds, turn, show or "true")


def sh_quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


def explain(result):
    return "exit %d\n--- stdout\n%s--- stderr\n%s" % (result.returncode, result.stdout,
                                                     result.stderr)


def ids():
    """NAME -> value of the #define lines of common/tlx_ids.h."""
    values = {}
    with open(os.path.join(REPO, "common", "tlx_ids.h"), encoding="utf-8") as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 3 and parts[0] == "#define":
                values[parts[1]] = parts[2]
    return values


if __name__ == "__main__":
    sys.exit("helper module, not a test")
