#!/usr/bin/python3
"""agentx_tap.py LISTEN UPSTREAM LOG

Listens on the unix stream socket LISTEN, relays every connection to the
AgentX master on UPSTREAM in both directions, and appends each PDU that
passes to LOG:

    S>M 1 Open <pdu hex> timeout=<s> oid=<dotted> descr=<text>
    M>S 18 Response <pdu hex>

S>M is subagent to master, M>S master to subagent. The bytes are relayed
unchanged and as they arrive; a PDU's line is written before its last bytes
are passed on, so lines are in causal order.
"""

import os
import signal
import socket
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import agentx  # noqa: E402
import unixsock  # noqa: E402

_log_lock = threading.Lock()


def format_pdu(direction, pdu):
    line = "%s %d %s %s" % (direction, agentx.pdu_type(pdu), agentx.pdu_name(pdu), pdu.hex())
    if agentx.pdu_type(pdu) == 1:
        try:
            timeout, oid, descr = agentx.decode_open(pdu)
            line += " timeout=%d oid=%s descr=%s" % (timeout, oid, agentx.escape_text(descr))
        except agentx.FramingError as err:
            line += " malformed=%s" % str(err).replace(" ", "_")
    return line


def log_line(log, line):
    with _log_lock:
        log.write(line + "\n")
        log.flush()


def pump(src, dst, direction, log):
    buf = bytearray()
    framed = True
    try:
        while True:
            data = src.recv(65536)
            if not data:
                break
            # A PDU is logged before its last bytes pass, so the answer to it
            # can never be logged ahead of it.
            if framed:
                buf += data
                try:
                    for pdu in agentx.take_pdus(buf):
                        log_line(log, format_pdu(direction, pdu))
                except agentx.FramingError as err:
                    log_line(log, "%s 0 Unframed %s %s" % (direction, bytes(buf).hex(), err))
                    framed = False
            dst.sendall(data)
        # Pass the end of stream on; the other direction ends by itself.
        dst.shutdown(socket.SHUT_WR)
    except OSError:
        for s in (src, dst):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def serve_connection(client, upstream_path, log):
    upstream = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        upstream.connect(upstream_path)
    except OSError:
        client.close()
        upstream.close()
        return
    threads = [
        threading.Thread(target=pump, args=(client, upstream, "S>M", log), daemon=True),
        threading.Thread(target=pump, args=(upstream, client, "M>S", log), daemon=True),
    ]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    client.close()
    upstream.close()


def main(argv):
    if len(argv) != 4:
        sys.stderr.write("usage: agentx_tap.py LISTEN UPSTREAM LOG\n")
        return 2
    listen_path, upstream_path, log_path = argv[1:]
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    log = open(log_path, "a", encoding="ascii")
    server = unixsock.listen_stream(listen_path)
    while True:
        client, _ = server.accept()
        threading.Thread(target=serve_connection, args=(client, upstream_path, log),
                         daemon=True).start()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
