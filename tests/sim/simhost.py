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


def run(script, *options, timeout=180, env=None, argv=None):
    """Runs the shell line `script` (or the argument vector argv) in a fresh
    simulated host; returns the CompletedProcess with text output."""
    command = argv if argv is not None else ["/bin/sh", "-c", script]
    full_env = dict(os.environ, TLX_BUILD_DIR=BUILD)
    full_env.update(env or {})
    return subprocess.run([PYTHON, HOST, "run", *options, "--", *command],
                          capture_output=True, text=True, timeout=timeout, env=full_env)


def wait_for(path, text, count=1, seconds=20):
    """Shell line that waits until file `path` holds `text` `count` times."""
    return "%s %s %s %s %d %d" % (PYTHON, WAIT_FOR, sh_quote(path), sh_quote(text), count,
                                  seconds)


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
