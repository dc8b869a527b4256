#!/usr/bin/python3
"""unix_sink.py PATH LOG

A listener that takes AgentX PDUs and never answers: accepts connections on
the unix stream socket PATH and appends each complete PDU received, framed
by its header, to LOG as one line of hex. Exits on SIGTERM.
"""

import os
import selectors
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import agentx  # noqa: E402
import unixsock  # noqa: E402


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: unix_sink.py PATH LOG\n")
        return 2
    path, log_path = argv[1:]
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    log = open(log_path, "a", encoding="ascii")
    server = unixsock.listen_stream(path)
    server.setblocking(False)

    sel = selectors.DefaultSelector()
    sel.register(server, selectors.EVENT_READ, None)
    while True:
        for key, _ in sel.select():
            if key.data is None:
                conn, _ = server.accept()
                conn.setblocking(False)
                sel.register(conn, selectors.EVENT_READ, bytearray())
                continue
            conn, buf = key.fileobj, key.data
            try:
                data = conn.recv(65536)
            except BlockingIOError:
                continue
            except OSError:
                data = b""
            if not data:
                sel.unregister(conn)
                conn.close()
                continue
            buf += data
            try:
                pdus = agentx.take_pdus(buf)
            except agentx.FramingError:
                # Not AgentX: keep the bytes on record and start afresh.
                pdus = [bytes(buf)]
                del buf[:]
            for pdu in pdus:
                log.write(pdu.hex() + "\n")
            log.flush()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
