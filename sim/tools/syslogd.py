#!/usr/bin/python3
"""syslogd.py SOCKET LOG

The simulated host's syslog: receives datagrams on the unix socket SOCKET
(/dev/log) and appends each message to LOG as one line

    <facility>.<severity> <tag>: <message>

e.g. "user.info tlxd[42]: tlxd ver 1: Server not supported.". The tag is
the sender's "ident[pid]" as sent. Trailing newlines are dropped and inner
newlines are written as the two characters \\n, so one message is one line.
"""

import os
import re
import signal
import socket
import sys

FACILITIES = [
    "kern", "user", "mail", "daemon", "auth", "syslog", "lpr", "news", "uucp",
    "cron", "authpriv", "ftp", "ntp", "security", "console", "solaris-cron",
    "local0", "local1", "local2", "local3", "local4", "local5", "local6", "local7",
]
SEVERITIES = ["emerg", "alert", "crit", "err", "warning", "notice", "info", "debug"]

_PRI = re.compile(rb"<([0-9]{1,3})>")
# RFC 3164 time stamp as glibc's syslog(3) and logger(1) write it.
_BSD_TIME = re.compile(rb"[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} ")
# RFC 5424 header: VERSION TIMESTAMP HOSTNAME APP-NAME PROCID MSGID
_RFC5424 = re.compile(rb"1 \S+ \S+ (\S+) (\S+) \S+ ")
_SD = re.compile(rb"(-|(\[(?:[^\]\\]|\\.)*\])+) ?")


def parse(datagram):
    """(facility, severity, tag, message) of one datagram, as text."""
    data = datagram.rstrip(b"\n\0")
    pri = 13  # user.notice, what syslog(3) assumes without a priority
    m = _PRI.match(data)
    if m and int(m.group(1)) < len(FACILITIES) * 8:
        pri = int(m.group(1))
        data = data[m.end():]
    tag = b""
    m = _RFC5424.match(data)
    if m:
        app, procid = m.group(1), m.group(2)
        data = data[m.end():]
        sd = _SD.match(data)
        if sd:
            data = data[sd.end():]
        if data.startswith(b"\xef\xbb\xbf"):
            data = data[3:]
        tag = b"" if app == b"-" else app
        if procid != b"-":
            tag += b"[" + procid + b"]"
    else:
        m = _BSD_TIME.match(data)
        if m:
            data = data[m.end():]
        cut = data.find(b": ")
        if cut >= 0:
            tag, data = data[:cut], data[cut + 2:]
        elif data.endswith(b":"):
            tag, data = data[:-1], b""
    text = lambda b: b.decode("utf-8", "backslashreplace").replace("\n", "\\n")
    return FACILITIES[pri >> 3], SEVERITIES[pri & 7], text(tag), text(data)


def format_line(datagram):
    facility, severity, tag, message = parse(datagram)
    return "%s.%s %s: %s\n" % (facility, severity, tag, message)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: syslogd.py SOCKET LOG\n")
        return 2
    sock_path, log_path = argv[1:]
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    log = open(log_path, "a", encoding="utf-8")
    if os.path.lexists(sock_path):
        os.unlink(sock_path)
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
    # Bind under a temporary name, so that the socket appears at its real
    # path only once it is fully set up.
    tmp_path = sock_path + ".new"
    if os.path.lexists(tmp_path):
        os.unlink(tmp_path)
    sock.bind(tmp_path)
    os.chmod(tmp_path, 0o666)
    os.rename(tmp_path, sock_path)
    while True:
        datagram = sock.recv(65536)
        log.write(format_line(datagram))
        log.flush()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
